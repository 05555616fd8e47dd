/*
 * Turns scenario text into checked commands: SplitWords breaks a line into words, ParseLine looks
 * up the first word in the command table and runs that command's check on the remaining words, and
 * the result is either a Command or a ParseError carrying the line number. Each check returns ""
 * when the arguments fit and an error text when they do not, built from shared validators for
 * numbers, allowed words, argument counts, monitor sizes and durations. Checks look only at the
 * shape of words and at fixed sets of allowed values; nothing here runs a command.
 * CommandReference is the help text shown with the simulator's usage.
 */
#include "tools/sim/scenario.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "protocol/bridge_protocol.h"

namespace sim {
namespace {

using Words = std::vector<std::string>;
// Checks the arguments of one command; returns an error text or "".
using Check = std::function<std::string(const Words&)>;

// Only ASCII digits, one to eight of them: "", "-1", "1.5" and "123456789" are all rejected.
bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return word.size() < 9;
}

// The set keeps the listed options sorted, e.g. OneOf("dim", {"light", "dark"}, "theme") gives
// "unknown theme 'dim' (expected one of: dark, light)".
std::string OneOf(const std::string& word, const std::set<std::string>& allowed,
                  const std::string& what) {
  if (allowed.count(word)) return "";
  std::string list;
  for (const auto& option : allowed) list += (list.empty() ? "" : ", ") + option;
  return "unknown " + what + " '" + word + "' (expected one of: " + list + ")";
}

// Both bounds are inclusive.
std::string Count(const Words& args, size_t min, size_t max, const std::string& usage) {
  if (args.size() < min || args.size() > max) return "usage: " + usage;
  return "";
}

// Trace "1920x1080@96": x is 4 and at is 9, so width is "1920", height is substr(5, 4) = "1080"
// and dpi is "96". Without '@' the dpi defaults to "96", so only width and height are checked;
// "1920x" fails on its empty height.
bool IsMonitor(const std::string& word) {
  // <W>x<H> or <W>x<H>@<dpi>
  size_t x = word.find('x');
  if (x == std::string::npos) return false;
  size_t at = word.find('@', x);
  std::string width = word.substr(0, x);
  std::string height = word.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1);
  std::string dpi = at == std::string::npos ? "96" : word.substr(at + 1);
  return IsNumber(width) && IsNumber(height) && IsNumber(dpi);
}

// kErrors holds the kinds accepted after "answer ... error", kPermissions the kinds for "page
// permission", and kCrashes the processes for "page crash".
const std::set<std::string> kErrors = {
    "disconnected",       "timeout",          "cannot-connect",     "name-not-resolved",
    "server-unreachable", "connection-reset", "connection-aborted", "certificate-invalid"};
const std::set<std::string> kPermissions = {"microphone",    "camera",         "geolocation",
                                            "notifications", "clipboard-read", "other-sensors"};
const std::set<std::string> kCrashes = {"browser", "render", "frame", "gpu", "unresponsive"};

// Bytes written in hexadecimal, in one word or several ("07 05", "0705").
std::string CheckHexBytes(const Words& a) {
  // Each word needs an even length and hex digits only, so "7" and "0x07" are rejected; splitting
  // into words does not matter.
  if (a.empty()) return "usage: bridge-send <hex bytes>...";
  for (const std::string& word : a) {
    if (word.size() % 2 != 0 || word.find_first_not_of("0123456789abcdefABCDEF") != word.npos) {
      return "not bytes in hexadecimal: " + word;
    }
  }
  return std::string();
}

// args[0], the URL or "*", is not checked; args[1] picks the form, and what follows must be
// option/value pairs. Trace "* 200 delay 2s body hi": the status moves i to 2, delay 2s to 4, body
// hi to 6, and the result is "".
std::string CheckAnswer(const Words& args) {
  const std::string usage =
      "answer <url|*> <status>|error <kind>|redirect <url> [delay <time>] [body <text>] "
      "[cookie <name>=<value>]...";
  if (args.size() < 2) return "usage: " + usage;
  size_t i = 1;
  // Any status of up to eight digits passes; its range is not checked here.
  if (IsNumber(args[i])) {
    i += 1;
  } else if (args[i] == "error" || args[i] == "redirect") {
    if (i + 1 >= args.size()) return "usage: " + usage;
    if (args[i] == "error") {
      std::string e = OneOf(args[i + 1], kErrors, "network error");
      if (!e.empty()) return e;
    }
    i += 2;
  } else {
    return "expected an HTTP status, 'error' or 'redirect' after the URL, got '" + args[i] + "'";
  }
  while (i < args.size()) {
    // A trailing option with no value, e.g. "* error timeout delay", is reported here.
    if (i + 1 >= args.size()) return "'" + args[i] + "' needs a value";
    if (args[i] == "delay") {
      if (!ParseDuration(args[i + 1])) return "bad duration '" + args[i + 1] + "'";
    } else if (args[i] == "cookie") {
      if (args[i + 1].find('=') == std::string::npos) return "cookie needs <name>=<value>";
    } else if (args[i] != "body") {
      return "unknown option '" + args[i] + "' (expected delay, body or cookie)";
    }
    i += 2;
  }
  return "";
}

