// The engine's painter: rasterises display lists into an image at the view's
// physical size. On Linux with cairo and pango (painter.cpp); on Windows with
// DirectWrite for text and the project's own rasteriser for everything else
// (painter_windows.cpp). Both give the same image format and the same
// answers about what they painted.
//
// Logical pixels become physical ones by `scale` (the view's DPI / 96, any
// value from 1 to 2 and between). Rectangle edges and clips are snapped to
// whole physical pixels, so a 1-logical-pixel line at 1.5x is either one or
// two pixels wide, never a blurred one and a half. Text is set with the same
// font engine and settings as the engine's text measurement, with its
// baseline on a whole pixel. Everything else is anti-aliased.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/toolkit/paint/display_list.h"

namespace toolkit::paint {

// A rectangle of physical pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};

struct PainterOptions {
  // Where relative image paths are found.
  std::string assetsFolder;
  // The family icon ligatures are set in.
  std::string iconFamily = "Material Icons";
};

class Painter {
 public:
  explicit Painter(PainterOptions options);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Makes `list` the image's content, at width x height physical pixels.
  // When size and scale are those of the last call and the two lists differ
  // only in some drawing operations (clips unchanged), only the area those
  // operations covered or now cover is painted again. Returns the area that
  // was painted (empty when nothing changed).
  PixelRect Paint(const DisplayList& list, int width, int height, double scale);

  // Makes the next Paint repaint the whole image.
  void Invalidate();

  // Paints `list` on top of the current image without clearing it (for
  // tools' overlays). The next Paint repaints everything.
  void PaintOver(const DisplayList& list, double scale);

  // Makes the image a copy of `pixels` (as pixels() gives them), for tools
  // that draw over a picture of the view. The next Paint repaints everything.
  bool SetImage(const uint32_t* pixels, int width, int height, int stride);

  // The image: 32-bit pixels, 0xAARRGGBB as integers, premultiplied, rows
  // top-down, `stride` pixels apart. Null before the first Paint.
  const uint32_t* pixels() const;
  int width() const;
  int height() const;
  int stride() const;

  // Writes the image as a PNG file. False (with one line on standard error)
  // when there is no image or the file cannot be written.
  bool WritePng(const std::string& path) const;

  // The system's fonts changed: check the icon font again.
  void ReloadFonts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes 0xAARRGGBB premultiplied pixels as a PNG file.
bool WritePng(const uint32_t* pixels, int width, int height, int stride, const std::string& path);

}  // namespace toolkit::paint
