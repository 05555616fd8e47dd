// Text measurement as layout uses it: every text of the largest status panel
// (French, runtime missing) and the toolbar's name, broken into lines at the
// panel's width through the engine host's MeasureText.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "platform/toolkit/framework/text_layout.h"
#include "platform/toolkit/paint/text_measure.h"

namespace {

using toolkit::TextStyle;

struct PanelText {
  std::string text;
  TextStyle style;
};

const std::vector<PanelText>& Panel() {
  static const std::vector<PanelText> texts{
      {"Microsoft Edge WebView2 Runtime est n\u00e9cessaire pour ouvrir Corventa.", TextStyle(16)},
      {"Installer WebView2 avec Microsoft", TextStyle(14, toolkit::FontWeight::w500)},
      {"R\u00e9essayer", TextStyle(14, toolkit::FontWeight::w500)},
      {"Corventa", TextStyle(18, toolkit::FontWeight::w700)},
  };
  return texts;
}

// Once every run has been shaped, as on every frame after the first.
void BM_PanelTextMeasurementCached(benchmark::State& state) {
  toolkit::testing::FakeEngineHost host;
  constexpr double kPanelTextWidth = 432;  // 480 less the panel's padding
  for (const auto& item : Panel())
    toolkit::BreakLines(host, item.text, item.style, kPanelTextWidth);
  size_t lines = 0;
  for (auto _ : state) {
    for (const auto& item : Panel()) {
      auto broken = toolkit::BreakLines(host, item.text, item.style, kPanelTextWidth);
      lines += broken.size();
      benchmark::DoNotOptimize(broken);
    }
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_PanelTextMeasurementCached);

// Shaping a run seen for the first time (pango and HarfBuzz), for reference.
void BM_ShapeNewRun(benchmark::State& state) {
  toolkit::paint::TextMeasurer measurer;
  toolkit::TextRunStyle style;
  style.fontSize = 16;
  uint64_t n = 0;
  for (auto _ : state) {
    std::string text = "Connexion \u00e0 Corventa\u2026 " + std::to_string(n++);
    benchmark::DoNotOptimize(measurer.Measure(text, style));
  }
}
BENCHMARK(BM_ShapeNewRun);

}  // namespace