std::string CheckPage(const Words& args) {
  const std::string usage =
      "page [popup <n>] link|script|frame <url> | open <url> [gesture|no-gesture] | close | "
      "permission <kind> | download <url> [<suggested path>] | crash [<process>]";
  size_t i = 0;
  if (!args.empty() && args[0] == "popup") {
    if (args.size() < 2 || !IsNumber(args[1])) return "usage: " + usage;
    i = 2;
  }
  if (i >= args.size()) return "usage: " + usage;
  const std::string& action = args[i];
  Words rest(args.begin() + i + 1, args.end());
  if (action == "link" || action == "script" || action == "frame") {
    return Count(rest, 1, 1, "page [popup <n>] " + action + " <url>");
  }
  if (action == "open") {
    if (rest.empty() || rest.size() > 2)
      return "usage: page [popup <n>] open <url> [gesture|no-gesture]";
    // A lone URL is enough; only a second word is checked against the initiator set.
    return rest.size() == 2 ? OneOf(rest[1], {"gesture", "no-gesture"}, "initiator") : "";
  }
  if (action == "close") return Count(rest, 0, 0, "page [popup <n>] close");
  if (action == "permission") {
    if (rest.size() != 1) return "usage: page [popup <n>] permission <kind>";
    return OneOf(rest[0], kPermissions, "permission");
  }
  if (action == "download") return Count(rest, 1, 2, "page [popup <n>] download <url> [<path>]");
  if (action == "crash") {
    if (rest.size() > 1) return "usage: page [popup <n>] crash [<process>]";
    return rest.empty() ? "" : OneOf(rest[0], kCrashes, "process");
  }
  return "unknown page action '" + action + "'; " + usage;
}

// The table gives, for each expectation, the minimum and maximum number of words after its
// keyword; a few kinds then check the values too. The error lists names in the map's sorted order.
std::string CheckExpect(const Words& args) {
  static const std::map<std::string, std::pair<size_t, size_t>> kArity = {
      {"phase", {1, 1}},
      {"text", {1, 1}},
      {"no-text", {1, 1}},
      {"button", {2, 2}},
      {"page", {1, 1}},
      {"popups", {1, 1}},
      {"launch", {1, 1}},
      {"no-launch", {0, 0}},
      {"messagebox", {1, 1}},
      {"save-dialog", {1, 1}},
      {"file", {1, 2}},
      {"no-file", {1, 1}},
      {"cookie", {1, 1}},
      {"cached", {1, 1}},
      {"not-cached", {1, 1}},
      {"exit-code", {1, 1}},
      {"nothing-running", {0, 0}},
      {"environments", {1, 1}},
      {"window", {1, 1}},
  };
  if (args.empty()) return "expect needs something to check";
  auto found = kArity.find(args[0]);
  if (found == kArity.end()) {
    std::string list;
    for (const auto& [name, arity] : kArity) list += (list.empty() ? "" : ", ") + name;
    return "unknown expectation '" + args[0] + "' (expected one of: " + list + ")";
  }
  size_t n = args.size() - 1;
  // e.g. "expect file {tmp}/a" gives n = 1, which lies within file's range of 1 to 2.
  if (n < found->second.first || n > found->second.second) {
    return "wrong number of arguments for 'expect " + args[0] + "'";
  }
  // The phase must be one of the bridge protocol's phases, so scenarios and the program use one
  // list.
  if (args[0] == "phase") {
    return OneOf(args[1], {corventa::bridge::kPhases.begin(), corventa::bridge::kPhases.end()},
                 "phase");
  }
  // args[2] exists because button's arity of exactly 2 has been checked.
  if (args[0] == "button") return OneOf(args[2], {"enabled", "disabled"}, "button state");
  if (args[0] == "popups" || args[0] == "exit-code" || args[0] == "environments") {
    return IsNumber(args[1]) ? "" : "expected a number, got '" + args[1] + "'";
  }
  if (args[0] == "window") return OneOf(args[1], {"shown", "hidden", "gone"}, "window state");
  return "";
}

