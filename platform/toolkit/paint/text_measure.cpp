/*
 * Measures single-line text runs on Linux with pango over a pango-cairo font map, and builds the
 * layouts the painter draws with, using the same font settings. NewFontDescription and
 * ApplyTextFontOptions fix the weight, absolute size, grey antialiasing, no hinting and unrounded
 * glyph positions for both paths. TextMeasurer::Impl owns one font map, context and layout that
 * every Measure call reuses, so calls must come from one thread. Measure shapes text only when its
 * cache misses. ReloadFonts rereads fontconfig and rebuilds those objects.
 */
#include "platform/toolkit/paint/text_measure.h"
#include "platform/toolkit/paint/pango_text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <unordered_map>

namespace toolkit::paint {
namespace {

// Enough for every text of a UI at every width it is laid out at; a UI that
// keeps producing new texts starts over rather than growing without end.
constexpr size_t kMaxCachedRuns = 20000;

// Pango counts PANGO_SCALE (1024) units per pixel, so 14336 units come back as 14.0.
double FromPango(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

// The family fontconfig picks for `family`, and whether it is that family.
std::string MatchedFamily(const std::string& family, bool* exact) {
  *exact = false;
  // Fontconfig's substitutions run before matching, so an alias resolves to the family that would
  // really be used. An empty result means nothing matched. Both patterns are destroyed on every
  // path.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string found;
  if (match) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name) {
      found = reinterpret_cast<const char*>(name);
      *exact = strcasecmp(found.c_str(), family.c_str()) == 0;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

PangoFontDescription* NewFontDescription(const TextRunStyle& style) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(
      description, style.family.empty() ? kDefaultTextFamily : style.family.c_str());
  // Out-of-range weights are pinned before the cast, so 50 becomes 100 and 1200 becomes 1000.
  pango_font_description_set_weight(
      description, static_cast<PangoWeight>(std::clamp(style.fontWeight, 100, 1000)));
  pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
  // Absolute: the size is in the layout's units (logical pixels), whatever
  // the resolution.
  double size = std::clamp(style.fontSize, 0.0, 10000.0);
  // A size of 14 becomes 14 × 1024 = 14336 pango units; negative sizes become 0.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

void ApplyTextFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Whole-pixel glyph positions would make a run's width depend on the scale
  // it is drawn at.
  pango_context_set_round_glyph_positions(context, FALSE);
}

// The caller owns the returned layout. The context's options change after the layout exists, so
// pango_layout_context_changed is what makes the layout use them.
PangoLayout* NewTextLayout(cairo_t* cr, std::string_view utf8, const TextRunStyle& style) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  ApplyTextFontOptions(pango_layout_get_context(layout));
  pango_layout_context_changed(layout);
  PangoFontDescription* description = NewFontDescription(style);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

struct TextMeasurer::Impl {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  std::unordered_map<std::string, TextMetrics> cache;
  // Kept between calls so building a lookup key reuses its buffer instead of allocating.
  std::string key;  // reused for lookups
  // Families already reported or found, so each warning is printed at most once.
  std::set<std::string> checkedFamilies;

  // The order matters: the context comes from the map, and it gets its font options before the
  // layout is made from it.
  void Create() {
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    ApplyTextFontOptions(context);
    layout = pango_layout_new(context);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
  }
  // Releases in reverse order of creation and nulls each pointer, so calling it twice is harmless.
  void Destroy() {
    if (layout) g_object_unref(layout);
    if (context) g_object_unref(context);
    if (fontMap) g_object_unref(fontMap);
    layout = nullptr;
    context = nullptr;
    fontMap = nullptr;
  }

  // Says once per family, on standard error, when the family is not
  // installed and another one stands in for it.
  void CheckFamily(const std::string& family) {
    if (!checkedFamilies.insert(family).second) return;
    bool exact = false;
    std::string found = MatchedFamily(family, &exact);
    if (exact) return;
    std::cerr << "Text measurement: font family \"" << family << "\" is not installed; using \""
              << (found.empty() ? std::string("the default") : found) << "\" instead" << std::endl;
  }
};

TextMeasurer::TextMeasurer() : impl_(std::make_unique<Impl>()) {
  impl_->Create();
}

TextMeasurer::~TextMeasurer() {
  impl_->Destroy();
}

TextMeasurer& TextMeasurer::Shared() {
  // Allocated once and never deleted, so its destructor never runs.
  static TextMeasurer* measurer = new TextMeasurer();
  return *measurer;
}

TextMetrics TextMeasurer::Measure(std::string_view utf8, const TextRunStyle& style) {
  Impl& m = *impl_;
  const std::string_view family =
      style.family.empty() ? std::string_view(kDefaultTextFamily) : std::string_view(style.family);
  // Key: size and weight as bytes, the family, then the text.
  m.key.clear();
  // The key holds the raw bytes of the size and weight, so 0.0 and -0.0 make different keys. The
  // '\0' after the family keeps family "Ro" with text "botoX" apart from family "Roboto" with text
  // "X".
  m.key.append(reinterpret_cast<const char*>(&style.fontSize), sizeof(style.fontSize));
  m.key.append(reinterpret_cast<const char*>(&style.fontWeight), sizeof(style.fontWeight));
  m.key.append(family);
  m.key.push_back('\0');
  m.key.append(utf8);
  // A hit returns without touching the layout or checking the family again.
  if (auto found = m.cache.find(m.key); found != m.cache.end()) return found->second;

  m.CheckFamily(std::string(family));
  PangoFontDescription* description = NewFontDescription(style);
  pango_layout_set_font_description(m.layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(m.layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoRectangle logical{};
  // These are logical extents, not ink extents: the width is the advance and the height is the
  // line height. The baseline is measured from the layout's top.
  pango_layout_get_extents(m.layout, nullptr, &logical);
  TextMetrics metrics;
  metrics.width = FromPango(logical.width);
  metrics.lineHeight = FromPango(logical.height);
  metrics.ascent = FromPango(pango_layout_get_baseline(m.layout));

  // At 20000 entries the whole cache is dropped before the new entry goes in, so it never holds
  // more than that.
  if (m.cache.size() >= kMaxCachedRuns) m.cache.clear();
  m.cache.emplace(m.key, metrics);
  return metrics;
}

void TextMeasurer::ReloadFonts() {
  // Fontconfig has to reread its configuration before Create makes the new font map, or the
  // rebuilt objects would see the old fonts.
  FcInitReinitialize();
  impl_->Destroy();
  impl_->cache.clear();
  impl_->checkedFamilies.clear();
  impl_->Create();
}

size_t TextMeasurer::cachedRuns() const {
  return impl_->cache.size();
}

}  // namespace toolkit::paint
