// Win32Window against the Win32 stand-in: placement, class lifetime,
// messages, content, theme and shutdown.
#include "shell/win32_window.h"

#include <gtest/gtest.h>

#include "platform/win32/machine.h"

namespace corventa {

namespace {

using platform::Machine;
using platform::MonitorConfig;

// The window reads its title bar theme from the AppsUseLightTheme value under this key.
constexpr WCHAR kPersonalize[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr WindowPoint kOrigin{10, 10};
constexpr WindowSize kSize{1440, 900};

class TestWindow : public Win32Window {
 public:
  // created counts OnWindowCreated calls and destroying counts OnWindowDestroying calls.
  // createResult is what OnWindowCreated returns.
  int created = 0;
  int destroying = 0;
  bool createResult = true;
  // When set, WM_CREATE returns -1, which makes window creation fail.
  bool refuseCreate = false;
  // Every message that reached the object's handler, in order of arrival.
  std::vector<UINT> messages;

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override {
    messages.push_back(message);
    if (message == WM_CREATE && refuseCreate) return -1;
    return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
  }
  bool OnWindowCreated() override {
    ++created;
    return createResult;
  }
  void OnWindowDestroying() override { ++destroying; }
};

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Machine::Reset(); }

  // Installs a single 1920 x 1080 monitor with the given work area and DPI.
  static void SetPrimary(UINT dpi, RECT work) {
    Machine::SetMonitors({MonitorConfig{RECT{0, 0, 1920, 1080}, work, dpi}});
  }

  // A window of another class, standing in for the toolkit's view.
  static HWND MakeContent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    // Content windows share one class, registered again on each call.
    wc.lpszClassName = u"Content";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"Content", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
  }

  static RECT Bounds(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }

  static RECT Client(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
  }

  static void RunUntilQuit() {
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT, and -1 on error; either ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};

TEST_F(Win32WindowTest, CreatesAtTheScaledPositionKeptInsideTheWorkArea) {
  struct Case {
    const char* name;
    UINT dpi;
    RECT work;
    bool monitorInfoFails;
    int x, y, width, height;
  };
  // Position and size are scaled by dpi/96, then the size is cut to the work area and the position
  // pulled inside it. At 120 DPI, 10 becomes 12 and 1440 x 900 becomes 1800 x 1125. The height is
  // cut to 1040, and y = 12 would push the bottom past 1040, so y becomes 0. With the taskbar on
  // top, y is pulled to 40 instead. At 144 DPI, 2160 x 1350 overflows both ways, so the window
  // takes the whole work area. When monitor information fails, only the scaling is applied.
  const Case cases[] = {
      {"96 DPI", 96, {0, 0, 1920, 1040}, false, 10, 10, 1440, 900},
      {"120 DPI: height cut, then pulled up", 120, {0, 0, 1920, 1040}, false, 12, 0, 1800, 1040},
      {"144 DPI: the whole work area", 144, {0, 0, 1920, 1032}, false, 0, 0, 1920, 1032},
      {"taskbar at the top", 96, {0, 40, 1920, 1080}, false, 10, 40, 1440, 900},
      {"taskbar at the top, 120 DPI", 120, {0, 40, 1920, 1080}, false, 12, 40, 1800, 1040},
      {"no monitor information: scaled only", 120, {0, 0, 1920, 1040}, true, 12, 12, 1800, 1125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine::Reset();
    SetPrimary(c.dpi, c.work);
    Machine::SetMonitorInfoFails(c.monitorInfoFails);
    TestWindow window;
    ASSERT_TRUE(window.CreateTopLevel(u"Corventa", kOrigin, kSize));
    ASSERT_EQ(Machine::CreatedWindows().size(), 1u);
    const auto& record = Machine::CreatedWindows()[0];
    EXPECT_EQ(record.x, c.x);
    EXPECT_EQ(record.y, c.y);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.className, u"RUNNER_WIN32_WINDOW");
    EXPECT_EQ(record.title, u"Corventa");
    EXPECT_EQ(record.style, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(record.exStyle, 0u);
    EXPECT_EQ(record.parent, nullptr);
    EXPECT_EQ(record.instance, GetModuleHandleW(nullptr));
    // The creation parameter is the object itself, which lets WM_NCCREATE bind the window to it.
    EXPECT_EQ(record.param, static_cast<void*>(&window));
    EXPECT_EQ(window.NativeHandle(), record.hwnd);
    EXPECT_FALSE(IsWindowVisible(record.hwnd));  // hidden until ShowNormal
  }
}

TEST_F(Win32WindowTest, RegistersItsClassOnceAndKeepsItWhileAnyObjectLives) {
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  ASSERT_TRUE(first->CreateTopLevel(u"a", kOrigin, kSize));
  WNDCLASSW info{};
  ASSERT_TRUE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &info));
  // The class has no background brush and no extra bytes.
  EXPECT_EQ(info.style, CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(info.lpfnWndProc, &Win32Window::TopLevelWindowProc);
  EXPECT_EQ(info.hInstance, GetModuleHandleW(nullptr));
  EXPECT_NE(info.hIcon, nullptr);
  // The class icon is the one that resource 101 loads.
  EXPECT_EQ(info.hIcon, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)));
  EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);

  // A second window while the first exists reuses the class.
  ASSERT_TRUE(second->CreateTopLevel(u"b", kOrigin, kSize));
  // Destroying a window, or even the first object, keeps the class.
  first->DestroyTopLevel();
  EXPECT_TRUE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &info));
  first.reset();
  EXPECT_TRUE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &info));
  second->DestroyTopLevel();
  EXPECT_TRUE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &info));
  // The last object's destructor unregisters it, and a new object starts over.
  second.reset();
  EXPECT_FALSE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &info));
  TestWindow third;
  EXPECT_TRUE(third.CreateTopLevel(u"c", kOrigin, kSize));
}

