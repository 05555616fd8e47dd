// The engine paints what the UI library submits: into the view's image at
// the view's physical size, refusing malformed lists, and invalidating the
// view window where pixels changed so a display backend can present them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/display_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace toolkit {
namespace {

namespace fs = std::filesystem;
using control::PumpMessages;

// Compared with exact equality against the painted pixels, so these must match the colours the
// test UI library submits.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Records, for each window handle, how often the engine invalidated it and the last pixels
// presented to it, so tests can read what the engine asked a display backend to show.
class InvalidationCounter : public platform::DisplayBackend {
 public:
  void WindowInvalidated(HWND hwnd) override { ++counts[hwnd]; }
  void WindowPainted(HWND hwnd, const platform::PresentedPixels& pixels) override {
    painted[hwnd] = pixels;
  }
  // Read with operator[], so a window that was never invalidated reads as zero.
  std::map<HWND, int> counts;
  std::map<HWND, platform::PresentedPixels> painted;
};

class EnginePaintTest : public ::testing::Test {
 protected:
  // Machine and desktop state are reset first. A fresh temporary folder then gets the data layout:
  // an asset folder, an icu file and the test UI library as app.so. Only after that does the
  // engine base folder point at it. The backend is installed before any engine starts, so no
  // invalidation goes uncounted.
  void SetUp() override {
    platform::Machine::Reset();
    platform::desktop::Reset();
    char pattern[] = "/tmp/toolkit_paint_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "data" / "toolkit_assets");
    std::ofstream(root_ / "data" / "icudtl.dat") << "icu";
    fs::copy_file(PAINT_TEST_UI_LIBRARY, root_ / "data" / "app.so");
    control::SetEngineBaseFolder(root_.string());
    backend_ = std::make_shared<InvalidationCounter>();
    platform::SetDisplayBackend(backend_);
  }
  // The controller goes and messages are pumped before the backend is removed, so window work
  // queued by the engine's shutdown still reaches the counter; the folder is deleted last.
  void TearDown() override {
    controller_.reset();
    PumpMessages();
    platform::SetDisplayBackend(nullptr);
    control::SetEngineBaseFolder("");
    fs::remove_all(root_);
  }

  // Pumping after construction lets the first frame run, so on return the initial list (white
  // page, red square at 10..30) is already painted.
  void Start(int width, int height) {
    controller_ = std::make_unique<ViewController>(width, height, EngineProject(u"data"));
    ASSERT_NE(controller_->engine(), nullptr);
    PumpMessages();
  }

  // The test UI library stores these bytes and schedules a frame; pumping lets that frame paint
  // them.
  void SendList(const std::vector<uint8_t>& bytes) {
    controller_->engine()->messenger()->Send("paint/list", bytes.data(), bytes.size());
    PumpMessages();
  }

  // Row-major with width as the row length: row y starts at y * width, with y widened to size_t
  // before the multiply.
  static uint32_t At(const control::ViewImage& image, int x, int y) {
    return image.argb[static_cast<size_t>(y) * image.width + x];
  }

  fs::path root_;
  std::shared_ptr<InvalidationCounter> backend_;
  std::unique_ptr<ViewController> controller_;
};

TEST_F(EnginePaintTest, FramePaintsTheSubmittedListAtTheViewsSize) {
  EXPECT_FALSE(control::ViewPixels()) << "nothing before the engine runs";
  Start(200, 100);
  auto image = control::ViewPixels();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 200);
  EXPECT_EQ(image->height, 100);
  // (15, 15) lies inside the square at 10..30 and (35, 15) lies just to its right.
  EXPECT_EQ(At(*image, 15, 15), kRed);
  EXPECT_EQ(At(*image, 35, 15), kWhite);
  EXPECT_GT(backend_->counts[control::ViewWindow()], 0) << "the view is invalidated to be shown";
}

TEST_F(EnginePaintTest, MalformedListIsRefusedWithOneLineAndTheImageStays) {
  Start(200, 100);
  auto before = control::ViewPixels();
  ASSERT_TRUE(before);
  // An empty encoded list, so the single appended byte is the only operation.
  std::vector<uint8_t> bad = paint::DisplayListEncoder().Take();
  bad.push_back(200);  // an unknown operation
  testing::internal::CaptureStderr();
  SendList(bad);
  std::string err = testing::internal::GetCapturedStderr();
  // Exactly one newline in the captured output: the refusal is a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("display list refused: unknown operation 200"), std::string::npos) << err;
  EXPECT_EQ(control::RefusedDisplayLists(), 1u);
  auto after = control::ViewPixels();
  ASSERT_TRUE(after);
  // The whole buffer is compared: the refused list leaves the previous frame's image as it was.
  EXPECT_EQ(after->argb, before->argb);
  EXPECT_TRUE(control::IsEngineRunning());
}

