// The program's start, in-process: wWinMain with the shell, the web view
// host, app.so and the simulated runtime, from the call to the toolkit's
// first frame and to the "ready" report. The runtime's own delays run on the
// manual clock, so they take no real time: what is measured is the
// program's own work. Each iteration closes the window and ends wWinMain
// outside the timed span.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/win32.h"
#include "webview_host/web_view_host.h"

using namespace corventa;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Machine;

struct StartTimes {
  double firstFrame = 0;  // seconds from the call of wWinMain
  double ready = 0;
};

StartTimes StartOnce(const fs::path& folder) {
  Machine::Reset();
  platform::desktop::Reset();
  platform::webview2::ResetRuntime();
  platform::UseManualClock(0);
  platform::desktop::SetUserLanguages({"en-US"});
  platform::desktop::SetLocalAppDataRoot(folder.string());
  toolkit::control::SetEngineBaseFolder(CORVENTA_BIN_DIR);

  StartTimes times;
  Clock::time_point start;
  bool framed = false;
  bool ready = false;
  bool closing = false;
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  toolkit::control::SetFrameObserver([&] {
    if (!framed) {
      framed = true;
      times.firstFrame = elapsed();
    }
  });
  // The "ready" report is the message the UI is waiting for.
  toolkit::control::SetMessageObserver([&](const toolkit::control::ObservedMessage&) {
    auto state = CurrentHostState();
    if (!ready && state && state->phase == "ready") {
      ready = true;
      times.ready = elapsed();
    }
  });
  platform::SetIdleHandler([&]() -> bool {
    if (closing) return false;
    // Timers still due (the runtime's delays): let the manual clock jump.
    if (!ready && platform::PendingTimerCount() > 0) return false;
    closing = true;
    if (auto state = CurrentHostState()) Machine::CloseFromTitleBar(state->topWindow);
    return true;
  });
  start = Clock::now();
  wWinMain(Machine::ModuleInstance(), nullptr, const_cast<PWSTR>(u""), SW_SHOWDEFAULT);
  platform::SetIdleHandler(nullptr);
  toolkit::control::SetFrameObserver(nullptr);
  toolkit::control::SetMessageObserver(nullptr);
  return times;
}

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path f =
        fs::temp_directory_path() / ("corventa_startup_bench_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    StartTimes times = StartOnce(Folder());
    state.SetIterationTime(times.firstFrame);
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FirstFrameToReady(benchmark::State& state) {
  for (auto _ : state) {
    StartTimes times = StartOnce(Folder());
    if (times.ready == 0) {
      state.SkipWithError("the program never reported ready");
      break;
    }
    state.SetIterationTime(times.ready - times.firstFrame);
  }
}
BENCHMARK(BM_FirstFrameToReady)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StartToReady(benchmark::State& state) {
  for (auto _ : state) {
    StartTimes times = StartOnce(Folder());
    if (times.ready == 0) {
      state.SkipWithError("the program never reported ready");
      break;
    }
    state.SetIterationTime(times.ready);
  }
}
BENCHMARK(BM_StartToReady)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
