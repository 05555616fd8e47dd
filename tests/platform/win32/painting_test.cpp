// SetDIBitsToDevice inside BeginPaint/EndPaint: what part of a bitmap the
// display backend is handed, for top-down and bottom-up bitmaps, source
// offsets, destinations beyond the client area or the bitmap, and a subset
// of scan lines; and that a paint reaches only what was invalidated.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win32/display_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace {

using platform::Machine;

class LastPaint : public platform::DisplayBackend {
 public:
  std::vector<platform::PresentedPixels> paints;
  void WindowPainted(HWND, const platform::PresentedPixels& pixels) override {
    paints.push_back(pixels);
  }
};

// A 4 x 3 bitmap whose pixel at row r, column c (as seen) is P(r, c).
constexpr uint32_t P(int row, int column) {
  return 0xFF000000u | static_cast<uint32_t>(row * 16 + column);
}

struct Case {
  const char* name;
  bool bottomUp;
  int xDest, yDest, width, height, xSrc, ySrc;
  UINT startScan, lines;
  int copied;  // rows
  int x, y, w, h;
  std::vector<uint32_t> pixels;  // what the backend is handed, rows top-down
};

class DibPaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    backend_ = std::make_shared<LastPaint>();
    platform::SetDisplayBackend(backend_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DibPaintingTest";
    RegisterClassW(&wc);
    // No frame: the client area is the window, 10 x 5.
    hwnd_ = CreateWindowExW(0, u"DibPaintingTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 5, nullptr,
                            nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    platform::SetDisplayBackend(nullptr);
    Machine::Reset();
  }

  std::shared_ptr<LastPaint> backend_;
  HWND hwnd_ = nullptr;
};

TEST_F(DibPaintingTest, TheBackendGetsTheBitmapsPixelsWhereTheyLand) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  ASSERT_EQ(client.right, 10);
  ASSERT_EQ(client.bottom, 5);
  // One case per entry, its numbers in the order Case lists them.
  // clang-format off
  const Case cases[] = {
      {"top-down, whole", false, 0, 0, 4, 3, 0, 0, 0, 3, 3, 0, 0, 4, 3,
       {P(0, 0), P(0, 1), P(0, 2), P(0, 3), P(1, 0), P(1, 1), P(1, 2), P(1, 3), P(2, 0), P(2, 1),
        P(2, 2), P(2, 3)}},
      {"bottom-up, whole", true, 0, 0, 4, 3, 0, 0, 0, 3, 3, 0, 0, 4, 3,
       {P(0, 0), P(0, 1), P(0, 2), P(0, 3), P(1, 0), P(1, 1), P(1, 2), P(1, 3), P(2, 0), P(2, 1),
        P(2, 2), P(2, 3)}},
      {"source offset", false, 5, 2, 2, 2, 1, 1, 0, 3, 2, 5, 2, 2, 2,
       {P(1, 1), P(1, 2), P(2, 1), P(2, 2)}},
      // A bottom-up bitmap's ySrc counts from its bottom row.
      {"bottom-up source offset", true, 5, 2, 2, 2, 1, 0, 0, 3, 2, 5, 2, 2, 2,
       {P(1, 1), P(1, 2), P(2, 1), P(2, 2)}},
      {"cut at the client area", false, -1, -1, 4, 3, 0, 0, 0, 3, 2, 0, 0, 3, 2,
       {P(1, 1), P(1, 2), P(1, 3), P(2, 1), P(2, 2), P(2, 3)}},
      {"wider than the bitmap", false, 0, 0, 6, 1, 0, 0, 0, 3, 1, 0, 0, 6, 1,
       {P(0, 0), P(0, 1), P(0, 2), P(0, 3), 0, 0}},
      {"source left of the bitmap", false, 0, 0, 3, 1, -1, 0, 0, 3, 1, 0, 0, 3, 1,
       {0, P(0, 0), P(0, 1)}},
      // Only the bottom-up bitmap's first scan line (its bottom row) is given.
      {"one scan line", true, 0, 0, 4, 3, 0, 0, 0, 1, 1, 0, 0, 4, 3,
       {0, 0, 0, 0, 0, 0, 0, 0, P(2, 0), P(2, 1), P(2, 2), P(2, 3)}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bitmap in memory: top row first, or bottom row first.
    std::vector<uint32_t> bits;
    for (int i = 0; i < 3; ++i) {
      int row = c.bottomUp ? 2 - i : i;
      for (int column = 0; column < 4; ++column) bits.push_back(P(row, column));
    }
    if (c.bottomUp && c.startScan == 0 && c.lines == 1) bits.resize(4);  // just that line
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = c.bottomUp ? 3 : -3;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    backend_->paints.clear();
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd_, &paint);
    EXPECT_EQ(SetDIBitsToDevice(dc, c.xDest, c.yDest, c.width, c.height, c.xSrc, c.ySrc,
                                c.startScan, c.lines, bits.data(), &info, DIB_RGB_COLORS),
              c.copied);
    EndPaint(hwnd_, &paint);
    ASSERT_EQ(backend_->paints.size(), 1u);
    const platform::PresentedPixels& got = backend_->paints.front();
    EXPECT_EQ(got.x, c.x);
    EXPECT_EQ(got.y, c.y);
    EXPECT_EQ(got.width, c.w);
    EXPECT_EQ(got.height, c.h);
    EXPECT_EQ(got.pixels, c.pixels);
  }
}

