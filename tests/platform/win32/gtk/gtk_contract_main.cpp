// The windowing contract suite with the GTK display backend behind the
// window manager (installed again before every test: some tests install a
// backend of their own), and what the GTK backend adds: the widgets behind
// the windows follow parent, order, enabled state, owner and scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

using platform::Machine;
namespace gtkb = platform::gtk;

// OnTestStart fires before the fixture is built and set up, so the GTK backend is back behind the
// window manager whenever SetUp creates classes and windows.
class InstallGtkBackend : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { gtkb::InstallDisplayBackend(); }
};

// Passes everything to the default procedure, so what the tests see comes from the window manager
// and the backend alone.
LRESULT CALLBACK Plain(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Machine::Reset runs on both ends so windows and classes from one test never reach the next; the
// class is registered again after each reset.
class GtkWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"GtkWidgetsTest";
    RegisterClassW(&wc);
  }
  void TearDown() override { Machine::Reset(); }

  // Sizes and positions are physical pixels; the scale test shows the backend halving them at 192
  // dpi.
  HWND Top(int width = 400, int height = 300) {
    return CreateWindowExW(0, u"GtkWidgetsTest", u"top", WS_OVERLAPPEDWINDOW, 10, 10, width, height,
                           nullptr, nullptr, nullptr, nullptr);
  }
  // Visible by default, so the child's widget is shown along with its parent.
  HWND Child(HWND parent, int x = 0, int y = 0, int width = 100, int height = 50) {
    return CreateWindowExW(0, u"GtkWidgetsTest", u"", WS_CHILD | WS_VISIBLE, x, y, width, height,
                           parent, nullptr, nullptr, nullptr);
  }
};

// GTK returns a newly allocated list that the caller frees with g_list_free; the widgets in it
// stay owned by the container.
GList* Children(GtkWidget* container) {
  return gtk_container_get_children(GTK_CONTAINER(container));
}

// Each window is backed by a container widget nested in its parent's, maps back to its window, and
// reaches the GtkWindow of its top-level ancestor.
TEST_F(GtkWidgetsTest, WindowsAreWidgetsInTheirParentsUntilDestroyed) {
  HWND top = Top();
  HWND child = Child(top);
  GtkWidget* topFixed = gtkb::ContainerForWindow(top);
  GtkWidget* childFixed = gtkb::ContainerForWindow(child);
  ASSERT_NE(topFixed, nullptr);
  ASSERT_NE(childFixed, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(childFixed), topFixed);
  EXPECT_EQ(gtkb::WindowForContainer(childFixed), child);
  EXPECT_TRUE(GTK_IS_WINDOW(gtkb::TopLevelWidgetForWindow(child)));
  EXPECT_EQ(gtkb::TopLevelWidgetForWindow(child), gtkb::TopLevelWidgetForWindow(top));

  // Re-parented into another top-level window, with what it holds.
  HWND other = Top();
  // This widget is put into the child's container outside the window manager; it must move with
  // the container when the window is re-parented.
  GtkWidget* foreign = gtk_label_new("a foreign view");
  gtk_fixed_put(GTK_FIXED(childFixed), foreign, 0, 0);
  SetParent(child, other);
  EXPECT_EQ(gtk_widget_get_parent(childFixed), gtkb::ContainerForWindow(other));
  EXPECT_EQ(gtk_widget_get_parent(foreign), childFixed);

  // `child` now lives in `other`, so destroying `other` drops both containers while `top` keeps
  // its own.
  DestroyWindow(other);
  EXPECT_EQ(gtkb::ContainerForWindow(child), nullptr);
  EXPECT_EQ(gtkb::ContainerForWindow(other), nullptr);
  EXPECT_NE(gtkb::ContainerForWindow(top), nullptr);
}

TEST_F(GtkWidgetsTest, SiblingOrderIsDrawingOrderAboveTheParentsOwnPixels) {
  HWND top = Top();
  HWND first = Child(top);
  HWND second = Child(top);  // created later: on top
  GtkWidget* fixed = gtkb::ContainerForWindow(top);
  // Rebuilt on every call because SetWindowPos reorders the container; index 0 is the bottom of
  // the stack.
  auto order = [&] {
    std::vector<GtkWidget*> widgets;
    GList* list = Children(fixed);
    for (GList* l = list; l; l = l->next) widgets.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return widgets;  // bottom first
  };
  GtkWidget* a = gtkb::ContainerForWindow(first);
  GtkWidget* b = gtkb::ContainerForWindow(second);
  // Three widgets: the drawing area holding the parent's own pixels, then the two children in
  // creation order.
  ASSERT_EQ(order().size(), 3u);
  EXPECT_TRUE(GTK_IS_DRAWING_AREA(order()[0]));
  EXPECT_EQ(order()[1], a);
  EXPECT_EQ(order()[2], b);
  // HWND_TOP raises `first` above `second`, but the drawing area stays at the bottom beneath every
  // child.
  SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GTK_IS_DRAWING_AREA(order()[0]));
  EXPECT_EQ(order()[1], b);
  EXPECT_EQ(order()[2], a);
}

