// The web view host's session record (State) and its per-browser-view record
// (View).
//
// One State exists per host window. The process-wide current host state owns
// it; everything else (browser callbacks, the bridge handler, views) holds a
// weak reference and leaves the session alone once it is gone or no longer
// `alive`. Everything here runs on the window thread; nothing is locked.
//
// Session phases (the `phase` field, sent as this text in every report; the
// names are the bridge protocol's):
//   "starting"        a new State; never set again.
//   "loading"         the browser is being prepared, or a main-frame
//                     navigation of the main view is under way.
//   "ready"           the main view shows the application origin.
//   "offline"         the last main-frame navigation failed, ended with
//                     HTTP 400 or more, or ended outside the origin.
//   "runtimeMissing"  no usable WebView2 Runtime.
//   "failed"          anything else: environment, controller, browser
//                     process, or a refused navigation before the
//                     application was ever shown.
// Transitions:
//   starting -> loading | failed | runtimeMissing   ("initialize": data
//       folder, override variables, runtime probe, environment creation)
//   loading  -> ready | offline | failed | runtimeMissing   (environment and
//       controller creation, view set-up, navigation completed)
//   any      -> loading     a main-frame navigation of the main view starts
//   loading  -> ready | offline | failed   a main-frame navigation is
//       refused: back to what the main view holds now (`View::page`): "ready"
//       over a good application page, "offline" over an error or foreign
//       page, "failed" over nothing (a new view, or one whose process failed)
//   any      -> failed      a browser process fails, in any view
//   offline | failed | runtimeMissing -> (retry) through "reload" or
//       "initialize"; "reload" in "failed" starts a new environment, and
//       elsewhere reloads an application page or goes back to the origin.
// A history change re-sends the current phase. After Shutdown nothing is
// reported and the bridge answers "closed" ("closed" is never a phase).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/toolkit/method_channel.h"
#include "platform/webview2/webview2.h"
#include "platform/windows_api.h"
#include "protocol/bridge_protocol.h"
#include "webview_host/navigation_policy.h"

namespace corventa {

struct State;

// What the main view holds now, as its phase steps see it.
enum class ViewPage {
  None,         // nothing loaded yet, or gone with a failed browser process
  Application,  // a page of the application origin, loaded below HTTP 400
  Error,        // an error page, a failed status or a page off the origin
};

// One hosted browser view: the main view or a pop-up. Destroying a View
// releases its two browser references but does not close the controller;
// controllers are closed explicitly by whoever ends the view.
struct View {
  HWND window = nullptr;  // main view: topWindow; pop-up: its own window
  ViewKind kind = ViewKind::Main;
  std::weak_ptr<State> state;
  ComPtr<ICoreWebView2Controller> controller;  // null until creation completes
  ComPtr<ICoreWebView2> webView;               // taken from the controller by SetUpView
  // Main view only: set by its navigation completions and process failures.
  // A refused navigation that ends a load returns to the phase this page
  // stands for, so "ready" never shows a blank or error page.
  ViewPage page = ViewPage::None;
};

struct State : std::enable_shared_from_this<State> {
  State(HWND topWindow, HWND viewWindow, std::unique_ptr<toolkit::MethodChannel> channel);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  HWND topWindow = nullptr;   // the host window: owner of dialogs, receives TaskMessage
  HWND viewWindow = nullptr;  // the toolkit view's child window, parent of the main view
  bool alive = true;          // false after Shutdown
  bool environmentPending = false;
  std::string phase = bridge::kPhaseStarting;
  std::u16string dataRoot;
  std::unique_ptr<toolkit::MethodChannel> channel;
  ComPtr<ICoreWebView2Environment> environment;
  std::shared_ptr<View> mainView;
  std::vector<std::shared_ptr<View>> popups;  // in opening order
  std::deque<std::function<void()>> tasks;
  bool runtimeFound = false;

  // Stores `phase` and sends the "state" report (phase and the main view's
  // back/forward availability) to the UI without waiting for a reply. Sends
  // a report on every call, also when the phase is unchanged. Does nothing
  // after Shutdown.
  void SetPhase(const std::string& newPhase);

  // Queues `task` to run from a later TaskMessage on the window thread (one
  // message per task). Discarded at once after Shutdown.
  void PostTask(std::function<void()> task);

  // Ends the session: clears `alive`, closes the pop-ups (in order) and the
  // main view, releases the environment and drops queued tasks unrun. The
  // channel's handler is cleared by ShutdownWebViewHost, not here.
  void Shutdown();
};

}  // namespace corventa
