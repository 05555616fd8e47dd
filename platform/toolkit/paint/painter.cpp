/*
 * Rasterises display lists with cairo and pango into one ARGB32 image surface kept in Impl. Paint
 * compares the new list with the previous one when size and scale are unchanged; it then repaints
 * only the damaged rectangle, clipped to it, cleared unless the list's first fill covers it
 * opaquely. Otherwise it resizes the surface and repaints everything. Replay sends each operation
 * through std::visit to an overloaded Draw and tracks clip nesting with cairo_save and
 * cairo_restore. PaintOver, SetImage, Invalidate and ReloadFonts all drop `previous`, so the next
 * Paint repaints the whole image.
 */
#include "platform/toolkit/paint/painter.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>

#include "platform/toolkit/paint/image_cache.h"
#include "platform/toolkit/paint/painter_shared.h"
#include "platform/toolkit/paint/pango_text.h"

namespace toolkit::paint {
namespace {

void LogLine(const std::string& text) {
  std::cerr << "Painter: " << text << std::endl;
}

// The channels are unpacked from 0xAARRGGBB into 0..1; for example, 0x80FF0000 gives red 1.0 and
// alpha 128/255.
void SetColor(cairo_t* cr, Argb color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

// Fontconfig substitutes a fallback when a family is absent, so a match alone proves nothing. Only
// a matched family name equal to the requested one, ignoring case, counts as installed.
bool FamilyInstalled(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* name = nullptr;
    found = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name &&
            strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// Glyphs the first line of a layout set, and whether all are real ones.
int GlyphCount(PangoLayout* layout, bool* allKnown) {
  *allKnown = true;
  int count = 0;
  // Only the first line is examined, and a layout with no line gives 0, which callers treat as not
  // one glyph.
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (!line) return 0;
  for (GSList* run = line->runs; run; run = run->next) {
    auto* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      // Pango sets this flag on a glyph the font has no glyph for.
      if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) *allKnown = false;
    }
    count += glyphs->num_glyphs;
  }
  return count;
}

void RoundedRectPath(cairo_t* cr, const Snapped& box, double radius) {
  // The radius is limited to half the shorter side so the four arcs cannot overlap; for example, a
  // 20x10 box with radius 8 uses 5.
  radius = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, box.x0, box.y0, box.width(), box.height());
    return;
  }
  // A new sub-path stops a line being drawn from any earlier current point to the first arc.
  cairo_new_sub_path(cr);
  // The arcs run clockwise in cairo's y-down space, starting at the top-right corner.
  cairo_arc(cr, box.x1 - radius, box.y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, box.x1 - radius, box.y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, box.x0 + radius, box.y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, box.x0 + radius, box.y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

struct Painter::Impl {
  PainterOptions options;
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
  double scale = 1;
  // Null means the next Paint cannot compute damage and repaints everything.
  std::optional<DisplayList> previous;  // what the image shows
  ImageCache images;
  // Unset until the first icon is drawn or after ReloadFonts; this keeps the fontconfig lookup and
  // its log line to one per check.
  std::optional<bool> iconFontInstalled;
  // Icon names already logged as missing, so each is reported once.
  std::set<std::string> reportedIcons;

  ~Impl() {
    if (surface) cairo_surface_destroy(surface);
  }

  bool Resize(int newWidth, int newHeight) {
    // With the same size the surface and its pixels are kept, which partial repaints depend on.
    if (surface && width == newWidth && height == newHeight) return true;
    if (surface) cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, newWidth, newHeight);
    // On failure the surface is null and the size is 0, so pixels() gives null and the next Paint
    // tries again.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      LogLine("cannot create a " + std::to_string(newWidth) + "x" + std::to_string(newHeight) +
              " image");
      cairo_surface_destroy(surface);
      surface = nullptr;
      width = height = 0;
      return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
  }

