// What the shell screen draws: texts inside their boxes at every width, the
// toolbar on narrow views, the turning spinner and its frames, hover and
// press looks, and tooltips.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/painting.h"
#include "platform/toolkit/paint/display_list.h"
#include "shell_test_support.h"
#include "ui/shell_screen.h"

namespace app::test {
namespace {

namespace paint = toolkit::paint;
using toolkit::PointerEventKind;

constexpr int64_t kMillisecond = 1'000;
constexpr double kTolerance = 1e-6;

const char* const kWirePhases[] = {"", "loading", "ready", "offline", "failed", "runtimeMissing"};

std::unique_ptr<Shell> StartedIn(const char* wire, const std::string& locale, toolkit::Size view,
                                 bool canGoBack = false) {
  auto shell = std::make_unique<Shell>(std::vector<std::string>{locale}, view);
  shell->Start();
  if (*wire != '\0') shell->SendReport(Report(wire, canGoBack, false));
  return shell;
}

paint::DisplayList LastList(Shell& shell) {
  const auto& bytes = shell.host().lastDisplayList();
  paint::DecodeResult decoded = paint::Decode(bytes.data(), bytes.size());
  EXPECT_TRUE(decoded.list.has_value()) << decoded.error;
  return decoded.list.value_or(paint::DisplayList{});
}

template <typename Op>
std::vector<Op> OpsOf(const paint::DisplayList& list) {
  std::vector<Op> found;
  for (const auto& op : list.operations) {
    if (auto* typed = std::get_if<Op>(&op)) found.push_back(*typed);
  }
  return found;
}

std::vector<std::string> Labels(Shell& shell, const std::string& kind) {
  std::vector<std::string> labels;
  for (const auto& node : shell.tester.FindSemanticsKind(kind)) labels.push_back(node.label);
  return labels;
}

TEST(ShellScreenDrawingTest, NoTextOverflowsItsBoxAtAnyWidthPhaseOrLanguage) {
  const double widths[] = {320, 360, 412, 480, 600, 800, 1024, 1280, 1440, 1920, 2560, 3840};
  for (const char* wire : kWirePhases) {
    for (const char* locale : {"en-US", "fr-FR"}) {
      for (double width : widths) {
        SCOPED_TRACE(std::string(*wire ? wire : "starting") + " " + locale + " " +
                     std::to_string(width));
        auto shell = StartedIn(wire, locale, {width, 900});
        int shownTexts = 0;
        for (toolkit::Element* element : shell->tester.FindKind("text")) {
          const toolkit::Rect shown = toolkit::ShownRect(*element);
          if (toolkit::IsEmpty(shown)) continue;  // left out of a row that is too narrow
          ++shownTexts;
          const toolkit::Rect box = element->rect();
          // Whole on screen: nothing of it cut by a parent or the view.
          EXPECT_TRUE(toolkit::Encloses(shown, box));
          EXPECT_LE(box.right(), width + kTolerance);
          auto* text = static_cast<toolkit::TextElement*>(element);
          for (const auto& line : text->lines()) {
            EXPECT_LE(line.width, box.width + kTolerance) << line.text;
          }
          EXPECT_LE(text->lines().size() * text->lineMetrics().height, box.height + kTolerance);
        }
        if (std::string(wire) != "ready") {
          EXPECT_GE(shownTexts, 1);
        }
        // And the runs the engine is asked to draw stay in the view.
        for (const auto& run : OpsOf<paint::TextRun>(LastList(*shell))) {
          EXPECT_GE(run.x, -kTolerance) << run.text;
          EXPECT_LE(run.x + run.width, width + 1e-3) << run.text;
        }
      }
    }
  }
}

TEST(ShellScreenDrawingTest, NarrowToolbarDropsTheTitleFirstThenButtonsThatDoNotFitWhole) {
  const std::vector<std::string> all{"Back", "Forward", "Reload", "Repair cache",
                                     "Open in browser"};
  struct Case {
    double width;
    bool title;
    bool logo;
    size_t buttons;
  };
  // The toolbar's natural width is about 397: margins, logo, name and five
  // buttons; without the name 296, without the logo too 264.
  const Case cases[] = {{1440, true, true, 5}, {400, true, true, 5},   {390, false, true, 5},
                        {320, false, true, 5}, {280, false, false, 5}, {250, false, false, 4},
                        {120, false, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto shell = StartedIn("ready", "en-US", {c.width, 700}, true);
    EXPECT_EQ(!shell->tester.FindText("Corventa").empty(), c.title);
    EXPECT_EQ(shell->tester.FindSemanticsKind("image").size(), c.logo ? 1u : 0u);
    std::vector<std::string> expected(all.begin(), all.begin() + c.buttons);
    EXPECT_EQ(Labels(*shell, "iconButton"), expected);
    for (const auto& node : shell->tester.FindSemanticsKind("iconButton")) {
      EXPECT_LE(node.left + node.width, c.width) << node.label;
      EXPECT_EQ(node.width, 48) << node.label << " is whole";
    }
    // Nothing is drawn past the view's right edge.
    for (const auto& icon : OpsOf<paint::IconGlyph>(LastList(*shell))) {
      EXPECT_LE(icon.rect.right(), c.width + kTolerance) << icon.name;
    }
  }

  // A button that is left out cannot be pressed where it would have been
  // (after Repair cache, which ends at 16 + 4 x 48).
  auto narrow = StartedIn("ready", "en-US", {250, 700});
  const size_t sentBefore = narrow->Sent().size();
  for (double x = 16 + 4 * 48; x < 250; x += 4) {
    narrow->tester.TapAt(x, 32);
    narrow->tester.Pump();
  }
  EXPECT_EQ(narrow->Sent().size(), sentBefore);
}

TEST(ShellScreenDrawingTest, SpinnerTurnsOnTheClockAndFramesStopWhenItIsGone) {
  auto shell = StartedIn("", "en-US", {1440, 900});
  auto& binding = shell->tester.binding();

  auto arcOf = [&] {
    auto arcs = OpsOf<paint::SpinnerArc>(LastList(*shell));
    EXPECT_EQ(arcs.size(), 1u);
    return arcs.empty() ? paint::SpinnerArc{} : arcs.front();
  };
  const paint::SpinnerArc first = arcOf();
  EXPECT_FLOAT_EQ(first.radius * 2 + first.strokeWidth, 28) << "inside its 28 x 28 box";
  const int before = binding.frameCount();
  shell->tester.Pump(1000 * kMillisecond);
  // About sixty frames a second, each with the arc somewhere else.
  EXPECT_NEAR(binding.frameCount() - before, 60, 2);
  const paint::SpinnerArc later = arcOf();
  EXPECT_NE(later.startAngle, first.startAngle);

  // Loading still turns; ready hides the spinner and the frames stop.
  shell->SendReport(Report("loading"));
  const int loading = binding.frameCount();
  shell->tester.Pump(100 * kMillisecond);
  EXPECT_GT(binding.frameCount(), loading + 4);

  shell->SendReport(Report("ready"));
  EXPECT_TRUE(OpsOf<paint::SpinnerArc>(LastList(*shell)).empty());
  const int ready = binding.frameCount();
  shell->tester.Pump(10'000 * kMillisecond);
  EXPECT_EQ(binding.frameCount(), ready);
  EXPECT_FALSE(shell->host().frameRequested());

  // An error panel has no spinner: no frames either.
  shell->SendReport(Report("offline"));
  const int offline = binding.frameCount();
  shell->tester.Pump(10'000 * kMillisecond);
  EXPECT_EQ(binding.frameCount(), offline);
}

TEST(ShellScreenDrawingTest, SpinnerArcMovesSmoothlyAndStaysBetweenItsShortestAndLongest) {
  double previousEnd = 0;
  for (int64_t t = 0; t <= 5'000'000; t += 16'667) {
    auto arc = toolkit::CircularProgressIndicator::ArcAt(t);
    EXPECT_GE(arc.sweep, 2 * 3.14159265 / 36 - 1e-6);
    EXPECT_LE(arc.sweep, 2 * 3.14159265 * 0.75 + 1e-6);
    const double end = std::fmod(arc.start + arc.sweep, 2 * 3.14159265);
    if (t > 0) {
      // The head never jumps: within a frame it moves less than a fifth of a turn.
      double step = std::fmod(end - previousEnd + 4 * 3.14159265, 2 * 3.14159265);
      EXPECT_LT(step, 2 * 3.14159265 / 5) << t;
    }
    previousEnd = end;
  }
}

TEST(ShellScreenDrawingTest, TooltipShowsAfterThePointerRestsAndGoesWhenItLeaves) {
  for (const char* locale : {"en-US", "fr-FR"}) {
    SCOPED_TRACE(locale);
    const bool french = std::string(locale) == "fr-FR";
    auto shell = StartedIn("ready", locale, {1440, 900});
    const std::string label = french ? "Ouvrir dans le navigateur" : "Open in browser";
    const SemanticsNode button = shell->Tooltip(label);

    shell->tester.Hover(button);
    shell->tester.Pump(499 * kMillisecond);
    EXPECT_TRUE(shell->tester.FindSemanticsKind("tooltip").empty());
    shell->tester.Pump(1 * kMillisecond);
    auto tips = shell->tester.FindSemanticsKind("tooltip");
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].text, label);
    // Below the button, inside the view even at its right edge.
    EXPECT_GE(tips[0].top, button.top + button.height);
    EXPECT_GE(tips[0].left, 0);
    EXPECT_LE(tips[0].left + tips[0].width, 1440);
    bool drawn = false;
    for (const auto& run : OpsOf<paint::TextRun>(LastList(*shell))) drawn |= run.text == label;
    EXPECT_TRUE(drawn);

    shell->tester.PointerEvent(PointerEventKind::leave, 0, 0);
    shell->tester.Pump();
    EXPECT_TRUE(shell->tester.FindSemanticsKind("tooltip").empty());
    for (const auto& run : OpsOf<paint::TextRun>(LastList(*shell))) EXPECT_NE(run.text, label);
  }
}

TEST(ShellScreenDrawingTest, TooltipWaitsForThePointerToRestAndFollowsItToAnotherButton) {
  auto shell = StartedIn("ready", "en-US", {1440, 900});
  const SemanticsNode reload = shell->Tooltip("Reload");
  const SemanticsNode repair = shell->Tooltip("Repair cache");
  // Moving within the button keeps restarting the wait.
  for (int i = 0; i < 5; ++i) {
    shell->tester.PointerEvent(PointerEventKind::move, reload.left + 10 + i, reload.top + 20);
    shell->tester.Pump(300 * kMillisecond);
  }
  EXPECT_TRUE(shell->tester.FindSemanticsKind("tooltip").empty());
  shell->tester.Pump(200 * kMillisecond);
  ASSERT_EQ(shell->tester.FindSemanticsKind("tooltip").size(), 1u);

  // To another button: the first tooltip goes at once, the next one waits.
  shell->tester.Hover(repair);
  shell->tester.Pump();
  EXPECT_TRUE(shell->tester.FindSemanticsKind("tooltip").empty());
  shell->tester.Pump(500 * kMillisecond);
  auto tips = shell->tester.FindSemanticsKind("tooltip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].text, "Repair cache");

  // Pressing hides it.
  shell->tester.PointerEvent(PointerEventKind::down, repair.left + 24, repair.top + 24);
  shell->tester.Pump();
  EXPECT_TRUE(shell->tester.FindSemanticsKind("tooltip").empty());
}

// The state layer drawn over a button: its colour's alpha, or 0 for none.
uint8_t StateLayerAlpha(Shell& shell, const SemanticsNode& button) {
  uint8_t alpha = 0;
  for (const auto& fill : OpsOf<paint::FillRoundedRect>(LastList(shell))) {
    const double cx = fill.rect.left + fill.rect.width / 2;
    const double cy = fill.rect.top + fill.rect.height / 2;
    if (std::abs(cx - (button.left + button.width / 2)) < 0.5 &&
        std::abs(cy - (button.top + button.height / 2)) < 0.5 && (fill.color >> 24) < 0x40) {
      alpha = static_cast<uint8_t>(fill.color >> 24);
    }
  }
  return alpha;
}

TEST(ShellScreenDrawingTest, ButtonsShowHoverAndPressAndATapNeedsDownAndUpOnTheSameButton) {
  auto shell = StartedIn("ready", "en-US", {1440, 900}, /*canGoBack=*/false);
  const SemanticsNode reload = shell->Tooltip("Reload");
  const SemanticsNode back = shell->Tooltip("Back");  // disabled
  const double cx = reload.left + reload.width / 2;
  const double cy = reload.top + reload.height / 2;
  EXPECT_EQ(StateLayerAlpha(*shell, reload), 0);

  shell->tester.PointerEvent(PointerEventKind::move, cx, cy);
  shell->tester.Pump();
  EXPECT_EQ(StateLayerAlpha(*shell, reload), 0x14);  // hover: 8 %
  shell->tester.PointerEvent(PointerEventKind::down, cx, cy);
  shell->tester.Pump();
  EXPECT_EQ(StateLayerAlpha(*shell, reload), 0x1A);  // pressed: 10 %
  const size_t sent = shell->Sent().size();
  shell->tester.PointerEvent(PointerEventKind::up, cx, cy);
  shell->tester.Pump();
  EXPECT_EQ(shell->Sent().size(), sent + 1);
  EXPECT_EQ(shell->Sent().back(), "reload");
  EXPECT_EQ(StateLayerAlpha(*shell, reload), 0x14);

  // Down on Reload, up elsewhere: no command.
  shell->tester.PointerEvent(PointerEventKind::down, cx, cy);
  shell->tester.PointerEvent(PointerEventKind::move, cx + 200, cy);
  shell->tester.PointerEvent(PointerEventKind::up, cx + 200, cy);
  shell->tester.Pump();
  EXPECT_EQ(shell->Sent().size(), sent + 1);
  EXPECT_EQ(StateLayerAlpha(*shell, reload), 0);

  // A disabled button shows no hover.
  shell->tester.Hover(back);
  shell->tester.Pump();
  EXPECT_EQ(StateLayerAlpha(*shell, back), 0);
}

TEST(ShellScreenDrawingTest, RetryShowsPressOverItsFill) {
  auto shell = StartedIn("offline", "en-US", {1440, 900});
  const SemanticsNode retry = shell->Text("Retry");
  shell->tester.PointerEvent(PointerEventKind::down, retry.left + 10, retry.top + 10);
  shell->tester.Pump();
  auto fills = OpsOf<paint::FillRoundedRect>(LastList(*shell));
  ASSERT_GE(fills.size(), 2u);
  // The fill in the primary colour, then the press layer over the same area.
  const auto& layer = fills.back();
  EXPECT_EQ(layer.color >> 24, 0x1Au);
  EXPECT_EQ(layer.rect, fills[fills.size() - 2].rect);
  EXPECT_EQ(fills[fills.size() - 2].color >> 24, 0xFFu);
}

}  // namespace
}  // namespace app::test
