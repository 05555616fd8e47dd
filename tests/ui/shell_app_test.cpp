/*
 * Tests the whole application shell built around the bridge controller. It covers the language
 * picked from the first preferred locale at start, which is then kept; the first frame, drawn
 * before the channel handler is registered and before "initialize" is sent once; disposal of the
 * controller when the root is replaced before its first frame or when the tester shuts down; and
 * the app's settings, theme and page background. Bare Tooltip and Text calls are used as checks
 * that a node with that label is shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/widgets.h"
#include "shell_test_support.h"
#include "ui/shell_app.h"

namespace app::test {
namespace {

// The strings expected in one language: the five toolbar tooltips in toolbar order, then the
// connecting message.
struct Language {
  std::vector<std::string> tooltips;
  std::string connecting;
};

const Language kEnglish{{"Back", "Forward", "Reload", "Repair cache", "Open in browser"},
                        "Connecting to Corventa\u2026"};
const Language kFrench{{"Pr\u00e9c\u00e9dent", "Suivant", "Actualiser", "R\u00e9parer le cache",
                        "Ouvrir dans le navigateur"},
                       "Connexion \u00e0 Corventa\u2026"};

// Looks up every tooltip and the connecting text, then requires the product name to appear as a
// plain text node in either language.
void ExpectLanguage(Shell& shell, const Language& language) {
  for (const std::string& tooltip : language.tooltips) shell.Tooltip(tooltip);
  shell.Text(language.connecting);
  EXPECT_EQ(shell.Text("Corventa").kind, "text") << "the product name is never translated";
}

TEST(ShellAppTest, FrenchExactlyWhenTheFirstPreferredLanguageIsFrench) {
  struct Case {
    std::vector<std::string> locales;
    const Language& language;
  };
  // Only the first locale decides. "fr" with a region, bare "fr" and the underscore form with an
  // encoding suffix are all French. French listed after English, an empty list, "C" or another
  // language all give English.
  const Case cases[] = {
      {{"fr-CA"}, kFrench},
      {{"fr-BE", "en-US"}, kFrench},
      {{"fr"}, kFrench},
      {{"fr_CH.UTF-8"}, kFrench},
      {{"de-DE"}, kEnglish},
      {{}, kEnglish},
      {{"en-US", "fr-CA"}, kEnglish},
      {{"C"}, kEnglish},
  };
  for (const Case& c : cases) {
    // The trace names the first locale, or "none" for an empty list.
    SCOPED_TRACE(c.locales.empty() ? "none" : c.locales.front());
    Shell shell(c.locales);
    shell.Start();
    ExpectLanguage(shell, c.language);
  }
}

// Changing the host's locales after start and then sending an offline report still shows the
// French Back tooltip and the French Retry label.
TEST(ShellAppTest, TheLanguageChosenAtStartUpStays) {
  Shell shell({"fr-CA"});
  shell.Start();
  shell.host().SetPreferredLocales({"de-DE"});
  shell.SendReport(Report("offline"));
  shell.Tooltip("Pr\u00e9c\u00e9dent");
  shell.Text("R\u00e9essayer");
}

TEST(ShellAppTest, FirstFrameShowsStartingBeforeAnythingIsSent) {
  // A Shell that was never started has built its root and controller but has only requested a
  // frame.
  Shell shell;
  // The root is built, the controller exists, nothing is registered or sent.
  EXPECT_EQ(shell.bridge().phase(), ShellPhase::starting);
  EXPECT_TRUE(shell.host().calls().empty());
  EXPECT_FALSE(shell.host().HasHandler(corventa::bridge::kChannel));
  EXPECT_TRUE(shell.host().frameRequested());

  shell.tester.DrawFrame();
  // What the first frame showed.
  shell.Text("Connecting to Corventa\u2026");
  EXPECT_EQ(shell.tester.FindSemanticsKind("spinner").size(), 1u);
  EXPECT_FALSE(shell.Tooltip("Back").enabled);
  EXPECT_FALSE(shell.Tooltip("Forward").enabled);
  EXPECT_TRUE(shell.Tooltip("Reload").enabled);
  // Right after it: the handler, then "initialize", once.
  EXPECT_TRUE(shell.host().HasHandler(corventa::bridge::kChannel));
  ASSERT_EQ(shell.Sent(), (std::vector<std::string>{"initialize"}));
  // framesDrawnBefore being 1 shows that "initialize" went out after the first frame, not before
  // it.
  EXPECT_EQ(shell.host().calls()[0].framesDrawnBefore, 1);
  EXPECT_TRUE(shell.host().calls()[0].arguments.IsNull());

  // Pumping again and drawing another frame must not send "initialize" a second time.
  shell.tester.Pump();
  shell.tester.DrawFrame();
  EXPECT_EQ(shell.Sent(), (std::vector<std::string>{"initialize"}));
}

TEST(ShellAppTest, ARootRemovedBeforeItsFirstFrameNeverContactsTheHost) {
  Shell shell;
  std::shared_ptr<BridgeController> bridge = shell.bridgePtr();
  // Replacing the root before any frame is drawn disposes the controller at once. Pumping
  // afterward must still leave the host untouched.
  shell.tester.binding().AttachRootWidget(toolkit::Make<toolkit::SizedBox>(1, 1));
  EXPECT_TRUE(bridge->disposed());
  shell.tester.Pump();
  EXPECT_TRUE(shell.host().calls().empty());
  EXPECT_FALSE(shell.host().HasHandler(corventa::bridge::kChannel));
}

TEST(ShellAppTest, ShuttingDownDisposesTheController) {
  Shell shell;
  shell.Start();
  std::shared_ptr<BridgeController> bridge = shell.bridgePtr();
  ASSERT_TRUE(shell.host().HasHandler(corventa::bridge::kChannel));
  // Shutting down both disposes the controller and unregisters the channel handler that Start had
  // set.
  shell.tester.Shutdown();
  EXPECT_TRUE(bridge->disposed());
  EXPECT_FALSE(shell.host().HasHandler(corventa::bridge::kChannel));
}

TEST(ShellAppTest, ApplicationShellSettings) {
  Shell shell;
  shell.Start();
  auto apps = shell.tester.FindWidgets<toolkit::MaterialApp>();
  ASSERT_EQ(apps.size(), 1u);
  const auto& settings = apps[0]->settings();
  EXPECT_EQ(settings.title, "Corventa");
  EXPECT_TRUE(settings.theme.useMaterial3);
  toolkit::ColorScheme seeded = toolkit::ColorScheme::FromSeed(
      toolkit::Color::FromRgb(11, 140, 136), toolkit::Brightness::light);
  EXPECT_EQ(settings.theme.colorScheme.primary, seeded.primary);
  EXPECT_EQ(settings.theme.colorScheme.brightness, toolkit::Brightness::light);
  // With no dark theme set and the mode following the system, asking for the dark theme still
  // yields the light scheme.
  EXPECT_FALSE(settings.darkTheme.has_value());
  EXPECT_EQ(settings.themeMode, toolkit::ThemeMode::system);
  EXPECT_EQ(apps[0]->EffectiveTheme(toolkit::Brightness::dark).colorScheme.brightness,
            toolkit::Brightness::light);
  // Only en-US is listed as supported, even though the shell also shows French strings.
  EXPECT_EQ(settings.supportedLocales, (std::vector<toolkit::Locale>{{"en", "", "US"}}));
  EXPECT_FALSE(settings.debugShowCheckedModeBanner);
  EXPECT_TRUE(shell.tester.FindKind("debugBanner").empty());

  // The page background, opaque #F4F8FA, fills the view behind the screen.
  auto boxes = shell.tester.FindKind("coloredBox");
  ASSERT_FALSE(boxes.empty());
  // The first colored box is the page background and covers the whole 1440 x 900 view used here.
  const auto& page = static_cast<const toolkit::ColoredBox&>(boxes.front()->widget());
  EXPECT_EQ(page.color(), toolkit::Color{0xFFF4F8FA});
  EXPECT_EQ(boxes.front()->rect(), (toolkit::Rect{0, 0, 1440, 900}));
}

}  // namespace
}  // namespace app::test
