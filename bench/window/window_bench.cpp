// corventa shown on a virtual display, measured from outside the process:
//  - from the start of the process to the first pixel of the toolbar on the
//    screen (the logo's colour read back from the X server), beside a plain
//    GTK window painting the same band (bench/floor/floor_toolbar.c);
//  - CPU time the process uses over 10 s of an idle window (no polling);
//  - its peak resident memory (in the label).
// The display is an Xvfb started here, without a window manager.
//
// The first toolbar pixel is measured on Wayland too: under a headless Weston
// started here (its own runtime folder and socket), the screen read back
// with Weston's screenshooter (which its --debug opens to any client). The
// compositor places the window, so the whole output is searched.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// --- Wayland: a headless Weston and its screenshooter ----------------------------

// Weston's screenshooter protocol (weston-screenshooter.xml, version 1):
// shoot(output, buffer) fills an shm buffer of the output's size, then done.
const wl_interface* kShootTypes[] = {&wl_output_interface, &wl_buffer_interface};
const wl_message kShooterRequests[] = {{"shoot", "oo", kShootTypes}};
const wl_message kShooterEvents[] = {{"done", "", nullptr}};
const wl_interface kShooterInterface = {"weston_screenshooter", 1, 1,
                                        kShooterRequests,       1, kShooterEvents};

constexpr int kOutputWidth = 1920, kOutputHeight = 1080;

// Weston's process once it has been started, else -1.
pid_t g_westonServer = -1;

struct Compositor {
  pid_t server = -1;
  std::string runtime, socket;
  wl_display* display = nullptr;
  wl_output* output = nullptr;
  wl_shm* shm = nullptr;
  wl_proxy* shooter = nullptr;
  wl_buffer* buffer = nullptr;
  const uint32_t* pixels = nullptr;  // ARGB, kOutputWidth x kOutputHeight
  bool shot = false;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* c = static_cast<Compositor*>(data);
  if (std::strcmp(interface, "wl_output") == 0 && !c->output) {
    c->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, "wl_shm") == 0) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, kShooterInterface.name) == 0) {
    c->shooter = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kShooterInterface, 1));
  }
}
void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

void OnShot(void* data, wl_proxy*) {
  static_cast<Compositor*>(data)->shot = true;
}
struct ShooterListener {
  void (*done)(void*, wl_proxy*);
};
const ShooterListener kShooterListener = {OnShot};