  // Draws the operations that reach `area` (physical pixels), clipped to it.
  void Replay(cairo_t* cr, const DisplayList& list, const PixelRect& area) {
    // Counts unmatched pushes, so an extra pop is ignored and leftover pushes are restored at the
    // end.
    int depth = 0;
    for (const Operation& operation : list.operations) {
      if (const auto* clip = std::get_if<PushClip>(&operation)) {
        cairo_save(cr);
        // Clips are applied even when they lie outside `area`, so later operations nest inside the
        // right clip.
        Snapped box = Snap(clip->rect, scale);
        cairo_rectangle(cr, box.x0, box.y0, box.width(), box.height());
        cairo_clip(cr);
        ++depth;
        continue;
      }
      if (std::holds_alternative<PopClip>(operation)) {
        // The decoder balances clips; a hand-made list may not.
        if (depth > 0) {
          cairo_restore(cr);
          --depth;
        }
        continue;
      }
      // Cover adds a pixel of margin, so an operation whose anti-aliased edge reaches `area` is
      // still drawn.
      if (!Intersects(Cover(*Bounds(operation), scale, width, height), area)) continue;
      std::visit([&](const auto& op) { Draw(cr, op); }, operation);
    }
    while (depth-- > 0) cairo_restore(cr);
  }

  // These overloads exist only so std::visit compiles for every alternative; Replay handles clips
  // before it visits.
  void Draw(cairo_t*, const PushClip&) {}
  void Draw(cairo_t*, const PopClip&) {}

  void Draw(cairo_t* cr, const FillRect& op) {
    Snapped box = Snap(op.rect, scale);
    cairo_rectangle(cr, box.x0, box.y0, box.width(), box.height());
    SetColor(cr, op.color);
    cairo_fill(cr);
  }

  void Draw(cairo_t* cr, const FillRoundedRect& op) {
    RoundedRectPath(cr, Snap(op.rect, scale), op.radius * scale);
    SetColor(cr, op.color);
    cairo_fill(cr);
  }

  void Draw(cairo_t* cr, const TextRun& op) {
    if (op.text.empty()) return;
    TextRunStyle style;
    style.family = op.family;
    style.fontSize = op.size;
    style.fontWeight = op.weight;
    // The measurement's ascent puts the baseline where layout expected it;
    // the baseline itself goes on a whole physical pixel.
    TextMetrics metrics = TextMeasurer::Shared().Measure(op.text, style);
    double baseline = std::round(op.baseline * scale) / scale;
    double x = std::round(op.x * scale) / scale;
    cairo_save(cr);
    // Pango then works in logical pixels; the save and restore undo the scale for the next
    // operation.
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = NewTextLayout(cr, op.text, style);
    cairo_move_to(cr, x, baseline - metrics.ascent);
    SetColor(cr, op.color);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
  }

