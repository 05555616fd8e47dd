// The state of the windowing stand-in, the last error, keyboard state,
// modules and run-time look-ups, icons and cursors, the registry and DWM.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/win32/resource_script.h"
#include "platform/win32/window_manager_state.h"

namespace platform {
namespace {

std::shared_ptr<DisplayBackend>& InstalledBackend() {
  // The shared_ptr is heap-allocated and never destroyed, so it stays usable during static
  // destruction. It starts as a headless backend.
  static auto* backend =
      new std::shared_ptr<DisplayBackend>(std::make_shared<HeadlessDisplayBackend>());
  return *backend;
}

}  // namespace

void SetDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
  // Passing null restores a headless backend, so CurrentDisplayBackend never dereferences null.
  InstalledBackend() = backend ? std::move(backend) : std::make_shared<HeadlessDisplayBackend>();
}

DisplayBackend& CurrentDisplayBackend() {
  return *InstalledBackend();
}

namespace wm {

State& S() {
  // Built once on first use and never deleted. It starts with one 1920x1080 monitor at 96 DPI,
  // whose work area ends at 1040, and with the icons found in the built resource folder.
  static State* state = [] {
    auto* s = new State();
    s->monitors.push_back(MonitorConfig{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96});
    s->icons = IconResourcesIn(BuiltResourceFolder());
    return s;
  }();
  return *state;
}

DisplayBackend& Backend() {
  return CurrentDisplayBackend();
}

}  // namespace wm
}  // namespace platform

using namespace platform;
using namespace platform::wm;

