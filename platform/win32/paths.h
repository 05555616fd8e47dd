// Windows paths on this file system, for the stand-ins.
//
// Product code builds paths the Windows way ("<local app data>\Corventa"):
// the known folders map to real directories here, and every stand-in that
// touches the disk turns the backslashes into slashes with NativePath.
// Stand-ins, tests and tools only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-16 -> UTF-8; unpaired surrogates become U+FFFD. For diagnostics and
// paths, never for text whose validity matters (WideCharToMultiByte does that).
std::string Utf8FromUtf16(std::u16string_view text);

// UTF-16 path with either separator -> UTF-8 path with '/'. Unpaired
// surrogates become U+FFFD.
std::string NativePath(std::u16string_view windowsPath);

// UTF-8 path -> UTF-16, separators kept as they are.
std::u16string WidePath(std::string_view nativePath);

}  // namespace platform
