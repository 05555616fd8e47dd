// Shared pieces of the web view host tests: a messenger that records what the
// host sends and delivers calls from a pretend UI, test windows, a message
// pump and browser objects from the simulated runtime.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/windowing.h"

namespace host_test {

// Records every message the host sends and plays the UI's side of calls.
class RecordingMessenger : public toolkit::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    std::vector<uint8_t> bytes;
    bool expectsReply = false;
  };

  void Send(const std::string& channel, const uint8_t* message, size_t size,
            toolkit::BinaryReply reply) const override {
    sent_.push_back({channel, std::vector<uint8_t>(message, message + size), reply != nullptr});
  }

  void SetMessageHandler(const std::string& channel,
                         toolkit::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // Delivers `bytes` as a message from the UI and returns every reply it got
  // (an empty reply when no handler is set, like the toolkit).
  std::vector<std::vector<uint8_t>> Deliver(const std::string& channel,
                                            const std::vector<uint8_t>& bytes) {
    auto replies = std::make_shared<std::vector<std::vector<uint8_t>>>();
    auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
      replies->emplace_back();
      return *replies;
    }
    // A copy: the handler may remove itself.
    toolkit::BinaryMessageHandler handler = found->second;
    handler(bytes.data(), bytes.size(), [replies](const uint8_t* data, size_t size) {
      replies->emplace_back(data, data + size);
    });
    return *replies;
  }

  // Calls `method` from the UI and decodes the one reply it must get.
  std::optional<toolkit::MethodReply> Call(const std::string& channel, const std::string& method,
                                           const toolkit::EncodableValue* arguments = nullptr) {
    const auto& codec = toolkit::StandardMethodCodec::GetInstance();
    auto replies = Deliver(channel, codec.EncodeMethodCall(method, arguments));
    EXPECT_EQ(replies.size(), 1u) << method << " must be answered exactly once";
    if (replies.size() != 1) return std::nullopt;
    return codec.DecodeEnvelope(replies[0].data(), replies[0].size());
  }

  const std::vector<Sent>& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }

 private:
  mutable std::vector<Sent> sent_;
  std::map<std::string, toolkit::BinaryMessageHandler> handlers_;
};

// One "state" report as the UI would read it.
struct Report {
  std::string phase;
  bool canGoBack = false;
  bool canGoForward = false;
  size_t entries = 0;
};

// Decodes the "state" reports among `sent` on `channel`; a message that is not
// a well-formed report fails the test.
inline std::vector<Report> Reports(const std::vector<RecordingMessenger::Sent>& sent,
                                   const std::string& channel) {
  std::vector<Report> reports;
  const auto& codec = toolkit::StandardMethodCodec::GetInstance();
  for (const auto& message : sent) {
    if (message.channel != channel) continue;
    EXPECT_FALSE(message.expectsReply) << "reports expect no reply";
    auto call = codec.DecodeMethodCall(message.bytes.data(), message.bytes.size());
    if (!call) {
      ADD_FAILURE() << "undecodable message on " << channel;
      continue;
    }
    EXPECT_EQ(call->method_name(), "state");
    auto* map = std::get_if<toolkit::EncodableMap>(call->arguments());
    if (!map) {
      ADD_FAILURE() << "report arguments are not a map";
      continue;
    }
    Report report;
    report.entries = map->size();
    auto text = [&](const char* key) -> std::string {
      auto it = map->find(toolkit::EncodableValue(key));
      if (it == map->end() || !std::holds_alternative<std::string>(it->second)) {
        ADD_FAILURE() << "report without string " << key;
        return {};
      }
      return std::get<std::string>(it->second);
    };
    auto flag = [&](const char* key) {
      auto it = map->find(toolkit::EncodableValue(key));
      if (it == map->end() || !std::holds_alternative<bool>(it->second)) {
        ADD_FAILURE() << "report without bool " << key;
        return false;
      }
      return std::get<bool>(it->second);
    };
    report.phase = text("phase");
    report.canGoBack = flag("canGoBack");
    report.canGoForward = flag("canGoForward");
    reports.push_back(report);
  }
  return reports;
}

// Runs posted messages and stand-in tasks until none is waiting.
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Counts queued (not yet dispatched) messages `message` for `hwnd`.
inline int CountQueued(HWND hwnd, UINT message) {
  std::vector<MSG> taken;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) taken.push_back(msg);
  for (const MSG& m : taken) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
  return static_cast<int>(taken.size());
}

// A clean desktop and runtime, and a temporary folder for browser profiles.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Machine::Reset();
    platform::ResetMainThread();
    platform::desktop::Reset();
    platform::webview2::ResetRuntime();
    folder_ = std::filesystem::temp_directory_path() /
              ("corventa_host_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  void TearDown() override {
    platform::ResetMainThread();
    platform::Machine::Reset();
    std::filesystem::remove_all(folder_);
  }

  // A window of a class whose procedure is `proc` (DefWindowProcW if null).
  static HWND MakeWindow(const char16_t* className, WNDPROC proc, DWORD style, HWND parent,
                         int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc ? proc : DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    return CreateWindowExW(0, className, u"", style, 0, 0, width, height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }

  // A browser environment of the simulated runtime, created and completed.
  ComPtr<ICoreWebView2Environment> MakeEnvironment() {
    ComPtr<ICoreWebView2Environment> environment;
    std::u16string profile = platform::WidePath((folder_ / "profile").string());
    HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, profile.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&environment](HRESULT result, ICoreWebView2Environment* created) {
              if (SUCCEEDED(result)) environment = created;
              return S_OK;
            })
            .Get());
    EXPECT_TRUE(SUCCEEDED(hr));
    Pump();
    EXPECT_TRUE(environment != nullptr);
    return environment;
  }

  // A controller hosted in `parent`, created and completed.
  static ComPtr<ICoreWebView2Controller> MakeController(ICoreWebView2Environment* environment,
                                                        HWND parent) {
    ComPtr<ICoreWebView2Controller> controller;
    HRESULT hr = environment->CreateCoreWebView2Controller(
        parent, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [&controller](HRESULT result, ICoreWebView2Controller* created) {
                      if (SUCCEEDED(result)) controller = created;
                      return S_OK;
                    })
                    .Get());
    EXPECT_TRUE(SUCCEEDED(hr));
    Pump();
    EXPECT_TRUE(controller != nullptr);
    return controller;
  }

 public:
  // The runtime's record of the controller hosting `webView`.
  static const platform::webview2::ControllerRecord* RecordOf(ICoreWebView2* webView) {
    return RecordOf(platform::webview2::WebViewOf(webView));
  }
  static const platform::webview2::ControllerRecord* RecordOf(platform::webview2::WebViewId id) {
    for (const auto& record : platform::webview2::GetJournal().controllers) {
      if (record.webView == id) return &record;
    }
    return nullptr;
  }

 protected:
  std::filesystem::path folder_;
};

}  // namespace host_test
