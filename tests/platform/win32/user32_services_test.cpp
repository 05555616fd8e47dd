// Registry DWORD values, run-time look-ups, resources and DWM attributes.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"
#include "tests/platform/win32/recording_window.h"

namespace {

using platform::Machine;

constexpr WCHAR kKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class User32ServicesTest : public ::testing::Test {
 protected:
  // Each test starts from recording::Reset(); the checks below that read journal entries by index,
  // such as calls[0] or set[0], depend on the journals being empty at the start.
  void SetUp() override { recording::Reset(); }
};

TEST_F(User32ServicesTest, RegGetValueReadsDwordsAndRejectsWhatItCannotGive) {
  // The stored DWORD is 0, so a successful read can be told apart from the 0xDEADBEEF sentinel
  // placed in the output before each call.
  Machine::SetRegistryDword(kKey, u"AppsUseLightTheme", 0);
  Machine::SetRegistryString(kKey, u"Name", u"text");
  struct Case {
    const char* name;
    HKEY root;
    const WCHAR* key;
    const WCHAR* value;
    DWORD flags;
    DWORD bufferSize;
    LSTATUS expected;
    DWORD sizeAfter;
  };
  // Every row expects a size of 4 afterwards. Failed reads leave the caller's size as it was,
  // except "buffer too small", where a size of 2 is raised to 4, the number of bytes the value
  // needs.
  const Case cases[] = {
      {"dword", HKEY_CURRENT_USER, kKey, u"AppsUseLightTheme", RRF_RT_REG_DWORD, 4, ERROR_SUCCESS,
       4},
      {"key and name ignore case", HKEY_CURRENT_USER,
       u"software\\microsoft\\windows\\currentversion\\themes\\personalize\\", u"appsuselighttheme",
       RRF_RT_REG_DWORD, 4, ERROR_SUCCESS, 4},
      {"missing value", HKEY_CURRENT_USER, kKey, u"Other", RRF_RT_REG_DWORD, 4,
       ERROR_FILE_NOT_FOUND, 4},
      {"missing key", HKEY_CURRENT_USER, u"Software\\Nothing", u"AppsUseLightTheme",
       RRF_RT_REG_DWORD, 4, ERROR_FILE_NOT_FOUND, 4},
      {"string where a dword is wanted", HKEY_CURRENT_USER, kKey, u"Name", RRF_RT_REG_DWORD, 4,
       ERROR_UNSUPPORTED_TYPE, 4},
      {"buffer too small", HKEY_CURRENT_USER, kKey, u"AppsUseLightTheme", RRF_RT_REG_DWORD, 2,
       ERROR_MORE_DATA, 4},
      {"no type allowed", HKEY_CURRENT_USER, kKey, u"AppsUseLightTheme", 0, 4,
       ERROR_INVALID_PARAMETER, 4},
      {"other hive", HKEY_LOCAL_MACHINE, kKey, u"AppsUseLightTheme", RRF_RT_REG_DWORD, 4,
       ERROR_FILE_NOT_FOUND, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows whether the call wrote the output. On success it must become the stored
    // 0, and on any failure it must stay untouched.
    DWORD data = 0xDEADBEEF;
    DWORD size = c.bufferSize;
    EXPECT_EQ(RegGetValueW(c.root, c.key, c.value, c.flags, nullptr, &data, &size), c.expected);
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_EQ(data, c.expected == ERROR_SUCCESS ? 0u : 0xDEADBEEFu);
  }

  // A string comes back with its terminator when strings are allowed.
  WCHAR text[8];
  // WCHAR is two bytes here, so eight of them give a 16-byte buffer, which is more than "text"
  // needs.
  DWORD size = sizeof(text);
  DWORD type = 0;
  // RRF_RT_ANY admits the REG_SZ value that RRF_RT_REG_DWORD rejected above with
  // ERROR_UNSUPPORTED_TYPE.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kKey, u"Name", RRF_RT_ANY, &type, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Four characters plus the terminator are five two-byte units, so the call reports 10 bytes.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(text), u"text");

  // Once the value is removed, the next read fails like the "missing value" row, so reads follow
  // the Machine's current state.
  Machine::RemoveRegistryValue(kKey, u"AppsUseLightTheme");
  DWORD data = 0;
  size = 4;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kKey, u"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                         &data, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(User32ServicesTest, EnableNonClientDpiScalingIsFoundAtRunTimeUnlessWithheld) {
  using Fn = BOOL(WINAPI*)(HWND);
  HMODULE user32 = LoadLibraryA("User32.dll");
  ASSERT_NE(user32, nullptr);
  // GetProcAddress returns a generic function pointer, so it is cast through void* to reach the
  // one-argument BOOL signature.
  auto enable = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  ASSERT_NE(enable, nullptr);
  // A name the module does not export yields nullptr and sets ERROR_PROC_NOT_FOUND as the last
  // error.
  EXPECT_EQ(GetProcAddress(user32, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // It only works while the window handles WM_NCCREATE.
  BOOL duringCreate = FALSE;
  // The hook calls the function while WM_NCCREATE is being handled, then returns nullopt so
  // default processing still runs.
  recording::Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_NCCREATE) duringCreate = enable(hwnd);
    return std::nullopt;
  };
  HWND hwnd = recording::Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  EXPECT_TRUE(duringCreate);
  // Once creation has finished, the same call is refused.
  EXPECT_FALSE(enable(hwnd));
  EXPECT_TRUE(FreeLibrary(user32));
  // The module was loaded once, so the first FreeLibrary succeeds and the second has no reference
  // left to release.
  EXPECT_FALSE(FreeLibrary(user32));  // loaded once, freed once

  // With the function withheld, a fresh load of the module no longer exports it.
  Machine::SetNonClientDpiScalingAvailable(false);
  user32 = LoadLibraryA("user32");
  EXPECT_EQ(GetProcAddress(user32, "EnableNonClientDpiScaling"), nullptr);
  FreeLibrary(user32);
  // This module is not provided at all, so loading it fails with ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(LoadLibraryA("shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // Entry 0 keeps the library name exactly as passed. Entry 3 is the call made during WM_NCCREATE,
  // since it succeeded, while the later call from outside creation failed.
  const auto& calls = Machine::LibraryCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].function, "LoadLibraryA");
  EXPECT_EQ(calls[0].argument, "User32.dll");
  EXPECT_EQ(calls[3].function, "EnableNonClientDpiScaling");
  EXPECT_EQ(calls[3].hwnd, hwnd);
  EXPECT_TRUE(calls[3].succeeded);
}

