// What a contract test needs from a runtime under test: a hosted web view,
// a pump, and a page that does things (a frame, window.open, a dying
// process) against a server whose answers are known. The simulated runtime
// and the WebKit runtime each have a driver; the same cases run on both.
#pragma once

#include <functional>
#include <string>

#include "platform/webview2/webview2.h"

namespace contract {

class PageDriver {
 public:
  virtual ~PageDriver() = default;
  // A new environment and web view in a shown parent window.
  virtual ComPtr<ICoreWebView2> CreateWebView() = 0;
  // Runs the window thread (and the engine) until `done`; false on time-out.
  virtual bool PumpUntil(const std::function<bool()>& done) = 0;
  virtual void PumpBriefly() = 0;
  // The page of `webView` loads `uri` in a frame.
  virtual void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) = 0;
  // The page calls window.open(uri) by script, without a user gesture.
  virtual void OpenWindowByScript(ICoreWebView2* webView, const std::u16string& uri) = 0;
  // The process that renders the page dies.
  virtual void KillPageProcess(ICoreWebView2* webView) = 0;
  // Whether the server was asked for `uri`.
  virtual bool WasRequested(const std::u16string& uri) = 0;
};

// Addresses the server answers: a page (200) and a missing one (404).
inline constexpr char16_t kPage[] = u"https://app.corventa.com/projects";
inline constexpr char16_t kOtherPage[] = u"https://app.corventa.com/projects?refused";
inline constexpr char16_t kMissing[] = u"https://app.corventa.com/missing";
// A host no frame or window may load.
inline constexpr char16_t kForeign[] = u"https://www.example.com/frame";

}  // namespace contract
