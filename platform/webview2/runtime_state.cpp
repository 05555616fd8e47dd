// The simulated runtime's configuration, journal, network and profile stores.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "platform/webview2/runtime_internal.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"

namespace platform::webview2 {
namespace {

// How a test asks for one runtime call to fail; TakeFailure hands out `mode` and `result` and
// counts down `times`.
struct FailureRule {
  FailureMode mode;
  HRESULT result;
  // A positive count is decremented on each TakeFailure and the rule is erased at zero, so 2 fails
  // the next two calls. A negative count is never decremented; FailCalls never stores 0.
  int times;  // -1: until cleared
};

// A controller creation parked while holding is on. It keeps the environment and handler alive
// until ReleaseHeldControllerCreation posts its completion.
struct HeldCreation {
  ComPtr<EnvironmentImpl> environment;
  HWND parent;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
  size_t record;
};

// All of the simulated runtime's test-set state in one value, so ResetRuntime can replace every
// field at once, the journal included.
struct RuntimeConfig {
  InstallState install = InstallState::Stable;
  std::u16string version;
  std::set<OptionalInterface> withheld;
  std::map<RuntimeCall, FailureRule> failures;
  // Keys are compared against the `const char*` passed to HandlerRegistrationFailure, converted to
  // std::string.
  std::map<std::string, HRESULT> failingRegistrations;  // event name -> result
  bool holdControllers = false;
  // Kept in the order the creations were held; release indices refer to positions in this vector
  // and shift down after each release.
  std::vector<HeldCreation> held;
  std::map<std::u16string, UrlAnswer> answers;
  UrlAnswer defaultAnswer;
  DiskFault diskFault = DiskFault::None;
  // Stored without trailing slashes by SetDiskFault, so DiskFaultFor can test for the folder
  // followed by '/'.
  std::string diskFaultFolder;  // native path; empty: everywhere
  Journal journal;
};

// A function-local static, created on first use; every accessor and control function below goes
// through it.
RuntimeConfig& Config() {
  static RuntimeConfig config;
  return config;
}

// Starts at 1 and only grows; Post, JournalFor and the web view registry compare against it to
// tell current objects from older ones.
uint64_t currentGeneration = 1;

// Returned by PickRuntime when the test set no version of its own.
constexpr char16_t kStableVersion[] = u"156.0.4314.35";
constexpr char16_t kPreviewVersion[] = u"157.0.4350.0";

// Answers are keyed without the fragment, so "x#a" and "x#b" both find the answer stored for "x".
std::u16string WithoutFragment(const std::u16string& url) {
  size_t hash = url.find(u'#');
  return hash == std::u16string::npos ? url : url.substr(0, hash);
}

// Entry names come from tests and pages; keep them to one path component.
std::string FileNameFor(const std::string& name) {
  // Each byte outside [A-Za-z0-9._-] becomes '%' plus two uppercase hex digits, so '/' becomes
  // "%2F" and cannot open a subfolder.
  std::string out;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  // "", "." and ".." are not usable file names; prefixing '%' gives "%", "%." and "%..", which
  // NameFromFile turns back into the original name by dropping the lone '%'.
  if (out.empty() || out == "." || out == "..") out = "%" + out;
  return out;
}

// Inverse of FileNameFor: a '%' followed by two uppercase hex digits becomes that byte, and any
// other '%' is dropped.
std::string NameFromFile(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // The `i + 2 < size` test keeps both digit reads in range; "%4" at the end of a name fails it
    // and falls to the branch below, which drops the '%'.
    if (file[i] == '%' && i + 2 < file.size() && hex(file[i + 1]) >= 0 && hex(file[i + 2]) >= 0) {
      out += static_cast<char>(hex(file[i + 1]) * 16 + hex(file[i + 2]));
      i += 2;
    } else if (file[i] != '%') {
      out += file[i];
    }
  }
  return out;
}

}  // namespace

// --- Helpers --------------------------------------------------------------------

std::string Narrow(std::u16string_view text) {
  return NativePath(text);
}

bool IsOffered(OptionalInterface which) {
  const auto& withheld = Config().withheld;
  // A withheld interface is never offered. WebView2_13 also needs WebView2_4 to be offered, so
  // withholding only WebView2_4 hides both.
  if (withheld.count(which)) return false;
  // Newer web view interfaces come with the older ones.
  if (which == OptionalInterface::WebView2_13)
    return !withheld.count(OptionalInterface::WebView2_4);
  return true;
}

