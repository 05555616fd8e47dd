// What pages ask for: new windows, closing, permissions; process failures,
// context menus and accelerator keys.
#include <gdk/gdkkeysyms.h>

#include "platform/webview2/core/new_window_args.h"
#include "platform/webview2/core/permission_args.h"
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {

bool IsLiveWebView(ICoreWebView2* webView);

namespace {

// --- New window ------------------------------------------------------------------------

// A pop-up WebKit made for a page (window.opener points at it) and its first
// load, kept aside until the host adopts it or lets it go.
struct ParkedView {
  WebKitWebView* view = nullptr;
  WebKitPolicyDecision* firstLoad = nullptr;

  ~ParkedView() {
    g_signal_handlers_disconnect_by_data(view, this);
    if (firstLoad) g_object_unref(firstLoad);
    g_object_unref(view);
  }
  // Nothing of it loads and nothing of it stays.
  void Drop() {
    if (firstLoad) webkit_policy_decision_ignore(firstLoad);
    gtk_widget_destroy(GTK_WIDGET(view));
  }
};

gboolean HoldFirstLoad(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  auto* parked = static_cast<ParkedView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !parked->firstLoad) {
    parked->firstLoad = WEBKIT_POLICY_DECISION(g_object_ref(decision));
  } else {
    // Nothing else may happen in a window nobody has accepted yet.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

class WebKitNewWindowArgs : public NewWindowArgs {
 public:
  WebKitNewWindowArgs(std::unique_ptr<ParkedView> parked, std::u16string uri, bool userInitiated)
      : NewWindowArgs(Post, std::move(uri), userInitiated), parked_(std::move(parked)) {}

 protected:
  bool CanTake(ICoreWebView2* target) override {
    if (!IsLiveWebView(target)) return false;
    auto* webView = static_cast<WebViewImpl*>(target);
    return !webView->closed() && webView->pristine();
  }

  void Finish() override {
    std::unique_ptr<ParkedView> parked = std::move(parked_);
    if (newWindow() && IsLiveWebView(newWindow())) {
      auto* target = static_cast<WebViewImpl*>(newWindow());
      WebKitPolicyDecision* firstLoad = std::exchange(parked->firstLoad, nullptr);
      g_signal_handlers_disconnect_by_data(parked->view, parked.get());
      target->Adopt(parked->view, firstLoad, userInitiated());
      if (firstLoad) g_object_unref(firstLoad);
      return;
    }
    // Denied, sent elsewhere, or left to the runtime: this runtime never
    // opens a window of its own, so the page's window goes.
    parked->Drop();
  }

 private:
  std::unique_ptr<ParkedView> parked_;
};

// --- Permission -----------------------------------------------------------------------

// What the page-process side calls the calls asking for `request`'s kind;
// empty for kinds it does not announce.
const char* AnnouncedKind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "geolocation";
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "notifications";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return "media";
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "clipboard";
  return "";
}

COREWEBVIEW2_PERMISSION_KIND KindOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_video_device(media)
               ? COREWEBVIEW2_PERMISSION_KIND_CAMERA
               : COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
  }
  return COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
}

const char* KindText(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return "use your microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return "use your camera";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return "know your location";
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return "show notifications";
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return "read your clipboard";
    default:
      return "use a feature of this computer";
  }
}

constexpr char kPromptRequestKey[] = "corventa-permission-request";

// WebKit has no prompt of its own: for a request the host leaves to the
// runtime, the person decides in a dialog over the page's window.
void Prompt(WebKitWebView* view, WebKitPermissionRequest* request, const std::u16string& page,
            COREWEBVIEW2_PERMISSION_KIND kind) {
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  std::string host = Utf8(page);
  if (GUri* parsed = g_uri_parse(host.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    if (g_uri_get_host(parsed)) host = g_uri_get_host(parsed);
    g_uri_unref(parsed);
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Allow %s to %s?", host.c_str(), KindText(kind));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), Host().productName.c_str());
  // The request is answered once: as the person says, or denied when the
  // prompt goes without an answer (its window or its page's view closed).
  g_object_set_data_full(G_OBJECT(dialog), kPromptRequestKey, g_object_ref(request),
                         g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint answer, gpointer) {
                     auto* asked = static_cast<WebKitPermissionRequest*>(
                         g_object_steal_data(G_OBJECT(d), kPromptRequestKey));
                     if (!asked) return;
                     if (answer == GTK_RESPONSE_ACCEPT) {
                       webkit_permission_request_allow(asked);
                     } else {
                       webkit_permission_request_deny(asked);
                     }
                     g_object_unref(asked);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                     auto* asked = static_cast<WebKitPermissionRequest*>(
                         g_object_steal_data(G_OBJECT(d), kPromptRequestKey));
                     if (!asked) return;
                     webkit_permission_request_deny(asked);
                     g_object_unref(asked);
                   }),
                   nullptr);
  if (view) {
    g_signal_connect_object(view, "destroy", G_CALLBACK(gtk_widget_destroy), dialog,
                            G_CONNECT_SWAPPED);
  }
  gtk_widget_show(dialog);
}

// The host's answer goes to WebKit's request; one left to the runtime is
// asked of the person.
class WebKitPermissionArgs : public PermissionArgs {
 public:
  WebKitPermissionArgs(WebKitWebView* view, WebKitPermissionRequest* request, std::u16string uri)
      : PermissionArgs(Post, std::move(uri), KindOf(request)),
        view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
        request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}

 protected:
  void Finish() override {
    switch (state()) {
      case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
        webkit_permission_request_allow(request_);
        break;
      case COREWEBVIEW2_PERMISSION_STATE_DENY:
        webkit_permission_request_deny(request_);
        break;
      default:
        Prompt(view_, request_, uri(), kind());
        break;
    }
  }

 private:
  ~WebKitPermissionArgs() override {
    g_object_unref(request_);
    g_object_unref(view_);
  }
  WebKitWebView* view_;
  WebKitPermissionRequest* request_;
};

