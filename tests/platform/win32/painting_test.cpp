// SetDIBitsToDevice inside BeginPaint/EndPaint: what part of a bitmap the
// display backend is handed, for top-down and bottom-up bitmaps, source
// offsets, destinations beyond the client area or the bitmap, and a subset
// of scan lines.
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

}  // namespace
