// The scenario language of corventa-sim: one command a line, words separated
// by blanks, "double quotes" around a word with blanks (\" and \\ inside),
// '#' starting a comment line. Parsing checks each command's name and
// arguments, so a typo stops a run at its line before anything happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Command {
  int line = 0;
  std::string name;               // "press", "page", "expect", ...
  std::vector<std::string> args;  // the words after the name
};

struct ParseError {
  int line = 0;
  std::string message;
};

// Splits one line into words. Empty for a blank or comment line; an error
// for an unterminated quote.
std::optional<std::vector<std::string>> SplitWords(const std::string& text, std::string* error);

// One line to a command: nullopt for blank and comment lines; an error for
// an unknown command or wrong arguments.
struct ParsedLine {
  std::optional<Command> command;
  std::optional<ParseError> error;
};
ParsedLine ParseLine(const std::string& text, int line);

// "250ms", "2s", "1.5s", "100us" -> microseconds; nullopt otherwise.
std::optional<int64_t> ParseDuration(const std::string& text);

// The command reference printed by --help.
const char* CommandReference();

}  // namespace sim
