// policy-check: prints what the navigation policy does with URLs.
//
//   policy-check [--json] [URL...]
//
// With URLs as arguments, reports each; without, reads one URL per line from
// standard input (a line ends at "\n" or "\r\n"). One line of output per URL.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/policy_check/policy_report.h"

namespace {

void PrintUsage(std::FILE* stream) {
  std::fputs(
      "usage: policy-check [--json] [URL...]\n"
      "Prints, one line per URL (from the arguments, else one per line of standard input):\n"
      "how the navigation policy parses it (valid, scheme, host, path, port), each\n"
      "classification, the navigation decision in each view kind as\n"
      "user-initiated/script-started, and the new-window decision for a trusted opener\n"
      "with a user gesture. --json prints one JSON object per line instead.\n",
      stream);
}

}  // namespace

int main(int argc, char** argv) {
  policy_check::Format format = policy_check::Format::kText;
  std::vector<std::string> urls;
  bool onlyUrls = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!onlyUrls && std::strcmp(arg, "--json") == 0) {
      format = policy_check::Format::kJson;
    } else if (!onlyUrls && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      PrintUsage(stdout);
      return 0;
    } else if (!onlyUrls && std::strcmp(arg, "--") == 0) {
      onlyUrls = true;  // what follows is a URL even if it starts with "-"
    } else if (!onlyUrls && arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "policy-check: unknown option %s\n", arg);
      PrintUsage(stderr);
      return 2;
    } else {
      urls.emplace_back(arg);
    }
  }

  auto report = [format](const std::string& bytes) {
    std::string line = policy_check::Report(policy_check::FromUtf8(bytes), format);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  };

  if (!urls.empty()) {
    for (const std::string& url : urls) report(url);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      report(line);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