TEST_F(Win32WindowTest, MinimumTrackingSizeScalesWithTheMonitorDpi) {
  struct Case {
    UINT dpi;
    LONG width, height;
  };
  // The minimum track size is 900 x 640 at 96 DPI, scaled by dpi/96: 1125 x 800 at 120 DPI and
  // 1350 x 960 at 144 DPI.
  for (const Case& c : {Case{96, 900, 640}, Case{120, 1125, 800}, Case{144, 1350, 960}}) {
    SCOPED_TRACE(c.dpi);
    Machine::Reset();
    SetPrimary(c.dpi, RECT{0, 0, 1920, 1040});
    TestWindow window;
    ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
    MINMAXINFO info{};
    // Sentinel values in other fields show that the handler writes only the minimum.
    info.ptMaxSize = POINT{1, 2};
    info.ptMaxTrackSize = POINT{3, 4};
    EXPECT_EQ(
        SendMessageW(window.NativeHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)),
        0);
    EXPECT_EQ(info.ptMinTrackSize.x, c.width);
    EXPECT_EQ(info.ptMinTrackSize.y, c.height);
    EXPECT_EQ(info.ptMaxSize.x, 1);  // nothing else changes
    EXPECT_EQ(info.ptMaxTrackSize.y, 4);
    // A user dragging the frame cannot go below it.
    Machine::ResizeWindow(window.NativeHandle(), 200, 200);
    RECT r = Bounds(window.NativeHandle());
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
  }
}

TEST_F(Win32WindowTest, TitleBarFollowsTheAppTheme) {
  struct Case {
    const char* name;
    std::optional<DWORD> value;
    bool asString;
    std::optional<DWORD> dark;  // the BOOL set, or nothing set
  };
  // A value of 0 sets the attribute to 1 and a value of 1 sets it to 0. An absent value, or a
  // value stored as a string, sets nothing.
  const Case cases[] = {
      {"0 is dark", 0, false, 1},
      {"1 is light", 1, false, 0},
      {"missing leaves it alone", std::nullopt, false, std::nullopt},
      {"a value of another type leaves it alone", 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine::Reset();
    if (c.value && c.asString) {
      Machine::SetRegistryString(kPersonalize, u"AppsUseLightTheme", u"0");
    } else if (c.value) {
      Machine::SetRegistryDword(kPersonalize, u"AppsUseLightTheme", *c.value);
    }
    TestWindow window;
    ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
    const auto& set = Machine::AttributesSet();
    if (!c.dark) {
      EXPECT_TRUE(set.empty());
      continue;
    }
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].hwnd, window.NativeHandle());
    EXPECT_EQ(set[0].attribute, 20u);
    // The attribute is written as a four-byte value.
    EXPECT_EQ(set[0].value.size(), 4u);
    EXPECT_EQ(set[0].AsDword(), *c.dark);
  }
}

