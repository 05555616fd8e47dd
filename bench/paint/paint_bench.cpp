// The painter on a frame like the shell's: toolbar with logo, name and five
// icon buttons over a status panel with logo, spinner, a two-line message
// and two filled buttons, at the demo window's view size, 1424x861.
#include <benchmark/benchmark.h>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"

namespace {

using namespace toolkit::paint;

constexpr int kWidth = 1424;
constexpr int kHeight = 861;
const char kLogo[] = "assets/logos/iconCorventa_display.png";

DisplayList ShellFrame(float spinnerAngle) {
  const Argb ink = 0xFF191C1C;
  const Argb icon = 0xFF3F4948;
  const Argb primary = 0xFF0B8C88;
  DisplayList list;
  auto& ops = list.operations;
  ops.push_back(FillRect{{0, 0, kWidth, kHeight}, 0xFFF4F8FA});
  // Toolbar.
  ops.push_back(PushClip{{0, 0, kWidth, 64}});
  ops.push_back(FillRect{{0, 0, kWidth, 64}, 0xFFFFFFFF});
  ops.push_back(Image{{16, 16, 32, 32}, kLogo});
  ops.push_back(TextRun{60, 38.5f, 80, 18, 700, ink, "Roboto", "Corventa"});
  float x = 156;
  for (const char* name : {"arrow_back", "arrow_forward", "refresh"}) {
    ops.push_back(IconGlyph{{x, 12, 40, 40}, 24, icon, name});
    x += 40;
  }
  ops.push_back(IconGlyph{{kWidth - 88, 12, 40, 40}, 24, icon, "cleaning_services_outlined"});
  ops.push_back(FillRoundedRect{{kWidth - 48, 12, 40, 40}, 20, 0x14191C1C});  // hover
  ops.push_back(IconGlyph{{kWidth - 48, 12, 40, 40}, 24, icon, "open_in_browser"});
  ops.push_back(PopClip{});
  // Status panel.
  const float cx = kWidth / 2.0f;
  ops.push_back(PushClip{{0, 64, kWidth, kHeight - 64}});
  ops.push_back(Image{{cx - 38, 300, 76, 76}, kLogo});
  ops.push_back(SpinnerArc{cx, 414, 12.5f, 3, spinnerAngle, 4.2f, primary});
  ops.push_back(TextRun{cx - 170, 470, 340, 16, 400, ink, "Roboto",
                        "Impossible de se connecter à Corventa."});
  ops.push_back(TextRun{cx - 200, 494, 400, 16, 400, ink, "Roboto",
                        "Vérifiez votre connexion Internet puis réessayez."});
  ops.push_back(FillRoundedRect{{cx - 130, 530, 260, 40}, 20, primary});
  ops.push_back(TextRun{cx - 110, 555, 220, 14, 500, 0xFFFFFFFF, "Roboto",
                        "Installer WebView2 avec Microsoft"});
  ops.push_back(FillRoundedRect{{cx - 65, 582, 130, 40}, 20, primary});
  ops.push_back(IconGlyph{{cx - 49, 593, 18, 18}, 18, 0xFFFFFFFF, "refresh"});
  ops.push_back(TextRun{cx - 25, 607, 70, 14, 500, 0xFFFFFFFF, "Roboto", "Réessayer"});
  ops.push_back(PopClip{});
  return list;
}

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
