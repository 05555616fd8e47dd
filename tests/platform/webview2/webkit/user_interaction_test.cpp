// What a person does in the real WebKit view, where the simulated runtime has
// nothing to compare: answers the prompt for a permission the host left to
// the runtime, presses a shortcut key, and clicks a download link in a
// sign-in pop-up (a page of another host), which the host cancels.
#include <cstdlib>
#include <filesystem>

#include "platform/win32/paths.h"
#include "webkit_fixture.h"

namespace webkit_test {
namespace {

constexpr char16_t kPage[] = u"https://app.corventa.com/projects";
constexpr char16_t kOtherPage[] = u"https://app.corventa.com/projects?other";

class UserInteractionTest : public WebKitRuntimeTest {
 protected:
  void SetUp() override {
    WebKitRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = CreateShownWindow();
    view_ = CreateView(window_);
    ASSERT_NE(view_.webView, nullptr);
    EventRegistrationToken token;
    view_.webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
              ++completed_;
              return S_OK;
            })
            .Get(),
        &token);
    Load(kPage);
    page_ = WebKitViewIn(window_);
    ASSERT_NE(page_, nullptr);
  }

  void Load(const std::u16string& uri) {
    int before = completed_;
    ASSERT_EQ(view_.webView->Navigate(uri.c_str()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return completed_ > before; }));
  }

  std::u16string Source() {
    return TakeString([&](LPWSTR* s) { return view_.webView->get_Source(s); });
  }

  HWND window_ = nullptr;
  Hosted view_;
  WebKitWebView* page_ = nullptr;
  int completed_ = 0;
};

// --- Permission prompt --------------------------------------------------------------------

// The runtime's prompt, once it is on the screen.
GtkWidget* FindPrompt() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = windows; it; it = it->next) {
    if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) {
      found = GTK_WIDGET(it->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::string PromptText(GtkWidget* prompt) {
  gchar* text = nullptr;
  g_object_get(prompt, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Clicks the prompt's button for `response` on the screen, as a person
// would; false if it has no such button or its label is not `label`.
bool ClickButton(GtkWidget* prompt, int response, const std::string& label) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(prompt), response);
  if (!button || !GTK_IS_BUTTON(button)) return false;
  const char* text = gtk_button_get_label(GTK_BUTTON(button));
  if (!text || label != text) return false;
  GtkAllocation box;
  gtk_widget_get_allocation(button, &box);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(button, prompt, box.width / 2, box.height / 2, &x, &y);
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(prompt), &originX, &originY);
  std::string command = "xdotool mousemove " + std::to_string(originX + x) + " " +
                        std::to_string(originY + y) + " click 1";
  return std::system(command.c_str()) == 0;
}

TEST_F(UserInteractionTest, PermissionLeftAtDefaultIsAskedOnScreenAndTheAnswerReachesThePage) {
  struct Case {
    const char* button;
    int response;
    const char* seen;
  };
  for (const Case& c : {Case{"_Deny", GTK_RESPONSE_REJECT, "denied"},
                        Case{"_Allow", GTK_RESPONSE_ACCEPT, "allowed"}}) {
    SCOPED_TRACE(c.button);
    Load(kPage);  // a fresh page: WebKit keeps a page's answer
    int asked = 0;
    EventRegistrationToken token;
    view_.webView->add_PermissionRequested(
        Callback<ICoreWebView2PermissionRequestedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) {
              ++asked;  // and left at default: the runtime asks the person
              return S_OK;
            })
            .Get(),
        &token);
    RunScript(
        page_,
        "window.seen = 'waiting'; navigator.geolocation.getCurrentPosition("
        "() => { window.seen = 'allowed'; },"
        "(e) => { window.seen = e.code === e.PERMISSION_DENIED ? 'denied' : 'allowed'; }); 1");
    GtkWidget* prompt = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (prompt = FindPrompt()) != nullptr; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(PromptText(prompt), "Allow app.corventa.com to know your location?");
    // Over the page's own window, so it cannot be lost behind it.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(prompt)),
              GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(page_))));
    // Nothing is decided before the person answers.
    PumpFor(300);
    EXPECT_EQ(RunScript(page_, "window.seen"), "waiting");

    ASSERT_TRUE(ClickButton(prompt, c.response, c.button));
    ASSERT_TRUE(PumpUntil([&] { return RunScript(page_, "window.seen") != "waiting"; }));
    EXPECT_EQ(RunScript(page_, "window.seen"), c.seen);
    EXPECT_EQ(FindPrompt(), nullptr);
    view_.webView->remove_PermissionRequested(token);
  }
}

