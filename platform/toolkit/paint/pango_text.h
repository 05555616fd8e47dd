// The pango side of text measurement (Linux): the font descriptions and
// options the measurer uses, for the cairo painter to set text exactly as it
// was measured.
#pragma once

#include <string_view>

#include "platform/toolkit/paint/text_measure.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace toolkit::paint {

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

}  // namespace toolkit::paint
