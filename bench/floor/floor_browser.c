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

static gboolean DrawBand(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  (void)unused;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), 64);
  cairo_fill(cr);
  return FALSE;
}

static void TrustCertificates(WebKitWebContext* context, const char* folder) {
  GDir* dir = g_dir_open(folder, 0, NULL);
  if (!dir) return;
  for (const char* name; (name = g_dir_read_name(dir));) {
    if (!g_str_has_suffix(name, ".pem")) continue;
    char* path = g_build_filename(folder, name, NULL);
    char* host = g_strndup(name, strlen(name) - 4);
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, NULL);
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
  g_setenv("GDK_GL", "disable", TRUE);
  gtk_init(&argc, &argv);
  const char *proxy = NULL, *certificates = NULL, *profile = NULL, *url = NULL;
  for (int i = 1; i < argc; ++i) {
    if (g_str_has_prefix(argv[i], "--proxy=")) proxy = argv[i] + 8;
    else if (g_str_has_prefix(argv[i], "--certificates=")) certificates = argv[i] + 15;
    else if (g_str_has_prefix(argv[i], "--profile=")) profile = argv[i] + 10;
    else url = argv[i];
  }
  if (!proxy || !certificates || !profile || !url) {
    g_printerr("usage: floor_browser --proxy=URL --certificates=DIR --profile=DIR URL\n");
    return 2;
  }

  char* data = g_build_filename(profile, "data", NULL);
  char* cache = g_build_filename(profile, "cache", NULL);
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data,
                   "base-cache-directory", cache, NULL));
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, NULL);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  TrustCertificates(context, certificates);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corventa");
  gtk_window_set_default_size(GTK_WINDOW(window), 1424, 861);
  gtk_window_move(GTK_WINDOW(window), 10, 10);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* band = gtk_drawing_area_new();
  gtk_widget_set_size_request(band, -1, 64);
  g_signal_connect(band, "draw", G_CALLBACK(DrawBand), NULL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_box_pack_start(GTK_BOX(box), band, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  g_object_unref(manager);
  g_free(cache);
  g_free(data);
  return 0;
}
