// What one "state" report costs the UI: decoding the call, the handler,
// rebuilding the screen and laying it out for the next frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/testing/widget_tester.h"
#include "ui/bridge_controller.h"
#include "ui/shell_app.h"

namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;

EncodableValue Report(const char* phase, bool back, bool forward) {
  return EncodableValue(EncodableMap{{EncodableValue("phase"), EncodableValue(phase)},
                                     {EncodableValue("canGoBack"), EncodableValue(back)},
                                     {EncodableValue("canGoForward"), EncodableValue(forward)}});
}

void StartShell(toolkit::testing::WidgetTester& tester) {
  tester.host().SetPreferredLocales({"fr-CA"});
  tester.host().SetAssetFolder(CORVENTA_SOURCE_DIR);
  tester.StartLibrary(&app::main);
  tester.Pump();
}

// Alternates between the phases with the most and the least on screen.
void BM_StateReportRebuildAndLayout(benchmark::State& state) {
  toolkit::testing::WidgetTester tester;
  StartShell(tester);
  const std::vector<EncodableValue> reports{
      Report("runtimeMissing", true, false), Report("ready", false, true),
      Report("offline", true, true), Report("loading", false, false)};
  size_t i = 0;
  for (auto _ : state) {
    tester.host().SendMethodCall(corventa::bridge::kChannel, "state",
                                 reports[i++ % reports.size()]);
    tester.Pump();
  }
  benchmark::DoNotOptimize(tester.binding().frameCount());
}
BENCHMARK(BM_StateReportRebuildAndLayout);

// A frame with nothing to rebuild: layout and semantics of the failed panel.
void BM_LayoutOnly(benchmark::State& state) {
  toolkit::testing::WidgetTester tester;
  StartShell(tester);
  tester.host().SendMethodCall(corventa::bridge::kChannel, "state", Report("failed", true, true));
  tester.Pump();
  for (auto _ : state) tester.DrawFrame();
  benchmark::DoNotOptimize(tester.binding().frameCount());
}
BENCHMARK(BM_LayoutOnly);

}  // namespace
