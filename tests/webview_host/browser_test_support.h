// A web view host session for the browser tests: a host window with a child
// toolkit view window, the real web view host started on them with a
// messenger that plays the UI, the simulated runtime and a desktop with a
// temporary local application data folder.
//
// The messenger keeps one log of what the UI would see, in order: every
// "state" report the host sends and every reply to a command.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corventa/settings.h"
#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/win32.h"
#include "webview_host/bridge.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace browser_test {

namespace wv = platform::webview2;

// What the UI receives, as one line each: "state <phase> <back><forward>"
// (flags as 0/1) for a report, "reply <method> <kind>" for a command's reply.
class UiMessenger : public toolkit::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            toolkit::BinaryReply reply) const override {
    const auto& codec = toolkit::StandardMethodCodec::GetInstance();
    auto call = codec.DecodeMethodCall(message, size);
    if (channel != bridge::kChannel || !call || call->method_name() != "state" || reply) {
      ADD_FAILURE() << "unexpected message from the host on " << channel;
      return;
    }
    const auto* map = std::get_if<toolkit::EncodableMap>(call->arguments());
    if (!map || map->size() != 3) {
      ADD_FAILURE() << "a report is a map of three entries";
      return;
    }
    auto find = [&](const char* key) -> const toolkit::EncodableValue* {
      auto it = map->find(toolkit::EncodableValue(key));
      return it == map->end() ? nullptr : &it->second;
    };
    const auto* phase = find("phase");
    const auto* back = find("canGoBack");
    const auto* forward = find("canGoForward");
    if (!phase || !back || !forward || !std::holds_alternative<std::string>(*phase) ||
        !std::holds_alternative<bool>(*back) || !std::holds_alternative<bool>(*forward)) {
      ADD_FAILURE() << "malformed report";
      return;
    }
    log_.push_back("state " + std::get<std::string>(*phase) + " " +
                   (std::get<bool>(*back) ? "1" : "0") + (std::get<bool>(*forward) ? "1" : "0"));
  }

  void SetMessageHandler(const std::string& channel,
                         toolkit::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  // Sends `method` from the UI and returns the kind of the one reply it got:
  // "success", "error <code>", "notImplemented", or "none"/"several".
  std::string Call(const std::string& method) {
    const auto& codec = toolkit::StandardMethodCodec::GetInstance();
    std::vector<uint8_t> message = codec.EncodeMethodCall(method, nullptr);
    auto replies = std::make_shared<std::vector<std::string>>();
    auto found = handlers_.find(bridge::kChannel);
    if (found == handlers_.end()) {
      replies->push_back("notImplemented");
    } else {
      toolkit::BinaryMessageHandler handler = found->second;  // may be cleared inside
      handler(message.data(), message.size(), [replies, &codec](const uint8_t* data, size_t size) {
        auto envelope = codec.DecodeEnvelope(data, size);
        if (!envelope) {
          replies->push_back("malformed");
        } else if (envelope->kind == toolkit::MethodReply::Kind::kSuccess) {
          replies->push_back(envelope->result.IsNull() ? "success" : "success with a value");
        } else if (envelope->kind == toolkit::MethodReply::Kind::kError) {
          replies->push_back("error " + envelope->errorCode);
        } else {
          replies->push_back("notImplemented");
        }
      });
    }
    std::string kind = replies->empty() ? "none" : replies->size() > 1 ? "several" : replies->at(0);
    log_.push_back("reply " + method + " " + kind);
    return kind;
  }

  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

 private:
  mutable std::vector<std::string> log_;
  std::map<std::string, toolkit::BinaryMessageHandler> handlers_;
};

inline LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (RunQueuedHostTasks(message)) return 0;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

