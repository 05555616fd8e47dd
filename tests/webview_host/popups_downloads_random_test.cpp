// Long random sequences of what pages, the runtime and the user do to pop-ups
// and downloads: new-window requests, window.close, the user closing pop-up
// windows, controller completions in any order (or failing), downloads, Save
// dialog answers (at once or later, from inside the dialog's own loop) and the
// host shutting down at any point. After every step the session must hold:
//  - every deferral completed at most once, and the uncompleted ones accounted
//    for: a pop-up whose controller is still on its way, a Save dialog still
//    open, or a save task dropped with the queue at shutdown;
//  - never more than three pop-ups, and no pop-up window without its View
//    (nor a View without its window);
//  - no window opened by the runtime itself, no runtime download UI, and no
//    file written that the user did not choose;
//  - nothing acting after shutdown: no window, dialog, launch or report.
//
// The seeds are fixed, so every run tests the same sequences and a failure
// can be replayed; a failing sequence prints its seed, and
// CORVENTA_RANDOM_SEED=<seed> replays just that one. CORVENTA_RANDOM_SEED=random
// runs new sequences (their seeds printed). Each run must also have done
// what it is about: pop-ups opened, files saved, downloads refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "webview_host/downloads.h"
#include "webview_host/popups.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;

constexpr int kSteps = 250;
constexpr int kSequences = 24;

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

const std::vector<std::u16string>& WindowUrls() {
  static const std::vector<std::u16string> urls = {
      std::u16string(u"https://") + SignInHost + u"/signin",
      std::u16string(u"https://") + SignInHost + u"/challenge",
      std::u16string(u"https://") + AuthDomainHost + u"/__/auth/handler?state=1",
      u"about:blank",
      std::u16string(AppBlobPrefix) + u"9a1f",
      AppUrl(u"docs/1"),
      u"https://example.org/help",
      u"http://example.org/",
      u"mailto:team@example.org",
      u"javascript:alert(1)",
  };
  return urls;
}

const std::vector<std::u16string>& DownloadUrls() {
  static const std::vector<std::u16string> urls = {
      std::u16string(u"https://") + StorageApiHost + u"/v0/b/" + StorageBucket + u"/o/a.pdf",
      std::u16string(u"https://") + CloudStorageHost + u"/" + StorageBucket + u"/b.csv",
      AppUrl(u"export/c.txt"),
      std::u16string(AppBlobPrefix) + u"77e0",
      u"https://files.example.org/d.pdf",
      std::u16string(u"https://") + StorageApiHost + u"/v0/b/other.appspot.com/o/e.pdf",
  };
  return urls;
}

// What the sequences did, added up over a run.
struct Happened {
  size_t popupsOpened = 0;
  size_t filesSaved = 0;
  size_t downloadsRefused = 0;
};

class RandomSession {
 public:
  // The host shuts down at a random step, or only once the steps are over.
  explicit RandomSession(uint32_t seed)
      : seed_(seed), rng_(seed), shutdownAt_(10 + Pick(kSteps + kSteps / 4)) {}

  // Runs the whole sequence; false (with a failure reported) when an
  // invariant broke.
  bool Run() {
    session_.StartToReady();
    state_ = session_.state();
    folder_ = session_.folder / "Saved";
    std::filesystem::create_directories(folder_);
    wv::SetDefaultAnswer(wv::UrlAnswer::Page("content"));
    desktop::SetSaveDialogResponder(
        [this](const desktop::SaveDialogPrompt& prompt) { return Answer(prompt); });
    platform::SetIdleHandler([this] { return Step(); });

    while (!broken_) {
      Pump();
      if (!Step()) break;
    }
    platform::SetIdleHandler(nullptr);
    desktop::SetSaveDialogResponder(nullptr);
    if (broken_) return false;

    // Whatever is left: the host ends, late controllers arrive.
    if (!shutDown_) Shutdown();
    wv::HoldControllerCreations(false);
    while (!wv::HeldControllerCreations().empty()) wv::ReleaseHeldControllerCreation(0);
    Pump();
    Check("at the end");
    Count();
    for (const wv::ControllerRecord& record : wv::GetJournal().controllers) {
      if (record.completed && SUCCEEDED(record.result) && !record.closed) {
        Fail("at the end", "a controller was left open");
      }
    }
    for (size_t index : wv::PendingDeferrals()) {
      if (!wv::GetJournal().deferrals[index].released) {
        Fail("at the end", "a deferral is still held");
      }
    }
    return !broken_;
  }