uint64_t Generation() {
  return currentGeneration;
}

// The generation is captured when the task is queued; after a ResetRuntime the wrapper still runs
// but skips `task`.
void Post(std::function<void()> task) {
  uint64_t generation = currentGeneration;
  PostTask([generation, task = std::move(task)] {
    if (generation == currentGeneration) task();
  });
}

// Same generation guard as Post, applied when the delay has passed.
void PostDelayed(Microseconds delay, std::function<void()> task) {
  uint64_t generation = currentGeneration;
  PostDelayedTask(delay, [generation, task = std::move(task)] {
    if (generation == currentGeneration) task();
  });
}

// Lets objects of an older generation write to the journal only through a null check, so they
// leave the fresh journal untouched.
Journal* JournalFor(uint64_t generation) {
  return generation == currentGeneration ? &Config().journal : nullptr;
}

Journal& MutableJournal() {
  return Config().journal;
}

// A stable install answers only when the stable bit is requested; a preview-only install answers
// when any of beta, dev or canary is requested. No install, or no matching channel, gives nullopt.
std::optional<std::u16string> PickRuntime(COREWEBVIEW2_RELEASE_CHANNELS channels) {
  const auto& config = Config();
  auto has = [channels](COREWEBVIEW2_RELEASE_CHANNELS c) {
    return (static_cast<INT32>(channels) & static_cast<INT32>(c)) != 0;
  };
  switch (config.install) {
    case InstallState::Stable:
      if (!has(COREWEBVIEW2_RELEASE_CHANNELS_STABLE)) return std::nullopt;
      // An empty configured version means the built-in version for that channel.
      return config.version.empty() ? std::u16string(kStableVersion) : config.version;
    case InstallState::PreviewOnly:
      if (!has(COREWEBVIEW2_RELEASE_CHANNELS_BETA) && !has(COREWEBVIEW2_RELEASE_CHANNELS_DEV) &&
          !has(COREWEBVIEW2_RELEASE_CHANNELS_CANARY)) {
        return std::nullopt;
      }
      return config.version.empty() ? std::u16string(kPreviewVersion) : config.version;
    case InstallState::None:
      return std::nullopt;
  }
  return std::nullopt;
}

// Returns the rule's failure and uses up one of its counted calls; a call with no rule gets
// nullopt.
std::optional<PlannedFailure> TakeFailure(RuntimeCall call) {
  auto& failures = Config().failures;
  auto it = failures.find(call);
  if (it == failures.end()) return std::nullopt;
  PlannedFailure planned{it->second.mode, it->second.result};
  // Negative counts skip both the decrement and the erase, so such rules stay until ClearFailures
  // or a reset.
  if (it->second.times > 0 && --it->second.times == 0) failures.erase(it);
  return planned;
}

std::optional<HRESULT> HandlerRegistrationFailure(const char* event) {
  const auto& failing = Config().failingRegistrations;
  auto it = failing.find(event);
  if (it == failing.end()) return std::nullopt;
  return it->second;
}

UrlAnswer AnswerFor(const std::u16string& url) {
  const auto& config = Config();
  // Falls back to `defaultAnswer` for any URL without an entry of its own.
  auto it = config.answers.find(WithoutFragment(url));
  return it == config.answers.end() ? config.defaultAnswer : it->second;
}

// With no folder set, the fault applies to every path. Otherwise it applies only strictly inside
// the folder: for "/d", "/d/f" matches, but "/d" itself and "/dx/f" do not.
DiskFault DiskFaultFor(const std::string& nativePath) {
  const auto& config = Config();
  const std::string& folder = config.diskFaultFolder;
  if (folder.empty()) return config.diskFault;
  const bool inside = nativePath.size() > folder.size() &&
                      nativePath.compare(0, folder.size(), folder) == 0 &&
                      nativePath[folder.size()] == '/';
  return inside ? config.diskFault : DiskFault::None;
}

bool HoldingControllerCreations() {
  return Config().holdControllers;
}

void HoldControllerCreation(
    ComPtr<EnvironmentImpl> environment, HWND parent,
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler, size_t record) {
  // Parked until ReleaseHeldControllerCreation; nothing in this file drops entries except that and
  // ResetRuntime.
  Config().held.push_back({std::move(environment), parent, std::move(handler), record});
}

