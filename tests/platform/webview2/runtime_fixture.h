// Shared set-up for the simulated runtime's contract tests: a clean machine
// with one live parent window, a temporary profile folder, a pump for the
// window thread and a recorder of a web view's navigation events.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/windowing.h"

namespace wv = platform::webview2;

// Converts through the platform's native path conversion, so the log lines are narrow strings.
inline std::string Utf8(const std::u16string& text) {
  return platform::NativePath(text);
}

// Takes a CoTaskMem string from a getter.
template <class Getter>
std::u16string TakeString(Getter&& getter) {
  // Starting from null means CoTaskMemFree below gets null when the getter sets nothing, and
  // freeing null does nothing. A failed getter or a null string gives an empty result.
  LPWSTR raw = nullptr;
  HRESULT hr = getter(&raw);
  std::u16string text = SUCCEEDED(hr) && raw ? std::u16string(raw) : std::u16string();
  CoTaskMemFree(raw);
  return text;
}

// Reads the whole file byte for byte; a file that cannot be opened yields an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Logs what a web view raises, one line per event, in order.
struct EventLog {
  std::vector<std::string> lines;

  // Registers three handlers into one shared token that is then discarded, so they stay for the
  // web view's life. They capture `this`, so the log must outlive any event the view raises.
  void Watch(ICoreWebView2* webView) {
    EventRegistrationToken token;
    webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              BOOL user = FALSE, redirected = FALSE;
              args->get_IsUserInitiated(&user);
              args->get_IsRedirected(&redirected);
              std::string line =
                  "starting " + Utf8(TakeString([&](LPWSTR* s) { return args->get_Uri(s); }));
              if (user) line += " user";
              if (redirected) line += " redirected";
              lines.push_back(line);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              BOOL success = FALSE;
              COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
              // Stays -1 when the Args2 interface is unavailable, giving "http -1" in the line.
              int status = -1;
              args->get_IsSuccess(&success);
              args->get_WebErrorStatus(&error);
              // Holding the args in a ComPtr adds a reference, which makes try_query usable on the
              // borrowed pointer.
              ComPtr<ICoreWebView2NavigationCompletedEventArgs> held(args);
              if (auto args2 = held.try_query<ICoreWebView2NavigationCompletedEventArgs2>()) {
                args2->get_HttpStatusCode(&status);
              }
              lines.push_back("completed " + std::string(success ? "ok" : "fail") + " http " +
                              std::to_string(status) + " error " + std::to_string(error));
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_HistoryChanged(
        Callback<ICoreWebView2HistoryChangedEventHandler>([this](ICoreWebView2*, IUnknown*) {
          lines.push_back("history");
          return S_OK;
        }).Get(),
        &token);
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets run before anything is created, so the machine and runtime state of an earlier
    // test cannot leak into this one.
    platform::Machine::Reset();
    wv::ResetRuntime();
    // mkdtemp replaces the Xs in place, so after success `pattern` holds the created folder's
    // path.
    char pattern[] = "/tmp/webview2_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tempDir_ = pattern;
    // Written the Windows way, as the host does.
    userDataFolder_ = platform::WidePath(tempDir_) + u"\\Corventa\\WebView2";

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"WebView2TestParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"WebView2TestParent", u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                              600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }

  void TearDown() override {
    // The runtime is reset before the machine it runs on. The error_code overload keeps a missing
    // or half-removed folder from throwing.
    wv::ResetRuntime();
    platform::Machine::Reset();
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
  }

  // Runs everything queued for the window thread, as the message loop would.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // Moves the simulated clock, then pumps so that work the new time makes due is delivered.
  void Advance(platform::Microseconds delta) {
    platform::Machine::AdvanceClock(delta);
    Pump();
  }

  std::string NativeUserDataFolder() const { return platform::NativePath(userDataFolder_); }

  ComPtr<ICoreWebView2Environment> CreateEnvironment() {
    ComPtr<ICoreWebView2Environment> environment;
    HRESULT result = E_FAIL;
    // No browser folder and no options, only the fixture's user data folder. The completion is
    // expected during the pump; if it never runs, the returned pointer is null.
    HRESULT call = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, userDataFolder_.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT hr, ICoreWebView2Environment* created) {
              result = hr;
              environment = created;
              return S_OK;
            })
            .Get());
    EXPECT_EQ(call, S_OK);
    Pump();
    EXPECT_EQ(result, S_OK);
    return environment;
  }

  struct Hosted {
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    // Stays kNoWebView when no controller arrived.
    wv::WebViewId id = wv::kNoWebView;
  };

  // A null parent means the fixture's own parent window.
  Hosted CreateView(ICoreWebView2Environment* environment, HWND parent = nullptr) {
    Hosted hosted;
    HRESULT call = environment->CreateCoreWebView2Controller(
        parent ? parent : parent_,
        Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [&](HRESULT hr, ICoreWebView2Controller* controller) {
              EXPECT_EQ(hr, S_OK);
              hosted.controller = controller;
              return S_OK;
            })
            .Get());
    EXPECT_EQ(call, S_OK);
    Pump();
    // Without a controller, webView stays null, which callers assert on.
    if (hosted.controller) {
      hosted.controller->get_CoreWebView2(&hosted.webView);
      hosted.id = wv::WebViewOf(hosted.webView.Get());
    }
    return hosted;
  }

  // An environment and one web view in the parent window.
  Hosted CreateDefaultView() {
    // Kept in environment_, so the environment lives as long as the fixture.
    environment_ = CreateEnvironment();
    return environment_ ? CreateView(environment_.Get()) : Hosted{};
  }

  std::u16string SourceOf(ICoreWebView2* webView) {
    return TakeString([&](LPWSTR* s) { return webView->get_Source(s); });
  }

  std::string tempDir_;
  std::u16string userDataFolder_;
  HWND parent_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
};
