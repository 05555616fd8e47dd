// The desktop control: reset, journal, and the defaults taken from the real
// process when a person runs the program.
#include "platform/win32/desktop_control.h"
#include "platform/win32/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/win32/system_state.h"

// The process environment as "NAME=value" strings, ended by a null pointer;
// ApplyServiceDefaultsFromProcess copies it entry by entry.
extern char** environ;

namespace platform {
namespace desktop_detail {

DesktopState& State() {
  // Allocated once and never deleted, so the state stays usable during static destruction at exit.
  static DesktopState* state = new DesktopState();
  return *state;
}

}  // namespace desktop_detail

namespace {

std::string Utf8(std::u16string_view text) { return platform::Utf8FromUtf16(text); }

std::vector<std::string> LanguagesFromProcess() {
  // The order gives the precedence: LANGUAGE wins over LC_ALL, which wins over LC_MESSAGES, then
  // LANG.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // The first non-empty variable decides, even when it says "C".
    std::vector<std::string> tags;
    std::string_view list(value);
    // Splits on ':' and keeps each tag once, in order: LANGUAGE="fr_CA.UTF-8:fr_CA:de" gives
    // {"fr-CA", "de"}. LANGUAGE="C" gives {} and LANG is not consulted.
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string tag = LanguageTagFromLocale(list.substr(0, colon));
      bool seen = false;
      for (const auto& t : tags) seen = seen || t == tag;
      if (!tag.empty() && !seen) tags.push_back(tag);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    return tags;
  }
  return {};
}

std::string LocalAppDataFromProcess() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : "";
  if (base.empty()) {
    // With HOME unset or empty, the password database's home directory is used instead.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) base = user->pw_dir;
  }
  // No base directory at all leaves the root empty, which the header documents as the folder not
  // being found.
  if (base.empty()) return {};
  return base + "/.local/share";
}

bool BeingTraced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "TracerPid:" is 10 characters, so atoi reads the number after it, skipping the tab; any
    // nonzero pid means a tracer is attached.
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

}  // namespace

void ApplyServiceDefaultsFromProcess(int argc, const char* const* argv) {
  // Reset first, so every setting not replaced below keeps its test default.
  desktop::Reset();
  auto& s = desktop_detail::State();

  s.languages = LanguagesFromProcess();
  s.localAppDataRoot = LocalAppDataFromProcess();

  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    // An entry with no '=' or an empty name is skipped.
    if (equals == 0 || equals == std::string_view::npos) continue;
    desktop::SetEnvironmentValue(WideFromProcessBytes(text.substr(0, equals)),
                                 WideFromProcessBytes(text.substr(equals + 1)));
  }

  s.parentConsole = isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
  s.consoleOutputPath = "/dev/tty";
  s.debugger = BeingTraced();

  std::vector<std::u16string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(WideFromProcessBytes(argv[i]));
  // A command line always needs a program name, so an empty argv gets one.
  if (args.empty()) args.push_back(u"corventa");
  desktop::SetCommandLineArguments(args);

  // Nobody can click on a headless desktop: say what was asked and give the
  // answer a person pressing Enter (or Escape, for a Save dialog) would give.
  s.boxResponder = [](const desktop::MessageBoxRequest& box) -> std::optional<int> {
    std::cerr << "[message box] " << Utf8(box.caption) << ": " << Utf8(box.text) << std::endl;
    return desktop::DefaultButton(box.type);
  };
  s.saveResponder = [](const desktop::SaveDialogPrompt& prompt) {
    std::cerr << "[save dialog] " << Utf8(prompt.title) << " (" << Utf8(prompt.fileName)
              << "): cancelled, no desktop to choose a file on" << std::endl;
    // Only the file choice can be cancelled; if an overwrite prompt is reached, the file is not
    // replaced.
    return prompt.stage == desktop::SaveDialogPrompt::Stage::kChooseFile
               ? desktop::SaveDialogAnswer::Cancel()
               : desktop::SaveDialogAnswer::DontReplace();
  };
  s.launchResponder = desktop::LaunchWithXdgOpen;
}

namespace desktop {

void Reset() {
  // Assigning a fresh DesktopState replaces the settings, responders and journal together.
  desktop_detail::State() = desktop_detail::DesktopState();
}

std::vector<MessageBoxRecord> MessageBoxes() {
  // Returns a copy, so later journal entries do not change a list already taken.
  return desktop_detail::State().boxes;
}
std::vector<ShellLaunch> ShellLaunches() {
  return desktop_detail::State().launches;
}
std::vector<SaveDialogRecord> SaveDialogs() {
  return desktop_detail::State().dialogs;
}
std::vector<ConsoleRecord> ConsoleActions() {
  return desktop_detail::State().consoleActions;
}

// Empties only the four records; the settings and responders stay.
void ClearJournal() {
  auto& s = desktop_detail::State();
  s.boxes.clear();
  s.launches.clear();
  s.dialogs.clear();
  s.consoleActions.clear();
}

}  // namespace desktop
}  // namespace platform