// --- Process failure and keys ------------------------------------------------------------

// The Windows virtual key of a GDK key, for the keys that can be shortcuts;
// 0 for the others.
UINT VirtualKeyOf(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 0x41 + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 0x41 + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return 0x30 + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_Left:
      return 0x25;
    case GDK_KEY_Up:
      return 0x26;
    case GDK_KEY_Right:
      return 0x27;
    case GDK_KEY_Down:
      return 0x28;
    case GDK_KEY_Home:
      return 0x24;
    case GDK_KEY_End:
      return 0x23;
    case GDK_KEY_Page_Up:
      return 0x21;
    case GDK_KEY_Page_Down:
      return 0x22;
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_Return:
      return 0x0D;
    case GDK_KEY_Tab:
      return 0x09;
    case GDK_KEY_BackSpace:
      return 0x08;
    case GDK_KEY_Delete:
      return 0x2E;
    default:
      return 0;
  }
}

constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

}  // namespace

GtkWidget* WebViewImpl::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                 gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  if (self->closed_) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::u16string uri = Utf16(request ? webkit_uri_request_get_uri(request) : nullptr);
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  // WebKit needs the window now; the host decides later. Until then the new
  // view is parked: not shown, and its first load held.
  auto parked = std::make_unique<ParkedView>();
  parked->view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view)));
  g_signal_connect(parked->view, "decide-policy", G_CALLBACK(HoldFirstLoad), parked.get());
  GtkWidget* made = GTK_WIDGET(parked->view);
  auto args = Make<WebKitNewWindowArgs>(std::move(parked), uri, gesture);
  ComPtr<WebViewImpl> keep(self);
  Post([keep, args] {
    for (const auto& handler : keep->newWindowRequested.Snapshot()) {
      if (keep->closed_) break;
      handler->Invoke(keep.Get(), args.Get());
    }
    args->HandlersReturned();
  });
  return made;
}

void WebViewImpl::OnClose(WebKitWebView*, gpointer data) {
  ComPtr<WebViewImpl> self(static_cast<WebViewImpl*>(data));
  Post([self] {
    for (const auto& handler : self->windowCloseRequested.Snapshot()) {
      if (self->closed_) return;
      handler->Invoke(self.Get(), nullptr);
    }
  });
}

gboolean WebViewImpl::OnPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                                   gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  // The frame that asks is judged and named, not the page around it; a kind
  // no frame announces is the page's.
  const char* kind = AnnouncedKind(request);
  std::u16string asking = *kind ? self->TakeAskingFrame(kind) : self->source_;
  auto args = Make<WebKitPermissionArgs>(view, request, asking);
  ComPtr<WebViewImpl> keep(self);
  Post([keep, args] {
    for (const auto& handler : keep->permissionRequested.Snapshot()) {
      if (keep->closed_) break;
      handler->Invoke(keep.Get(), args.Get());
    }
    if (keep->closed_) args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    args->HandlersReturned();
  });
  return TRUE;  // decided once the host has answered
}

void WebViewImpl::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  // Whatever was loading is gone with the process; Source stays the last page.
  self->navigation_.reset();
  self->provisional_ = false;
  // Ended by us once the browser was gone: the host has heard of that.
  if (self->browserExited_) return;
  self->RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

gboolean WebViewImpl::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  return !self->settings_->values().areDefaultContextMenusEnabled;  // TRUE: no menu
}

gboolean WebViewImpl::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<WebViewImpl*>(data)->KeyPressed(event);
}

// Shortcut keys (with Ctrl or Alt, and function keys) reach the controller's
// AcceleratorKeyPressed first; the browser gets them afterwards unless a
// handler marked them handled.
bool WebViewImpl::KeyPressed(GdkEventKey* event) {
  if (replayingKey_ || closed_ || !controller_) return false;
  bool alt = event->state & GDK_MOD1_MASK;
  bool control = event->state & GDK_CONTROL_MASK;
  bool shift = event->state & GDK_SHIFT_MASK;
  UINT key = VirtualKeyOf(event->keyval);
  bool function = key >= 0x70 && key <= 0x87;
  if (key == 0 || !(alt || control || function)) return false;
  GdkEvent* copy = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  ComPtr<WebViewImpl> self(this);
  auto kind =
      alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  Post([self, copy, kind, key, alt, control, shift] {
    bool handled = false;
    if (!self->closed_ && self->controller_) {
      ComPtr<ControllerImpl> controller(self->controller_);
      auto args = Make<KeyArgs>(kind, key);
      const auto& setKeyDown = Host().setKeyDown;
      if (setKeyDown) {
        setKeyDown(kVkMenu, alt);
        setKeyDown(kVkControl, control);
        setKeyDown(kVkShift, shift);
      }
      for (const auto& handler : controller->acceleratorKeyPressed.Snapshot()) {
        if (self->closed_) break;
        handler->Invoke(controller.Get(), args.Get());
      }
      if (setKeyDown) {
        setKeyDown(kVkMenu, false);
        setKeyDown(kVkControl, false);
        setKeyDown(kVkShift, false);
      }
      handled = args->handled();
    }
    if (!handled && !self->closed_ && self->view_) {
      self->replayingKey_ = true;
      gtk_widget_event(GTK_WIDGET(self->view_), copy);
      self->replayingKey_ = false;
    }
    gdk_event_free(copy);
  });
  return true;
}

}  // namespace platform::webview2::webkit