TEST_F(GtkWidgetsTest, DisabledOwnerAndTransientFollowTheWindows) {
  HWND owner = Top();
  HWND owned = CreateWindowExW(0, u"GtkWidgetsTest", u"owned", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               owner, nullptr, nullptr, nullptr);
  GtkWidget* ownerWindow = gtkb::TopLevelWidgetForWindow(owner);
  GtkWidget* ownedWindow = gtkb::TopLevelWidgetForWindow(owned);
  // An owner given at creation makes the owned GtkWindow transient for the owner's; setting
  // GWLP_HWNDPARENT to 0 clears it.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(ownedWindow)), GTK_WINDOW(ownerWindow));
  SetWindowLongPtrW(owned, GWLP_HWNDPARENT, 0);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(ownedWindow)), nullptr);

  // Disabling a window makes its GtkWindow insensitive, and enabling restores it.
  EnableWindow(owner, FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(ownerWindow));
  EnableWindow(owner, TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(ownerWindow));

  // The UTF-16 title reaches GTK as UTF-8: U+00E9 becomes the two bytes C3 A9.
  SetWindowTextW(owner, u"Caf\u00e9");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(ownerWindow)), "Caf\xc3\xa9");
}

TEST_F(GtkWidgetsTest, PhysicalPixelsBecomeLogicalByTheMonitorsScale) {
  // 192 dpi on the only monitor gives scale 2, since 192 / 96 = 2.
  Machine::SetMonitors(
      {platform::MonitorConfig{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2100}, 192}});
  HWND top = Top(800, 600);
  HWND child = Child(top, 20, 40, 300, 200);
  EXPECT_EQ(gtkb::ScaleForWindow(top), 2);
  EXPECT_EQ(gtkb::ScaleForWindow(child), 2);
  int width = 0, height = 0;
  gtk_widget_get_size_request(gtkb::ContainerForWindow(child), &width, &height);
  // The child's 300x200 physical pixels become a 150x100 logical size request.
  EXPECT_EQ(width, 150);
  EXPECT_EQ(height, 100);
  int x = 0, y = 0;
  gtk_container_child_get(GTK_CONTAINER(gtkb::ContainerForWindow(top)),
                          gtkb::ContainerForWindow(child), "x", &x, "y", &y, nullptr);
  // The child's physical (20,40) becomes (10,20) inside the parent's container, which stands for
  // the client area, so positions are client-relative.
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // The client area: the window less its frame, halved.
  RECT client{};
  GetClientRect(top, &client);
  gtk_widget_get_size_request(gtkb::ContainerForWindow(top), &width, &height);
  // Integer division, so an odd client width or height rounds down.
  EXPECT_EQ(width, client.right / 2);
  EXPECT_EQ(height, client.bottom / 2);
}

TEST_F(GtkWidgetsTest, DarkTitleBarAttributePicksTheDarkThemeVariantOfTheFrame) {
  HWND top = Top();
  ShowWindow(top, SW_SHOWNORMAL);
  GtkWidget* window = gtkb::TopLevelWidgetForWindow(top);
  // ShowWindow has to realize the GtkWindow; without a GdkWindow there is no X property to read.
  ASSERT_TRUE(gtk_widget_get_realized(window));
  GdkWindow* gdk = gtk_widget_get_window(window);
  // Reads _GTK_THEME_VARIANT from the X window, returning an empty string when the property is
  // absent.
  auto variant = [&] {
    GdkAtom type{};
    gint format = 0, length = 0;
    guchar* data = nullptr;
    std::string value;
    if (gdk_property_get(gdk, gdk_atom_intern("_GTK_THEME_VARIANT", FALSE), GDK_NONE, 0, 64, FALSE,
                         &type, &format, &length, &data)) {
      value.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
      g_free(data);
    }
    return value;
  };
  BOOL dark = TRUE;
  // TRUE sets the variant to "dark"; FALSE does not remove the property but sets it to "light".
  ASSERT_EQ(DwmSetWindowAttribute(top, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)), S_OK);
  EXPECT_EQ(variant(), "dark");
  dark = FALSE;
  DwmSetWindowAttribute(top, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
  EXPECT_EQ(variant(), "light");
}