// A prompt whose page's view closes goes with it, and the page's request is
// denied rather than left waiting.
TEST_F(UserInteractionTest, PromptGoesWhenItsViewCloses) {
  RunScript(page_, "navigator.geolocation.getCurrentPosition(() => {}, () => {}); 1");
  GtkWidget* prompt = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (prompt = FindPrompt()) != nullptr; }));
  g_object_add_weak_pointer(G_OBJECT(prompt), reinterpret_cast<gpointer*>(&prompt));
  ASSERT_EQ(view_.controller->Close(), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return FindPrompt() == nullptr; }, 3000));
  EXPECT_EQ(prompt, nullptr);  // destroyed, not only hidden
  if (prompt) g_object_remove_weak_pointer(G_OBJECT(prompt), reinterpret_cast<gpointer*>(&prompt));
}

// Escape, or a close request such as the window manager's, answers the
// prompt as its Deny button does, once; the prompt goes.
TEST_F(UserInteractionTest, PromptClosedWithoutAButtonDenies) {
  for (const std::string how : {"Escape", "close request"}) {
    SCOPED_TRACE(how);
    Load(kPage);  // a fresh page: WebKit keeps a page's answer
    RunScript(page_,
              "window.seen = 'waiting'; navigator.geolocation.getCurrentPosition("
              "() => { window.seen = 'allowed'; },"
              "(e) => { window.seen = e.code === e.PERMISSION_DENIED ? 'denied' : 'other'; }); 1");
    GtkWidget* prompt = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (prompt = FindPrompt()) != nullptr; }));
    if (how == "Escape") {
      gtk_window_present(GTK_WINDOW(prompt));
      ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(prompt)) == TRUE; }));
      ASSERT_EQ(std::system("xdotool key Escape"), 0);
    } else {
      // The delete event a window manager's close request becomes.
      gtk_window_close(GTK_WINDOW(prompt));
    }
    ASSERT_TRUE(PumpUntil([&] { return RunScript(page_, "window.seen") != "waiting"; }));
    EXPECT_EQ(RunScript(page_, "window.seen"), "denied");
    EXPECT_EQ(FindPrompt(), nullptr);
  }
}

// --- Accelerator keys --------------------------------------------------------------------

TEST_F(UserInteractionTest, ShortcutKeyReachesTheHostFirstAndThePageOnlyIfLeftUnhandled) {
  Load(kOtherPage);
  struct Pressed {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    UINT key = 0;
    bool altDown = false;
  };
  std::vector<Pressed> pressed;
  bool handle = true;
  EventRegistrationToken token;
  view_.controller->add_AcceleratorKeyPressed(
      Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            Pressed p;
            args->get_KeyEventKind(&p.kind);
            args->get_VirtualKey(&p.key);
            p.altDown = GetKeyState(VK_MENU) < 0;
            pressed.push_back(p);
            args->put_Handled(handle ? TRUE : FALSE);
            return S_OK;
          })
          .Get(),
      &token);
  // The page notes the keys it gets (but a modifier on its own); a click on it puts the keyboard
  // focus there.
  RunScript(page_,
            "(() => { window.keys = ''; window.addEventListener('keydown', (e) => {"
            " if (e.key !== 'Alt') window.keys += (e.altKey ? 'alt+' : '') + e.key + ' '; });"
            " const d = document.createElement('div'); d.id = 'focus';"
            " d.style.cssText = 'position: fixed; left: 10px; top: 10px; width: 200px;"
            " height: 40px; z-index: 1000'; document.body.appendChild(d); return 1; })()");
  ASSERT_TRUE(ClickElement(page_, "focus"));
  // Keys go where the focus is: wait until the page has it.
  ASSERT_TRUE(PumpUntil([&] {
    return gtk_widget_has_focus(GTK_WIDGET(page_)) &&
           RunScript(page_, "document.hasFocus()") == "true";
  }));

  ASSERT_EQ(std::system("xdotool key alt+Left"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed[0].kind, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN);
  EXPECT_EQ(pressed[0].key, static_cast<UINT>(VK_LEFT));
  EXPECT_TRUE(pressed[0].altDown);
  EXPECT_FALSE(GetKeyState(VK_MENU) < 0);  // only while the handlers run
  // Handled: neither the page nor the browser acts on it.
  PumpFor(500);
  EXPECT_EQ(RunScript(page_, "window.keys"), "");
  EXPECT_EQ(Source(), kOtherPage);

  handle = false;
  ASSERT_EQ(std::system("xdotool key alt+Left"), 0);
  ASSERT_TRUE(PumpUntil([&] { return pressed.size() == 2; }));
  ASSERT_TRUE(PumpUntil([&] { return RunScript(page_, "window.keys") == "alt+ArrowLeft "; }))
      << RunScript(page_, "window.keys");
}