// --- Profile stores ---------------------------------------------------------------

std::string StoreFolder(const std::u16string& userDataFolder,
                        COREWEBVIEW2_BROWSING_DATA_KINDS kind) {
  // Only single kinds have a store; composite kinds and other values find no entry and yield an
  // empty folder.
  static const std::map<INT32, const char*> kStores = {
      {COREWEBVIEW2_BROWSING_DATA_KINDS_FILE_SYSTEMS, "File System"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB, "IndexedDB"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE, "Local Storage"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL, "databases"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE, "Service Worker/CacheStorage"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, "Network/Cookies"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "Cache"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_DOWNLOAD_HISTORY, "Download History"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_GENERAL_AUTOFILL, "Web Data"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE, "Login Data"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_BROWSING_HISTORY, "History"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_SETTINGS, "Preferences"},
      {COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS, "Service Worker/ScriptCache"},
  };
  auto it = kStores.find(static_cast<INT32>(kind));
  if (it == kStores.end()) return {};
  // Stores live under "EBWebView/Default" inside the user data folder, in native path form.
  return NativePath(userDataFolder) + "/EBWebView/Default/" + it->second;
}

bool ExpandKinds(COREWEBVIEW2_BROWSING_DATA_KINDS kinds,
                 std::vector<COREWEBVIEW2_BROWSING_DATA_KINDS>* singles) {
  using K = COREWEBVIEW2_BROWSING_DATA_KINDS;
  // The composite kinds as masks: DOM storage has six kinds, site data adds cookies for seven, and
  // profile data adds six more for thirteen.
  constexpr INT32 kDom =
      COREWEBVIEW2_BROWSING_DATA_KINDS_FILE_SYSTEMS | COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB |
      COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE | COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL |
      COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE |
      COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS;
  constexpr INT32 kSite = kDom | COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES;
  constexpr INT32 kProfile = kSite | COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE |
                             COREWEBVIEW2_BROWSING_DATA_KINDS_DOWNLOAD_HISTORY |
                             COREWEBVIEW2_BROWSING_DATA_KINDS_GENERAL_AUTOFILL |
                             COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE |
                             COREWEBVIEW2_BROWSING_DATA_KINDS_BROWSING_HISTORY |
                             COREWEBVIEW2_BROWSING_DATA_KINDS_SETTINGS;
  INT32 bits = static_cast<INT32>(kinds);
  // Zero, or any bit above the low sixteen, is rejected before anything is written to `singles`.
  if (bits == 0 || (bits & ~0xFFFF) != 0) return false;
  // Each composite bit adds its members; then the composite bits themselves are removed, so
  // ALL_SITE alone expands to the seven site kinds.
  if (bits & COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE) bits |= kDom;
  if (bits & COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE) bits |= kSite;
  if (bits & COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE) bits |= kProfile;
  bits &=
      ~(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE |
        COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE | COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE);
  singles->clear();
  // Walks the low sixteen bits in ascending order, so `singles` comes out sorted by bit value with
  // no duplicates.
  for (INT32 bit = 1; bit <= 0x8000; bit <<= 1) {
    if (bits & bit) singles->push_back(static_cast<K>(bit));
  }
  return true;
}

void WriteStoreEntry(const std::u16string& userDataFolder, COREWEBVIEW2_BROWSING_DATA_KINDS kind,
                     const std::string& name, const std::string& value) {
  // Unknown kinds have no folder, and the entry is dropped without a trace.
  std::string folder = StoreFolder(userDataFolder, kind);
  if (folder.empty()) return;
  // Failures here are not reported: if the folder cannot be made, the open below fails and the
  // value is lost without notice.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // One file per entry, named by FileNameFor and replacing any earlier value of that name.
  std::ofstream(folder + "/" + FileNameFor(name), std::ios::binary | std::ios::trunc) << value;
}

// --- Control ----------------------------------------------------------------------

void ResetRuntime() {
  // Bumped before the config is replaced, so queued tasks and live objects of the old generation
  // are already stale when the new state appears.
  ++currentGeneration;
  // Clears every test setting, the held creations and the journal.
  Config() = RuntimeConfig();
  // Installs a fresh backend, so the loader from here on uses this generation's state.
  InstallSimulatedRuntime();
}

