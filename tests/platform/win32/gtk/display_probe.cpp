// The whole program on the GTK desktop, as corventa runs it, with a trace on
// standard output for the display tests (display_test.py): bridge messages,
// frame sizes, the toolkit view's controls and where they are, the key
// messages the focus window receives, the shutdown order and, at the end,
// the message boxes and Save dialogs a person answered.
//
// Lines on standard input act as the page would: "download <url> <suggested
// path>" starts a download in the main browser view, "navigate <url>" follows
// a link there (and says later what became of the navigation), "disk full"
// makes the downloads that follow fail halfway through. The simulated browser has no window
// of its own, so key messages that reach the toolkit view are handed to it as the browser's window
// would receive them (its accelerator keys reach the host that way); "cover" puts an opaque window
// where the real browser's window sits, below the toolbar band.
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/linux/desktop.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

using namespace corventa;

namespace {

namespace wv = platform::webview2;

WNDPROC g_viewProc = nullptr;
HWND g_view = nullptr;
uint64_t g_lastWidth = 0, g_lastHeight = 0;
bool g_printedNodes = false;

void Line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string MethodOf(const std::vector<uint8_t>& bytes) {
  auto call =
      toolkit::StandardMethodCodec::GetInstance().DecodeMethodCall(bytes.data(), bytes.size());
  return call ? call->method_name() : std::string("?");
}

wv::WebViewId MainWebView() {
  std::shared_ptr<State> state = CurrentHostState();
  if (!state || !state->mainView || !state->mainView->webView) return wv::kNoWebView;
  return wv::WebViewOf(state->mainView->webView.Get());
}

void PrintNodes() {
  for (const auto& node : toolkit::control::Semantics()) {
    const std::string& name = node.label.empty() ? node.text : node.label;
    if (name.empty()) continue;
    std::printf("node %s|%s|%.1f|%.1f|%.1f|%.1f\n", node.kind.c_str(), name.c_str(), node.left,
                node.top, node.width, node.height);
  }
  std::fflush(stdout);
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    const bool alt = GetKeyState(VK_MENU) < 0;
    Line(std::string("key ") + (message == WM_SYSKEYDOWN ? "WM_SYSKEYDOWN" : "WM_KEYDOWN") +
         " vk=" + std::to_string(wparam) + " alt=" + (alt ? "1" : "0"));
    if (wv::WebViewId main = MainWebView()) {
      wv::Outcome outcome =
          wv::PressKey(main,
                       message == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                                                : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
                       static_cast<UINT>(wparam));
      // The browser raises the event later, from the loop.
      platform::PostDelayedTask(200 * 1000, [outcome, vk = wparam] {
        if (outcome && outcome->handled)
          Line("browser accelerator handled vk=" + std::to_string(vk));
      });
    }
  }
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
    Line(std::string(message == WM_LBUTTONDOWN ? "button down " : "button up ") +
         std::to_string(static_cast<short>(LOWORD(lparam))) + "," +
         std::to_string(static_cast<short>(HIWORD(lparam))));
  }
  if (message == WM_DESTROY) {
    Line(std::string("view destroyed; web view host ") +
         (CurrentHostState() ? "still running" : "already shut down"));
  }
  return CallWindowProcW(g_viewProc, hwnd, message, wparam, lparam);
}

void OnFrame() {
  auto frame = toolkit::control::LastFrame();
  if (!frame) return;
  if (!g_view && toolkit::control::ViewWindow()) {
    g_view = toolkit::control::ViewWindow();
    g_viewProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewProc)));
  }
  if (frame->physicalWidth != g_lastWidth || frame->physicalHeight != g_lastHeight) {
    g_lastWidth = frame->physicalWidth;
    g_lastHeight = frame->physicalHeight;
    Line("frame " + std::to_string(g_lastWidth) + "x" + std::to_string(g_lastHeight) + " ratio " +
         std::to_string(frame->devicePixelRatio) + " theme " +
         (platform::gtk::DesktopThemeLoaded() ? "desktop" : "startup"));
  }
  if (!g_printedNodes && !toolkit::control::Semantics().empty()) {
    g_printedNodes = true;
    PrintNodes();
  }
}

// The browser's window as the real runtime has one: an opaque child of the
// host window below the toolbar band, above the toolkit's view, painted in
// the browser's background colour.
LRESULT CALLBACK CoverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    std::vector<uint32_t> pixels(static_cast<size_t>(client.right) * client.bottom, 0xFFF4F8FA);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(hdc, 0, 0, client.right, client.bottom, 0, 0, 0, client.bottom, pixels.data(),
                      &info, DIB_RGB_COLORS);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Cover() {
  HWND top = g_view ? GetParent(g_view) : nullptr;
  if (!top) {
    Line("no window to cover");
    return;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = CoverProc;
  wc.lpszClassName = u"CorventaProbeBrowserWindow";
  RegisterClassW(&wc);
  RECT client{};
  GetClientRect(top, &client);
  const int band = MulDiv(64, static_cast<int>(GetDpiForWindow(top)), 96);
  HWND cover = CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE, 0, band,
                               client.right, client.bottom - band, top, nullptr, nullptr, nullptr);
  Line(cover ? "covered" : "cannot cover");
}

