// Comparing a painted image with a committed PNG, for golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

// 0xAARRGGBB premultiplied pixels, rows top-down, no padding.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

Pixels FromBuffer(const uint32_t* pixels, int width, int height, int stride);

struct Comparison {
  bool matches = false;
  std::string message;  // why not, and where the actual and difference images went
};

// Compares `actual` with the PNG at `goldenPath`: same size, and no channel
// of any pixel more than `tolerance` apart. On a mismatch writes
// <failureDir>/<name>.actual.png and <name>.diff.png (differing pixels red
// over a faded golden). With CORVENTA_UPDATE_GOLDENS=1 in the environment it
// writes `actual` as the golden instead and reports a match.
Comparison CompareWithGolden(const Pixels& actual, const std::string& goldenPath,
                             const std::string& failureDir, const std::string& name, int tolerance);

}  // namespace golden