// An empty version keeps the built-in version for the install state.
void SetInstallState(InstallState state, std::u16string version) {
  Config().install = state;
  Config().version = std::move(version);
}

void WithholdInterface(OptionalInterface which, bool withheld) {
  if (withheld) {
    Config().withheld.insert(which);
  } else {
    Config().withheld.erase(which);
  }
}

void FailCalls(RuntimeCall call, FailureMode mode, HRESULT result, int times) {
  // A zero count leaves any existing rule for `call` in place.
  if (times == 0) return;
  // Replaces any earlier rule for the same call, and its remaining count with it.
  Config().failures[call] = FailureRule{mode, result, times};
}

// Clears both planned call failures and planned handler-registration failures.
void ClearFailures() {
  Config().failures.clear();
  Config().failingRegistrations.clear();
}

void FailHandlerRegistration(const std::string& event, HRESULT result) {
  Config().failingRegistrations[event] = result;
}

void HoldControllerCreations(bool hold) {
  Config().holdControllers = hold;
}

// The parents in the same order as the held list, so an index here is the index
// ReleaseHeldControllerCreation takes.
std::vector<HWND> HeldControllerCreations() {
  std::vector<HWND> parents;
  for (const auto& held : Config().held) parents.push_back(held.parent);
  return parents;
}

// False for an out-of-range index. Otherwise the creation leaves the list at once and completes
// later, on the window thread, with `result`.
bool ReleaseHeldControllerCreation(size_t index, HRESULT result) {
  auto& held = Config().held;
  if (index >= held.size()) return false;
  // Moved out before the erase, since erasing invalidates the element.
  HeldCreation creation = std::move(held[index]);
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
  uint64_t generation = currentGeneration;
  // Passes the current generation, so CompleteControllerCreation still finds the journal; a reset
  // before the task runs drops the completion.
  Post([creation, generation, result] {
    CompleteControllerCreation(creation.environment, creation.parent, creation.handler,
                               creation.record, generation, result);
  });
  return true;
}

void SetAnswer(const std::u16string& url, UrlAnswer answer) {
  // Stored without the fragment, matching the lookup in AnswerFor.
  Config().answers[WithoutFragment(url)] = std::move(answer);
}

void SetDefaultAnswer(UrlAnswer answer) {
  Config().defaultAnswer = std::move(answer);
}

// Sets one fault for the whole runtime and replaces any earlier fault and folder.
void SetDiskFault(DiskFault fault, const std::u16string& folder) {
  Config().diskFault = fault;
  // Trailing slashes are stripped below, so "/d/" and "/d" set the same scope, and "/" becomes
  // empty, which means everywhere.
  std::string native = NativePath(folder);
  while (!native.empty() && native.back() == '/') native.pop_back();
  Config().diskFaultFolder = native;
}

void PutBrowsingData(const std::u16string& userDataFolder, COREWEBVIEW2_BROWSING_DATA_KINDS kind,
                     const std::string& name, const std::string& value) {
  WriteStoreEntry(userDataFolder, kind, name, value);
}

// Reads a store back as name-to-value pairs, decoding each file name with NameFromFile.
std::map<std::string, std::string> BrowsingData(const std::u16string& userDataFolder,
                                                COREWEBVIEW2_BROWSING_DATA_KINDS kind) {
  std::map<std::string, std::string> entries;
  std::string folder = StoreFolder(userDataFolder, kind);
  std::error_code error;
  // A kind without a store, or a store never written, gives an empty map rather than an error.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names that FileNameFor escaped come back unescaped, so keys match what was passed to
    // PutBrowsingData.
    entries[NameFromFile(entry.path().filename().string())] = value;
  }
  return entries;
}

const Journal& GetJournal() {
  return Config().journal;
}

// Indices of journalled deferrals whose completion was never called.
std::vector<size_t> PendingDeferrals() {
  std::vector<size_t> pending;
  const auto& deferrals = Config().journal.deferrals;
  for (size_t i = 0; i < deferrals.size(); ++i) {
    if (deferrals[i].completeCalls == 0) pending.push_back(i);
  }
  return pending;
}

// Counts deferrals completed more than once, which a caller can check for zero.
int DoubleCompletedDeferrals() {
  int count = 0;
  for (const auto& deferral : Config().journal.deferrals) {
    if (deferral.completeCalls > 1) ++count;
  }
  return count;
}

}  // namespace platform::webview2
