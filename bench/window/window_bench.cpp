// corventa shown on a virtual display, measured from outside the process:
//  - from the start of the process to the first pixel of the toolbar on the
//    screen (the logo's colour read back from the X server), beside a plain
//    GTK window painting the same band (bench/floor/floor_toolbar.c);
//  - CPU time the process uses over 10 s of an idle window (no polling);
//  - its peak resident memory (in the label).
// The display is an Xvfb started here, without a window manager.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct VirtualDisplay {
  pid_t server = -1;
  std::string name;
  Display* connection = nullptr;
};

VirtualDisplay& Screen() {
  static VirtualDisplay* display = [] {
    auto* d = new VirtualDisplay();
    for (int n = 400; n < 500 && !d->connection; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat info {};
      if (stat(lock.c_str(), &info) == 0) continue;
      std::string name = ":" + std::to_string(n);
      pid_t pid = fork();
      if (pid == 0) {
        freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 200 && !d->connection; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        d->connection = XOpenDisplay(name.c_str());
      }
      if (d->connection) {
        d->server = pid;
        d->name = name;
      } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    std::atexit([] {
      if (Screen().server > 0) {
        kill(Screen().server, SIGTERM);
        waitpid(Screen().server, nullptr, 0);
      }
    });
    return d;
  }();
  return *display;
}

// Browser processes the program started end on their own once it has gone,
// a moment later. They are reparented to this process (a subreaper), and
// the next start waits for them rather than sharing the cores with them.
void AdoptOrphans() {
  static const bool adopted = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)adopted;
}

// `name` is corventa, or the floor it is measured against.
pid_t StartProgram(const char* name = "corventa") {
  AdoptOrphans();
  std::string program = std::string(CORVENTA_BIN_DIR) + "/" + name;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", Screen().name.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// This process's children other than the display server.
std::vector<pid_t> LeftBehind() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == Screen().server) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  for (std::vector<pid_t> left = LeftBehind(); !left.empty(); left = LeftBehind()) {
    const bool late = Clock::now() > deadline;
    for (pid_t child : left) {
      if (late) kill(child, SIGKILL);
      waitpid(child, nullptr, WNOHANG);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The screen is black again before the next start.
  XSync(Screen().connection, False);
}

// The toolbar's logo: a teal pixel in the toolbar's band, 64 pixels high at
// the top of the client area (the window opens at (10, 10), and without a
// window manager it has no frame). Nothing else there is teal: before its
// first frame the window is white, and the screen around it black.
bool ToolbarShown() {
  constexpr int kLeft = 10, kTop = 10, kWidth = 200, kHeight = 64;
  Display* x = Screen().connection;
  XImage* image =
      XGetImage(x, DefaultRootWindow(x), kLeft, kTop, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int y = 0; y < kHeight && !found; ++y) {
    for (int px = 0; px < kWidth && !found; ++px) {
      unsigned long pixel = XGetPixel(image, px, y);
      int r = static_cast<int>((pixel >> 16) & 0xFF);
      int g = static_cast<int>((pixel >> 8) & 0xFF);
      int b = static_cast<int>(pixel & 0xFF);
      found = g > r + 60 && g > 100 && b > r + 30;
    }
  }
  XDestroyImage(image);
  return found;
}

// Seconds from `start` until the toolbar is on the screen; negative when it
// never came or the program ended.
double WaitForToolbar(pid_t pid, Clock::time_point start) {
  for (;;) {
    if (ToolbarShown()) return std::chrono::duration<double>(Clock::now() - start).count();
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (Clock::now() - start > std::chrono::seconds(20)) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces): utime is the 14th
  // field of the line, stime the 15th.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The program and its floor (floor_toolbar: a plain GTK window painting the
// same band, logo square, name and icons) start alternately, so both meet the
// machine in the same state. The reported time is the program's; the
// counters hold both medians and their ratio.
void BM_StartToFirstToolbarPixel(benchmark::State& state) {
  if (!Screen().connection) {
    state.SkipWithError("cannot start Xvfb");
    return;
  }
  std::vector<double> shell, floor;
  int run = 0;
  for (auto _ : state) {
    double seconds[2] = {-1, -1};
    // Which goes first alternates too.
    for (int turn = 0; turn < 2; ++turn) {
      const bool isShell = (turn + run) % 2 == 0;
      Clock::time_point start = Clock::now();
      pid_t pid = StartProgram(isShell ? "corventa" : "floor_toolbar");
      seconds[isShell ? 0 : 1] = WaitForToolbar(pid, start);
      Stop(pid);
    }
    ++run;
    if (seconds[0] < 0 || seconds[1] < 0) {
      state.SkipWithError(seconds[0] < 0 ? "the toolbar never appeared"
                                         : "the floor's band never appeared");
      return;
    }
    shell.push_back(seconds[0]);
    floor.push_back(seconds[1]);
    state.SetIterationTime(seconds[0]);
  }
  state.counters["shell_median_ms"] = Median(shell) * 1e3;
  state.counters["floor_median_ms"] = Median(floor) * 1e3;
  state.counters["times_floor"] = Median(shell) / Median(floor);
}
BENCHMARK(BM_StartToFirstToolbarPixel)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// The time reported is the CPU time the idle process used in 10 s.
void BM_IdleCpuOver10s(benchmark::State& state) {
  if (!Screen().connection) {
    state.SkipWithError("cannot start Xvfb");
    return;
  }
  for (auto _ : state) {
    pid_t pid = StartProgram();
    if (WaitForToolbar(pid, Clock::now()) < 0) {
      Stop(pid);
      state.SkipWithError("the toolbar never appeared");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up settles
    double before = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double used = CpuSeconds(pid) - before;
    long peak = PeakKilobytes(pid);
    Stop(pid);
    state.SetIterationTime(used > 0 ? used : 1e-9);
    char label[64];
    std::snprintf(label, sizeof(label), "peak RSS %.1f MB", static_cast<double>(peak) / 1024.0);
    state.SetLabel(label);
  }
}
BENCHMARK(BM_IdleCpuOver10s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