bool Connect(Compositor& c) {
  setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
  c.display = wl_display_connect(c.socket.c_str());
  if (!c.display) return false;
  wl_registry* registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(registry, &kRegistryListener, &c);
  wl_display_roundtrip(c.display);
  if (!c.output || !c.shm || !c.shooter) return false;
  wl_proxy_add_listener(
      c.shooter, reinterpret_cast<void (**)(void)>(const_cast<ShooterListener*>(&kShooterListener)),
      &c);
  const int stride = kOutputWidth * 4;
  const int size = stride * kOutputHeight;
  int fd = memfd_create("corventa-bench-shot", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return false;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return false;
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, size);
  c.buffer = wl_shm_pool_create_buffer(pool, 0, kOutputWidth, kOutputHeight, stride,
                                       WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  c.pixels = static_cast<const uint32_t*>(memory);
  return true;
}

Compositor& Weston() {
  static Compositor* compositor = [] {
    auto* c = new Compositor();
    char folder[] = "/tmp/corventa-bench-wayland-XXXXXX";
    if (!mkdtemp(folder)) return c;
    c->runtime = folder;
    c->socket = "corventa-bench-" + std::to_string(getpid());
    // No animations (a window zooming in is not yet its pixels), no idle
    // time (a sleeping output is not repainted, and a screenshot waits for a
    // repaint).
    const std::string config = c->runtime + "/weston.ini";
    std::ofstream(config) << "[core]\nidle-time=0\n[shell]\nanimation=none\n"
                             "startup-animation=none\nfocus-animation=none\n";
    pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      setenv("XDG_RUNTIME_DIR", c->runtime.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      const std::string socket = "--socket=" + c->socket;
      const std::string configArg = "--config=" + config;
      execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             configArg.c_str(), "--width=1920", "--height=1080", socket.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    c->server = pid;
    g_westonServer = pid;
    const std::string path = c->runtime + "/" + c->socket;
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      struct stat info {};
      if (stat(path.c_str(), &info) == 0 && Connect(*c)) break;
      if (c->display) {
        wl_display_disconnect(c->display);
        *c = Compositor{pid, c->runtime, c->socket};
      }
    }
    std::atexit([] {
      if (Weston().server > 0) {
        kill(Weston().server, SIGTERM);
        waitpid(Weston().server, nullptr, 0);
      }
      unlink((Weston().runtime + "/weston.ini").c_str());
      rmdir(Weston().runtime.c_str());
    });
    return c;
  }();
  return *compositor;
}

bool IsLogoTeal(int r, int g, int b) {
  return g > r + 60 && g > 100 && b > r + 30;
}

// Anywhere on the output: the compositor chose where the window goes.
bool ToolbarShownOnWayland() {
  Compositor& c = Weston();
  c.shot = false;
  wl_proxy_marshal(c.shooter, 0, c.output, c.buffer);
  while (!c.shot) {
    if (wl_display_dispatch(c.display) < 0) return false;
  }
  for (int i = 0; i < kOutputWidth * kOutputHeight; ++i) {
    const uint32_t p = c.pixels[i];
    if (IsLogoTeal((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) return true;
  }
  return false;
}

enum class Display_ { kX11, kWayland };

// `name` is corventa, or the floor it is measured against.
pid_t StartProgram(const char* name = "corventa", Display_ on = Display_::kX11) {
  AdoptOrphans();
  std::string program = std::string(CORVENTA_BIN_DIR) + "/" + name;
  pid_t pid = fork();
  if (pid == 0) {
    if (on == Display_::kWayland) {
      unsetenv("DISPLAY");
      setenv("XDG_RUNTIME_DIR", Weston().runtime.c_str(), 1);
      setenv("WAYLAND_DISPLAY", Weston().socket.c_str(), 1);
    } else {
      setenv("DISPLAY", Screen().name.c_str(), 1);
    }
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
    if (pid <= 0 || pid == Screen().server || pid == g_westonServer) continue;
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
  if (Screen().connection) XSync(Screen().connection, False);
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
      found = IsLogoTeal(r, g, b);
    }
  }
  XDestroyImage(image);
  return found;
}

// Seconds from `start` until the toolbar is on the screen; negative when it
// never came or the program ended.
double WaitForToolbar(pid_t pid, Clock::time_point start, Display_ on = Display_::kX11) {
  for (;;) {
    if (on == Display_::kWayland ? ToolbarShownOnWayland() : ToolbarShown()) {
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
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
void StartToFirstToolbarPixel(benchmark::State& state, Display_ on) {
  if (on == Display_::kX11 && !Screen().connection) {
    state.SkipWithError("cannot start Xvfb");
    return;
  }
  if (on == Display_::kWayland && !Weston().shooter) {
    state.SkipWithError("cannot start weston with its screenshooter");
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
      pid_t pid = StartProgram(isShell ? "corventa" : "floor_toolbar", on);
      seconds[isShell ? 0 : 1] = WaitForToolbar(pid, start, on);
      Stop(pid);
      // The compositor takes the window away when it sees the client gone:
      // the next start must not find this one's pixels.
      if (on == Display_::kWayland) {
        for (int i = 0; i < 1000 && ToolbarShownOnWayland(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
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

void BM_StartToFirstToolbarPixel(benchmark::State& state) {
  StartToFirstToolbarPixel(state, Display_::kX11);
}
BENCHMARK(BM_StartToFirstToolbarPixel)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// The same under a headless Weston. A screenshot there takes a repaint of
// the output (up to a 60 Hz frame) and a read-back, so the figure can be late
// by that much; the floor is read the same way.
void BM_StartToFirstToolbarPixelWayland(benchmark::State& state) {
  StartToFirstToolbarPixel(state, Display_::kWayland);
}
BENCHMARK(BM_StartToFirstToolbarPixelWayland)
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
