// Text measurement with pango (HarfBuzz shaping) and fontconfig.
//
// The engine answers the UI library's MeasureText from here, the widget-test
// harness measures with the same code, and the painter sets text with the
// same font description and font options, so what layout measured is what
// the screen shows.
//
// Measurement is resolution independent: hinting and metric rounding are off,
// so a run measured in logical pixels is exactly 1/scale of the same run
// drawn at a device scale. Window thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/toolkit/ui_library_abi.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace toolkit::paint {

// The font the UI's text is set in, and the one icons are drawn with.
inline constexpr const char kDefaultTextFamily[] = "Roboto";
inline constexpr const char kIconFamily[] = "Material Icons";

// A new font description for `style` (family, weight, absolute size in
// logical pixels); free it with pango_font_description_free.
PangoFontDescription* NewFontDescription(const TextRunStyle& style);

// Sets the font options measurement uses (no hinting, unrounded metrics) on
// a pango context. The painter calls it on every context it draws text with.
void ApplyTextFontOptions(PangoContext* context);

// A single-line layout of `utf8` in `style` for drawing on `cr` (its current
// transform is the logical-to-device scale): the context is updated from
// `cr` and given the measurement's font options. The layout's top-left is
// the top of the line box; TextMetrics::ascent below it is the baseline.
// Free it with g_object_unref.
PangoLayout* NewTextLayout(cairo_t* cr, std::string_view utf8, const TextRunStyle& style);

class TextMeasurer {
 public:
  TextMeasurer();
  ~TextMeasurer();
  TextMeasurer(const TextMeasurer&) = delete;
  TextMeasurer& operator=(const TextMeasurer&) = delete;

  // The process's measurer (created on first use, never destroyed).
  static TextMeasurer& Shared();

  // One line: the advance of the run, and the line height and ascent of the
  // font. Results are cached by text and style.
  TextMetrics Measure(std::string_view utf8, const TextRunStyle& style);

  // The system's fonts changed: forget what was shaped and which families
  // were found, and read the font configuration again.
  void ReloadFonts();

  size_t cachedRuns() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit::paint
