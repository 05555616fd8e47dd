// A program on the stand-in's process entry that reports what its entry
// point was given, for entry_test.cpp to run as a real process.
#include <cstdio>
#include <string>

#include "platform/win32/shell.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

// UTF-16 units in hex, so unpaired surrogates show as they are.
std::string Units(const WCHAR* text) {
  std::string out;
  char unit[8];
  for (; *text; ++text) {
    std::snprintf(unit, sizeof(unit), out.empty() ? "%04x" : " %04x", static_cast<unsigned>(*text));
    out += unit;
  }
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR cmdLine, int showCommand) {
  std::printf("instance=%d previous=%d show=%d\n", instance != nullptr, previous != nullptr,
              showCommand);
  std::printf("cmdline=%s\n", Units(cmdLine).c_str());
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; argv && i < count; ++i) std::printf("arg=%s\n", Units(argv[i]).c_str());
  LocalFree(argv);
  std::printf("language=%04x\n", GetUserDefaultUILanguage());
  std::printf("attach=%d\n", AttachConsole(ATTACH_PARENT_PROCESS));
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    std::printf("appdata=%s\n", Units(folder).c_str());
  }
  CoTaskMemFree(folder);
  return 7;
}
