// Runs in WebKit's web processes and tells the web view what WebKit's own
// interface leaves out:
//  - which frame asks for a permission: WebKit's permission requests do not
//    name it, so in every frame, before any of its own script runs, the calls
//    that ask first send the frame's address to the view, which pairs the
//    next request of that kind with it;
//  - that a navigation is the top frame's: WebKit's navigation decisions do
//    not say which frame they are for, so
//    - a form submitted to the top frame (from any frame) is announced to
//      the view before WebKit asks the view about the submission itself,
//      which it holds until the host has decided (see OnWillSubmitForm);
//    - any other page-started top-frame load of a document of another site,
//      or sent with a body, is held back before its request goes out (see
//      OnSendRequest), and the view asks the host about it first.
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

constexpr char kMessage[] = "corventa-permission-frame";
constexpr char kTopHeld[] = "corventa-top-document-held";
constexpr char kTopForm[] = "corventa-top-form";
constexpr char kHeldAddress[] = "corventa-held:top-document";
constexpr char kApprovedKey[] = "corventa-top-form-approved";

// The address of the top frame's form submission that the host allowed and
// whose request has not gone out yet ("" if none).
std::string& ApprovedForm(WebKitWebPage* page) {
  auto* approved = static_cast<std::string*>(g_object_get_data(G_OBJECT(page), kApprovedKey));
  if (!approved) {
    approved = new std::string;
    g_object_set_data_full(G_OBJECT(page), kApprovedKey, approved,
                           [](gpointer data) { delete static_cast<std::string*>(data); });
  }
  return *approved;
}

std::string WithoutFragment(const std::string& uri) {
  return uri.substr(0, uri.find('#'));
}

// The frame is held weakly: a call after it went sends nothing.
void Announce(const char* kind, gpointer data) {
  auto* frameRef = static_cast<GWeakRef*>(data);
  auto* pageRef = frameRef + 1;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(frameRef));
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(pageRef));
  if (frame && page && kind) {
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* body = g_variant_new("(ss)", uri ? uri : "", kind);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessage, body), nullptr,
                                         nullptr, nullptr);
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

void FreeRefs(gpointer data) {
  auto* refs = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(&refs[0]);
  g_weak_ref_clear(&refs[1]);
  g_free(refs);
}

// Wraps the asking calls of this frame's window; `announce` stays in the
// closures only, out of the page's reach.
constexpr char kWrap[] = R"JS((announce) => {
  const wrap = (owner, name, kind) => {
    if (!owner || typeof owner[name] !== 'function') return;
    const original = owner[name];
    const wrapped = {[name](...args) { announce(kind); return original.apply(this, args); }}[name];
    Object.defineProperty(owner, name, {value: wrapped, writable: true, configurable: true});
  };
  wrap(self.Geolocation && Geolocation.prototype, 'getCurrentPosition', 'geolocation');
  wrap(self.Geolocation && Geolocation.prototype, 'watchPosition', 'geolocation');
  wrap(self.MediaDevices && MediaDevices.prototype, 'getUserMedia', 'media');
  wrap(self.Clipboard && Clipboard.prototype, 'read', 'clipboard');
  wrap(self.Clipboard && Clipboard.prototype, 'readText', 'clipboard');
  wrap(self.Notification, 'requestPermission', 'notifications');
})JS";

void OnWindowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* refs = g_new0(GWeakRef, 2);
  g_weak_ref_init(&refs[0], frame);
  g_weak_ref_init(&refs[1], page);
  JSCValue* announce = jsc_value_new_function(context, nullptr, G_CALLBACK(Announce), refs,
                                              FreeRefs, G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* wrap = jsc_context_evaluate(context, kWrap, -1);
  JSCValue* result = jsc_value_function_call(wrap, JSC_TYPE_VALUE, announce, G_TYPE_NONE);
  if (JSCException* failed = jsc_context_get_exception(context)) {
    g_printerr("corventa pages: permission calls not wrapped: %s\n",
               jsc_exception_get_message(failed));
    jsc_context_clear_exception(context);
  }
  if (result) g_object_unref(result);
  g_object_unref(wrap);
  g_object_unref(announce);
  g_object_unref(context);
}

bool Is(const char* value, const char* expected) {
  return value && std::strcmp(value, expected) == 0;
}

// The view's answer about a form submitted to the top frame: the address
// the host allowed, or "" (then the view stops the submission). It comes
// before WebKit is let go on with the submission.
void OnFormAnswer(GObject* source, GAsyncResult* result, gpointer) {
  auto* page = WEBKIT_WEB_PAGE(source);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error);
  GVariant* body = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (body && g_variant_is_of_type(body, G_VARIANT_TYPE_STRING)) {
    ApprovedForm(page) = g_variant_get_string(body, nullptr);
  } else {
    g_printerr("corventa pages: no answer about a form of the top frame: %s\n",
               error ? error->message : "unreadable");
  }
  g_clear_error(&error);
  if (reply) g_object_unref(reply);
  g_object_unref(page);
}

// A form is being submitted, after WebKit's navigation decision but before
// the view is asked to let the submission go on (WebKit waits for that
// answer before any request). A submission to this page's top frame, from
// any of its frames, is announced first, so the view knows it is the top
// frame's and asks the host before it answers.
void OnWillSubmitForm(WebKitWebFormManager*, JSCValue*, WebKitFrame*, WebKitFrame* target,
                      gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* top = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!target || !top || webkit_frame_get_id(target) != webkit_frame_get_id(top)) return;
  ApprovedForm(page).clear();
  g_object_ref(page);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kTopForm, nullptr), nullptr,
                                       OnFormAnswer, nullptr);
}

// Every request, just before it goes out. Fetch metadata tells the top
// frame's document ("document") from a frame's ("iframe") and a load the
// browser started ("none": the host's own, or one the view let through
// after asking) from one a page started. A form announced for the top frame
// reaches here only if the host allowed it. Any other page-started load of
// the top frame that goes to another origin, or sends a body, is not sent:
// the view hears of it, asks the host and loads it itself if allowed (a
// body cannot be sent again: such a load is not made at all). Same-origin
// GETs go on, and so do redirects (the view decides those before they are
// followed); the host decides those on the response.
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                       WebKitURIResponse* redirected, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (redirected || !headers) return FALSE;
  const char* site = soup_message_headers_get_one(headers, "Sec-Fetch-Site");
  if (!Is(soup_message_headers_get_one(headers, "Sec-Fetch-Dest"), "document") || !site ||
      Is(site, "none")) {
    return FALSE;
  }
  const char* method = webkit_uri_request_get_http_method(request);
  bool get = !method || Is(method, "GET");
  const char* uri = webkit_uri_request_get_uri(request);
  std::string& approved = ApprovedForm(page);
  if (!approved.empty() && uri && WithoutFragment(approved) == WithoutFragment(uri)) {
    approved.clear();
    return FALSE;
  }
  if (get && Is(site, "same-origin")) return FALSE;
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(kTopHeld,
                              g_variant_new("(ss)", uri ? uri : "", get ? "GET" : "POST")),
      nullptr, nullptr, nullptr);
  // Cancelled here, WebKit would commit an empty document in place of the
  // page; an address nothing can load fails the load instead, before it
  // commits and without a request.
  webkit_uri_request_set_uri(request, kHeldAddress);
  return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(webkit_web_page_get_form_manager(page, nullptr), "will-submit-form",
                   G_CALLBACK(OnWillSubmitForm), page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowCleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
