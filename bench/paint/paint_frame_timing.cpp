// The painter's full-frame and spinner-frame times without Google
// Benchmark, which has no Windows build here: for the Windows painter under
// Wine (bench_paint_timing.exe). Prints the fastest and the median of many
// runs, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/paint/shell_frame.h"
#include "platform/toolkit/paint/painter.h"

namespace {

using namespace toolkit::paint;
using namespace toolkit::paint::bench;

template <typename Paint>
void Time(const char* name, int runs, Paint paint) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    paint();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%-36s fastest %8.3f ms   median %8.3f ms   (%d runs)\n", name, times.front(),
              times[times.size() / 2], runs);
}

}  // namespace

int main() {
  for (int dpi : {96, 192}) {
    const double scale = dpi / 96.0;
    const int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kHeight * scale);
    Painter painter(PainterOptions{CORVENTA_SOURCE_DIR, "Material Icons"});
    const DisplayList frame = ShellFrame(0);
    painter.Paint(frame, w, h, scale);  // warm caches: fonts, shaped runs, scaled logo
    char name[64];
    std::snprintf(name, sizeof name, "full frame %dx%d (%d dpi)", w, h, dpi);
    Time(name, 50, [&] {
      painter.Invalidate();
      painter.Paint(frame, w, h, scale);
    });
  }
  Painter painter(PainterOptions{CORVENTA_SOURCE_DIR, "Material Icons"});
  const DisplayList frames[2] = {ShellFrame(0), ShellFrame(0.35f)};
  painter.Paint(frames[0], kWidth, kHeight, 1);
  int next = 1;
  Time("spinner frame (96 dpi)", 500, [&] {
    painter.Paint(frames[next], kWidth, kHeight, 1);
    next ^= 1;
  });
  return 0;
}
