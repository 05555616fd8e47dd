// Whether GL on this machine can be a GPU's. Without a DRM render node (or
// with software GL forced) Mesa rasterises GL on the CPU: the window and the
// browser then draw faster without it, and loading it only costs start time.
#pragma once

#include <glib.h>

namespace platform::linux_gl {

inline bool HasHardwareGl() {
  static const bool found = [] {
    const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced && *forced && g_strcmp0(forced, "0") != 0) return false;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool node = false;
    while (const gchar* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) node = true;
    }
    g_dir_close(dir);
    return node;
  }();
  return found;
}

}  // namespace platform::linux_gl
