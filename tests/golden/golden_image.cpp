/*
 * Reads and writes the PNG images and display lists of golden tests, and compares a painted image
 * with its golden pixel by pixel. A flag that only SetUpdateMode sets turns both comparisons into
 * writes: the actual data replaces the golden, and the result reports a match when the write
 * succeeds. Otherwise CompareWithGolden loads the golden and checks its size. It then tests every
 * pixel's largest channel difference against the tolerance and, on a mismatch, writes the actual
 * image and a difference image into the failure folder.
 */
#include "tests/golden/golden_image.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/toolkit/paint/image_cache.h"
#include "platform/toolkit/paint/painter.h"

namespace golden {
namespace {

// Shared by both comparisons and false until SetUpdateMode(true), so comparing is the default;
// once set it stays set for the rest of the process.
bool updateMode = false;

int Channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

// Alpha counts like any colour channel: for 0xFF102030 against 0xFF112040 the channels differ by
// 0, 1, 0 and 16, so the result is 16.
int MaxChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
  }
  return worst;
}

// Creates the parent folders first, so a failure folder need not exist beforehand; the width
// doubles as the row stride because Pixels rows have no padding.
bool Write(const Pixels& pixels, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return toolkit::paint::WritePng(pixels.argb.data(), pixels.width, pixels.height, pixels.width,
                                  path);
}

}  // namespace

bool Load(const std::string& path, Pixels& out) {
  toolkit::paint::Bitmap bitmap;
  if (!toolkit::paint::ReadPng(path, &bitmap, nullptr)) return false;
  out.width = bitmap.width;
  out.height = bitmap.height;
  out.argb = std::move(bitmap.pixels);
  return true;
}

// `stride` counts pixels, not bytes, since it offsets a uint32_t pointer, and only the first
// `width` pixels of each row are kept: with width 800 and stride 832, row 3 is read from pixel
// 2496 up to 3296.
Pixels FromBuffer(const uint32_t* pixels, int width, int height, int stride) {
  Pixels out;
  out.width = width;
  out.height = height;
  out.argb.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    out.argb.insert(out.argb.end(), pixels + static_cast<size_t>(y) * stride,
                    pixels + static_cast<size_t>(y) * stride + width);
  }
  return out;
}

// A file that cannot be opened yields an empty range, which callers take to mean there is no list.
std::vector<uint8_t> ReadDisplayList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Comparison CompareDisplayList(const std::vector<uint8_t>& bytes, const std::string& path) {
  Comparison result;
  if (updateMode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    result.matches = out.good();
    if (!result.matches) result.message = "cannot write " + path;
    return result;
  }
  result.matches = ReadDisplayList(path) == bytes;
  if (!result.matches) {
    result.message = "the display list differs from " + path +
                     " (scripts/update_goldens.sh writes it with the images)";
  }
  return result;
}

void SetUpdateMode(bool on) {
  updateMode = on;
}

Comparison CompareWithGolden(const Pixels& actual, const std::string& goldenPath,
                             const std::string& failureDir, const std::string& name,
                             int tolerance) {
  Comparison result;
  if (updateMode) {
    result.matches = Write(actual, goldenPath);
    if (!result.matches) result.message = "cannot write " + goldenPath;
    return result;
  }
  const std::string actualPath = failureDir + "/" + name + ".actual.png";
  const std::string diffPath = failureDir + "/" + name + ".diff.png";
  Pixels expected;
  // The actual image is written even without a golden so it can be inspected; matches stays false.
  if (!Load(goldenPath, expected)) {
    Write(actual, actualPath);
    result.message = "no golden image " + goldenPath + "; actual image written to " + actualPath +
                     " (scripts/update_goldens.sh creates the goldens)";
    return result;
  }
  // Checked before the loop, which indexes the golden with the actual image's indices.
  if (expected.width != actual.width || expected.height != actual.height) {
    Write(actual, actualPath);
    result.message = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                     " differs from the golden's " + std::to_string(expected.width) + "x" +
                     std::to_string(expected.height) + "; actual image: " + actualPath;
    return result;
  }
  Pixels diff = expected;
  size_t differing = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.argb.size(); ++i) {
    int d = MaxChannelDifference(actual.argb[i], expected.argb[i]);
    worst = std::max(worst, d);
    // Strictly greater: with tolerance 8, a difference of exactly 8 still passes.
    if (d > tolerance) {
      ++differing;
      diff.argb[i] = 0xFFFF0000;
    } else {
      // The golden, faded towards white, so the red stands out.
      uint32_t p = expected.argb[i];
      uint32_t faded = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        // Each colour channel c becomes 192 + c/4, so 0 turns into 192 and 255 stays 255; no faded
        // pixel has a channel below 192, so the pure red marks stay distinct.
        faded |= static_cast<uint32_t>(192 + Channel(p, shift) / 4) << shift;
      }
      diff.argb[i] = faded;
    }
  }
  if (differing == 0) {
    result.matches = true;
    return result;
  }
  Write(actual, actualPath);
  Write(diff, diffPath);
  result.message = std::to_string(differing) + " pixel(s) differ by more than " +
                   std::to_string(tolerance) + " (worst " + std::to_string(worst) +
                   "); actual image: " + actualPath + ", difference: " + diffPath;
  return result;
}

}  // namespace golden
