// The floor for the page: the least a GTK 3 + WebKitGTK program does to show
// a page through the local deployment with the choices the program makes
// (its own profile folders, the sandbox on, certificate errors fatal, trust
// per host, no GL probe, no accelerated compositing), with a 64-pixel band
// above a view in a window of the program's client size at (10, 10).
//
//   floor_browser --proxy=URL --certificates=DIR --profile=DIR URL
// trusts DIR/<host>.pem for <host>, as corventa-local does.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "platform/linux/start_trace.h"

static gboolean DrawBand(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  (void)unused;
  // Static, so "band drawn" is traced only at the first draw, not at every redraw.
  static gboolean traced = FALSE;
  if (!traced) {
    traced = TRUE;
    CorventaTraceStart("band drawn");
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), 64);
  cairo_fill(cr);
  // FALSE lets any later handlers of "draw" still run.
  return FALSE;
}

/* With CORVENTA_TRACE_START set, the same steps the program traces. */
static gboolean TraceDecision(GSignalInvocationHint* hint, guint count, const GValue* values,
                              gpointer unused) {
  static gboolean navigation = FALSE, response = FALSE;
  (void)hint, (void)unused;
  // Hooks for "decide-policy" see the view, the decision and its type, so the type is values[2].
  // With fewer values, the hook returns TRUE and stays installed.
  if (count < 3) return TRUE;
  WebKitPolicyDecisionType type = (WebKitPolicyDecisionType)g_value_get_enum(&values[2]);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !navigation) {
    navigation = TRUE;
    CorventaTraceStart("first navigation decision");
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && !response) {
    response = TRUE;
    CorventaTraceStart("first response decision");
  }
  // An emission hook stays installed while it returns TRUE. This one is removed once both a
  // navigation decision and a response decision have been traced.
  return !(navigation && response);
}

static gboolean TraceLoad(GSignalInvocationHint* hint, guint count, const GValue* values,
                          gpointer unused) {
  // Indexed by WebKitLoadEvent, whose values STARTED, REDIRECTED, COMMITTED and FINISHED are 0 to
  // 3, in the order of kNames.
  static gboolean seen[4] = {FALSE, FALSE, FALSE, FALSE};
  static const char* const kNames[] = {"first load started", "first load redirected",
                                       "first load committed", "first load finished"};
  (void)hint, (void)unused;
  if (count < 2) return TRUE;
  // values[0] is the view and values[1] is the load event.
  int event = g_value_get_enum(&values[1]);
  if (event >= 0 && event < 4 && !seen[event]) {
    seen[event] = TRUE;
    CorventaTraceStart(kNames[event]);
  }
  // The hook stays until the first load has finished, so a redirect or a commit seen later is
  // still traced once.
  return !seen[WEBKIT_LOAD_FINISHED];
}

/* GTK emits "draw" only to widgets with a handler: a hook would not see it. */
static gboolean TraceDraw(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  static int drawn = 0;
  (void)widget, (void)cr, (void)unused;
  // The post-increment traces draws 0, 1 and 2, the first three, and none after. FALSE leaves the
  // view's own drawing to go on.
  if (drawn++ < 3) CorventaTraceStart("web view drawn");
  return FALSE;
}

static gboolean TraceWebProcess(GSignalInvocationHint* hint, guint count, const GValue* values,
                                gpointer unused) {
  (void)hint, (void)count, (void)values, (void)unused;
  CorventaTraceStart("first web process launching");
  // FALSE removes the hook after its first call, so only the first web process launch is traced.
  return FALSE;
}

static void TraceSteps(void) {
  // The same test decides at 503 whether the draw handler is connected.
  if (CorventaTraceReference() < 0) return;
  // Referencing the class once makes sure WebKitWebView's signals exist for g_signal_lookup below.
  // The web context's signals already exist because main made a context before calling this.
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW)); /* its signals */
  g_signal_add_emission_hook(g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT),
                             0, TraceWebProcess, NULL, NULL);
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                             TraceDecision, NULL, NULL);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, TraceLoad,
                             NULL, NULL);
}

