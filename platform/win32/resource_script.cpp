/*
 * Collects the icon resources that a folder's resource scripts declare. IconResourcesIn first
 * gathers numeric #define values from every header in the folder through Defines. It then reads
 * each .rc file line by line, splits each line into whitespace-separated words with Words, and
 * resolves the id from those defines or a plain number. An entry is kept only when IsIconFile
 * accepts the named file's header. A folder that cannot be listed yields no defines and no icons.
 */
#include "platform/win32/resource_script.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// "#define NAME 101" lines of the headers beside the script.
std::map<std::string, int> Defines(const fs::path& folder) {
  std::map<std::string, int> defines;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      auto words = Words(line);
      if (words.size() < 3 || words[0] != "#define") continue;
      try {
        size_t used = 0;
        // Base 0 accepts decimal, 0x hex and leading-0 octal, and the whole word must be consumed,
        // so "101L" or "(101)" is skipped; out-of-range values throw and are skipped too. A name
        // defined in two headers keeps whichever header was read last.
        int value = std::stoi(words[2], &used, 0);
        if (used == words[2].size()) defines[words[1]] = value;
      } catch (const std::exception&) {
        // Not a number: not an identifier.
      }
    }
  }
  return defines;
}

// An .ico file: reserved 0, type 1, at least one image.
bool IsIconFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t header[6] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return false;
  // The header fields are little-endian 16-bit words: reserved, type, then image count.
  const unsigned type = header[2] | (header[3] << 8);
  const unsigned count = header[4] | (header[5] << 8);
  return header[0] == 0 && header[1] == 0 && type == 1 && count > 0;
}

}  // namespace

std::map<int, fs::path> IconResourcesIn(const fs::path& folder) {
  std::map<int, fs::path> icons;
  const auto defines = Defines(folder);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".rc") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      auto words = Words(line);
      // Only lines of exactly three words count, so a quoted file name containing spaces, or a
      // trailing comment, drops the line.
      if (words.size() != 3 || words[1] != "ICON") continue;
      const std::string& file = words[2];
      if (file.size() < 3 || file.front() != '"' || file.back() != '"') continue;
      int id = 0;
      // A #defined name wins over a number; a plain id may have at most five digits, so stoi
      // cannot overflow (99999 fits an int).
      if (auto named = defines.find(words[0]); named != defines.end()) {
        id = named->second;
      } else if (words[0].size() <= 5 &&
                 words[0].find_first_not_of("0123456789") == std::string::npos) {
        id = std::stoi(words[0]);
      } else {
        continue;
      }
      fs::path image = folder / file.substr(1, file.size() - 2);
      if (IsIconFile(image)) icons[id] = image;
    }
  }
  return icons;
}

std::filesystem::path BuiltResourceFolder() {
#ifdef CORVENTA_RESOURCE_DIR
  return CORVENTA_RESOURCE_DIR;
#else
  return {};
#endif
}

}  // namespace platform
