// Feeds arbitrary bytes to the display-list decoder. A list it accepts must
// encode back to exactly the same bytes (the format has one spelling per
// list), and every operation it yields must have sane bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/toolkit/paint/display_list.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace toolkit::paint;
  DecodeResult result = Decode(data, size);
  Check(result.list.has_value() != !result.error.empty());
  if (!result.list) return 0;
  std::vector<uint8_t> again = Encode(*result.list);
  Check(again.size() == size && std::equal(again.begin(), again.end(), data));
  for (const auto& operation : result.list->operations) {
    if (auto box = Bounds(operation)) {
      Check(std::isfinite(box->left) && std::isfinite(box->top));
      Check(box->width >= 0 && box->height >= 0);
    }
  }
  return 0;
}
