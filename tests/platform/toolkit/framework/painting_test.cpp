// The display list a frame produces, and the rule that nothing shows or is
// hit outside its parent's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/painting.h"
#include "platform/toolkit/framework/testing/widget_tester.h"
#include "platform/toolkit/framework/widgets.h"
#include "platform/toolkit/paint/display_list.h"

namespace toolkit {
namespace {

using testing::WidgetTester;

paint::DisplayList LastList(WidgetTester& tester) {
  const auto& bytes = tester.host().lastDisplayList();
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

TEST(PaintingTest, EachFrameDescribesBoxesTextIconsAndImagesInPaintOrder) {
  WidgetTester tester;
  tester.SetViewSize({400, 300});
  const Color fill = Color::FromRgb(10, 20, 30);
  tester.RunApp(Make<ColoredBox>(
      fill, Make<Column>(Widgets{
                Image::Asset("assets/logos/iconCorventa_display.png", 32, 32),
                Make<Text>("Connexion \u00e0 Corventa\u2026", TextStyle(16, FontWeight::w500)),
                Make<Icon>(Icons::cleaning_services_outlined, 24, Color::FromRgb(1, 2, 3)),
            })));
  tester.Pump();
  EXPECT_EQ(tester.host().displayListsSubmitted(), 1);
  paint::DisplayList list = LastList(tester);
  ASSERT_EQ(list.operations.size(), 4u);
  // Nothing overflows: no clip at all.
  EXPECT_EQ(std::get<paint::FillRect>(list.operations[0]),
            (paint::FillRect{{0, 0, 400, 300}, fill.argb}));
  auto image = std::get<paint::Image>(list.operations[1]);
  EXPECT_EQ(image.assetPath, "assets/logos/iconCorventa_display.png");
  EXPECT_EQ(image.rect.width, 32);

  auto run = std::get<paint::TextRun>(list.operations[2]);
  auto* text = static_cast<TextElement*>(tester.FindKind("text").at(0));
  EXPECT_EQ(run.text, "Connexion \u00e0 Corventa\u2026");
  EXPECT_EQ(run.family, "Roboto");
  EXPECT_EQ(run.weight, 500);
  EXPECT_EQ(run.size, 16);
  EXPECT_FLOAT_EQ(run.x, text->rect().left);
  EXPECT_FLOAT_EQ(run.baseline, text->rect().top + text->lineMetrics().ascent);
  EXPECT_FLOAT_EQ(run.width, text->lines().at(0).width);
  // Without a colour of its own, text takes the theme's.
  EXPECT_EQ(run.color, ThemeData().colorScheme.onSurface.argb);

  auto icon = std::get<paint::IconGlyph>(list.operations[3]);
  EXPECT_EQ(icon.name, "cleaning_services_outlined");
  EXPECT_EQ(icon.size, 24);
  EXPECT_EQ(icon.color, Color::FromRgb(1, 2, 3).argb);
}

TEST(PaintingTest, NothingShowsOrIsHitOutsideItsParent) {
  int pressed = 0;
  WidgetTester tester;
  tester.SetViewSize({400, 300});
  // A 100 x 50 box holding a column taller than itself: the first button is
  // whole, the second half inside, the third entirely below the box.
  tester.RunApp(Make<Center>(Make<SizedBox>(
      100, 50,
      Make<Column>(Widgets{Make<IconButton>(Icons::refresh, "whole", [&] { ++pressed; }),
                           Make<IconButton>(Icons::refresh, "cut", [&] { pressed += 10; }),
                           Make<IconButton>(Icons::refresh, "outside", [&] { pressed += 100; })},
                   FlexOptions{.mainAxisAlignment = MainAxisAlignment::start,
                               .mainAxisSize = MainAxisSize::min}),
      "box")));
  tester.Pump();
  const Rect box = tester.FindKey("box")->rect();
  ASSERT_EQ(box, (Rect{150, 125, 100, 50}));

  // The column is clipped to the box; only what shows is described.
  paint::DisplayList list = LastList(tester);
  auto clips = OpsOf<paint::PushClip>(list);
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0].rect, ToPaintRect(box));
  EXPECT_EQ(OpsOf<paint::PopClip>(list).size(), clips.size());
  EXPECT_TRUE(tester.FindTooltip("outside").empty());
  ASSERT_EQ(tester.FindTooltip("cut").size(), 1u);
  const SemanticsNode cut = tester.FindTooltip("cut")[0];
  EXPECT_EQ(cut.top, box.top + 48);
  EXPECT_EQ(cut.top + cut.height, box.bottom()) << "only the part inside the box";
  // Only the first icon shows: the second starts 12 px into its button,
  // below the box, and the third is outside altogether.
  EXPECT_EQ(OpsOf<paint::IconGlyph>(list).size(), 1u);

  tester.TapAt(200, box.top + 49);   // the visible part of "cut"
  tester.TapAt(200, box.top + 60);   // "cut", but below the box
  tester.TapAt(200, box.top + 120);  // where "outside" lies
  tester.Tap(tester.FindTooltip("whole").at(0));
  EXPECT_EQ(pressed, 11);
}

TEST(PaintingTest, TextWiderThanItsBoxIsClippedToIt) {
  WidgetTester tester;
  tester.SetViewSize({400, 300});
  tester.RunApp(Make<Center>(Make<SizedBox>(6, 200, Make<Text>("WW", TextStyle(16)), "narrow")));
  tester.Pump();
  paint::DisplayList list = LastList(tester);
  auto clips = OpsOf<paint::PushClip>(list);
  ASSERT_EQ(clips.size(), 1u);
  // One W a line, each wider than the box it is clipped to.
  EXPECT_EQ(clips[0].rect.width, 6);
  auto runs = OpsOf<paint::TextRun>(list);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(runs[0].width, 6);
}

}  // namespace
}  // namespace toolkit