inline HWND MakeWindow(const char16_t* className, WNDPROC proc, DWORD style, HWND parent, int width,
                       int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  RegisterClassW(&wc);  // already registered by an earlier session: fine
  return CreateWindowExW(0, className, u"Corventa", style, 0, 0, width, height, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Runs posted messages and runtime work until nothing is waiting (the clock
// does not move, so delayed network answers stay pending).
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class HostSession {
 public:
  HostSession() {
    platform::Machine::Reset();
    platform::desktop::Reset();
    wv::ResetRuntime();
    platform::desktop::SetUserLanguage("en-US");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             ("corventa_browser_" + std::to_string(::getpid()) + "_" +
              (test ? std::string(test->name()) : std::string("session")) + "_" +
              std::to_string(++Counter()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "LocalAppData");
    platform::desktop::SetLocalAppDataRoot((folder / "LocalAppData").string());

    // 1440 x 900 at 96 DPI: the client area, and the toolkit view, are 1424 x 861.
    top = MakeWindow(u"BrowserTestHost", HostWindowProc, WS_OVERLAPPEDWINDOW, nullptr, 1440, 900);
    RECT client{};
    GetClientRect(top, &client);
    view = MakeWindow(u"BrowserTestView", DefWindowProcW, WS_CHILD | WS_VISIBLE, top, client.right,
                      client.bottom);
    InitializeWebViewHost(&ui, top, view);
  }

  ~HostSession() {
    ShutdownWebViewHost();
    if (IsWindow(top)) DestroyWindow(top);
    Pump();
    wv::ResetRuntime();
    platform::Machine::Reset();
    platform::desktop::Reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  std::shared_ptr<State> state() const { return CurrentHostState(); }
  std::string Call(const std::string& method) { return ui.Call(method); }

  // The phases of the reports received so far, in order.
  std::vector<std::string> Phases() const {
    std::vector<std::string> phases;
    for (const std::string& line : ui.log()) {
      if (line.rfind("state ", 0) == 0) phases.push_back(line.substr(6, line.rfind(' ') - 6));
    }
    return phases;
  }
  const std::vector<std::string>& Log() const { return ui.log(); }

  // The runtime's id of the main view's web view (none when there is none).
  wv::WebViewId MainId() const {
    auto s = state();
    if (!s || !s->mainView || !s->mainView->webView) return wv::kNoWebView;
    return wv::WebViewOf(s->mainView->webView.Get());
  }
  // The runtime's record of the controller behind web view `id`.
  static const wv::ControllerRecord* ControllerOf(wv::WebViewId id) {
    for (const auto& record : wv::GetJournal().controllers) {
      if (record.webView == id && id != wv::kNoWebView) return &record;
    }
    return nullptr;
  }
  const wv::ControllerRecord* MainController() const { return ControllerOf(MainId()); }

  // Where the host's profile lives (dataRoot + "\WebView2").
  std::u16string UserDataFolder() const {
    return platform::WidePath((folder / "LocalAppData").string()) + u"\\Corventa\\WebView2";
  }

  // "initialize" and everything that follows, up to the main view showing the
  // application origin.
  void StartToReady() {
    EXPECT_EQ(Call("initialize"), "success");
    Pump();
    auto phases = Phases();
    ASSERT_FALSE(phases.empty());
    ASSERT_EQ(phases.back(), bridge::kPhaseReady);
  }

  // Lets `uri` load in the main view even though the host cancels it, like a
  // navigation the host's NavigationStarting cannot stop: the only way the
  // main view can end up on a page the policy refuses.
  void ForceLoadInMainView(const std::u16string& uri) {
    auto s = state();
    ASSERT_TRUE(s && s->mainView && s->mainView->webView);
    EventRegistrationToken token{};
    s->mainView->webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [uri](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR target = nullptr;
              args->get_Uri(&target);
              if (target && uri == target) args->put_Cancel(FALSE);
              CoTaskMemFree(target);
              return S_OK;
            })
            .Get(),
        &token);
  }

  UiMessenger ui;
  HWND top = nullptr;
  HWND view = nullptr;
  std::filesystem::path folder;

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
};

inline std::u16string AppUrl(const std::u16string& path) {
  return std::u16string(AppOriginUrl) + path;
}

// Wraps a web view and counts GoBack and GoForward calls before passing them
// on: the runtime does nothing visible for a move it cannot make, so this is
// how a test sees that the host asked for it anyway.
class CountingWebView : public RuntimeClass<ICoreWebView2> {
 public:
  explicit CountingWebView(ComPtr<ICoreWebView2> inner) : inner_(std::move(inner)) {}

  int goBackCalls = 0;
  int goForwardCalls = 0;

  HRESULT STDMETHODCALLTYPE GoBack() override {
    ++goBackCalls;
    return inner_->GoBack();
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    ++goForwardCalls;
    return inner_->GoForward();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
    return inner_->get_Settings(v);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return inner_->get_Source(v); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR v) override { return inner_->Navigate(v); }
  HRESULT STDMETHODCALLTYPE Reload() override { return inner_->Reload(); }
  HRESULT STDMETHODCALLTYPE Stop() override { return inner_->Stop(); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override { return inner_->get_CanGoBack(v); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
    return inner_->get_CanGoForward(v);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override {
    return inner_->get_DocumentTitle(v);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
    return inner_->get_BrowserProcessId(v);
  }
#define FORWARD_EVENT(Name, Handler)                                                     \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* t) override { \
    return inner_->add_##Name(h, t);                                                     \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken t) override {           \
    return inner_->remove_##Name(t);                                                     \
  }
  FORWARD_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  FORWARD_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  FORWARD_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  FORWARD_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  FORWARD_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  FORWARD_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  FORWARD_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  FORWARD_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef FORWARD_EVENT

 private:
  ComPtr<ICoreWebView2> inner_;
};

// Puts a counting wrapper in front of the main view's web view.
inline ComPtr<CountingWebView> CountMainViewMoves(const std::shared_ptr<State>& state) {
  auto counting = Make<CountingWebView>(state->mainView->webView);
  state->mainView->webView = counting;
  return counting;
}

}  // namespace browser_test

}  // namespace corventa
