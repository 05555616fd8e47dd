// Runs in WebKit's web processes: tells the web view which frame asks for a
// permission. WebKit's permission requests do not name the frame they come
// from, so in every frame, before any of its own script runs, the calls that
// ask for a permission first send the frame's address to the view; the
// runtime pairs the next request of that kind with it.
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr char kMessage[] = "corventa-permission-frame";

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

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowCleared), nullptr);
}