namespace {

// Each thread keeps its own last error.
thread_local DWORD lastError = 0;

// Handles of the modules the stand-in knows.
HMODULE ExecutableModule() {
  // These module handles are fixed values that the code below only compares for identity.
  return reinterpret_cast<HMODULE>(uintptr_t{0x140000000});
}
HMODULE User32Module() {
  return reinterpret_cast<HMODULE>(uintptr_t{0x7FFA10000000});
}

std::string LowerAscii(std::string text) {
  // Casting to unsigned char before tolower keeps negative char values out of tolower, where they
  // are undefined.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsUser32Name(std::string name) {
  name = LowerAscii(std::move(name));
  // The match is case-insensitive. "User32.DLL" and "USER32" match, while "user32.dll.mui" does
  // not.
  return name == "user32.dll" || name == "user32";
}

void RecordLibraryCall(const char* function, std::string argument, HWND hwnd, bool succeeded) {
  // Every library call is appended in call order together with whether it succeeded, for later
  // inspection.
  S().libraryCalls.push_back(LibraryCallRecord{function, std::move(argument), hwnd, succeeded});
}

// Found at run time in User32; only meaningful while the window handles
// WM_NCCREATE.
BOOL WINAPI EnableNonClientDpiScalingImpl(HWND hwnd) {
  Window* w = Find(hwnd);
  // Succeeds only for a known top-level window that is currently inside WM_NCCREATE. An unknown
  // handle sets ERROR_INVALID_WINDOW_HANDLE; a known window that does not qualify sets
  // ERROR_INVALID_OPERATION.
  bool ok = w && w->inNcCreate && !w->parent;
  if (ok) {
    w->nonClientDpiScaling = true;
  } else {
    SetLastError(w ? ERROR_INVALID_OPERATION : ERROR_INVALID_WINDOW_HANDLE);
  }
  RecordLibraryCall("EnableNonClientDpiScaling", "", hwnd, ok);
  return ok ? TRUE : FALSE;
}

bool IsSystemCursor(WORD id) {
  // Only these system cursor IDs are accepted by LoadCursorW.
  switch (id) {
    case 32512:  // arrow
    case 32513:  // I-beam
    case 32514:  // wait
    case 32515:  // cross
    case 32516:  // up arrow
    case 32642:  // size NW-SE
    case 32643:  // size NE-SW
    case 32644:  // size W-E
    case 32645:  // size N-S
    case 32646:  // size all
    case 32648:  // no
    case 32649:  // hand
    case 32650:  // app starting
    case 32651:  // help
      return true;
    default:
      return false;
  }
}

bool IsBoolAttribute(DWORD attribute) {
  // DWMWA_NCRENDERING_ENABLED (1), ...ALLOW_NCPAINT (4), ...NONCLIENT_RTL_LAYOUT (6),
  // ...FORCE_ICONIC_REPRESENTATION (7), ...HAS_ICONIC_BITMAP (10),
  // ...DISALLOW_PEEK (11), ...EXCLUDED_FROM_PEEK (12), ...CLOAK (13),
  // ...FREEZE_REPRESENTATION (15), ...USE_HOSTBACKDROPBRUSH (17),
  // ...USE_IMMERSIVE_DARK_MODE (20).
  switch (attribute) {
    case 1:
    case 4:
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 17:
    case DWMWA_USE_IMMERSIVE_DARK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD error) {
  lastError = error;
}

SHORT GetKeyState(int virtualKey) {
  // IDs outside 0..255 read as not down, which keeps the keysDown index in range.
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const auto& keys = S().keysDown;
  bool down = keys[static_cast<size_t>(virtualKey)];
  // The generic modifier keys are down when either side is.
  if (virtualKey == VK_SHIFT) down = down || keys[VK_LSHIFT] || keys[VK_RSHIFT];
  if (virtualKey == VK_CONTROL) down = down || keys[VK_LCONTROL] || keys[VK_RCONTROL];
  if (virtualKey == VK_MENU) down = down || keys[VK_LMENU] || keys[VK_RMENU];
  // 0xFF80 sets the high bit, so the SHORT is negative. The low toggle bit is never reported.
  return down ? static_cast<SHORT>(0xFF80) : 0;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  // A null name asks for the executable itself.
  if (!moduleName) return ExecutableModule();
  std::string name;
  // Non-ASCII characters become '?', so such names never match User32 and fail with
  // ERROR_MOD_NOT_FOUND.
  for (const WCHAR* p = moduleName; *p; ++p) name.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  if (IsUser32Name(name)) return User32Module();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !IsUser32Name(fileName)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    RecordLibraryCall("LoadLibraryA", fileName ? fileName : "", nullptr, false);
    return nullptr;
  }
  // Each successful load raises the count that FreeLibrary lowers.
  S().user32LoadCount++;
  RecordLibraryCall("LoadLibraryA", fileName, nullptr, true);
  return User32Module();
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Ordinals (values below 0x10000) name nothing the stand-in offers.
  bool byName = procName && reinterpret_cast<uintptr_t>(procName) > 0xFFFF;
  std::string name = byName ? procName : "";
  FARPROC found = nullptr;
  // An unknown module sets ERROR_MOD_NOT_FOUND. The only export offered is
  // EnableNonClientDpiScaling from User32, and only while the state makes it available.
  if (module != User32Module() && module != ExecutableModule()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
  } else if (module == User32Module() && name == "EnableNonClientDpiScaling" &&
             S().nonClientDpiScalingAvailable) {
    found = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&EnableNonClientDpiScalingImpl));
  } else {
    SetLastError(ERROR_PROC_NOT_FOUND);
  }
  RecordLibraryCall("GetProcAddress", name, nullptr, found != nullptr);
  return found;
}

