// corventa-sim: runs the program on the stand-ins from a scenario.
//
//   corventa-sim [--hex] [--keep <folder>] [--screens <folder>] <scenario file>
//   corventa-sim [--hex]                    (commands from standard input)
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/sim/scenario.h"
#include "tools/sim/simulator.h"

// Arguments are read in one pass: the first word that is not an option, or a lone "-", names the
// scenario, and any later word counts as an unknown option. Bad arguments or an unreadable file
// exit with 2; otherwise the exit code is the scenario's own.
int main(int argc, char** argv) {
  sim::Options options;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hex") == 0) {
      options.hex = true;
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      options.workFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--screens") == 0 && i + 1 < argc) {
      options.screensFolder = argv[++i];
      std::error_code error;
      // The screens folder is created before any scenario line runs, so a folder that cannot be
      // made stops the run at once.
      std::filesystem::create_directories(options.screensFolder, error);
      if (error) {
        std::cerr << "corventa-sim: cannot create " << options.screensFolder << "\n";
        return 2;
      }
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage: corventa-sim [--hex] [--keep <folder>] [--screens <folder>] "
                   "[<scenario> | -]\n\n"
                << "  --hex               also print each bridge message's bytes\n"
                << "  --keep <folder>     use <folder> as {tmp} and keep it afterwards\n"
                << "  --screens <folder>  write a PNG of the screen there at each change\n\n"
                << sim::CommandReference();
      return 0;
    } else if (!file && (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0)) {
      file = argv[i];
    } else {
      std::cerr << "corventa-sim: unknown option " << argv[i] << " (try --help)\n";
      return 2;
    }
  }
  if (!file || std::strcmp(file, "-") == 0) {
    // Interactive mode is on only when standard input is a terminal.
    options.interactive = ::isatty(0) != 0;
    return sim::RunScenario(std::cin, std::cout, options).exitCode;
  }
  std::ifstream input(file);
  if (!input) {
    std::cerr << "corventa-sim: cannot read " << file << "\n";
    return 2;
  }
  return sim::RunScenario(input, std::cout, options).exitCode;
}
