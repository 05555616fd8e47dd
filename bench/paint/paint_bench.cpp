// The painter on a frame like the shell's (shell_frame.h).
#include <benchmark/benchmark.h>

#include "bench/paint/shell_frame.h"
#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"

namespace {

using namespace toolkit::paint;
using namespace toolkit::paint::bench;

Painter MakePainter() {
  return Painter(PainterOptions{CORVENTA_SOURCE_DIR, "Material Icons"});
}

// Everything painted again: the first frame, a resize, a change of phase.
void BM_PaintFullFrame(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  Painter painter = MakePainter();
  DisplayList frame = ShellFrame(0);
  const int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kHeight * scale);
  painter.Paint(frame, w, h, scale);  // warm caches: fonts, shaped runs, scaled logo
  for (auto _ : state) {
    painter.Invalidate();
    PixelRect damage = painter.Paint(frame, w, h, scale);
    benchmark::DoNotOptimize(damage);
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_PaintFullFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// A frame in which only the spinner moved: the painter finds the change and
// repaints only its area.
void BM_PaintSpinnerFrame(benchmark::State& state) {
  Painter painter = MakePainter();
  DisplayList frames[2] = {ShellFrame(0), ShellFrame(0.35f)};
  painter.Paint(frames[0], kWidth, kHeight, 1);
  int next = 1;
  int64_t area = 0;
  for (auto _ : state) {
    PixelRect damage = painter.Paint(frames[next], kWidth, kHeight, 1);
    area = static_cast<int64_t>(damage.width) * damage.height;
    next ^= 1;
  }
  state.counters["damaged_pixels"] = static_cast<double>(area);
}
BENCHMARK(BM_PaintSpinnerFrame)->Unit(benchmark::kMicrosecond);

// What the engine does with the bytes before painting.
void BM_DecodeFrame(benchmark::State& state) {
  std::vector<uint8_t> bytes = Encode(ShellFrame(0));
  for (auto _ : state) {
    DecodeResult result = Decode(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(result.list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
