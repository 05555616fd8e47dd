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

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class InvalidationCounter : public platform::DisplayBackend {
 public:
  void WindowInvalidated(HWND hwnd) override { ++counts[hwnd]; }
  std::map<HWND, int> counts;
};

class EnginePaintTest : public ::testing::Test {
 protected:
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
  void TearDown() override {
    controller_.reset();
    PumpMessages();
    platform::SetDisplayBackend(nullptr);
    control::SetEngineBaseFolder("");
    fs::remove_all(root_);
  }

  void Start(int width, int height) {
    controller_ = std::make_unique<ViewController>(width, height, EngineProject(u"data"));
    ASSERT_NE(controller_->engine(), nullptr);
    PumpMessages();
  }

  void SendList(const std::vector<uint8_t>& bytes) {
    controller_->engine()->messenger()->Send("paint/list", bytes.data(), bytes.size());
    PumpMessages();
  }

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
  EXPECT_EQ(At(*image, 15, 15), kRed);
  EXPECT_EQ(At(*image, 35, 15), kWhite);
  EXPECT_GT(backend_->counts[control::ViewWindow()], 0) << "the view is invalidated to be shown";
}

TEST_F(EnginePaintTest, MalformedListIsRefusedWithOneLineAndTheImageStays) {
  Start(200, 100);
  auto before = control::ViewPixels();
  ASSERT_TRUE(before);
  std::vector<uint8_t> bad = paint::DisplayListEncoder().Take();
  bad.push_back(200);  // an unknown operation
  testing::internal::CaptureStderr();
  SendList(bad);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("display list refused: unknown operation 200"), std::string::npos) << err;
  EXPECT_EQ(control::RefusedDisplayLists(), 1u);
  auto after = control::ViewPixels();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->argb, before->argb);
  EXPECT_TRUE(control::IsEngineRunning());
}

TEST_F(EnginePaintTest, OnlyAChangeInvalidatesTheViewAgain) {
  Start(200, 100);
  HWND view = control::ViewWindow();
  int invalidations = backend_->counts[view];
  // The same list again: a frame, but no pixel changed.
  paint::DisplayListEncoder same;
  same.FillRect({0, 0, 4000, 4000}, kWhite);
  same.FillRect({10, 10, 20, 20}, kRed);
  SendList(same.Take());
  EXPECT_EQ(backend_->counts[view], invalidations);

  paint::DisplayListEncoder moved;
  moved.FillRect({0, 0, 4000, 4000}, kWhite);
  moved.FillRect({50, 10, 20, 20}, kRed);
  SendList(moved.Take());
  EXPECT_EQ(backend_->counts[view], invalidations + 1);
  auto image = control::ViewPixels();
  ASSERT_TRUE(image);
  EXPECT_EQ(At(*image, 15, 15), kWhite);
  EXPECT_EQ(At(*image, 55, 15), kRed);
}

}  // namespace
}  // namespace toolkit
