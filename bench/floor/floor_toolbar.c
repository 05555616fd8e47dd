// The floor for the first toolbar pixel: a plain GTK 3 window that paints
// what the toolbar's first frame shows (a white band, a teal square where
// the logo goes, the name in Roboto and the five Material Icons glyphs) with
// cairo and pango, and nothing more. The window opens at (10, 10) with the
// program's client size, as the program's does.
#include <gtk/gtk.h>

#include "platform/linux/start_trace.h"

static void DrawText(cairo_t* cr, const char* font, const char* text, double x, double y) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text, -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(description);
  g_object_unref(layout);
}

static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  (void)unused;
  static gboolean traced = FALSE;
  if (!traced) {
    traced = TRUE;
    CorventaTraceStart("band drawn");
  }
  const int width = gtk_widget_get_allocated_width(widget);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, width, 64);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.0, 0.59, 0.53);
  cairo_rectangle(cr, 16, 16, 32, 32);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  DrawText(cr, "Roboto Bold 18px", "Corventa", 60, 21);
  static const char* const kIcons[] = {"arrow_back", "arrow_forward", "refresh"};
  for (int i = 0; i < 3; ++i) DrawText(cr, "Material Icons 24px", kIcons[i], 160 + 48 * i, 20);
  DrawText(cr, "Material Icons 24px", "cleaning_services", width - 116, 20);
  DrawText(cr, "Material Icons 24px", "open_in_browser", width - 68, 20);
  return FALSE;
}

int main(int argc, char** argv) {
  CorventaTraceStart("main");
  // As the program does where GL could only be the CPU's.
  g_setenv("GDK_GL", "disable", TRUE);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corventa");
  gtk_window_set_default_size(GTK_WINDOW(window), 1424, 861);
  gtk_window_move(GTK_WINDOW(window), 10, 10);
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(Draw), NULL);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