static void TrustCertificates(WebKitWebContext* context, const char* folder) {
  GDir* dir = g_dir_open(folder, 0, NULL);
  // A missing or unreadable folder trusts no host and reports nothing.
  if (!dir) return;
  for (const char* name; (name = g_dir_read_name(dir));) {
    if (!g_str_has_suffix(name, ".pem")) continue;
    char* path = g_build_filename(folder, name, NULL);
    // The host is the file name without its ".pem": "example.com.pem" gives "example.com". The
    // suffix test above makes the name at least 4 characters long.
    char* host = g_strndup(name, strlen(name) - 4);
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, NULL);
    // A file that is not a valid certificate is skipped silently.
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
      g_object_unref(certificate);
    }
    g_free(host);
    g_free(path);
  }
  g_dir_close(dir);
}

int main(int argc, char** argv) {
  CorventaTraceStart("main");
  // Set before gtk_init, so the setting is in place when GDK opens the display.
  g_setenv("GDK_GL", "disable", TRUE);
  gtk_init(&argc, &argv);
  CorventaTraceStart("display open");
  const char *proxy = NULL, *certificates = NULL, *profile = NULL, *url = NULL;
  for (int i = 1; i < argc; ++i) {
    // 8, 15 and 10 are the lengths of "--proxy=", "--certificates=" and "--profile=". A repeated
    // option keeps its last value, and any other argument becomes the URL, the last one winning.
    if (g_str_has_prefix(argv[i], "--proxy=")) proxy = argv[i] + 8;
    else if (g_str_has_prefix(argv[i], "--certificates=")) certificates = argv[i] + 15;
    else if (g_str_has_prefix(argv[i], "--profile=")) profile = argv[i] + 10;
    else url = argv[i];
  }
  // Exits with 2 before any window or web context exists.
  if (!proxy || !certificates || !profile || !url) {
    g_printerr("usage: floor_browser --proxy=URL --certificates=DIR --profile=DIR URL\n");
    return 2;
  }

  char* data = g_build_filename(profile, "data", NULL);
  char* cache = g_build_filename(profile, "cache", NULL);
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data,
                   "base-cache-directory", cache, NULL));
  // Any TLS error fails the load. Only certificates that validate, or the per-host ones trusted at
  // 489, let a page through.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, NULL);
  // All traffic goes through the given proxy, with no list of hosts that bypass it.
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // Set on the context before any view exists, so the sandbox is in place for the first web
  // process the view starts.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  TrustCertificates(context, certificates);
  CorventaTraceStart("web context made");
  // Called after the context is made, which is what lets TraceSteps look up the context's signal.
  TraceSteps();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corventa");
  // 1424 by 861 is the size of the whole window, so the view gets what is left below the 64-pixel
  // band.
  gtk_window_set_default_size(GTK_WINDOW(window), 1424, 861);
  gtk_window_move(GTK_WINDOW(window), 10, 10);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* band = gtk_drawing_area_new();
  // A width of -1 leaves the width to the box. The height of 64 matches the rectangle DrawBand
  // fills.
  gtk_widget_set_size_request(band, -1, 64);
  g_signal_connect(band, "draw", G_CALLBACK(DrawBand), NULL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  CorventaTraceStart("web view made");
  // The draw handler is added only when tracing is on, because a hook cannot see "draw".
  if (CorventaTraceReference() >= 0) g_signal_connect(view, "draw", G_CALLBACK(TraceDraw), NULL);
  // NEVER turns accelerated compositing off, so the view paints without GL.
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_box_pack_start(GTK_BOX(box), band, FALSE, FALSE, 0);
  // Only the view expands and fills, so it takes all the height the band leaves.
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Closing the window ends gtk_main, and the cleanup below runs only after that.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  // Both the context and the manager are released once the main loop has ended.
  g_object_unref(context);
  g_object_unref(manager);
  g_free(cache);
  g_free(data);
  return 0;
}
