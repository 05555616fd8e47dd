// Monitors, DPI and MulDiv.
#include <climits>

#include <gtest/gtest.h>

#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"
#include "tests/platform/win32/recording_window.h"

namespace {

using platform::Machine;

// Each test starts from the two monitors set below. MonitorHandle(0) is the 96 DPI primary flagged
// MONITORINFOF_PRIMARY, and MonitorHandle(1) is the 144 DPI monitor to its right.
class MonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // recording::Reset calls Machine::Reset, so the monitors are set only after it.
    recording::Reset();
    // A primary 1920 x 1080 monitor with the taskbar at the top, and a 4K one
    // at 144 DPI to its right.
    Machine::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1920, 1080}, 96},
                          {RECT{1920, 0, 5760, 2160}, RECT{1920, 0, 5760, 2100}, 144}});
  }
};

// DPI scaling is a MulDiv: 64 * 144 / 96 = 96 and 64 * 120 / 96 = 80. Halves round away from zero,
// so 1 / 2 = 0.5 gives 1, -1 / 2 gives -1 and 5 / -2 = -2.5 gives -3.
TEST(MulDivTest, RoundsToNearestWithHalvesAwayFromZero) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // The product may exceed int, since INT_MAX * 2 / 2 gives INT_MAX and 65536 * 65536 / 65536
  // gives 65536. A result outside int gives -1, for example 46341 * 46341 = 2147488281, and so
  // does a zero denominator.
  const Case cases[] = {
      {64, 96, 96, 64},      {64, 144, 96, 96},   {64, 120, 96, 80},
      {1, 1, 2, 1},          {-1, 1, 2, -1},      {1, -1, 2, -1},
      {3, 1, 4, 1},          {1, 1, 3, 0},        {2, 1, 3, 1},
      {-2, 1, 3, -1},        {5, 1, -2, -3},      {-5, -1, 2, 3},
      {7, 0, 3, 0},          {1, 1, 0, -1},       {INT_MAX, 2, 2, INT_MAX},
      {INT_MAX, 2, 1, -1},   {INT_MIN, 2, 1, -1}, {65536, 65536, 65536, 65536},
      {46341, 46341, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.number << " * " << c.numerator << " / " << c.denominator);
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
  }
}

TEST_F(MonitorsTest, MonitorFromPointHonoursTheFallbackFlag) {
  HMONITOR primary = Machine::MonitorHandle(0);
  HMONITOR big = Machine::MonitorHandle(1);
  struct Case {
    const char* name;
    POINT point;
    DWORD flags;
    HMONITOR expected;
  };
  // Right edges are exclusive, so x = 1920 is outside the primary and inside the second monitor.
  // In the last case the primary is 1920 above the point. The other monitor is 1820 across and 840
  // up, about 2004 in a straight line, so the primary is nearest.
  const Case cases[] = {
      {"inside the primary", {10, 10}, MONITOR_DEFAULTTONULL, primary},
      {"right edge belongs to the next", {1920, 10}, MONITOR_DEFAULTTONULL, big},
      {"off screen, null", {-500, 10}, MONITOR_DEFAULTTONULL, nullptr},
      {"off screen, primary", {9000, 10}, MONITOR_DEFAULTTOPRIMARY, primary},
      {"off screen, nearest", {9000, 10}, MONITOR_DEFAULTTONEAREST, big},
      {"below the primary, nearest", {100, 3000}, MONITOR_DEFAULTTONEAREST, primary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MonitorFromPoint(c.point, c.flags), c.expected);
  }
}

TEST_F(MonitorsTest, MonitorInfoGivesTheWorkAreaAndCanFail) {
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  // cbSize 4 plus two 16-byte RECTs plus dwFlags 4 makes 40. The cbSize = 39 case below is one
  // byte short of that.
  ASSERT_EQ(sizeof(MONITORINFO), 40u);
  ASSERT_TRUE(GetMonitorInfoW(Machine::MonitorHandle(0), &info));
  EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(info.rcWork, (RECT{0, 40, 1920, 1080}));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  ASSERT_TRUE(GetMonitorInfoW(Machine::MonitorHandle(1), &info));
  EXPECT_EQ(info.dwFlags, 0u);

  info.cbSize = 39;
  EXPECT_FALSE(GetMonitorInfoW(Machine::MonitorHandle(0), &info));
  info.cbSize = sizeof(MONITORINFO);
  // SetMonitorInfoFails makes even a valid call fail, so it is turned off again before the next
  // check.
  Machine::SetMonitorInfoFails(true);
  EXPECT_FALSE(GetMonitorInfoW(Machine::MonitorHandle(0), &info));
  Machine::SetMonitorInfoFails(false);

  // Handles from before a new monitor set are no longer valid.
  HMONITOR old = Machine::MonitorHandle(0);
  Machine::SetMonitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, 96}});
  EXPECT_FALSE(GetMonitorInfoW(old, &info));
}

TEST_F(MonitorsTest, WindowsTakeTheDpiOfTheMonitorTheyAreOn) {
  HWND left = recording::Create(WS_OVERLAPPEDWINDOW, 10, 50, 800, 600);
  HWND right = recording::Create(WS_OVERLAPPEDWINDOW, 2000, 50, 800, 600);
  // The child is placed at 0, 0 in the right window's coordinates. It reports the same 144 DPI and
  // monitor as its parent.
  HWND child = recording::Create(WS_CHILD, 0, 0, 10, 10, right);
  EXPECT_EQ(GetDpiForWindow(left), 96u);
  EXPECT_EQ(GetDpiForWindow(right), 144u);
  EXPECT_EQ(GetDpiForWindow(child), 144u);
  EXPECT_EQ(MonitorFromWindow(child, MONITOR_DEFAULTTONULL), Machine::MonitorHandle(1));
  // Mostly on the right monitor.
  HWND straddling = recording::Create(WS_POPUP, 1800, 50, 800, 600);
  // The popup spans x 1800 to 2600, which is 120 pixels on the primary and 680 on monitor 1, so
  // the larger overlap decides.
  EXPECT_EQ(MonitorFromWindow(straddling, MONITOR_DEFAULTTONEAREST), Machine::MonitorHandle(1));
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(Machine::MonitorHandle(1), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  // A null monitor is refused with E_INVALIDARG.
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
  DestroyWindow(left);
  // Once destroyed, the handle has no DPI and GetDpiForWindow reports 0.
  EXPECT_EQ(GetDpiForWindow(left), 0u);
}

}  // namespace