// Paints its whole client area with a bitmap whose pixel at (x, y) is
// P(y, x), and keeps the rcPaint it was given.
RECT g_lastPaintArea{};
LRESULT CALLBACK PaintAll(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  g_lastPaintArea = paint.rcPaint;
  RECT client{};
  GetClientRect(hwnd, &client);
  std::vector<uint32_t> bits;
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) bits.push_back(P(y, x));
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, 0, 0, 0, client.bottom, bits.data(),
                    &info, DIB_RGB_COLORS);
  EndPaint(hwnd, &paint);
  return 0;
}

TEST_F(DibPaintingTest, APaintReachesOnlyWhatWasInvalidated) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PaintAll;
  wc.lpszClassName = u"PaintAll";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"PaintAll", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 5, nullptr,
                              nullptr, nullptr, nullptr);
  auto painted = [&] {
    backend_->paints.clear();
    UpdateWindow(hwnd);
    EXPECT_EQ(backend_->paints.size(), 1u);
    return backend_->paints.empty() ? platform::PresentedPixels{} : backend_->paints.back();
  };
  // Shown: all of it.
  platform::PresentedPixels all = painted();
  EXPECT_EQ(all.width * all.height, 50);
  EXPECT_EQ(g_lastPaintArea.right, 10);

  // Two parts: the rectangle around both, cut at the client area.
  RECT first{1, 1, 3, 2}, second{7, 3, 12, 4};
  InvalidateRect(hwnd, &first, FALSE);
  InvalidateRect(hwnd, &second, FALSE);
  platform::PresentedPixels part = painted();
  EXPECT_EQ(g_lastPaintArea.left, 1);
  EXPECT_EQ(g_lastPaintArea.top, 1);
  EXPECT_EQ(g_lastPaintArea.right, 10);
  EXPECT_EQ(g_lastPaintArea.bottom, 4);
  EXPECT_EQ(part.x, 1);
  EXPECT_EQ(part.y, 1);
  EXPECT_EQ(part.width, 9);
  EXPECT_EQ(part.height, 3);
  ASSERT_EQ(part.pixels.size(), 27u);
  EXPECT_EQ(part.pixels.front(), P(1, 1));
  EXPECT_EQ(part.pixels.back(), P(3, 9));

  // Validated: nothing to paint.
  InvalidateRect(hwnd, &first, FALSE);
  ValidateRect(hwnd, nullptr);
  backend_->paints.clear();
  UpdateWindow(hwnd);
  EXPECT_TRUE(backend_->paints.empty());
  // A WM_PAINT sent with nothing invalid paints all.
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  ASSERT_EQ(backend_->paints.size(), 1u);
  EXPECT_EQ(backend_->paints.back().pixels.size(), 50u);
}

}  // namespace
