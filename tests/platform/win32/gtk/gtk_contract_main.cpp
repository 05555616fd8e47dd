// The windowing contract suite with the GTK display backend behind the
// window manager (installed again before every test: some tests install a
// backend of their own), and what the GTK backend adds: the widgets behind
// the windows follow parent, order, enabled state, owner and scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace {

using platform::Machine;
namespace gtkb = platform::gtk;

class InstallGtkBackend : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { gtkb::InstallDisplayBackend(); }
};

LRESULT CALLBACK Plain(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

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

  HWND Top(int width = 400, int height = 300) {
    return CreateWindowExW(0, u"GtkWidgetsTest", u"top", WS_OVERLAPPEDWINDOW, 10, 10, width, height,
                           nullptr, nullptr, nullptr, nullptr);
  }
  HWND Child(HWND parent, int x = 0, int y = 0, int width = 100, int height = 50) {
    return CreateWindowExW(0, u"GtkWidgetsTest", u"", WS_CHILD | WS_VISIBLE, x, y, width, height,
                           parent, nullptr, nullptr, nullptr);
  }
};

GList* Children(GtkWidget* container) {
  return gtk_container_get_children(GTK_CONTAINER(container));
}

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
  GtkWidget* foreign = gtk_label_new("a foreign view");
  gtk_fixed_put(GTK_FIXED(childFixed), foreign, 0, 0);
  SetParent(child, other);
  EXPECT_EQ(gtk_widget_get_parent(childFixed), gtkb::ContainerForWindow(other));
  EXPECT_EQ(gtk_widget_get_parent(foreign), childFixed);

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
  auto order = [&] {
    std::vector<GtkWidget*> widgets;
    GList* list = Children(fixed);
    for (GList* l = list; l; l = l->next) widgets.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return widgets;  // bottom first
  };
  GtkWidget* a = gtkb::ContainerForWindow(first);
  GtkWidget* b = gtkb::ContainerForWindow(second);
  ASSERT_EQ(order().size(), 3u);
  EXPECT_TRUE(GTK_IS_DRAWING_AREA(order()[0]));
  EXPECT_EQ(order()[1], a);
  EXPECT_EQ(order()[2], b);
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
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(ownedWindow)), GTK_WINDOW(ownerWindow));
  SetWindowLongPtrW(owned, GWLP_HWNDPARENT, 0);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(ownedWindow)), nullptr);

  EnableWindow(owner, FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(ownerWindow));
  EnableWindow(owner, TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(ownerWindow));

  SetWindowTextW(owner, u"Caf\u00e9");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(ownerWindow)), "Caf\xc3\xa9");
}

TEST_F(GtkWidgetsTest, PhysicalPixelsBecomeLogicalByTheMonitorsScale) {
  Machine::SetMonitors(
      {platform::MonitorConfig{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2100}, 192}});
  HWND top = Top(800, 600);
  HWND child = Child(top, 20, 40, 300, 200);
  EXPECT_EQ(gtkb::ScaleForWindow(top), 2);
  EXPECT_EQ(gtkb::ScaleForWindow(child), 2);
  int width = 0, height = 0;
  gtk_widget_get_size_request(gtkb::ContainerForWindow(child), &width, &height);
  EXPECT_EQ(width, 150);
  EXPECT_EQ(height, 100);
  int x = 0, y = 0;
  gtk_container_child_get(GTK_CONTAINER(gtkb::ContainerForWindow(top)),
                          gtkb::ContainerForWindow(child), "x", &x, "y", &y, nullptr);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // The client area: the window less its frame, halved.
  RECT client{};
  GetClientRect(top, &client);
  gtk_widget_get_size_request(gtkb::ContainerForWindow(top), &width, &height);
  EXPECT_EQ(width, client.right / 2);
  EXPECT_EQ(height, client.bottom / 2);
}

TEST_F(GtkWidgetsTest, DarkTitleBarAttributePicksTheDarkThemeVariantOfTheFrame) {
  HWND top = Top();
  ShowWindow(top, SW_SHOWNORMAL);
  GtkWidget* window = gtkb::TopLevelWidgetForWindow(top);
  ASSERT_TRUE(gtk_widget_get_realized(window));
  GdkWindow* gdk = gtk_widget_get_window(window);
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
  ASSERT_EQ(DwmSetWindowAttribute(top, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)), S_OK);
  EXPECT_EQ(variant(), "dark");
  dark = FALSE;
  DwmSetWindowAttribute(top, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
  EXPECT_EQ(variant(), "light");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!gtkb::OpenDisplay(&why)) {
    std::fprintf(stderr, "the GTK contract tests need a display: %s\n", why.c_str());
    return 1;
  }
  gtkb::InstallDesktop();
  ::testing::UnitTest::GetInstance()->listeners().Append(new InstallGtkBackend());
  return RUN_ALL_TESTS();
}