gboolean OnInput(gint fd, GIOCondition, gpointer) {
  static std::string pending;
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof(buffer));
  if (n <= 0) return G_SOURCE_REMOVE;
  pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string command = pending.substr(0, end);
    pending.erase(0, end + 1);
    platform::PostTask([command] {
      if (command.rfind("download ", 0) == 0) {
        wv::WebViewId main = MainWebView();
        if (!main) {
          Line("no browser view to download in");
          return;
        }
        // "download <url> <suggested path>"
        std::string rest = command.substr(9);
        size_t space = rest.find(' ');
        std::string url = rest.substr(0, space);
        std::string suggested = space == std::string::npos ? "" : rest.substr(space + 1);
        // The file has bytes, so a disk can fill up while they are written.
        wv::SetAnswer(platform::WideFromProcessBytes(url), wv::UrlAnswer::Page("%PDF-1.7 plan"));
        wv::StartDownload(main, platform::WideFromProcessBytes(url),
                          platform::WideFromProcessBytes(suggested));
        Line("download started");
      } else if (command.rfind("navigate ", 0) == 0) {
        wv::WebViewId main = MainWebView();
        std::u16string url = platform::WideFromProcessBytes(command.substr(9));
        if (!main || !wv::PageNavigate(main, url, wv::Initiator::User)) {
          Line("no browser view to navigate in");
          return;
        }
        // The navigation events come from the loop.
        platform::PostDelayedTask(300 * 1000, [url] {
          static const char* kResults[] = {"pending", "committed", "failed", "cancelled",
                                           "superseded"};
          for (const auto& record : wv::GetJournal().navigations) {
            if (record.uri != url) continue;
            Line("navigation " + platform::Utf8FromUtf16(url) + " " +
                 kResults[static_cast<int>(record.result)]);
          }
        });
      } else if (command == "cover") {
        Cover();
      } else if (command == "nodes") {
        PrintNodes();
      } else if (command == "disk full") {
        // Every download from now on fills the disk halfway through.
        wv::SetDiskFault(wv::DiskFault::NoSpace);
        Line("disk full");
      }
    });
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // The simulated browser: the probe acts as its pages.
  corventa::desktop::Launch program;
  program.product = {CORVENTA_PRODUCT_NAME, CORVENTA_PRODUCT_VERSION};
  program.browser = corventa::desktop::BrowserRuntime::InstalledByCaller;
  if (!corventa::desktop::StartOnDesktop(argc, argv, program)) return 1;
  wv::ResetRuntime();
  // When the desktop's theme takes over from the startup theme.
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                     static bool said = false;
                     if (!said && platform::gtk::DesktopThemeLoaded()) {
                       said = true;
                       Line("desktop theme loaded");
                     }
                   }),
                   nullptr);

  toolkit::control::SetMessageObserver([](const toolkit::control::ObservedMessage& m) {
    if (m.direction == toolkit::control::MessageDirection::UiToHost) {
      Line("bridge ui->host " + MethodOf(m.bytes));
    } else if (m.direction == toolkit::control::MessageDirection::HostToUi) {
      Line("bridge host->ui " + MethodOf(m.bytes));
    }
  });
  toolkit::control::SetFrameObserver(OnFrame);
  g_unix_fd_add(0, G_IO_IN, OnInput, nullptr);

  int code = corventa::desktop::RunProgram();
  for (const auto& box : platform::desktop::MessageBoxes()) {
    Line("message box \"" + platform::Utf8FromUtf16(box.request.text) + "\" answered " +
         std::to_string(box.answer.value_or(-1)));
  }
  for (const auto& dialog : platform::desktop::SaveDialogs()) {
    Line("save dialog \"" + platform::Utf8FromUtf16(dialog.title) + "\" outcome " +
         std::to_string(static_cast<int>(dialog.outcome)) + " path " +
         platform::Utf8FromUtf16(dialog.path));
  }
  for (const auto& launch : platform::desktop::ShellLaunches()) {
    Line("launch " + platform::Utf8FromUtf16(launch.file) + " error " +
         std::to_string(launch.error));
  }
  for (const auto& [folder, kinds] : wv::GetJournal().clears) {
    Line("browsing data cleared: kinds " + std::to_string(static_cast<int>(kinds)));
  }
  Line("exit " + std::to_string(code));
  return code;
}
