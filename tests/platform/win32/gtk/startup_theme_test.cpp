// The startup theme on a real display: the program's own windows show with
// it; the desktop's GTK theme is in place before GTK shows a window it draws
// itself, even when that comes before the program's first window was
// presented (a prompt at start-up).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/windowing.h"

namespace {

namespace gtkb = platform::gtk;

LRESULT CALLBACK Plain(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

GdkRGBA Background(GtkWidget* widget) {
  GdkRGBA colour{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_background_color(gtk_widget_get_style_context(widget),
                                         GTK_STATE_FLAG_NORMAL, &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return colour;
}

TEST(StartupTheme, DesktopThemeComesBeforeADialogAndNotForTheProgramsOwnWindows) {
  ASSERT_FALSE(gtkb::DesktopThemeLoaded());
  WNDCLASSW wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = u"StartupThemeTest";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"StartupThemeTest", u"Corventa", WS_OVERLAPPEDWINDOW, 10, 10, 400,
                             300, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(top, SW_SHOWNORMAL);
  EXPECT_FALSE(gtkb::DesktopThemeLoaded());

  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_YES_NO, "Refresh the cache?");
  gtk_widget_show(dialog);
  EXPECT_TRUE(gtkb::DesktopThemeLoaded());
  const GdkRGBA desktop = Background(dialog);
  // Adwaita's light grey (the startup theme has no rule for dialogs).
  EXPECT_LT(desktop.red + desktop.green + desktop.blue, 2.95);
  EXPECT_GT(desktop.red + desktop.green + desktop.blue, 2.7);
  gtk_widget_destroy(dialog);
  DestroyWindow(top);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The desktop's theme is GTK's default (Adwaita) whoever runs the test.
  g_unsetenv("GTK_THEME");
  std::string why;
  if (!gtkb::StartDesktop(argc, argv, &why)) {
    std::fprintf(stderr, "the startup theme test needs a display: %s\n", why.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