TEST_F(Win32WindowTest, ThemeIsReadAgainOnlyOnColorizationChange) {
  Machine::SetRegistryDword(kPersonalize, u"AppsUseLightTheme", 1);
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  Machine::SetRegistryDword(kPersonalize, u"AppsUseLightTheme", 0);
  // A WM_SETTINGCHANGE without a colorization change does not make the window read the theme
  // again, so there is still one attribute write.
  SendMessageW(window.NativeHandle(), WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(Machine::AttributesSet().size(), 1u);
  Machine::BroadcastColorizationChanged();
  ASSERT_EQ(Machine::AttributesSet().size(), 2u);
  EXPECT_EQ(Machine::AttributesSet()[1].AsDword(), 1u);  // dark now
}

TEST_F(Win32WindowTest, AttachContentReparentsSizesAndFocusesTheChild) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  HWND content = MakeContent();
  window.AttachContent(content);
  EXPECT_EQ(GetParent(content), window.NativeHandle());
  // A 1440 x 900 window at 96 DPI has a 1424 x 861 client area. ClientRect reports the same, and
  // the content fills it.
  EXPECT_EQ(Client(window.NativeHandle()), (RECT{0, 0, 1424, 861}));
  EXPECT_EQ(window.ClientRect(), (RECT{0, 0, 1424, 861}));
  EXPECT_EQ(Client(content), (RECT{0, 0, 1424, 861}));
  EXPECT_EQ(GetFocus(), content);
}

TEST_F(Win32WindowTest, ResizingTheWindowResizesTheContent) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  HWND content = MakeContent();
  window.AttachContent(content);
  Machine::ResizeWindow(window.NativeHandle(), 1000, 700);
  // Resizing to 1000 x 700 leaves 984 x 661 for the content, after the same 16 and 39 the frame
  // takes.
  EXPECT_EQ(Client(content), (RECT{0, 0, 984, 661}));
}

TEST_F(Win32WindowTest, DpiChangeTakesTheSuggestedRectangleAndResizesTheContent) {
  Machine::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                        {RECT{1920, 0, 5760, 2160}, RECT{1920, 0, 5760, 2100}, 144}});
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  HWND content = MakeContent();
  window.AttachContent(content);
  window.messages.clear();
  Machine::MoveToMonitor(window.NativeHandle(), 1);
  // The move applies the suggested rectangle: 1440 x 900 times 1.5 is 2160 x 1350, placed at the
  // second monitor's left edge.
  EXPECT_EQ(Bounds(window.NativeHandle()), (RECT{1920, 0, 1920 + 2160, 1350}));
  // At 144 DPI the frame takes 24 and 58, leaving 2136 x 1292 for the content.
  EXPECT_EQ(Client(content), (RECT{0, 0, 2136, 1292}));
  EXPECT_NE(std::find(window.messages.begin(), window.messages.end(), WM_DPICHANGED),
            window.messages.end());
  // The window was not activated by the move.
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Win32WindowTest, ActivationGivesTheContentTheFocus) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  HWND content = MakeContent();
  window.AttachContent(content);
  SetFocus(nullptr);
  // ShowNormal returns whether the window was visible before, which is false here.
  EXPECT_FALSE(window.ShowNormal());  // it was hidden
  EXPECT_EQ(GetActiveWindow(), window.NativeHandle());
  EXPECT_EQ(GetFocus(), content);

  // Deactivation too keeps the focus on the content.
  HWND other = CreateWindowExW(0, u"Content", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ShowWindow(other, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(GetFocus(), other);
  SetFocus(nullptr);
  // Even on deactivation, the window hands the focus back to its content.
  SendMessageW(window.NativeHandle(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(GetFocus(), content);
}

TEST_F(Win32WindowTest, ClosingWithExitOnClosePostsExactlyOneQuit) {
  auto window = std::make_unique<TestWindow>();
  ASSERT_TRUE(window->CreateTopLevel(u"Corventa", kOrigin, kSize));
  window->SetExitOnClose(true);
  window->ShowNormal();
  HWND hwnd = window->NativeHandle();
  // The close arrives as a title-bar close, so the loop below ends only on the posted quit.
  Machine::CloseFromTitleBar(hwnd);
  RunUntilQuit();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window->NativeHandle(), nullptr);
  // Once before the first creation, once for WM_DESTROY.
  EXPECT_EQ(window->destroying, 2);
  window.reset();
  // Destroying the object after its window is gone posts no second quit. The single quit carries
  // exit code 0.
  EXPECT_EQ(Machine::QuitMessages(), (std::vector<int>{0}));
}

TEST_F(Win32WindowTest, WithoutExitOnCloseNoQuitIsPosted) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  SendMessageW(window.NativeHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.NativeHandle(), nullptr);
  EXPECT_TRUE(Machine::QuitMessages().empty());
}

TEST_F(Win32WindowTest, CreatingAgainDestroysTheFirstWindow) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  // OnWindowDestroying already ran once, before the first creation.
  EXPECT_EQ(window.destroying, 1);
  HWND first = window.NativeHandle();
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_NE(window.NativeHandle(), first);
  EXPECT_TRUE(IsWindow(window.NativeHandle()));
  EXPECT_EQ(window.created, 2);
  // Only the second window is still alive.
  EXPECT_EQ(Machine::LiveWindowCount(), 1u);
}

