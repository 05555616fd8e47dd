// Text measurement: the engine answers the UI library's MeasureText from
// here, the widget-test harness measures with the same code, and the painter
// sets text with the same engine and font settings, so what layout measured
// is what the screen shows. On Linux that engine is pango (HarfBuzz shaping)
// with fontconfig (text_measure.cpp, pango_text.h); on Windows, DirectWrite
// with the fonts of the program's data folder (text_measure_windows.cpp,
// directwrite_text.h).
//
// Measurement is resolution independent: hinting and metric rounding are off,
// so a run measured in logical pixels is exactly 1/scale of the same run
// drawn at a device scale. Window thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/toolkit/ui_library_abi.h"

namespace toolkit::paint {

// The font the UI's text is set in, and the one icons are drawn with.
inline constexpr const char kDefaultTextFamily[] = "Roboto";
inline constexpr const char kIconFamily[] = "Material Icons";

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
