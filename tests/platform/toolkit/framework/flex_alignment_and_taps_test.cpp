// Where a row or column puts its children for each main-axis alignment, and
// which control a tap reaches where controls overlap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/testing/widget_tester.h"
#include "platform/toolkit/framework/widgets.h"

namespace toolkit {
namespace {

using testing::WidgetTester;

WidgetPtr Box(double w, double h, std::string key) {
  return Make<SizedBox>(w, h, nullptr, std::move(key));
}

// Children of 20, 30 and 50 in 200: 100 left over.
TEST(FlexAlignmentTest, MainAxisAlignmentPlacesTheChildrenAlongBothAxes) {
  struct Case {
    MainAxisAlignment alignment;
    std::vector<double> starts;  // of a, b, c along the main axis
  };
  const Case cases[] = {
      {MainAxisAlignment::start, {0, 20, 50}},
      {MainAxisAlignment::center, {50, 70, 100}},
      {MainAxisAlignment::end, {100, 120, 150}},
      {MainAxisAlignment::spaceBetween, {0, 70, 150}},
  };
  for (Axis axis : {Axis::horizontal, Axis::vertical}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (axis == Axis::horizontal ? "row " : "column ")
                                        << static_cast<int>(c.alignment));
      WidgetTester tester;
      tester.SetViewSize({200, 200});
      const bool row = axis == Axis::horizontal;
      auto child = [row](double length, const char* key) {
        return row ? Box(length, 10, key) : Box(10, length, key);
      };
      Widgets children{child(20, "a"), child(30, "b"), child(50, "c")};
      FlexOptions options{.mainAxisAlignment = c.alignment,
                          .crossAxisAlignment = CrossAxisAlignment::start};
      if (row) {
        tester.RunApp(Make<Row>(std::move(children), options));
      } else {
        tester.RunApp(Make<Column>(std::move(children), options));
      }
      tester.Pump();
      const char* keys[] = {"a", "b", "c"};
      for (int i = 0; i < 3; ++i) {
        Element* e = tester.FindKey(keys[i]);
        ASSERT_NE(e, nullptr) << keys[i];
        EXPECT_EQ(row ? e->rect().left : e->rect().top, c.starts[i]) << keys[i];
        EXPECT_EQ(row ? e->rect().top : e->rect().left, 0) << keys[i];
      }
    }
  }
}

// A lone child of spaceBetween has no gap to share: it stays at the start.
TEST(FlexAlignmentTest, SpaceBetweenWithOneChildStartsIt) {
  WidgetTester tester;
  tester.SetViewSize({200, 50});
  tester.RunApp(Make<Row>(Widgets{Box(40, 10, "only")},
                          FlexOptions{.mainAxisAlignment = MainAxisAlignment::spaceBetween}));
  tester.Pump();
  ASSERT_NE(tester.FindKey("only"), nullptr);
  EXPECT_EQ(tester.FindKey("only")->rect().left, 0);
}

// A button taller than the box it sits in overlaps, by its laid-out box,
// the control below; where they overlap only the one that shows takes the
// tap, and every tap reaches at most one control.
TEST(TapTest, WhereControlsOverlapOnlyTheOneShowingTakesTheTap) {
  int a = 0;
  int b = 0;
  WidgetTester tester;
  tester.SetViewSize({300, 300});
  tester.RunApp(Make<Column>(
      Widgets{Make<SizedBox>(
                  100, 20,
                  Make<Column>(Widgets{Make<IconButton>(
                                   Icons::arrow_back, "A", [&] { ++a; }, "a")},
                               FlexOptions{.crossAxisAlignment = CrossAxisAlignment::start})),
              Make<IconButton>(
                  Icons::arrow_forward, "B", [&] { ++b; }, "b")},
      FlexOptions{.crossAxisAlignment = CrossAxisAlignment::start}));
  tester.Pump();
  const Rect boxA = tester.FindKey("a")->rect();
  const Rect boxB = tester.FindKey("b")->rect();
  ASSERT_EQ(boxA, (Rect{0, 0, 48, 48}));
  ASSERT_EQ(boxB, (Rect{0, 20, 48, 48}));

  struct Case {
    double y;
    int a;
    int b;
  };
  const Case cases[] = {
      {10, 1, 0},  // A alone
      {30, 0, 1},  // both boxes; A is clipped away there, B shows
      {60, 0, 1},  // B alone
      {70, 0, 0},  // below both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    a = b = 0;
    tester.TapAt(24, c.y);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
  // The semantics tree agrees: A shows only its unclipped part.
  auto nodes = tester.Semantics();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].height, 20);
  EXPECT_EQ(nodes[1].top, 20);
}

}  // namespace
}  // namespace toolkit
