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

// Reads a PNG file; false when it cannot.
bool Load(const std::string& path, Pixels& out);

struct Comparison {
  bool matches = false;
  std::string message;  // why not, and where the actual and difference images went
};

// Compares `actual` with the PNG at `goldenPath`: same size, and no channel
// of any pixel more than `tolerance` apart. On a mismatch writes
// <failureDir>/<name>.actual.png and <name>.diff.png (differing pixels red
// over a faded golden). In update mode it writes `actual` as the golden
// instead and reports a match.
Comparison CompareWithGolden(const Pixels& actual, const std::string& goldenPath,
                             const std::string& failureDir, const std::string& name, int tolerance);

// Compares the encoded display list a golden image was painted from with the
// one committed at `path` (the Windows painter paints the committed lists
// and compares with the same goldens, so the two must stay in step). In
// update mode it writes `bytes` there instead and reports a match.
Comparison CompareDisplayList(const std::vector<uint8_t>& bytes, const std::string& path);

// Reads a committed display list; empty when there is none.
std::vector<uint8_t> ReadDisplayList(const std::string& path);

// Update mode is switched on only by the command line of the golden test
// (`--update-goldens`, from scripts/update_goldens.sh), never by the
// environment: a variable left set would make every golden test pass.
void SetUpdateMode(bool on);

}  // namespace golden
