// The shell as a person sees it: the built data/app.so, driven by the fake
// engine through each phase, its display list painted by the engine's
// painter and compared with the committed images in tests/data/golden.
// Each image's display list is committed beside it (<name>.cvdl), for the
// painters of other platforms to paint and compare with the same image
// (golden_frames_test.cpp).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/ui_library_abi.h"
#include "protocol/bridge_protocol.h"
#include "tests/golden/golden_image.h"

namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::FakeEngineHost;

// A view smaller than the default window keeps the committed images small;
// the layout is the same at every size above the panel's 480 pixels.
constexpr double kViewWidth = 800;
constexpr double kViewHeight = 600;
// Antialiasing and font rasterisation may move a channel by a few steps
// between library versions; a changed colour, glyph or text moves far more.
constexpr int kTolerance = 8;
constexpr int64_t kSpinnerTime = 700'000;  // microseconds on the fake clock

const std::string kAssets = std::string(CORVENTA_DATA_DIR) + "/toolkit_assets";

struct Case {
  std::string phase;
  bool french;
  int dpi;
  std::string name() const { return (french ? "fr_" : "en_") + phase + "_" + std::to_string(dpi); }
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name();
}

class AppLibrary {
 public:
  AppLibrary() {
    handle_ = dlopen((std::string(CORVENTA_DATA_DIR) + "/app.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) {
      entry_ = reinterpret_cast<decltype(&ToolkitUiLibraryMain)>(
          dlsym(handle_, toolkit::kUiLibraryEntryPoint));
    }
  }
  ~AppLibrary() {
    if (handle_) dlclose(handle_);
  }
  decltype(&ToolkitUiLibraryMain) entry() const { return entry_; }
  std::string error() const { return handle_ ? "no entry point" : dlerror(); }

 private:
  void* handle_ = nullptr;
  decltype(&ToolkitUiLibraryMain) entry_ = nullptr;
};

EncodableValue Report(const std::string& phase, bool canGoBack) {
  return EncodableValue(EncodableMap{{EncodableValue("phase"), EncodableValue(phase)},
                                     {EncodableValue("canGoBack"), EncodableValue(canGoBack)},
                                     {EncodableValue("canGoForward"), EncodableValue(false)}});
}

// Runs the library to `phase` and paints its last display list.
void PaintPhase(const AppLibrary& library, const Case& c, toolkit::paint::Painter& painter,
                std::vector<uint8_t>* listBytes) {
  FakeEngineHost host;
  host.SetPreferredLocales({c.french ? "fr-FR" : "en-US"});
  host.SetAssetFolder(kAssets);
  std::unique_ptr<toolkit::UiLibrary> ui(library.entry()(&host, 0, nullptr));
  ASSERT_NE(ui, nullptr);
  const double ratio = c.dpi / 96.0;
  const toolkit::FrameInfo frame{kViewWidth * ratio, kViewHeight * ratio, ratio};
  ui->DrawFrame(frame);
  if (c.phase != "starting") {
    host.RunDueTasks();  // "initialize" and its reply
    // Back is enabled in two of the phases, so both looks are covered.
    host.SendMethodCall(corventa::bridge::kChannel, corventa::bridge::kStateReport,
                        Report(c.phase, c.phase == "ready" || c.phase == "offline"));
    host.RunDueTasks();
    ui->DrawFrame(frame);
  }
  // Some way into the spinner's turn, where its arc is long enough to see.
  host.Advance(kSpinnerTime);
  ui->DrawFrame(frame);
  const auto& bytes = host.lastDisplayList();
  *listBytes = bytes;
  toolkit::paint::DecodeResult decoded = toolkit::paint::Decode(bytes.data(), bytes.size());
  ui->Shutdown();
  ASSERT_TRUE(decoded.list) << "the library's display list was refused: " << decoded.error;
  painter.Paint(*decoded.list, static_cast<int>(frame.physicalWidth),
                static_cast<int>(frame.physicalHeight), ratio);
}

class GoldenShellTest : public testing::TestWithParam<Case> {};

TEST_P(GoldenShellTest, LooksAsCommitted) {
  const Case& c = GetParam();
  AppLibrary library;
  ASSERT_NE(library.entry(), nullptr) << library.error();
  toolkit::paint::Painter painter(toolkit::paint::PainterOptions{kAssets, "Material Icons"});
  std::vector<uint8_t> listBytes;
  ASSERT_NO_FATAL_FAILURE(PaintPhase(library, c, painter, &listBytes));
  ASSERT_NE(painter.pixels(), nullptr);
  golden::Pixels actual =
      golden::FromBuffer(painter.pixels(), painter.width(), painter.height(), painter.stride());
  golden::Comparison result =
      golden::CompareWithGolden(actual, std::string(GOLDEN_DIR) + "/" + c.name() + ".png",
                                GOLDEN_FAILURE_DIR, c.name(), kTolerance);
  EXPECT_TRUE(result.matches) << c.name() << ": " << result.message;
  golden::Comparison list = golden::CompareDisplayList(
      listBytes, std::string(GOLDEN_DIR) + "/" + c.name() + ".cvdl");
  EXPECT_TRUE(list.matches) << c.name() << ": " << list.message;
}

// While the connecting panel shows, each frame moves only the spinner: the
// engine repaints its small square and nothing else.
TEST(ShellPaintTest, SpinnerFramesRepaintOnlyTheSpinner) {
  AppLibrary library;
  ASSERT_NE(library.entry(), nullptr) << library.error();
  FakeEngineHost host;
  host.SetAssetFolder(kAssets);
  std::unique_ptr<toolkit::UiLibrary> ui(library.entry()(&host, 0, nullptr));
  ASSERT_NE(ui, nullptr);
  const toolkit::FrameInfo frame{kViewWidth, kViewHeight, 1.0};
  toolkit::paint::Painter painter(toolkit::paint::PainterOptions{kAssets, "Material Icons"});
  int changedFrames = 0;
  for (int i = 0; i < 10; ++i) {
    ui->DrawFrame(frame);
    const auto& bytes = host.lastDisplayList();
    auto decoded = toolkit::paint::Decode(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.list) << decoded.error;
    toolkit::paint::PixelRect damage = painter.Paint(*decoded.list, static_cast<int>(kViewWidth),
                                                     static_cast<int>(kViewHeight), 1);
    if (i > 0 && !damage.empty()) {
      ++changedFrames;
      // The 28-pixel spinner with a pixel of anti-aliasing around it.
      EXPECT_LE(damage.width, 34) << "frame " << i;
      EXPECT_LE(damage.height, 34) << "frame " << i;
    }
    host.Advance(16'000);
  }
  EXPECT_GE(changedFrames, 8) << "the spinner turns";
  ui->Shutdown();
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const char* phase :
       {"starting", "loading", "ready", "offline", "failed", "runtimeMissing"}) {
    for (bool french : {false, true}) {
      for (int dpi : {96, 192}) cases.push_back({phase, french, dpi});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, GoldenShellTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.name();
                         });

}  // namespace

// The test's own entry: `--update-goldens` writes the images instead of
// comparing them (scripts/update_goldens.sh); every other argument is
// GoogleTest's.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--update-goldens") {
      golden::SetUpdateMode(true);
    } else {
      std::fprintf(stderr, "golden_shell_test: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