// The table is built once, on the first call; command names are matched exactly and are
// case-sensitive.
const std::map<std::string, Check>& Commands() {
  static const std::map<std::string, Check> commands = {
      {"monitors",
       [](const Words& a) {
         if (a.empty()) return std::string("usage: monitors <W>x<H>[@<dpi>]...");
         for (const auto& m : a) {
           if (!IsMonitor(m)) return "bad monitor '" + m + "' (expected e.g. 1920x1080@96)";
         }
         return std::string();
       }},
      {"language", [](const Words& a) { return Count(a, 1, 8, "language <tag>..."); }},
      {"theme",
       [](const Words& a) {
         return a.size() == 1 ? OneOf(a[0], {"light", "dark"}, "theme") : "usage: theme light|dark";
       }},
      {"env", [](const Words& a) { return Count(a, 2, 2, "env <NAME> <value>"); }},
      {"unenv", [](const Words& a) { return Count(a, 1, 1, "unenv <NAME>"); }},
      {"runtime",
       [](const Words& a) {
         return a.size() == 1 ? OneOf(a[0], {"stable", "preview", "none"}, "runtime")
                              : "usage: runtime stable|preview|none";
       }},
      {"answer", CheckAnswer},
      {"launches",
       [](const Words& a) {
         return a.size() == 1 ? OneOf(a[0], {"succeed", "fail"}, "launch result")
                              : "usage: launches succeed|fail";
       }},
      {"start", [](const Words&) { return std::string(); }},
      {"press", [](const Words& a) { return Count(a, 1, 1, "press <label>"); }},
      {"screenshot", [](const Words& a) { return Count(a, 1, 1, "screenshot <file.png>"); }},
      {"bridge-send", CheckHexBytes},
      {"messagebox",
       [](const Words& a) {
         return a.size() == 1 ? OneOf(a[0], {"yes", "no", "ok", "cancel"}, "answer")
                              : "usage: messagebox yes|no|ok|cancel";
       }},
      {"save", [](const Words& a) { return Count(a, 1, 1, "save <path>|cancel|replace|keep"); }},
      {"close",
       [](const Words& a) {
         // Either no words, or exactly "popup" followed by a number.
         if (a.empty()) return std::string();
         if (a.size() == 2 && a[0] == "popup" && IsNumber(a[1])) return std::string();
         return std::string("usage: close [popup <n>]");
       }},
      {"resize",
       [](const Words& a) {
         if (a.size() != 2 || !IsNumber(a[0]) || !IsNumber(a[1])) {
           return std::string("usage: resize <width> <height>");
         }
         return std::string();
       }},
      {"move-to-monitor",
       [](const Words& a) {
         // The monitor number is not compared with the configured monitors here.
         return a.size() == 1 && IsNumber(a[0]) ? "" : "usage: move-to-monitor <n>";
       }},
      {"key",
       [](const Words& a) {
         return a.size() == 1 ? OneOf(a[0], {"alt+left", "alt+right"}, "key")
                              : "usage: key alt+left|alt+right";
       }},
      {"page", CheckPage},
      {"wait",
       [](const Words& a) {
         if (a.size() != 1) return std::string("usage: wait <time>");
         return ParseDuration(a[0]) ? std::string() : "bad duration '" + a[0] + "'";
       }},
      {"expect", CheckExpect},
  };
  return commands;
}

}  // namespace

std::optional<std::vector<std::string>> SplitWords(const std::string& text, std::string* error) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // e.g. "press #1" keeps "#1" as an argument.
    if (c == '#' && words.empty()) break;
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char d = text[i++];
        if (d == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
          word += text[i++];
        } else if (d == '"') {
          closed = true;
          break;
        } else {
          word += d;
        }
      }
      if (!closed) {
        *error = "unterminated quote";
        return std::nullopt;
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
        word += text[i++];
      }
    }
    // A quoted word is pushed even when empty, so "" counts as an argument.
    words.push_back(std::move(word));
  }
  return words;
}

