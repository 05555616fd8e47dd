// The WebView2 contract cases, for any runtime with a PageDriver. A test file
// defines a fixture with `contract::PageDriver& driver()` and instantiates
// the cases with CORVENTA_WEBVIEW2_CONTRACT(Fixture).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_driver.h"

namespace contract {

inline std::u16string Take(const std::function<HRESULT(LPWSTR*)>& getter) {
  LPWSTR raw = nullptr;
  HRESULT hr = getter(&raw);
  std::u16string text = SUCCEEDED(hr) && raw ? std::u16string(raw) : std::u16string();
  CoTaskMemFree(raw);
  return text;
}

// What a web view raised, in order.
struct Raised {
  std::vector<std::u16string> starting;
  std::vector<COREWEBVIEW2_WEB_ERROR_STATUS> failures;  // UNKNOWN for a success
  std::vector<int> statuses;
  int processFailures = 0;
  std::u16string cancel;  // NavigationStarting of this URI is cancelled

  void Watch(ICoreWebView2* webView) {
    EventRegistrationToken token;
    webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = Take([&](LPWSTR* s) { return args->get_Uri(s); });
              starting.push_back(uri);
              if (uri == cancel) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_FrameNavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = Take([&](LPWSTR* s) { return args->get_Uri(s); });
              if (uri.rfind(u"https://app.corventa.com/", 0) != 0) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              BOOL success = FALSE;
              COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
              args->get_IsSuccess(&success);
              args->get_WebErrorStatus(&status);
              int http = 0;
              ComPtr<ICoreWebView2NavigationCompletedEventArgs> held(args);
              if (auto args2 = held.try_query<ICoreWebView2NavigationCompletedEventArgs2>()) {
                args2->get_HttpStatusCode(&http);
              }
              failures.push_back(success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                         : (status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                ? COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR
                                                : status));
              statuses.push_back(http);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>([this](
                                                             ICoreWebView2*,
                                                             ICoreWebView2ProcessFailedEventArgs*) {
          ++processFailures;
          return S_OK;
        }).Get(),
        &token);
  }
};

}  // namespace contract

#define CORVENTA_WEBVIEW2_CONTRACT(Fixture)                                                        \
  TEST_F(Fixture, ContractSourceIsTheLastCommittedPage) {                                          \
    auto webView = driver().CreateWebView();                                                       \
    ASSERT_NE(webView, nullptr);                                                                   \
    contract::Raised raised;                                                                       \
    raised.Watch(webView.Get());                                                                   \
    webView->Navigate(contract::kPage);                                                            \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.failures.size() == 1; }));                  \
    EXPECT_EQ(raised.failures[0], COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);                          \
    EXPECT_EQ(raised.statuses[0], 200);                                                            \
    EXPECT_EQ(contract::Take([&](LPWSTR* s) { return webView->get_Source(s); }), contract::kPage); \
    /* Refused: canceled completion, nothing requested, the source stays. */                       \
    raised.cancel = contract::kOtherPage;                                                          \
    webView->Navigate(contract::kOtherPage);                                                       \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.failures.size() == 2; }));                  \
    EXPECT_EQ(raised.failures[1], COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);               \
    EXPECT_FALSE(driver().WasRequested(contract::kOtherPage));                                     \
    EXPECT_EQ(contract::Take([&](LPWSTR* s) { return webView->get_Source(s); }), contract::kPage); \
    /* A missing page reports its status. */                                                       \
    webView->Navigate(contract::kMissing);                                                         \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.failures.size() == 3; }));                  \
    EXPECT_EQ(raised.statuses[2], 404);                                                            \
  }                                                                                                \
  TEST_F(Fixture, ContractRefusedFrameAndDeniedWindowLoadNothing) {                                \
    auto webView = driver().CreateWebView();                                                       \
    ASSERT_NE(webView, nullptr);                                                                   \
    contract::Raised raised;                                                                       \
    raised.Watch(webView.Get());                                                                   \
    int windows = 0;                                                                               \
    EventRegistrationToken token;                                                                  \
    webView->add_NewWindowRequested(                                                               \
        Callback<ICoreWebView2NewWindowRequestedEventHandler>(                                     \
            [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {                  \
              ++windows;                                                                           \
              args->put_Handled(TRUE);                                                             \
              return S_OK;                                                                         \
            })                                                                                     \
            .Get(),                                                                                \
        &token);                                                                                   \
    webView->Navigate(contract::kPage);                                                            \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.failures.size() == 1; }));                  \
    driver().LoadFrame(webView.Get(), contract::kForeign);                                         \
    driver().OpenWindowByScript(webView.Get(), u"https://www.example.com/popup");                  \
    ASSERT_TRUE(driver().PumpUntil([&] { return windows == 1; }));                                 \
    driver().PumpBriefly();                                                                        \
    EXPECT_FALSE(driver().WasRequested(contract::kForeign));                                       \
    EXPECT_FALSE(driver().WasRequested(u"https://www.example.com/popup"));                         \
    /* The WebKit runtime may ask the host about a refused frame as a top-frame */                 \
    /* navigation (it cannot tell them apart); it never loads either way.    */                    \
    for (size_t i = 1; i < raised.failures.size(); ++i) {                                          \
      EXPECT_EQ(raised.failures[i], COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);             \
    }                                                                                              \
  }                                                                                                \
  TEST_F(Fixture, ContractDyingProcessRaisesProcessFailed) {                                       \
    auto webView = driver().CreateWebView();                                                       \
    ASSERT_NE(webView, nullptr);                                                                   \
    contract::Raised raised;                                                                       \
    raised.Watch(webView.Get());                                                                   \
    webView->Navigate(contract::kPage);                                                            \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.failures.size() == 1; }));                  \
    driver().KillPageProcess(webView.Get());                                                       \
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.processFailures == 1; }));                  \
    EXPECT_EQ(contract::Take([&](LPWSTR* s) { return webView->get_Source(s); }), contract::kPage); \
  }