// A child window that becomes a top-level window gets a GtkWindow of its
// own with everything a top-level window shows: title, icon, owner.
TEST_F(GtkWidgetsTest, AChildTurnedTopLevelHasItsTitleIconAndOwner) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = u"GtkWithIcon";
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  // The check makes sure an icon was actually loaded, so the later icon-list check has something
  // to find.
  ASSERT_NE(wc.hIcon, nullptr);
  RegisterClassW(&wc);
  HWND owner = Top();
  HWND host = Top();
  HWND child = CreateWindowExW(0, u"GtkWithIcon", u"Sign in", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                               host, nullptr, nullptr, nullptr);
  // While still a child, this is the host's GtkWindow; after SetParent(nullptr) the window must
  // get a GtkWindow of its own.
  GtkWidget* inside = gtkb::TopLevelWidgetForWindow(child);
  SetParent(child, nullptr);
  // The owner is set only after the window has become top-level, and it still has to become the
  // transient parent.
  SetWindowLongPtrW(child, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  GtkWidget* window = gtkb::TopLevelWidgetForWindow(child);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window, inside);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Sign in");
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window));
  EXPECT_NE(icons, nullptr);
  g_list_free(icons);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)),
            GTK_WINDOW(gtkb::TopLevelWidgetForWindow(owner)));
}

// Paints its client area in the colour kept in GWLP_USERDATA (0xRRGGBB).
LRESULT CALLBACK Solid(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Every WM_PAINT fills the whole client area with an opaque 0xFF alpha byte and the colour kept
  // in GWLP_USERDATA.
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto colour = static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::vector<uint32_t> pixels(static_cast<size_t>(client.right) * client.bottom,
                               0xFF000000u | colour);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, 0, 0, 0, client.bottom, pixels.data(),
                    &info, DIB_RGB_COLORS);
  EndPaint(hwnd, &paint);
  return 0;
}

// The first pixels of a shown window are on the X server when the paint
// that brought them returns, before the loop runs again: the window's own,
// then its children's above them, later siblings above earlier ones, each
// cut to its parent's client area.
TEST_F(GtkWidgetsTest, FirstPixelsOfAShownWindowAreOnTheScreenWhenItsPaintReturns) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Solid;
  wc.lpszClassName = u"GtkSolid";
  RegisterClassW(&wc);
  // With no parent the window is overlapped and hidden until ShowWindow; with a parent it is a
  // visible child.
  auto make = [](HWND parent, int x, int y, int size, uint32_t colour) {
    HWND hwnd = CreateWindowExW(0, u"GtkSolid", u"solid",
                                parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW, x, y, size,
                                size, parent, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
    return hwnd;
  };
  HWND top = make(nullptr, 30, 30, 400, 0xFF0000);
  HWND first = make(top, 20, 20, 100, 0x00FF00);
  // In client coordinates `inner` spans 70..170 but `first` ends at 120, so only 70..120 may show
  // blue.
  HWND inner = make(first, 50, 50, 100, 0x0000FF);  // beyond its parent's right and bottom
  HWND second = make(top, 100, 100, 50, 0xFFFF00);  // above `first` where they meet
  // The children's pixels come before the window is shown: nothing is
  // presented yet.
  for (HWND child : {first, inner, second}) SendMessageW(child, WM_PAINT, 0, 0);
  ShowWindow(top, SW_SHOWNORMAL);
  // After the children have painted, showing `top` and painting it once must present every layer.
  SendMessageW(top, WM_PAINT, 0, 0);

  GdkWindow* gdk = gtk_widget_get_window(gtkb::TopLevelWidgetForWindow(top));
  ASSERT_NE(gdk, nullptr);
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  // XGetImage reads the server's pixels directly without running the loop again; its origin is the
  // client area's, since (10,10) is expected red and `first` starts at 20.
  XImage* image = XGetImage(x, GDK_WINDOW_XID(gdk), 0, 0, 200, 200, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  // The mask drops everything above the 24 colour bits so the values compare as 0xRRGGBB.
  auto at = [&](int px, int py) { return XGetPixel(image, px, py) & 0xFFFFFF; };
  EXPECT_EQ(at(10, 10), 0xFF0000u);   // the window's own
  EXPECT_EQ(at(30, 30), 0x00FF00u);   // first child
  EXPECT_EQ(at(80, 80), 0x0000FFu);   // its child
  // (130,80) lies past `first`'s right edge at 120 and above `second` (y < 100), so only `top`
  // shows.
  EXPECT_EQ(at(130, 80), 0xFF0000u);  // ... cut at the first child's edge
  EXPECT_EQ(at(80, 130), 0xFF0000u);
  EXPECT_EQ(at(110, 110), 0xFFFF00u);  // the later sibling above both
  EXPECT_EQ(at(140, 140), 0xFFFF00u);
  XDestroyImage(image);
  DestroyWindow(top);
}

}  // namespace

// InitGoogleTest runs first so gtest strips its own flags; with no display the suite returns 1 and
// prints the reason before any test runs.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!gtkb::OpenDisplay(&why)) {
    std::fprintf(stderr, "the GTK contract tests need a display: %s\n", why.c_str());
    return 1;
  }
  // The desktop is installed once; gtest takes ownership of the appended listener.
  gtkb::InstallDesktop();
  ::testing::UnitTest::GetInstance()->listeners().Append(new InstallGtkBackend());
  return RUN_ALL_TESTS();
}