// A blank or comment line returns neither a command nor an error. Every check failure is prefixed
// with the command name and carries the line number.
ParsedLine ParseLine(const std::string& text, int line) {
  ParsedLine parsed;
  std::string error;
  auto words = SplitWords(text, &error);
  if (!words) {
    parsed.error = ParseError{line, error};
    return parsed;
  }
  if (words->empty()) return parsed;
  const auto& commands = Commands();
  auto found = commands.find(words->front());
  if (found == commands.end()) {
    parsed.error = ParseError{line, "unknown command '" + words->front() + "'"};
    return parsed;
  }
  Command command{line, words->front(), Words(words->begin() + 1, words->end())};
  std::string problem = found->second(command.args);
  if (!problem.empty()) {
    parsed.error = ParseError{line, command.name + ": " + problem};
    return parsed;
  }
  parsed.command = std::move(command);
  return parsed;
}

// Returns microseconds, trying the suffixes us, ms and s in that order. "250ms" gives 250000, "2s"
// 2000000 and "1.5s" 1500000; adding 0.5 rounds, so "2.5us" gives 3. A bare suffix or a number
// with no unit gives nullopt.
std::optional<int64_t> ParseDuration(const std::string& text) {
  struct Unit {
    const char* suffix;
    double scale;
  };
  static const Unit kUnits[] = {{"us", 1}, {"ms", 1e3}, {"s", 1e6}};
  for (const auto& unit : kUnits) {
    std::string suffix = unit.suffix;
    if (text.size() <= suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string number = text.substr(0, text.size() - suffix.size());
    // "1ms" also ends in "s": only digits and one point may precede the unit.
    bool point = false;
    bool valid = true;
    for (char c : number) {
      if (c == '.' && !point) {
        point = true;
      } else if (!std::isdigit(static_cast<unsigned char>(c))) {
        valid = false;
      }
    }
    // A lone "." is rejected, and the limit of twelve characters keeps the largest value, about
    // 1e12 s times 1e6, below the int64_t maximum.
    if (!valid || number == "." || number.size() > 12) continue;
    return static_cast<int64_t>(std::strtod(number.c_str(), nullptr) * unit.scale + 0.5);
  }
  return std::nullopt;
}

// The text is written by hand, not built from the command table, so a change to a check needs a
// matching change here.
const char* CommandReference() {
  return R"(Machine (before or during the run):
  monitors <W>x<H>[@<dpi>]...        replace the monitors (the first is the primary)
  language <tag>...                  the user's languages, e.g. fr-FR (before start)
  theme light|dark                   the app theme in the registry
  env <NAME> <value> | unenv <NAME>  environment variables the program sees
  runtime stable|preview|none        the installed WebView2 Runtime
  answer <url|*> <status>|error <kind>|redirect <url> [delay <t>] [body <text>] [cookie <n>=<v>]
  launches succeed|fail              what opening the default browser does
Program:
  start [<argument>...]              run the program (wWinMain) until its window closes
The user:
  press <label>                      a toolbar or panel button, by label or text
  messagebox yes|no|ok|cancel        answer the open message box
  save <path>|cancel|replace|keep    answer the open Save dialog
  close [popup <n>]                  the title bar's close button
  resize <W> <H> | move-to-monitor <n> | key alt+left|alt+right
The page (the main view, or pop-up n counted from 1 in opening order):
  page [popup <n>] link|script|frame <url>
  page [popup <n>] open <url> [gesture|no-gesture]
  page [popup <n>] close | permission <kind> | download <url> [<suggested path>]
  page [popup <n>] crash [browser|render|frame|gpu|unresponsive]
Pictures:
  screenshot <file.png>              the toolkit view's pixels, the browser as a labelled box
The bridge:
  bridge-send <hex bytes>...         the host sends these bytes to the UI, e.g. a malformed call
Time:
  wait <time>                        move the clock, e.g. 250ms, 2s
Expectations (a failed one is reported and makes the exit code 1):
  expect phase <phase> | text <text> | no-text <text> | button <label> enabled|disabled
  expect page <url> | popups <n> | environments <n> | launch <url> | no-launch | window shown|hidden|gone
  expect messagebox <text> | save-dialog <title> | file <path> [<content>] | no-file <path>
  expect cookie <name> | cached <url> | not-cached <url> | exit-code <n> | nothing-running
"{tmp}" in any word is the run's scratch folder (the user's files, the app data).
)";
}

}  // namespace sim
