/*
 * Tests the shell screen's layout and its buttons through the Shell helper. Each test builds a
 * shell with StartedIn, which starts it and sends one report with the given flags unless the wire
 * phase is empty. The screen is read back through semantics nodes, element rects and found
 * widgets. Taps and pumps drive input, and Sent() lists the command names sent to the host in
 * order, beginning with "initialize". The cases cover toolbar geometry and order, Back and Forward
 * enablement, the body for each phase and language, the status panel's centring and wrapping, the
 * commands each button sends, and a command timeout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/framework/widgets.h"
#include "shell_test_support.h"
#include "ui/shell_screen.h"

namespace app::test {
namespace {

// Clock values are in microseconds, so one second is a million.
constexpr int64_t kSecond = 1'000'000;

// The wire phase that puts the UI in each phase; "" for the initial one.
struct PhaseCase {
  const char* name;
  const char* wire;
};
// Six phases. The starting phase has an empty wire, so StartedIn sends no report for it.
const PhaseCase kPhases[] = {{"starting", ""},     {"loading", "loading"},
                             {"ready", "ready"},   {"offline", "offline"},
                             {"failed", "failed"}, {"runtimeMissing", "runtimeMissing"}};

// The defaults are English, both flags false, and a 1440 x 900 view. The report is sent only for a
// non-empty wire.
std::unique_ptr<Shell> StartedIn(const char* wire, std::vector<std::string> locales = {"en-US"},
                                 bool canGoBack = false, bool canGoForward = false,
                                 toolkit::Size view = {1440, 900}) {
  auto shell = std::make_unique<Shell>(std::move(locales), view);
  shell->Start();
  if (*wire != '\0') shell->SendReport(Report(wire, canGoBack, canGoForward));
  return shell;
}

// Nodes below the toolbar, top to bottom.
std::vector<SemanticsNode> BodyNodes(Shell& shell) {
  std::vector<SemanticsNode> body;
  for (const auto& node : shell.tester.Semantics()) {
    if (node.top >= kToolbarHeight) body.push_back(node);
  }
  return body;
}

// Joins each node as kind, or kind:text, so a failed comparison prints what was actually shown.
std::string Describe(const std::vector<SemanticsNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += n.kind + (n.text.empty() ? "" : ":" + n.text) + " | ";
  return out;
}

TEST(ShellScreenTest, ToolbarIs64HighWithItsEightItemsInOrder) {
  // Both a narrower and a wide view are checked, so the layout cannot hold at only one width.
  for (double width : {800.0, 1440.0}) {
    SCOPED_TRACE(width);
    Shell shell({"en-US"}, {width, 700});
    shell.Start();
    toolkit::Element* toolbar = shell.tester.FindKey(kToolbarKey);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->rect(), (toolkit::Rect{0, 0, width, 64}));
    const auto& bar = static_cast<const toolkit::ColoredBox&>(
        static_cast<toolkit::RenderElement*>(toolbar)->children().at(0)->widget());
    EXPECT_EQ(bar.color(), toolkit::Color{0xFFFFFFFF});

    auto* row = static_cast<toolkit::RenderElement*>(shell.tester.FindKey(kToolbarRowKey));
    ASSERT_NE(row, nullptr);
    // Eight items: logo, name, Back, Forward, Reload, a spacer, Repair cache and Open in browser;
    // the spacer is child index 5.
    ASSERT_EQ(row->children().size(), 8u);
    double previousRight = 0;
    for (const auto& item : row->children()) {
      // The items never overlap and run left to right, each centred at y = 32, half the 64-pixel
      // height.
      EXPECT_GE(item->rect().left, previousRight);
      EXPECT_DOUBLE_EQ(item->rect().centerY(), 32) << "each item is centred vertically";
      previousRight = item->rect().right();
    }

    // What the items are, from the semantics: logo, name, then the buttons.
    auto nodes = shell.tester.Semantics();
    // Semantics index 0 is the logo, 1 is the name, and 2 to 6 are the five buttons.
    ASSERT_GE(nodes.size(), 7u);
    EXPECT_EQ(nodes[0].kind, "image");
    EXPECT_EQ(nodes[0].width, 32);
    EXPECT_EQ(nodes[0].height, 32);
    EXPECT_GT(nodes[0].left, 0) << "a margin from the left edge";
    EXPECT_EQ(nodes[1].text, "Corventa");
    const std::vector<std::string> buttons{"Back", "Forward", "Reload", "Repair cache",
                                           "Open in browser"};
    for (size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(nodes[2 + i].kind, "iconButton");
      EXPECT_EQ(nodes[2 + i].label, buttons[i]);
      EXPECT_TRUE(nodes[2 + i].text.empty()) << "icon buttons show no text";
    }
    // The spacer pushes Repair cache and Open in browser to the right end.
    EXPECT_DOUBLE_EQ(row->children()[5]->rect().left, nodes[4].left + nodes[4].width);
    EXPECT_DOUBLE_EQ(row->children()[5]->rect().right(), nodes[5].left);
    EXPECT_GT(nodes[6].left + nodes[6].width, width - 16);
    EXPECT_EQ(static_cast<toolkit::RenderElement&>(*row->children()[5]).renderWidget().Kind(),
              "spacer");

    // The first Text widget is the toolbar name, at size 18 and weight 700.
    auto names = shell.tester.FindWidgets<toolkit::Text>();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0]->text(), "Corventa");
    EXPECT_EQ(names[0]->style().fontSize, 18);
    EXPECT_EQ(names[0]->style().fontWeight, toolkit::FontWeight::w700);
    auto icons = shell.tester.FindWidgets<toolkit::Icon>();
    ASSERT_GE(icons.size(), 5u);
    const toolkit::IconData expected[] = {
        toolkit::Icons::arrow_back, toolkit::Icons::arrow_forward, toolkit::Icons::refresh,
        toolkit::Icons::cleaning_services_outlined, toolkit::Icons::open_in_browser};
    // The first five Icon widgets are the toolbar's, in button order.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(icons[i]->icon(), expected[i]);
  }
}

TEST(ShellScreenTest, BackAndForwardFollowTheFlagsOnlyInEveryPhase) {
  for (const PhaseCase& phase : kPhases) {
    // The starting phase is skipped, because without a report the flags have not been set.
    if (*phase.wire == '\0') continue;  // starting: covered by the first-frame test
    for (int flags = 0; flags < 4; ++flags) {
      // Bit 0 sets back and bit 1 sets forward. For example, flags = 2 gives back false and
      // forward true, so all four combinations are covered.
      bool back = flags & 1;
      bool forward = flags & 2;
      SCOPED_TRACE(std::string(phase.name) + " back=" + std::to_string(back) +
                   " forward=" + std::to_string(forward));
      auto owned = StartedIn(phase.wire, {"en-US"}, back, forward);
      Shell& shell = *owned;
      EXPECT_EQ(shell.Tooltip("Back").enabled, back);
      // A disabled Back also loses its tap action, not just its enabled look.
      EXPECT_EQ(shell.Tooltip("Back").hasTap, back);
      EXPECT_EQ(shell.Tooltip("Forward").enabled, forward);
      // The other three buttons are enabled whatever the flags and the phase.
      for (const char* always : {"Reload", "Repair cache", "Open in browser"}) {
        EXPECT_TRUE(shell.Tooltip(always).enabled) << always;
      }
    }
  }
}

TEST(ShellScreenTest, BodyByPhaseInBothLanguages) {
  struct Case {
    const char* wire;
    bool french;
    std::vector<std::string> body;  // kind:text of each node below the toolbar
  };
  const std::string enRetry = "filledButton:Retry";
  const std::string frRetry = "filledButton:R\u00e9essayer";
  // en-GB and fr-CA are used, so the language is decided by its code, not by one exact region.
  // Ready shows nothing below the toolbar.
  const Case cases[] = {
      {"", false, {"image", "spinner", "text:Connecting to Corventa\u2026"}},
      {"", true, {"image", "spinner", "text:Connexion \u00e0 Corventa\u2026"}},
      {"loading", false, {"image", "spinner", "text:Connecting to Corventa\u2026"}},
      {"loading", true, {"image", "spinner", "text:Connexion \u00e0 Corventa\u2026"}},
      {"ready", false, {}},
      {"ready", true, {}},
      {"offline",
       false,
       {"image",
        "text:Unable to connect to Corventa.\nCheck your Internet connection and try again.",
        enRetry}},
      {"offline",
       true,
       {"image",
        "text:Impossible de se connecter \u00e0 Corventa.\nV\u00e9rifiez votre connexion "
        "Internet puis r\u00e9essayez.",
        frRetry}},
      {"failed",
       false,
       {"image", "text:Corventa could not start. Try again or open Corventa in your browser.",
        enRetry}},
      {"failed",
       true,
       {"image",
        "text:Corventa n\u2019a pas pu d\u00e9marrer. R\u00e9essayez ou ouvrez Corventa dans "
        "votre navigateur.",
        frRetry}},
      {"runtimeMissing",
       false,
       {"image", "text:Microsoft Edge WebView2 Runtime is required to open Corventa.",
        "filledButton:Install WebView2 from Microsoft", enRetry}},
      {"runtimeMissing",
       true,
       {"image", "text:Microsoft Edge WebView2 Runtime est n\u00e9cessaire pour ouvrir Corventa.",
        "filledButton:Installer WebView2 avec Microsoft", frRetry}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.wire ? c.wire : "starting") + (c.french ? " fr" : " en"));
    auto owned = StartedIn(c.wire, {c.french ? "fr-CA" : "en-GB"});
    Shell& shell = *owned;
    auto body = BodyNodes(shell);
    std::vector<std::string> shown;
    double previousTop = -1;
    for (const auto& node : body) {
      shown.push_back(node.kind + (node.text.empty() ? "" : ":" + node.text));
      // Tops that strictly increase mean the body is one column.
      EXPECT_GT(node.top, previousTop) << "one column, top to bottom";
      previousTop = node.top;
      if (node.kind == "filledButton") {
        // Every filled button in the body must be both enabled and tappable.
        EXPECT_TRUE(node.enabled && node.hasTap);
      }
    }
    EXPECT_EQ(shown, c.body) << Describe(body);
    if (!body.empty()) {
      // The first body node, the logo, is 76 x 76; the spinner, when shown, is 28 x 28.
      EXPECT_EQ(body[0].width, 76);
      EXPECT_EQ(body[0].height, 76);
    }
    auto spinners = shell.tester.FindSemanticsKind("spinner");
    if (!spinners.empty()) {
      EXPECT_EQ(spinners[0].width, 28);
      EXPECT_EQ(spinners[0].height, 28);
    }
  }
}

TEST(ShellScreenTest, MessagesAreCentredAndLineBreaksStartNewLines) {
  auto owned = StartedIn("offline");
  Shell& shell = *owned;
  const std::string message =
      "Unable to connect to Corventa.\nCheck your Internet connection and try again.";
  auto lines = shell.tester.TextLines(message);
  // TextLines gives one entry per matching text, each a list of lines; the "\n" splits the offline
  // message into exactly two.
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].text, "Unable to connect to Corventa.");
  EXPECT_EQ(lines[0][1].text, "Check your Internet connection and try again.");
  auto texts = shell.tester.FindWidgets<toolkit::Text>();
  for (const auto* text : texts) {
    if (text->text() == message) {
      EXPECT_EQ(text->align(), toolkit::TextAlign::center);
    }
  }
  // The install button belongs only to the runtimeMissing panel, not to offline.
  EXPECT_TRUE(shell.tester.FindText("Install WebView2 from Microsoft").empty());
}

TEST(ShellScreenTest, StatusPanelIsCentredAndNeverWiderThan480) {
  for (double width : {320.0, 480.0, 600.0, 1440.0, 3840.0}) {
    for (bool french : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (french ? " fr" : " en"));
      const double height = 900;
      // The failed panel carries the longest message, in both languages.
      auto owned = StartedIn("failed", {french ? "fr" : "en"}, false, false, {width, height});
      Shell& shell = *owned;
      toolkit::Element* panel = shell.tester.FindKey(kStatusPanelKey);
      ASSERT_NE(panel, nullptr);
      const toolkit::Rect r = panel->rect();
      EXPECT_LE(r.width, 480);
      EXPECT_LE(r.width, width);
      EXPECT_DOUBLE_EQ(r.centerX(), width / 2);
      // The panel is centred in the area below the 64-pixel toolbar. For height 900 that is 64 +
      // 836 / 2 = 482.
      EXPECT_DOUBLE_EQ(r.centerY(), 64 + (height - 64) / 2);
      for (const auto& node : BodyNodes(shell)) {
        EXPECT_GE(node.left, r.left) << node.text;
        EXPECT_LE(node.left + node.width, r.right() + 1e-9) << node.text;
      }
      // The long message wraps inside the panel.
      std::string message =
          french ? "Corventa n\u2019a pas pu d\u00e9marrer. R\u00e9essayez ou ouvrez Corventa "
                   "dans votre navigateur."
                 : "Corventa could not start. Try again or open Corventa in your browser.";
      // Because the panel is capped at 480, the message wraps onto several lines even in a
      // 3840-wide view.
      auto lines = shell.tester.TextLines(message).at(0);
      EXPECT_GT(lines.size(), 1u);
      for (const auto& line : lines) EXPECT_LE(line.width, r.width);
    }
  }
}

TEST(ShellScreenTest, EveryButtonSendsItsCommandEachTimeAndNothingElse) {
  struct Case {
    const char* wire;
    // Despite its name, this field holds the locale code passed to the shell.
    const char* french;  // locale switch for the label lookup
    std::string tooltip;
    std::string text;
    const char* command;
  };
  const Case cases[] = {
      {"ready", "en", "Back", "", "back"},
      {"ready", "en", "Forward", "", "forward"},
      {"ready", "en", "Reload", "", "reload"},
      {"ready", "en", "Repair cache", "", "repairCache"},
      {"ready", "en", "Open in browser", "", "openInBrowser"},
      {"runtimeMissing", "en", "", "Install WebView2 from Microsoft", "installRuntime"},
      {"runtimeMissing", "fr", "", "R\u00e9essayer", "reload"},
      {"offline", "en", "", "Retry", "reload"},
      {"failed", "fr", "Pr\u00e9c\u00e9dent", "", "back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" from " + c.tooltip + c.text));
    // Both flags are true, so Back and Forward are enabled in every case, including the French
    // Back in the failed phase.
    auto owned = StartedIn(c.wire, {c.french}, true, true);
    Shell& shell = *owned;
    const auto before = shell.tester.Semantics();
    const size_t sentBefore = shell.Sent().size();
    SemanticsNode button = c.tooltip.empty() ? shell.Text(c.text) : shell.Tooltip(c.tooltip);
    shell.tester.Tap(button);
    // Both taps must each send a command, so the button stays enabled while the first command is
    // outstanding.
    shell.tester.Tap(button);  // not disabled while outstanding
    shell.tester.Pump();
    std::vector<std::string> sent = shell.Sent();
    // Drops what was sent before the taps ("initialize"), leaving only the taps' commands.
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(sentBefore));
    EXPECT_EQ(sent, (std::vector<std::string>{c.command, c.command}));
    // Success replies change nothing on the screen.
    auto after = shell.tester.Semantics();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].enabled, before[i].enabled);
    }
  }
}

TEST(ShellScreenTest, DisabledBackSendsNothing) {
  // Back is disabled and Forward enabled, so the tap on Back must add nothing after "initialize".
  auto owned = StartedIn("ready", {"en"}, false, true);
  Shell& shell = *owned;
  shell.tester.Tap(shell.Tooltip("Back"));
  shell.tester.Pump();
  EXPECT_EQ(shell.Sent(), (std::vector<std::string>{"initialize"}));
}

TEST(ShellScreenTest, ACommandThatTimesOutShowsTheFailedPanelUntilTheNextReport) {
  auto owned = StartedIn("ready", {"en"}, true, false);
  Shell& shell = *owned;
  // Reload is never answered, so the bridge's own timeout decides the outcome.
  shell.host().SetAnswer("reload", Answer::Never());
  shell.tester.Tap(shell.Tooltip("Reload"));
  // One microsecond short of 30 s the body is still empty; one microsecond later the failed
  // message is shown.
  shell.tester.Pump(30 * kSecond - 1);
  EXPECT_TRUE(BodyNodes(shell).empty());
  shell.tester.Pump(1);
  shell.Text("Corventa could not start. Try again or open Corventa in your browser.");
  EXPECT_TRUE(shell.Tooltip("Back").enabled) << "the flags keep their last reported values";
  // A new ready report clears the failed panel again.
  shell.SendReport(Report("ready", true, false));
  EXPECT_TRUE(BodyNodes(shell).empty());
}

}  // namespace
}  // namespace app::test