 private:
  // Counted from the journals, after the sequence: what really happened.
  void Count() {
    for (const auto& window : platform::Machine::CreatedWindows()) {
      if (window.className == PopupWindowClassName) ++happened_.popupsOpened;
    }
    for (const wv::DownloadRecord& download : wv::GetJournal().downloads) {
      if (download.written) ++happened_.filesSaved;
      if (download.cancelled && !IsAllowedDownloadUrl(download.uri)) ++happened_.downloadsRefused;
    }
  }

 public:
  const Happened& happened() const { return happened_; }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Mostly a web view of the session (the main view or an open pop-up), now
  // and then any the runtime ever made, closed ones included.
  wv::WebViewId AnyWebView() {
    std::vector<wv::WebViewId> views;
    if (!Chance(15) && state_->alive) {
      for (const auto& view : state_->popups) {
        if (view->webView) views.push_back(wv::WebViewOf(view->webView.Get()));
      }
      // The main view as often as all pop-ups together: it is the trusted opener.
      if (state_->mainView && state_->mainView->webView) {
        views.insert(views.end(), std::max<size_t>(views.size(), 1),
                     wv::WebViewOf(state_->mainView->webView.Get()));
      }
    }
    if (views.empty()) views = wv::WebViewIds();
    return views.empty() ? wv::kNoWebView : views[Pick(views.size())];
  }

  std::vector<HWND> PopupWindows() const {
    std::vector<HWND> windows;
    for (const auto& window : platform::Machine::LiveWindows()) {
      if (window.className == PopupWindowClassName) windows.push_back(window.hwnd);
    }
    return windows;
  }

  // Called when the loop is idle: from the outer loop and from inside Save
  // dialogs that wait. Returns false once there is nothing left to do.
  bool Step() {
    if (broken_) return AnswerOpenDialog(desktop::SaveDialogAnswer::Cancel());
    Check("before step " + std::to_string(step_));
    if (broken_) return AnswerOpenDialog(desktop::SaveDialogAnswer::Cancel());
    if (step_ >= kSteps) {
      // Out of steps: close dialogs still waiting so their loops can end.
      return AnswerOpenDialog(desktop::SaveDialogAnswer::Cancel());
    }
    ++step_;
    Act();
    return true;
  }

