// corventa-sim's driver: runs the real program (wWinMain, the shell, the web
// view host and the UI library app.so) in this process on the stand-ins, with
// the manual clock, and feeds it a scenario one command at a time from the
// message loop's idle time. Everything that happens is printed as a
// timeline. The same driver serves the executable and the e2e tests.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace sim {

struct Options {
  bool hex = false;          // print each bridge message's bytes
  bool interactive = false;  // prompt for each command (standard input)
  // Folder holding data/app.so; empty: beside the executable.
  std::string engineFolder;
  // Scratch folder for "{tmp}" (app data, the user's files). Empty: a new
  // folder under the system's temporary folder, removed afterwards.
  std::string workFolder;
  // When set, a PNG picture of the screen is written there each time what
  // the screen shows changes (screen-001.png, screen-002.png, ...).
  std::string screensFolder;
};

struct Result {
  int exitCode = 0;  // 0: every expectation held; 1: one failed; 2: scenario error
  int failedExpectations = 0;
  int programExitCode = -1;  // wWinMain's, when the program ran
  std::string error;         // "line N: ..." for a scenario error
};

// Runs the scenario read from `input`, printing the timeline to `out`.
Result RunScenario(std::istream& input, std::ostream& out, const Options& options);

}  // namespace sim