  void Draw(cairo_t* cr, const IconGlyph& op) {
    if (!iconFontInstalled) {
      iconFontInstalled = FamilyInstalled(options.iconFamily);
      if (!*iconFontInstalled) {
        LogLine("icon font \"" + options.iconFamily +
                "\" is not installed; icons are drawn as plain squares");
      }
    }
    // The rectangle's centre, in physical pixels.
    double cx = (op.rect.left + op.rect.width / 2) * scale;
    double cy = (op.rect.top + op.rect.height / 2) * scale;
    if (!*iconFontInstalled) {
      // Something in the icon's place, so the control stays visible.
      double half = op.size * scale * 0.375;
      Snapped box{std::round(cx - half), std::round(cy - half), std::round(cx + half),
                  std::round(cy + half)};
      RoundedRectPath(cr, box, 2 * scale);
      SetColor(cr, op.color);
      cairo_set_line_width(cr, 2 * scale);
      cairo_stroke(cr);
      return;
    }
    TextRunStyle style;
    style.family = options.iconFamily;
    style.fontSize = op.size;
    style.fontWeight = 400;
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = NewTextLayout(cr, IconLigature(op.name), style);
    bool known = false;
    // A known ligature name shapes to exactly one glyph the font has; anything else is treated as
    // missing.
    if (GlyphCount(layout, &known) != 1 || !known) {
      // An unknown name would show as a row of letter glyphs: draw nothing.
      if (reportedIcons.insert(op.name).second) {
        LogLine("no icon \"" + op.name + "\" in " + options.iconFamily);
      }
    } else {
      PangoRectangle logical{};
      pango_layout_get_extents(layout, nullptr, &logical);
      // The extents are in Pango units, PANGO_SCALE to a logical pixel.
      double w = static_cast<double>(logical.width) / PANGO_SCALE;
      double h = static_cast<double>(logical.height) / PANGO_SCALE;
      // The glyph's em box centred in the rectangle, on a whole pixel.
      double left = std::round(cx - w * scale / 2) / scale;
      double top = std::round(cy - h * scale / 2) / scale;
      cairo_move_to(cr, left, top);
      SetColor(cr, op.color);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    cairo_restore(cr);
  }

  void Draw(cairo_t* cr, const Image& op) {
    Snapped box = Snap(op.rect, scale);
    // Snapped edges are whole pixels, so the cache is asked for exactly the box's physical size,
    // and each size is scaled once.
    int w = static_cast<int>(box.width());
    int h = static_cast<int>(box.height());
    std::string path =
        options.assetsFolder.empty() ? op.assetPath : options.assetsFolder + "/" + op.assetPath;
    // The returned bitmap is owned by the cache and used only until the next Get, which comes
    // after this surface is destroyed.
    const Bitmap* image = images.Get(path, w, h);
    if (!image) return;  // reported once by the cache; the box stays empty
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image->pixels.data())),
        CAIRO_FORMAT_ARGB32, image->width, image->height, image->width * 4);
    // The source's origin is placed at the box's corner, so the image lines up with the filled
    // rectangle.
    cairo_set_source_surface(cr, surface, box.x0, box.y0);
    cairo_rectangle(cr, box.x0, box.y0, w, h);
    cairo_fill(cr);
    cairo_surface_destroy(surface);
  }

  void Draw(cairo_t* cr, const SpinnerArc& op) {
    // An arc with no radius, no width or no sweep draws nothing.
    if (op.radius <= 0 || op.strokeWidth <= 0 || op.sweep == 0) return;
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_new_path(cr);
    // Positive sweeps use cairo_arc and negative ones use cairo_arc_negative, so the arc runs from
    // startAngle by `sweep` radians in the signed direction.
    if (op.sweep > 0) {
      cairo_arc(cr, op.centerX, op.centerY, op.radius, op.startAngle, op.startAngle + op.sweep);
    } else {
      cairo_arc_negative(cr, op.centerX, op.centerY, op.radius, op.startAngle,
                         op.startAngle + op.sweep);
    }
    cairo_set_line_width(cr, op.strokeWidth);
    // Round caps give the arc rounded ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColor(cr, op.color);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
};