BOOL FreeLibrary(HMODULE module) {
  State& s = S();
  // Freeing more often than loading fails with ERROR_INVALID_HANDLE, and so does freeing the
  // executable handle.
  bool ok = module == User32Module() && s.user32LoadCount > 0;
  if (ok) {
    s.user32LoadCount--;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  RecordLibraryCall("FreeLibrary", "", nullptr, ok);
  return ok ? TRUE : FALSE;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!name || !IS_INTRESOURCE(name)) {
    // Named resources: the executable has none.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The resource ID is the low 16 bits of the name pointer.
  WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (!instance) {
    // With a null instance, IDs 32512 to 32518 map to 0x10000 + id. For example, 32512 gives
    // 0x17F00.
    if (id >= 32512 && id <= 32518) return reinterpret_cast<HICON>(uintptr_t{0x10000} + id);
  } else if (instance == ExecutableModule()) {
    // Executable icons map to 0x20000 + id, which IconFileOf reverses. For example, id 5 gives
    // 0x20005.
    if (S().icons.count(id)) return reinterpret_cast<HICON>(uintptr_t{0x20000} + id);
  } else {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // Both the system and executable branches fall through to here when the ID is unknown.
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

namespace platform {

std::filesystem::path IconFileOf(HICON icon) {
  const auto value = reinterpret_cast<uintptr_t>(icon);
  // Only handles in the executable's icon range map back to a file. For example, 0x20005 looks up
  // id 5. System icon handles and anything else give an empty path.
  if (value <= 0x20000 || value > 0x2FFFF) return {};
  auto found = S().icons.find(static_cast<int>(value - 0x20000));
  return found == S().icons.end() ? std::filesystem::path() : found->second;
}

}  // namespace platform

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (!instance && name && IS_INTRESOURCE(name)) {
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    // System cursors map to 0x30000 + id. For example, 32649 gives 0x37F89.
    if (IsSystemCursor(id)) return reinterpret_cast<HCURSOR>(uintptr_t{0x30000} + id);
  }
  // The executable carries no cursor resources.
  SetLastError(instance && instance != ExecutableModule() ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                                          : ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type,
                     PVOID data, LPDWORD dataSize) {
  // The flags must allow at least one type, and a data buffer needs a size to check it against.
  if ((flags & RRF_RT_ANY) == 0 || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  if (key != HKEY_CURRENT_USER) {
    // Only the current user's hive holds values here.
    return (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) ? ERROR_FILE_NOT_FOUND
                                                                   : ERROR_INVALID_HANDLE;
  }
  // A null subKey or valueName looks up the empty string. Trailing backslashes are dropped, so
  // "A\B\" finds the same value as "A\B".
  std::u16string path = subKey ? Lower(subKey) : std::u16string();
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  std::u16string name = valueName ? Lower(valueName) : std::u16string();
  auto& registry = S().registry;
  auto it = registry.find({path, name});
  if (it == registry.end()) return ERROR_FILE_NOT_FOUND;

  const RegistryValue& value = it->second;
  const bool isDword = std::holds_alternative<DWORD>(value);
  // A DWORD value needs RRF_RT_REG_DWORD and a string needs RRF_RT_REG_SZ. Otherwise the call
  // fails before writing *type.
  if (!(flags & (isDword ? RRF_RT_REG_DWORD : RRF_RT_REG_SZ))) return ERROR_UNSUPPORTED_TYPE;
  if (type) *type = isDword ? REG_DWORD : REG_SZ;
  std::u16string text = isDword ? std::u16string() : std::get<std::u16string>(value);
  // A string's size counts its terminating NUL. For example, "abc" needs 4 * 2 = 8 bytes.
  const DWORD needed =
      isDword ? sizeof(DWORD) : static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  // Without a buffer the call is a size query: it reports the needed size and succeeds.
  if (!data) {
    if (dataSize) *dataSize = needed;
    return ERROR_SUCCESS;
  }
  // A buffer that is too small gets the needed size and ERROR_MORE_DATA, and nothing is copied.
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  if (isDword) {
    DWORD v = std::get<DWORD>(value);
    std::memcpy(data, &v, sizeof(v));
  } else {
    // Copying from c_str for needed bytes includes the terminator.
    std::memcpy(data, text.c_str(), needed);
  }
  *dataSize = needed;
  return ERROR_SUCCESS;
}

// Every call is recorded, including failed ones, but the backend hears only about successful ones.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
  HRESULT result = S_OK;
  if (!Find(hwnd)) {
    result = E_HANDLE;
  } else if (!value || (IsBoolAttribute(attribute) && size != sizeof(BOOL))) {
    result = E_INVALIDARG;
  }
  AttributeRecord record;
  record.hwnd = hwnd;
  record.attribute = attribute;
  if (value) {
    auto* bytes = static_cast<const uint8_t*>(value);
    // The value bytes are stored as given, even when the result is a failure.
    record.value.assign(bytes, bytes + size);
  }
  record.result = result;
  S().attributes.push_back(std::move(record));
  if (SUCCEEDED(result)) {
    // The backend receives the stored copy of the bytes held in the last record.
    Backend().WindowAttributeChanged(hwnd, attribute, S().attributes.back().value);
  }
  return result;
}
