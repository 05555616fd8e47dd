// The executable's icons, as its resource script declares them. A Windows
// build compiles the script into the executable; here the build keeps the
// script and the files it names in a folder, and LoadIconW finds the icons
// there, so a missing or broken icon shows up as it would on Windows.
#pragma once

#include <filesystem>
#include <map>

namespace platform {

// The icon resources that the resource scripts (*.rc) in `folder` declare
// ("<id> ICON \"<file>\"", the id a number or a name #defined in a header in
// the folder) and whose file is there and holds at least one image: their
// identifiers and files. Empty when the folder has no script.
std::map<int, std::filesystem::path> IconResourcesIn(const std::filesystem::path& folder);

// Where the build keeps the executable's resource script and its files.
std::filesystem::path BuiltResourceFolder();

}  // namespace platform