TEST_F(Win32WindowTest, CreationFailures) {
  {
    // The window refuses to be created: no theme, no OnWindowCreated.
    Machine::SetRegistryDword(kPersonalize, u"AppsUseLightTheme", 0);
    TestWindow window;
    window.refuseCreate = true;
    EXPECT_FALSE(window.CreateTopLevel(u"", kOrigin, kSize));
    EXPECT_EQ(window.created, 0);
    EXPECT_EQ(window.NativeHandle(), nullptr);
    // No attribute was written, so the theme was never applied to the refused window.
    EXPECT_TRUE(Machine::AttributesSet().empty());
  }
  {
    // OnWindowCreated decides the result; the window stays, hidden.
    TestWindow window;
    window.createResult = false;
    EXPECT_FALSE(window.CreateTopLevel(u"", kOrigin, kSize));
    // The window survives a false OnWindowCreated and is never shown.
    EXPECT_TRUE(IsWindow(window.NativeHandle()));
    EXPECT_FALSE(IsWindowVisible(window.NativeHandle()));
  }
  // Leaving the block destroyed the object along with its hidden window, so no window remains.
  EXPECT_EQ(Machine::LiveWindowCount(), 0u);
}

TEST_F(Win32WindowTest, NonClientDpiScalingIsTurnedOnWhenTheSystemHasIt) {
  for (bool available : {true, false}) {
    SCOPED_TRACE(available);
    Machine::Reset();
    Machine::SetNonClientDpiScalingAvailable(available);
    TestWindow window;
    ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
    std::vector<std::string> calls;
    for (const auto& call : Machine::LibraryCalls()) {
      calls.push_back(call.function + (call.succeeded ? "" : " failed"));
      if (call.function == "EnableNonClientDpiScaling") {
        EXPECT_EQ(call.hwnd, window.NativeHandle());
      }
    }
    // The function is looked up at run time. In both cases the library is loaded, the address
    // requested and the library freed. When the lookup fails, the call itself is skipped.
    std::vector<std::string> expected = {"LoadLibraryA", "GetProcAddress"};
    if (available) {
      expected.push_back("EnableNonClientDpiScaling");
    } else {
      expected.back() += " failed";
    }
    expected.push_back("FreeLibrary");
    EXPECT_EQ(calls, expected);
  }
}

TEST_F(Win32WindowTest, MessagesBeforeBindingGetDefaultHandling) {
  TestWindow window;
  ASSERT_TRUE(window.CreateTopLevel(u"", kOrigin, kSize));
  // The object sees nothing before WM_NCCREATE bound it, so not the first
  // WM_GETMINMAXINFO, nor WM_NCCREATE itself.
  ASSERT_FALSE(window.messages.empty());
  // The first WM_GETMINMAXINFO arrives before WM_NCCREATE. WM_NCCALCSIZE is the first message the
  // object's handler receives.
  EXPECT_EQ(window.messages.front(), static_cast<UINT>(WM_NCCALCSIZE));
  EXPECT_EQ(std::count(window.messages.begin(), window.messages.end(), WM_GETMINMAXINFO), 0);
  // The user data holds the pointer as a Win32Window*, so the expected value is converted through
  // the base class.
  EXPECT_EQ(GetWindowLongPtrW(window.NativeHandle(), GWLP_USERDATA),
            reinterpret_cast<LONG_PTR>(static_cast<Win32Window*>(&window)));
}

}  // namespace

}  // namespace corventa
