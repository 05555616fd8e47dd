// The process command line, its splitting by the Windows rules, and the
// local memory the split array lives in.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/win32/system.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Element 0 ends at the first blank outside quotes. Quotes only group: they
// are dropped, and backslashes stay as they are (a path cannot hold a quote).
size_t ScanProgramName(std::u16string_view line, std::u16string* name) {
  size_t i = 0;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsBlank(c)) break;
    if (name) *name += c;
  }
  return i;
}

std::vector<std::u16string> Split(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::u16string program;
  // A line that starts with a blank has an empty program name.
  size_t i = IsBlank(line[0]) ? 0 : ScanProgramName(line, &program);
  args.push_back(std::move(program));
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      char16_t c = line[i];
      if (c == u'\\') {
        size_t count = 0;
        while (i < n && line[i] == u'\\') ++count, ++i;
        if (i < n && line[i] == u'"') {
          // 2n backslashes: n of them, and the quote delimits. 2n+1: n of
          // them and a literal quote.
          arg.append(count / 2, u'\\');
          if (count % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(count, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          // "" inside quotes: a literal quote, and the quoted part ends.
          // (The C runtime's own parser stays in quotes here; the shell's
          // splitter does not.)
          arg += u'"';
          quoted = false;
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (size <= 0) return u"corventa.exe";
  return platform::WidePath(std::string_view(buffer, static_cast<size_t>(size)));
}

}  // namespace

LPWSTR GetCommandLineW() {
  return platform::desktop_detail::State().commandLine.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR cmdLine, int* numArgs) {
  if (!cmdLine || !numArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string_view line(cmdLine);
  std::vector<std::u16string> args;
  if (line.empty()) {
    args.push_back(ExecutablePath());
  } else {
    args = Split(line);
  }
  if (args.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  // One block: the pointer array (null-terminated), then the strings.
  size_t pointerBytes = (args.size() + 1) * sizeof(LPWSTR);
  size_t textUnits = 0;
  for (const auto& arg : args) textUnits += arg.size() + 1;
  void* block = LocalAlloc(LMEM_FIXED, pointerBytes + textUnits * sizeof(WCHAR));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* argv = static_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(static_cast<char*>(block) + pointerBytes);
  for (size_t k = 0; k < args.size(); ++k) {
    argv[k] = text;
    std::memcpy(text, args[k].data(), args[k].size() * sizeof(WCHAR));
    text[args[k].size()] = 0;
    text += args[k].size() + 1;
  }
  argv[args.size()] = nullptr;
  *numArgs = static_cast<int>(args.size());
  return argv;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* block =
      (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

namespace platform {

std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
  bool plain = !argument.empty();
  for (char16_t c : argument) {
    if (IsBlank(c) || c == u'"') plain = false;
  }
  if (plain) return std::u16string(argument);
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string BuildCommandLine(const std::vector<std::u16string>& argv) {
  std::u16string line;
  if (argv.empty()) return line;
  std::u16string program;
  bool needsQuotes = argv[0].empty();
  for (char16_t c : argv[0]) {
    if (c == u'"') continue;  // a program name cannot carry a quote
    if (IsBlank(c)) needsQuotes = true;
    program += c;
  }
  line = needsQuotes ? u"\"" + program + u"\"" : program;
  for (size_t i = 1; i < argv.size(); ++i) {
    line += u' ';
    line += QuoteCommandLineArgument(argv[i]);
  }
  return line;
}

PWSTR CommandLineAfterProgramName(PWSTR commandLine) {
  if (!commandLine) return nullptr;
  std::u16string_view line(commandLine);
  size_t i = ScanProgramName(line, nullptr);
  while (i < line.size() && IsBlank(line[i])) ++i;
  return commandLine + i;
}

namespace desktop {

void SetCommandLine(std::u16string commandLine) {
  desktop_detail::State().commandLine = std::move(commandLine);
}

void SetCommandLineArguments(const std::vector<std::u16string>& argv) {
  SetCommandLine(BuildCommandLine(argv));
}

}  // namespace desktop
}  // namespace platform
