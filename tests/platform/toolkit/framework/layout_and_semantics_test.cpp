/*
 * Drives widget trees through WidgetTester and checks the geometry, semantics, theme and image
 * results of a pumped frame. Each test sets a view size, hands a root widget to RunApp, calls Pump
 * so layout runs, then reads elements back by key, kind or widget type. Box makes a keyed
 * fixed-size leaf and RectOfKey reads its laid-out rectangle. Loops build a fresh tester for each
 * case, so no state carries between iterations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/testing/widget_tester.h"
#include "platform/toolkit/framework/widgets.h"

namespace toolkit {
namespace {

using testing::WidgetTester;

// A missing key records a failure but does not stop the test; the empty Rect returned then makes
// the caller's comparison fail instead of dereferencing null.
Rect RectOfKey(WidgetTester& tester, const std::string& key) {
  Element* e = tester.FindKey(key);
  EXPECT_NE(e, nullptr) << key;
  return e ? e->rect() : Rect{};
}

// A childless SizedBox with a key, so its rectangle can be looked up after layout.
WidgetPtr Box(double w, double h, std::string key) {
  return Make<SizedBox>(w, h, nullptr, std::move(key));
}

// Worked numbers for the 500 x 100 view: fixed widths 40 + 60 + 30 = 130 leave 370 for the spacer,
// so c starts at 470; each child is centred on the cross axis, e.g. b at (100 - 50) / 2 = 25 and c
// at (100 - 10) / 2 = 45.
TEST(LayoutTest, RowPlacesFixedChildrenAndGivesTheRestToTheSpacer) {
  WidgetTester tester;
  tester.SetViewSize({500, 100});
  tester.RunApp(
      Make<Row>(Widgets{Box(40, 20, "a"), Box(60, 50, "b"), Make<Spacer>(), Box(30, 10, "c")}));
  tester.Pump();
  EXPECT_EQ(RectOfKey(tester, "a"), (Rect{0, 40, 40, 20}));  // centred vertically
  EXPECT_EQ(RectOfKey(tester, "b"), (Rect{40, 25, 60, 50}));
  EXPECT_EQ(RectOfKey(tester, "c"), (Rect{470, 45, 30, 10}));  // pushed to the end
  EXPECT_EQ(tester.FindKind("spacer").at(0)->rect().width, 370);
}

// The 400-high column gives 100 to the fixed box and splits the other 300 by flex 1:2, so one gets
// 100 at top 100 and two gets 200 at top 200; the 10 x 10 boxes inside are overridden by their
// share.
TEST(LayoutTest, ExpandedChildrenShareTheFreeSpaceByFlex) {
  WidgetTester tester;
  tester.SetViewSize({100, 400});
  tester.RunApp(Make<Column>(Widgets{Box(10, 100, "fixed"), Make<Expanded>(Box(10, 10, "one"), 1),
                                     Make<Expanded>(Box(10, 10, "two"), 2)},
                             FlexOptions{.crossAxisAlignment = CrossAxisAlignment::stretch}));
  tester.Pump();
  // Stretch makes every child as wide as the column.
  EXPECT_EQ(RectOfKey(tester, "fixed"), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(RectOfKey(tester, "one"), (Rect{0, 100, 100, 100}));
  EXPECT_EQ(RectOfKey(tester, "two"), (Rect{0, 200, 100, 200}));
}

TEST(LayoutTest, CentredMaxWidthColumnIsAsSmallAsItsContent) {
  const std::string text =
      "A long message that cannot fit on one line of the panel, so it has to wrap onto "
      "several lines within the width it is given.";
  // Covers views narrower than the 400 cap and wider ones: at 1440 the panel is 400 wide and
  // starts at (1440 - 400) / 2 = 520, while at 300 it fills the view from 0.
  for (double width : {300.0, 480.0, 1440.0, 5000.0}) {
    SCOPED_TRACE(width);
    WidgetTester tester;
    tester.SetViewSize({width, 800});
    // The ConstrainedBox caps width at 400 with unbounded height, and MainAxisSize::min keeps the
    // column to its content, so Center can centre the panel on both axes.
    tester.RunApp(Make<Center>(Make<ConstrainedBox>(
        BoxConstraints{0, 400, 0, kInfinity},
        Make<Padding>(EdgeInsets::All(20),
                      Make<Column>(Widgets{Box(50, 50, "logo"),
                                           Make<Text>(text, TextStyle(16), TextAlign::center)},
                                   FlexOptions{.mainAxisSize = MainAxisSize::min})),
        "panel")));
    tester.Pump();
    Rect panel = RectOfKey(tester, "panel");
    double expectedWidth = std::min(width, 400.0);
    EXPECT_DOUBLE_EQ(panel.width, expectedWidth);
    EXPECT_DOUBLE_EQ(panel.left, (width - expectedWidth) / 2);
    EXPECT_DOUBLE_EQ(panel.top, (800 - panel.height) / 2);
    Rect logo = RectOfKey(tester, "logo");
    EXPECT_DOUBLE_EQ(logo.centerX(), panel.centerX());
    EXPECT_DOUBLE_EQ(logo.top, panel.top + 20);
    auto lines = tester.TextLines(text).at(0);
    EXPECT_GT(lines.size(), 1u);
    // Each line must fit inside the panel less 20 px of padding on either side; 1e-6 absorbs
    // rounding.
    for (const auto& line : lines) EXPECT_LE(line.width, expectedWidth - 40 + 1e-6);
    // The column is as tall as the logo and the lines.
    EXPECT_DOUBLE_EQ(panel.height,
                     40 + 50 + lines.size() * MeasureLine(tester.host(), TextStyle(16)).height);
  }
}

// At a ratio of 1.5 the binding still reports 800 x 600 as its logical size, and stretch clamps
// the kInfinity-wide bar to the column's 800 px.
TEST(LayoutTest, DevicePixelRatioScalesThePhysicalFrameToLogicalPixels) {
  WidgetTester tester;
  tester.SetViewSize({800, 600}, 1.5);
  tester.RunApp(Make<Column>(Widgets{Box(kInfinity, 64, "bar")},
                             FlexOptions{.crossAxisAlignment = CrossAxisAlignment::stretch}));
  tester.Pump();
  EXPECT_EQ(tester.binding().logicalSize(), (Size{800, 600}));
  EXPECT_EQ(RectOfKey(tester, "bar"), (Rect{0, 0, 800, 64}));
}

// Tapping every node once and Retry a second time must leave backs at 1 and retries at 2, because
// the null callback and the plain text take no taps.
TEST(SemanticsTest, ButtonsSpeakForTheirTextAndTakeTapsOnlyWithAnAction) {
  int retries = 0;
  int backs = 0;
  WidgetTester tester;
  tester.RunApp(Make<Column>(Widgets{
      Make<IconButton>(Icons::arrow_back, "Back", [&] { ++backs; }),
      Make<IconButton>(Icons::arrow_forward, "Forward", nullptr),
      FilledButton::WithIcon(Icons::refresh, "Retry", [&] { ++retries; }),
      Make<Text>("plain"),
  }));
  tester.Pump();

  auto nodes = tester.Semantics();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].kind, "iconButton");
  EXPECT_EQ(nodes[0].label, "Back");
  EXPECT_TRUE(nodes[0].enabled && nodes[0].hasTap);
  EXPECT_EQ(nodes[1].label, "Forward");
  EXPECT_FALSE(nodes[1].enabled);
  EXPECT_FALSE(nodes[1].hasTap);
  // The button's own text is merged into it, not a node of its own.
  EXPECT_EQ(nodes[2].kind, "filledButton");
  EXPECT_EQ(nodes[2].text, "Retry");
  EXPECT_EQ(nodes[3].kind, "text");
  EXPECT_EQ(nodes[3].text, "plain");

  tester.Tap(nodes[0]);
  tester.Tap(nodes[1]);  // disabled: nothing happens
  tester.Tap(nodes[2]);
  tester.Tap(nodes[3]);  // not a control
  tester.Tap(nodes[2]);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(retries, 2);
  // FindWidgets<Icon> returns icons in tree order, so at(0) belongs to Back and at(1) to the
  // disabled Forward button; an enabled icon with no colour of its own takes onSurfaceVariant from
  // the theme.
  EXPECT_EQ(tester.FindWidgets<Icon>().at(0)->color(),
            Theme::Of(*tester.binding().rootElement()).colorScheme.onSurfaceVariant);
  // The disabled button's icon takes the disabled look (translucent).
  EXPECT_LT(tester.FindWidgets<Icon>().at(1)->color()->alpha(), 0xFF);
}

// Each banner setting gets its own tester. The second argument to ThemeData::From becomes the page
// background carried by the first ColoredBox, and with no dark theme EffectiveTheme stays light
// for either platform brightness.
TEST(MaterialTest, AppWithoutDarkThemeStaysLightAndShowsBannerOnlyWhenAsked) {
  for (bool banner : {true, false}) {
    WidgetTester tester;
    MaterialApp::Settings settings;
    settings.theme = ThemeData::From(ColorScheme::FromSeed(Color::FromRgb(0x0B, 0x8C, 0x88)),
                                     Color::FromRgb(1, 2, 3));
    settings.debugShowCheckedModeBanner = banner;
    settings.home = Make<Scaffold>(Make<Text>("home"));
    tester.RunApp(Make<MaterialApp>(settings));
    tester.Pump();
    EXPECT_EQ(tester.FindKind("debugBanner").size(), banner ? 1u : 0u);
    const auto* app = tester.FindWidgets<MaterialApp>().at(0);
    for (Brightness platform : {Brightness::light, Brightness::dark}) {
      EXPECT_EQ(app->EffectiveTheme(platform).colorScheme.brightness, Brightness::light);
    }
    auto boxes = tester.FindWidgets<ColoredBox>();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front()->color(), Color::FromRgb(1, 2, 3));  // the page background
  }
}

// The luminance lambda weights the 0 to 255 channels by 0.3, 0.59 and 0.11; the gaps of 100 and
// 150 require onPrimary to be much lighter than primary and onSurface much darker than surface.
TEST(MaterialTest, SeedSchemeKeepsTheSeedHueWithReadableContrast) {
  ColorScheme scheme = ColorScheme::FromSeed(Color::FromRgb(0x0B, 0x8C, 0x88));
  // Teal: green and blue well above red.
  EXPECT_GT(scheme.primary.green(), scheme.primary.red() + 40);
  EXPECT_GT(scheme.primary.blue(), scheme.primary.red() + 40);
  auto luminance = [](Color c) { return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue(); };
  EXPECT_GT(luminance(scheme.onPrimary) - luminance(scheme.primary), 100);
  EXPECT_GT(luminance(scheme.surface) - luminance(scheme.onSurface), 150);
}

// ReadPngSize yields nullopt both for a file that is not a PNG and for a path that does not exist.
TEST(ImageTest, ReadsThePngSizeAndPicksTheVariantForThePixelRatio) {
  EXPECT_EQ(ReadPngSize(CORVENTA_SOURCE_DIR "/assets/logos/iconCorventa_display.png"),
            (Size{256, 256}));
  EXPECT_EQ(ReadPngSize(CORVENTA_SOURCE_DIR "/CMakeLists.txt"), std::nullopt);
  EXPECT_EQ(ReadPngSize("/nonexistent.png"), std::nullopt);

  // Builds a predicate over a fixed file list, captured by value, which ResolveAssetVariant calls
  // to ask whether a path exists.
  auto have = [](std::vector<std::string> files) {
    return [files](const std::string& path) {
      return std::find(files.begin(), files.end(), path) != files.end();
    };
  };
  const std::string asset = "a/logo.png";
  // In these cases ratio 1.0 keeps the base file even though 2.0x exists, 1.25 picks 2.0x and 2.5
  // picks 3.0x, 4.0 falls back to the only variant present, and an empty list returns the base
  // path.
  EXPECT_EQ(ResolveAssetVariant(asset, 1.0, have({"a/2.0x/logo.png"})), asset);
  EXPECT_EQ(ResolveAssetVariant(asset, 1.25, have({"a/2.0x/logo.png", "a/3.0x/logo.png"})),
            "a/2.0x/logo.png");
  EXPECT_EQ(ResolveAssetVariant(asset, 2.5, have({"a/2.0x/logo.png", "a/3.0x/logo.png"})),
            "a/3.0x/logo.png");
  EXPECT_EQ(ResolveAssetVariant(asset, 4.0, have({"a/2.0x/logo.png"})), "a/2.0x/logo.png");
  EXPECT_EQ(ResolveAssetVariant(asset, 2.0, have({})), asset);

  // Without a size, the image takes the file's size in logical pixels.
  WidgetTester tester;
  tester.host().SetAssetFolder(CORVENTA_SOURCE_DIR);
  tester.RunApp(Make<Center>(Make<Column>(
      Widgets{Image::Asset("assets/logos/iconCorventa_display.png", {}, {}, "", "natural"),
              Image::Asset("assets/logos/iconCorventa_display.png", 32, 32, "", "sized"),
              Image::Asset("assets/logos/iconCorventa_display.png", 64, {}, "", "wide")},
      FlexOptions{.mainAxisSize = MainAxisSize::min})));
  tester.Pump();
  EXPECT_EQ(tester.FindKey("natural")->size(), (Size{256, 256}));
  EXPECT_EQ(tester.FindKey("sized")->size(), (Size{32, 32}));
  // With only a width given, the image keeps the file's square aspect, so 64 wide gives 64 x 64.
  EXPECT_EQ(tester.FindKey("wide")->size(), (Size{64, 64}));
  EXPECT_EQ(static_cast<ImageElement*>(tester.FindKey("sized"))->resolvedPath(),
            CORVENTA_SOURCE_DIR "/assets/logos/iconCorventa_display.png");
}

}  // namespace
}  // namespace toolkit