  void Act() {
    if (step_ == shutdownAt_ && !shutDown_) {
      Shutdown();
      return;
    }
    const wv::WebViewId view = AnyWebView();
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2: {
        const auto& urls = WindowUrls();
        const std::u16string& uri = urls[Pick(urls.size())];
        const bool user = Chance(80);
        Note("open " + std::to_string(view) + " " + Narrow(uri) + (user ? " user" : " script"));
        wv::OpenWindow(view, uri, user ? wv::Initiator::User : wv::Initiator::Script);
        break;
      }
      case 3:
        Note("window.close " + std::to_string(view));
        wv::RequestWindowClose(view);
        break;
      case 4: {
        std::vector<HWND> windows = PopupWindows();
        if (windows.empty()) break;
        Note("user closes a pop-up");
        platform::Machine::CloseFromTitleBar(windows[Pick(windows.size())]);
        break;
      }
      case 5:
        hold_ = !hold_;
        Note(hold_ ? "hold controllers" : "stop holding controllers");
        wv::HoldControllerCreations(hold_);
        break;
      case 6: {
        std::vector<HWND> held = wv::HeldControllerCreations();
        if (held.empty()) break;
        const bool fails = Chance(20);
        Note(fails ? "controller fails" : "controller arrives");
        wv::ReleaseHeldControllerCreation(Pick(held.size()), fails ? E_FAIL : S_OK);
        break;
      }
      case 7:
      case 8: {
        const auto& urls = DownloadUrls();
        const std::u16string& uri = urls[Pick(urls.size())];
        const char16_t* suggested[] = {u"C:\\Users\\ana\\Downloads\\report.pdf",
                                       u"C:\\Users\\ana\\Downloads\\", u""};
        Note("download " + std::to_string(view) + " " + Narrow(uri));
        wv::StartDownload(view, uri, suggested[Pick(3)]);
        break;
      }
      case 9:
        if (desktop::OpenSaveDialogPrompt()) {
          Note("answer the dialog");
          AnswerOpenDialog(RandomAnswer(*desktop::OpenSaveDialogPrompt(), false));
        }
        break;
      case 10: {
        const auto& urls = WindowUrls();
        const std::u16string& uri = urls[Pick(urls.size())];
        Note("navigate " + std::to_string(view) + " " + Narrow(uri));
        wv::PageNavigate(view, uri, Chance(50) ? wv::Initiator::User : wv::Initiator::Script);
        break;
      }
      case 11:
        if (Chance(30)) {
          Note("next controller creation fails");
          wv::FailCalls(wv::RuntimeCall::CreateController,
                        Chance(50) ? wv::FailureMode::Immediately : wv::FailureMode::OnCompletion,
                        E_FAIL, 1);
        }
        break;
    }
  }

  desktop::SaveDialogAnswer RandomAnswer(const desktop::SaveDialogPrompt& prompt, bool mayWait) {
    if (mayWait && !broken_ && step_ < kSteps && Chance(30)) {
      return desktop::SaveDialogAnswer::Later();
    }
    if (prompt.stage == desktop::SaveDialogPrompt::Stage::kConfirmOverwrite) {
      return Chance(50) ? desktop::SaveDialogAnswer::Replace()
                        : desktop::SaveDialogAnswer::DontReplace();
    }
    switch (Pick(4)) {
      case 0:
        return desktop::SaveDialogAnswer::Cancel();
      case 1:
        return desktop::SaveDialogAnswer::FailToShow();
      default:
        // A few names, so existing files and their prompts come up.
        return desktop::SaveDialogAnswer::Choose(
            platform::WidePath((folder_ / ("file" + std::to_string(Pick(3)))).string()));
    }
  }

  desktop::SaveDialogAnswer Answer(const desktop::SaveDialogPrompt& prompt) {
    return RandomAnswer(prompt, true);
  }

  bool AnswerOpenDialog(desktop::SaveDialogAnswer answer) {
    if (!desktop::OpenSaveDialogPrompt()) return false;
    if (answer.kind == desktop::SaveDialogAnswer::Kind::kCancel &&
        desktop::OpenSaveDialogPrompt()->stage ==
            desktop::SaveDialogPrompt::Stage::kConfirmOverwrite) {
      answer = desktop::SaveDialogAnswer::DontReplace();  // then cancel at the next prompt
    }
    return desktop::AnswerSaveDialog(answer);
  }

  // Closing the main window, in the order the host window sees it: its owned
  // pop-up windows are destroyed first, then its WM_DESTROY ends the host.
  void Shutdown() {
    Note("shutdown");
    DestroyWindow(session_.top);
    ShutdownWebViewHost();
    shutDown_ = true;
    createdAtShutdown_ = platform::Machine::CreatedWindows().size();
    dialogsAtShutdown_ = desktop::SaveDialogs().size();
    launchesAtShutdown_ = desktop::ShellLaunches().size();
    logAtShutdown_ = session_.Log().size();
  }

  void Check(const std::string& where) {
    const wv::Journal& journal = wv::GetJournal();

    // Deferrals: at most one completion each; the open ones accounted for.
    if (wv::DoubleCompletedDeferrals() != 0) Fail(where, "a deferral was completed twice");
    const std::vector<HWND> held = wv::HeldControllerCreations();
    size_t heldPopups = 0;
    for (HWND parent : held) {
      if (parent != session_.view) ++heldPopups;
    }
    size_t openDialogs = 0;
    std::vector<std::u16string> chosen;
    for (const desktop::SaveDialogRecord& dialog : desktop::SaveDialogs()) {
      if (dialog.outcome == desktop::SaveDialogRecord::Outcome::kOpen) ++openDialogs;
      if (dialog.outcome == desktop::SaveDialogRecord::Outcome::kChosen) {
        chosen.push_back(dialog.path);
      }
    }
    size_t waitingWindows = 0;
    size_t waitingDownloads = 0;
    for (size_t index : wv::PendingDeferrals()) {
      const wv::DeferralRecord& deferral = journal.deferrals[index];
      if (deferral.released) {
        // Only a save task dropped with the queue lets go of its deferral.
        if (deferral.event != wv::DeferralEvent::DownloadStarting || !shutDown_) {
          Fail(where, "a deferral was released without being completed");
        }
        continue;
      }
      if (deferral.event == wv::DeferralEvent::NewWindowRequested) ++waitingWindows;
      if (deferral.event == wv::DeferralEvent::DownloadStarting) ++waitingDownloads;
    }
    if (waitingWindows != heldPopups) {
      Fail(where, std::to_string(waitingWindows) + " new-window deferrals open for " +
                      std::to_string(heldPopups) + " pop-up controllers on their way");
    }
    if (waitingDownloads != openDialogs) {
      Fail(where, std::to_string(waitingDownloads) + " download deferrals open for " +
                      std::to_string(openDialogs) + " open Save dialogs");
    }

    // Nothing the runtime does on its own; no file the user did not choose.
    if (!journal.runtimeWindows.empty()) Fail(where, "the runtime opened a window itself");
    for (const wv::DownloadRecord& download : journal.downloads) {
      if (download.defaultUi) Fail(where, "the runtime showed its download UI");
      // A download that went ahead (not cancelled) has its path fixed.
      const bool wentAhead = !download.cancelled && !download.resultFilePath.empty();
      if (!wentAhead && !download.written) continue;
      if (std::find(chosen.begin(), chosen.end(), download.resultFilePath) == chosen.end()) {
        Fail(where, "a download went ahead to a path nobody chose");
      }
      if (!IsAllowedDownloadUrl(download.uri)) {
        Fail(where, "a download from " + Narrow(download.uri) + " went ahead");
      }
    }

    // Pop-ups: at most three, each window with its View and back.
    const std::vector<HWND> windows = PopupWindows();
    if (windows.size() > MaxPopups || state_->popups.size() > MaxPopups) {
      Fail(where, "more than three pop-ups");
    }
    if (windows.size() != state_->popups.size()) {
      Fail(where, std::to_string(windows.size()) + " pop-up windows for " +
                      std::to_string(state_->popups.size()) + " pop-up views");
    }
    for (const std::shared_ptr<View>& view : state_->popups) {
      if (!view || !IsWindow(view->window) ||
          GetWindowLongPtrW(view->window, GWLP_USERDATA) !=
              reinterpret_cast<LONG_PTR>(view.get())) {
        Fail(where, "a pop-up view without its window");
        continue;
      }
      const bool pending = std::find(held.begin(), held.end(), view->window) != held.end();
      if (!view->controller && !pending) Fail(where, "a pop-up without a controller on its way");
      if (view->controller && !IsWindowVisible(view->window)) {
        Fail(where, "an open pop-up that is not shown");
      }
    }

    // After shutdown: nothing opens, shows, launches or reports.
    if (shutDown_) {
      if (!windows.empty()) Fail(where, "a pop-up window outlived the host");
      if (!state_->popups.empty() || state_->alive) Fail(where, "the session still acts");
      if (platform::Machine::CreatedWindows().size() != createdAtShutdown_ ||
          desktop::SaveDialogs().size() != dialogsAtShutdown_ ||
          desktop::ShellLaunches().size() != launchesAtShutdown_ ||
          session_.Log().size() != logAtShutdown_) {
        Fail(where, "something acted after shutdown");
      }
    }
  }

  void Note(const std::string& action) {
    trace_.push_back(std::to_string(step_) + ": " + action);
    if (trace_.size() > 12) trace_.erase(trace_.begin());
  }

  void Fail(const std::string& where, const std::string& what) {
    if (broken_) return;
    broken_ = true;
    std::ostringstream text;
    text << "seed " << seed_ << " (replay with CORVENTA_RANDOM_SEED=" << seed_ << "), " << where
         << ": " << what << "\nlast actions:";
    for (const std::string& line : trace_) text << "\n  " << line;
    ADD_FAILURE() << text.str();
  }

  uint32_t seed_;
  std::mt19937 rng_;
  int shutdownAt_;
  HostSession session_;
  std::shared_ptr<State> state_;
  std::filesystem::path folder_;
  int step_ = 0;
  bool hold_ = false;
  bool shutDown_ = false;
  bool broken_ = false;
  size_t createdAtShutdown_ = 0;
  size_t dialogsAtShutdown_ = 0;
  size_t launchesAtShutdown_ = 0;
  size_t logAtShutdown_ = 0;
  std::vector<std::string> trace_;
  Happened happened_;
};

