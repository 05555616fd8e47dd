// A WebKit runtime under test: a real GTK window whose GtkFixed is the parent
// window's client area, the local deployment started on loopback with the
// browser routed to it, and a pump that runs GLib and the window thread's
// queue until a condition holds. Runs under Xvfb (started by CTest); without
// a display the tests fail, they do not skip.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/webview2/webkit/webkit_runtime.h"
#include "platform/webview2/webview2.h"
#include "platform/win32/windowing.h"

namespace webkit_test {

// The local deployment (tools/deployment/server.py) as a child process.
class Deployment {
 public:
  // Starts the server; `port` 0 picks one. Certificates stay in `folder`.
  bool Start(const std::string& folder, int port = 0);
  void Stop();
  int port() const { return port_; }
  std::string CertificateFor(const std::string& host) const;
  std::vector<std::string> Hosts() const;
  // Requests for content made so far, as "host path" (connections without a
  // request do not count).
  std::vector<std::string> Requests() const;
  bool Requested(const std::string& host, const std::string& pathPrefix) const;
  std::string logFile() const { return folder_ + "/requests.log"; }

 private:
  std::string folder_;
  int port_ = 0;
  int pid_ = 0;
};

std::string Utf8(const std::u16string& text);
std::u16string TakeString(const std::function<HRESULT(LPWSTR*)>& getter);

class WebKitRuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs GLib and the window thread until `done` (false on time-out).
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000);
  static void PumpFor(int milliseconds);

  ComPtr<ICoreWebView2Environment> CreateEnvironment();
  struct Hosted {
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
  };
  Hosted CreateView(HWND parent);
  // A top-level window shown on the screen at (x, 0), 1000 x 1000.
  HWND CreateShownWindow(int x = 0);
  static WebKitWebView* WebKitViewIn(HWND parent);
  // Runs `script` in the page; returns its value as text.
  static std::string RunScript(WebKitWebView* view, const std::string& script);
  // A real pointer click (XTest, a user gesture) at the centre of the element.
  static bool ClickElement(WebKitWebView* view, const std::string& id);
  // Average colour of a square of the screen.
  static bool SampleScreen(int x, int y, int size, double rgb[3]);

  static Deployment* deployment_;
  static std::string folder_;
  // Where a download goes when nobody chose a file: the XDG download folder,
  // pointed into folder_ for the run and emptied before each test.
  static std::string downloads_;
  static std::vector<std::string> FilesIn(const std::string& folder);
  static std::map<HWND, GtkWidget*>* containers_;
  std::u16string userDataFolder_;
};

}  // namespace webkit_test
