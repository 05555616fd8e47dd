// The DirectWrite side of text measurement (Windows): the text layouts the
// measurer measures, for the painter to draw exactly what was measured.
//
// Text is set in the fonts of the program's data folder (data\fonts beside
// the executable: Roboto and Material Icons), loaded as a private font
// collection, never installed. A family that is not there is replaced by
// Roboto (the measurement says so once on standard error), so that what is
// drawn never depends on the fonts a machine happens to have.
#pragma once

#include <dwrite.h>

#include <string>
#include <string_view>

#include "platform/toolkit/paint/text_measure.h"

namespace toolkit::paint {

// Where the fonts are read from; by default the data\fonts folder beside the
// executable. Takes effect at the next ReloadFonts or first measurement.
void SetFontFolder(const std::wstring& folder);
std::wstring FontFolder();

// Whether the data folder's fonts have `family`.
bool HasFontFamily(const std::string& family);

// A single-line layout of `utf8` in `style`, in logical pixels, with the
// measurement's settings (natural measuring mode: no hinting, no rounding);
// its top-left is the top of DirectWrite's line box (GetLineMetrics gives
// its baseline). A family missing from the data folder is said once on
// standard error and replaced. Null, with one line on standard error, when
// DirectWrite refuses it. The caller releases it.
IDWriteTextLayout* NewTextLayout(std::string_view utf8, const TextRunStyle& style);

}  // namespace toolkit::paint
