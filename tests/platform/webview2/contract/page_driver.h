// What a contract test needs from a runtime under test: a hosted web view,
// a pump, and a page that does things (follows a link, navigates by script,
// loads a frame, opens and closes windows, asks for a permission, downloads,
// dies) against a server whose answers are known. The simulated runtime and
// the WebKit runtime each have a driver; the same cases run on both.
#pragma once

#include <functional>
#include <string>

#include "platform/webview2/webview2.h"

namespace contract {

// Who started what the page does: the user (a real click, a user gesture)
// or a script on its own.
enum class Initiator { User, Script };

// What the page was told about a permission it asked for.
enum class PermissionAnswer { Waiting, Allowed, Denied };

class PageDriver {
 public:
  virtual ~PageDriver() = default;
  // A new environment and web view in a shown parent window.
  virtual ComPtr<ICoreWebView2> CreateWebView() = 0;
  // Runs the window thread (and the engine) until `done`; false on time-out.
  virtual bool PumpUntil(const std::function<bool()>& done) = 0;
  // Long enough for anything already set off to have happened.
  virtual void PumpBriefly() = 0;

  // The page's top frame leaves for `uri`: a link the user clicks, or a
  // script setting location.
  virtual void NavigatePage(ICoreWebView2* webView, const std::u16string& uri,
                            Initiator initiator) = 0;
  // The page sends a form (one field, method POST) to its top frame at
  // `uri`: from a button the user clicks, or submitted by a script alone.
  virtual void PostForm(ICoreWebView2* webView, const std::u16string& uri, Initiator initiator) = 0;
  // The page of `webView` loads `uri` in a frame.
  virtual void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) = 0;
  // window.open(uri), from a button the user clicks or from a script alone.
  virtual void OpenWindow(ICoreWebView2* webView, const std::u16string& uri,
                          Initiator initiator) = 0;
  // The page calls window.close().
  virtual void CloseWindowByScript(ICoreWebView2* webView) = 0;
  // The page asks for the user's location.
  virtual void RequestLocation(ICoreWebView2* webView) = 0;
  virtual PermissionAnswer LocationAnswer(ICoreWebView2* webView) = 0;
  // The page downloads `uri` (a link to a file the server sends as an
  // attachment).
  virtual void Download(ICoreWebView2* webView, const std::u16string& uri) = 0;
  // The process that renders the page dies.
  virtual void KillPageProcess(ICoreWebView2* webView) = 0;

  // The server stops answering (nothing listens), or is back.
  virtual void SetServerReachable(bool reachable) = 0;
  // Whether a load that failed without an answer commits the runtime's own
  // error page (the simulated runtime, like the one it stands for, does, so
  // Source is the failed address); the WebKit runtime shows none and keeps
  // the last page as Source, since the host shows its own panel.
  virtual bool CommitsErrorPages() = 0;

  // Whether a load of its own site that the page starts (a link or a
  // script, not a form) reaches the server before the host is asked about
  // it. The WebKit runtime cannot tell such a load of the top frame from a
  // frame's until the answer comes, so it asks then (a refusal still commits
  // nothing); the simulated runtime asks first.
  virtual bool AsksAfterThePageRequested() = 0;
  // Whether the web view's profile holds data of one kind (a single bit:
  // the disk cache or cookies) that the application's pages left.
  virtual bool ProfileHolds(ICoreWebView2* webView, COREWEBVIEW2_BROWSING_DATA_KINDS kind) = 0;

  // The address the engine itself shows (not the runtime's Source, which
  // its own bookkeeping keeps whatever the engine did).
  virtual std::u16string ShownUri(ICoreWebView2* webView) = 0;
  // Whether the server was asked for `uri`.
  virtual bool WasRequested(const std::u16string& uri) = 0;
  // A folder of the test's own, native path, for files a download writes.
  virtual std::string ScratchFolder() = 0;
  // A folder, native path, where the runtime is denied creating files (the
  // tests run as root, which permission bits do not stop).
  virtual std::string ReadOnlyFolder() = 0;
};

// What the server answers. The application's home page, which sets the
// sign-in cookie "session"...
inline constexpr char16_t kHome[] = u"https://app.corventa.com/";
// ...other pages of the application (200)...
inline constexpr char16_t kPage[] = u"https://app.corventa.com/projects";
inline constexpr char16_t kOtherPage[] = u"https://app.corventa.com/projects?other";
inline constexpr char16_t kThirdPage[] = u"https://app.corventa.com/projects?third";
// ...a missing one (404)...
inline constexpr char16_t kMissing[] = u"https://app.corventa.com/missing";
// ...and a server that answers 403 with nothing: no body, no type (the local
// deployment's proxy does so for a host it does not play).
inline constexpr char16_t kForbidden[] = u"https://forbidden.corventa.com/";
// A page of another host (the sign-in page, waiting), which offers a file.
inline constexpr char16_t kForeignPage[] =
    u"https://accounts.google.com/o/oauth2/auth?client=corventa&stay=1";
inline constexpr char16_t kForeignFile[] = u"https://accounts.google.com/terms.pdf";
// A page of the application that moved to the sign-in host (a 302).
inline constexpr char16_t kMovedToSignIn[] = u"https://app.corventa.com/moved-to-sign-in";
inline constexpr char16_t kMovedTarget[] = u"https://accounts.google.com/o/oauth2/auth?moved=1";
// A document of the application, sent as an attachment, and its bytes.
inline constexpr char16_t kAppFile[] = u"https://app.corventa.com/files/report.pdf";
inline constexpr char kAppFileBytes[] = "%PDF-1.7\n% Corventa monthly report\n%%EOF\n";
// Where the page's forms go (pages as above, asked for by nothing else).
inline constexpr char16_t kFormPage[] = u"https://app.corventa.com/projects?form";
inline constexpr char16_t kForeignFormPage[] =
    u"https://accounts.google.com/o/oauth2/auth?client=corventa&stay=1&form=1";
inline constexpr char16_t kAcceptedFormPage[] = u"https://app.corventa.com/projects?form=accepted";
// A host no frame or window may load.
inline constexpr char16_t kForeign[] = u"https://www.example.com/frame";
inline constexpr char16_t kPopup[] = u"https://www.example.com/popup";

}  // namespace contract