TEST_F(User32ServicesTest, IconsAndCursors) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  // A null module name yields the Machine's own module instance.
  EXPECT_EQ(module, Machine::ModuleInstance());
  // Icon resource 101 exists and 102 does not. SetIconResource(101, false) then withdraws 101, and
  // later loads of it fail with ERROR_RESOURCE_NAME_NOT_FOUND.
  EXPECT_NE(LoadIconW(module, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(102)), nullptr);
  Machine::SetIconResource(101, false);
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // System cursors load through a null instance, while the program's module carries none.
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorW(module, IDC_ARROW), nullptr);  // the program carries no cursors
  EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

TEST_F(User32ServicesTest, DwmAttributesAreRecordedWithTheirResult) {
  HWND hwnd = recording::Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  BOOL dark = TRUE;
  EXPECT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)), S_OK);
  // A size of 2 is smaller than sizeof(BOOL), so the attribute is rejected with E_INVALIDARG.
  EXPECT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, 2), E_INVALIDARG);
  DestroyWindow(hwnd);
  // After DestroyWindow the handle is stale, and the call answers E_HANDLE.
  EXPECT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)),
            E_HANDLE);
  // Every call is journaled, failed ones included. The first entry keeps the attribute as the
  // number 20 and the BOOL payload as 1.
  const auto& set = Machine::AttributesSet();
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[0].attribute, 20u);
  EXPECT_EQ(set[0].AsDword(), 1u);
  EXPECT_EQ(set[1].result, E_INVALIDARG);
  EXPECT_EQ(set[2].result, E_HANDLE);
}

}  // namespace