TEST(PopupsDownloadsRandomTest, EveryDeferralEndsAndNothingOutlivesItsHost) {
  std::vector<uint32_t> seeds;
  const char* chosen = std::getenv("CORVENTA_RANDOM_SEED");
  const bool replay = chosen && *chosen && std::string(chosen) != "random";
  if (replay) {
    seeds.push_back(static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10)));
  } else {
    const uint32_t base = chosen ? std::random_device{}() : 20261217u;
    for (int i = 0; i < kSequences; ++i) seeds.push_back(base + static_cast<uint32_t>(i));
    if (chosen) std::printf("random seeds %u to %u\n", seeds.front(), seeds.back());
  }
  Happened total;
  for (uint32_t seed : seeds) {
    RandomSession sequence(seed);
    const bool held = sequence.Run();
    total.popupsOpened += sequence.happened().popupsOpened;
    total.filesSaved += sequence.happened().filesSaved;
    total.downloadsRefused += sequence.happened().downloadsRefused;
    if (!held) return;
  }
  // Invariants that held because nothing happened prove nothing.
  EXPECT_GT(total.popupsOpened, 0u);
  EXPECT_GT(total.filesSaved, 0u);
  if (!replay) {
    EXPECT_GT(total.downloadsRefused, 0u);
  }
}

}  // namespace

}  // namespace corventa
