// A proposed download name that every file system takes: ext4 and most
// others take 255 bytes of UTF-8 (NTFS 255 UTF-16 units, never fewer), and
// WebKit writes to a temporary name a suffix longer before renaming, so names
// are cut to 200 bytes, at a character boundary, keeping the extension.
#pragma once

#include <string>

namespace platform::webview2::webkit {

inline std::string FitFileName(const std::string& name, size_t limit = 200) {
  if (name.size() <= limit) return name;
  size_t dot = name.rfind('.');
  // An extension is a short tail after a dot that does not start the name.
  std::string extension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
  size_t keep = limit - extension.size();
  // Back to the start of a UTF-8 character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string stem = name.substr(0, keep);
  // Windows drops trailing spaces and dots from a name.
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  return stem + extension;
}

}  // namespace platform::webview2::webkit