Painter::Painter(PainterOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Painter::~Painter() = default;

PixelRect Painter::Paint(const DisplayList& list, int width, int height, double scale) {
  Impl& m = *impl_;
  // Invalid input paints nothing and drops `previous`, so the next valid call repaints fully; the
  // surface is kept.
  if (width <= 0 || height <= 0 || !std::isfinite(scale) || scale <= 0) {
    m.previous.reset();
    return {};
  }
  std::optional<PixelRect> damage;
  // Scale is compared exactly; any change takes the full path.
  if (m.surface && m.width == width && m.height == height && m.scale == scale && m.previous) {
    damage = Damage(*m.previous, list, scale, width, height);
  }
  // Damage gives no value when the lists differ in structure, which also leads to a full repaint.
  if (!damage) {
    if (!m.Resize(width, height)) return {};
    m.scale = scale;
    damage = PixelRect{0, 0, width, height};
  }
  // The list is recorded before the empty check, so an unchanged list returns an empty rectangle
  // and draws nothing.
  m.previous = list;
  if (damage->empty()) return {};

  cairo_t* cr = cairo_create(m.surface);
  cairo_rectangle(cr, damage->x, damage->y, damage->width, damage->height);
  // The clip keeps operations that reach past the damage from changing pixels outside it.
  cairo_clip(cr);
  // Pixels inside the damage are cleared to transparent unless the first fill will cover them
  // opaquely anyway.
  if (!CoversOpaquely(list, *damage, scale)) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  m.Replay(cr, list, *damage);
  cairo_destroy(cr);
  // Flushing makes the drawing visible to anyone who reads pixels().
  cairo_surface_flush(m.surface);
  return *damage;
}

void Painter::Invalidate() {
  impl_->previous.reset();
}

void Painter::PaintOver(const DisplayList& list, double scale) {
  Impl& m = *impl_;
  if (!m.surface) return;
  // The list is drawn at its own scale, and the image's scale is restored afterwards. Because
  // `previous` is then dropped, the next Paint repaints everything over the overlay.
  double kept = m.scale;
  m.scale = scale;
  cairo_t* cr = cairo_create(m.surface);
  m.Replay(cr, list, PixelRect{0, 0, m.width, m.height});
  cairo_destroy(cr);
  cairo_surface_flush(m.surface);
  m.scale = kept;
  m.previous.reset();
}

bool Painter::SetImage(const uint32_t* pixels, int width, int height, int stride) {
  Impl& m = *impl_;
  // `previous` is reset first, so even a failed call makes the next Paint repaint fully.
  m.previous.reset();
  if (!pixels || width <= 0 || height <= 0 || stride < width || !m.Resize(width, height)) {
    return false;
  }
  // Cairo requires a flush before the surface memory is written directly, and mark_dirty
  // afterwards.
  cairo_surface_flush(m.surface);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(m.surface));
  // Cairo's row stride, in pixels; it may exceed `width`, so each row is copied to its own offset.
  const int to = cairo_image_surface_get_stride(m.surface) / 4;
  for (int y = 0; y < height; ++y) {
    std::copy(pixels + static_cast<size_t>(y) * stride,
              pixels + static_cast<size_t>(y) * stride + width, data + static_cast<size_t>(y) * to);
  }
  cairo_surface_mark_dirty(m.surface);
  return true;
}

const uint32_t* Painter::pixels() const {
  if (!impl_->surface) return nullptr;
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(impl_->surface));
}

int Painter::width() const {
  return impl_->width;
}
int Painter::height() const {
  return impl_->height;
}
int Painter::stride() const {
  // Cairo reports the stride in bytes; callers get it in pixels.
  return impl_->surface ? cairo_image_surface_get_stride(impl_->surface) / 4 : 0;
}

bool Painter::WritePng(const std::string& path) const {
  if (!impl_->surface) {
    LogLine("no image to write to " + path);
    return false;
  }
  return paint::WritePng(pixels(), width(), height(), stride(), path);
}

// Fonts may have changed, so the icon font is checked again, names may be reported again, and the
// next Paint repaints everything.
void Painter::ReloadFonts() {
  impl_->iconFontInstalled.reset();
  impl_->reportedIcons.clear();
  impl_->previous.reset();
}

bool WritePng(const uint32_t* pixels, int width, int height, int stride, const std::string& path) {
  if (!pixels || width <= 0 || height <= 0 || stride < width) {
    LogLine("no image to write to " + path);
    return false;
  }
  // The surface wraps the caller's pixels without owning them, with the stride converted from
  // pixels to bytes.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32, width,
      height, stride * 4);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    LogLine("cannot write " + path + ": " + cairo_status_to_string(status));
    return false;
  }
  return true;
}

}  // namespace toolkit::paint