// --- A download from a foreign page ------------------------------------------------------

TEST_F(UserInteractionTest, DownloadClickedInASignInPopUpIsCancelledAndWritesNothing) {
  HWND popupWindow = CreateShownWindow(1000);
  Hosted popup;
  struct Started {
    std::u16string uri;
    std::u16string source;
    std::u16string suggested;
    ComPtr<ICoreWebView2DownloadOperation> operation;
  };
  std::vector<Started> downloads;
  // The host's rule: only a page of the application may download.
  auto cancelForeign = Callback<ICoreWebView2DownloadStartingEventHandler>(
      [&](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) {
        Started started;
        args->get_DownloadOperation(&started.operation);
        started.uri = TakeString([&](LPWSTR* s) { return started.operation->get_Uri(s); });
        started.source = TakeString([&](LPWSTR* s) { return sender->get_Source(s); });
        started.suggested = TakeString([&](LPWSTR* s) { return args->get_ResultFilePath(s); });
        if (started.source.rfind(u"https://app.corventa.com/", 0) != 0) args->put_Cancel(TRUE);
        downloads.push_back(started);
        return S_OK;
      });
  int popupCompleted = 0;
  EventRegistrationToken token;
  view_.webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            ComPtr<ICoreWebView2NewWindowRequestedEventArgs> kept(args);
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(&deferral);
            args->put_Handled(TRUE);
            popup = CreateView(popupWindow);
            popup.webView.try_query<ICoreWebView2_4>()->add_DownloadStarting(cancelForeign.Get(),
                                                                             &token);
            popup.webView->add_NavigationCompleted(
                Callback<ICoreWebView2NavigationCompletedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                      ++popupCompleted;
                      return S_OK;
                    })
                    .Get(),
                &token);
            kept->put_NewWindow(popup.webView.Get());
            deferral->Complete();
            return S_OK;
          })
          .Get(),
      &token);
  // The sign-in page that stays open, opened by the user from the application.
  RunScript(page_,
            "(() => { const b = document.createElement('button'); b.id = 'open';"
            " b.textContent = 'Sign in'; b.style.cssText = 'position: fixed; left: 10px;"
            " top: 10px; width: 200px; height: 40px; z-index: 1000';"
            " b.onclick = () => window.open("
            "'https://accounts.google.com/o/oauth2/auth?client=corventa&stay=1');"
            " document.body.appendChild(b); return 1; })()");
  ASSERT_TRUE(ClickElement(page_, "open"));
  ASSERT_TRUE(PumpUntil([&] { return popupCompleted == 1; }));
  WebKitWebView* signIn = WebKitViewIn(popupWindow);
  ASSERT_NE(signIn, nullptr);

  ASSERT_TRUE(ClickElement(signIn, "download"));
  ASSERT_TRUE(PumpUntil([&] { return downloads.size() == 1; }));
  EXPECT_EQ(downloads[0].uri, u"https://accounts.google.com/terms.pdf");
  EXPECT_EQ(downloads[0].source,
            u"https://accounts.google.com/o/oauth2/auth?client=corventa&stay=1");
  std::string suggested = platform::NativePath(downloads[0].suggested);
  EXPECT_EQ(suggested, downloads_ + "/terms.pdf");
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  ASSERT_TRUE(PumpUntil([&] {
    downloads[0].operation->get_State(&state);
    return state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  }));
  EXPECT_EQ(state, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  PumpFor(300);
  EXPECT_EQ(FilesIn(downloads_), std::vector<std::string>{});
  // The sign-in page stays, and the application's page too.
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return popup.webView->get_Source(s); }),
            u"https://accounts.google.com/o/oauth2/auth?client=corventa&stay=1");
  EXPECT_EQ(Source(), kPage);
}

}  // namespace
}  // namespace webkit_test