TEST_F(EnginePaintTest, OnlyAChangeInvalidatesTheViewAgain) {
  Start(200, 100);
  HWND view = control::ViewWindow();
  // This is the baseline after the first frame; later checks are relative to it, not fixed counts.
  int invalidations = backend_->counts[view];
  // The same list again: a frame, but no pixel changed.
  paint::DisplayListEncoder same;
  // These operations are the same as the test UI library's initial list.
  same.FillRect({0, 0, 4000, 4000}, kWhite);
  same.FillRect({10, 10, 20, 20}, kRed);
  SendList(same.Take());
  EXPECT_EQ(backend_->counts[view], invalidations);

  paint::DisplayListEncoder moved;
  moved.FillRect({0, 0, 4000, 4000}, kWhite);
  // Moving the square to x = 50 changes pixels both where it was and where it now is, and that
  // costs exactly one more invalidation.
  moved.FillRect({50, 10, 20, 20}, kRed);
  SendList(moved.Take());
  EXPECT_EQ(backend_->counts[view], invalidations + 1);
  auto image = control::ViewPixels();
  ASSERT_TRUE(image);
  // (15, 15) is uncovered now and (55, 15) falls inside 50..70.
  EXPECT_EQ(At(*image, 15, 15), kWhite);
  EXPECT_EQ(At(*image, 55, 15), kRed);
}

// The view's tooltip shows in a pop-up of its own above the view's
// top-level window (so that windows laid over the view cannot hide it): at
// the tooltip's place on the screen, in physical pixels, with the view's
// pixels there, never activated; it goes when the tooltip does.
TEST_F(EnginePaintTest, TooltipShowsTheViewsPixelsInAPopUpAtItsPlaceOnTheScreen) {
  // At 192 DPI, twice the 96 DPI baseline, logical coordinates double in physical pixels.
  platform::MonitorConfig monitor;
  monitor.monitor = RECT{0, 0, 2880, 1620};
  monitor.work = RECT{0, 0, 2880, 1560};
  monitor.dpi = 192;
  platform::Machine::SetMonitors({monitor});
  // A bare class using the default window procedure, just to host the view.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TooltipHost";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = CreateWindowExW(0, u"TooltipHost", u"Host", WS_OVERLAPPEDWINDOW, 300, 200, 800, 600,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  Start(400, 200);
  HWND view = control::ViewWindow();
  // The view becomes a child at (30, 40) in the host's client area, so the tooltip's screen place
  // depends on both windows.
  SetParent(view, top);
  SetWindowPos(view, nullptr, 30, 40, 400, 200, SWP_NOZORDER);
  ShowWindow(top, SW_SHOWNORMAL);
  PumpMessages();
  // Pop-ups are the windows owned by the host, other than the host itself.
  auto popUps = [&] {
    std::vector<platform::LiveWindow> found;
    for (const auto& w : platform::Machine::LiveWindows()) {
      if (w.owner == top && w.hwnd != top) found.push_back(w);
    }
    return found;
  };
  EXPECT_TRUE(popUps().empty()) << "no tooltip, no pop-up";

  // The red square is at (20, 20) physical; the tooltip's box is 5, 5, 30 x 30
  // logical: 10, 10, 60 x 60 physical.
  const double box[] = {5, 5, 30, 30};
  // The bytes are sent in this process's own layout, which the test UI library copies back with
  // memcpy into four doubles.
  controller_->engine()->messenger()->Send("paint/tooltip", reinterpret_cast<const uint8_t*>(box),
                                           sizeof(box));
  PumpMessages();
  auto shown = popUps();
  ASSERT_EQ(shown.size(), 1u);
  const platform::LiveWindow tip = shown[0];
  EXPECT_TRUE(tip.visible);
  // Of these three bits, only WS_POPUP may be set: not a child and no caption.
  EXPECT_EQ(tip.style & (WS_POPUP | WS_CHILD | WS_CAPTION), WS_POPUP);
  // The box origin (5, 5) logical is (10, 10) physical; ClientToScreen maps it through the view's
  // place in the host.
  POINT corner{10, 10};
  ClientToScreen(view, &corner);
  EXPECT_EQ(tip.windowRect.left, corner.x);
  EXPECT_EQ(tip.windowRect.top, corner.y);
  EXPECT_EQ(tip.windowRect.right - tip.windowRect.left, 60);
  EXPECT_EQ(tip.windowRect.bottom - tip.windowRect.top, 60);
  // The host is still active, so showing the tip did not activate it.
  EXPECT_EQ(GetActiveWindow(), top);
  const platform::PresentedPixels& pixels = backend_->painted[tip.hwnd];
  ASSERT_EQ(pixels.width, 60);
  ASSERT_EQ(pixels.height, 60);
  auto image = control::ViewPixels();
  ASSERT_TRUE(image);
  // Every fifth pixel each way is checked against the view image, offset by the tip's origin.
  for (int y = 0; y < 60; y += 5) {
    for (int x = 0; x < 60; x += 5) {
      EXPECT_EQ(pixels.pixels[static_cast<size_t>(y) * 60 + x], At(*image, 10 + x, 10 + y))
          << x << "," << y;
    }
  }
  // Tip pixel (15, 15) is view pixel (25, 25), inside the square's physical 20..60.
  EXPECT_EQ(pixels.pixels[15 * 60 + 15], kRed);

  // An empty message clears the tooltip node in the test UI library.
  controller_->engine()->messenger()->Send("paint/tooltip", nullptr, 0);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(tip.hwnd)) << "the tooltip went";
  // Destroying the controller must destroy the pop-up, not only hide it.
  controller_.reset();
  PumpMessages();
  EXPECT_FALSE(IsWindow(tip.hwnd)) << "it goes with the engine";
  DestroyWindow(top);
}

}  // namespace
}  // namespace toolkit
