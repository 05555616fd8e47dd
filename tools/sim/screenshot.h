// Pictures of the simulated screen: the toolkit view's pixels as the engine
// painted them, with the browser's area drawn as a plain labelled box (the
// simulated runtime has no pixels of its own).
#pragma once

#include <optional>
#include <string>

#include "platform/win32/win32_types.h"

namespace sim {

struct BrowserArea {
  RECT bounds{};    // physical pixels in the toolkit view
  std::string url;  // what it shows
};

// Writes the picture as a PNG file. False with `error` set when no frame has
// been painted yet or the file cannot be written.
bool WriteScreenshot(const std::string& path, const std::optional<BrowserArea>& browser,
                     std::string* error);

}  // namespace sim
