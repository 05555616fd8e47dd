// The painter on Windows: text set by DirectWrite, shapes, images and glyph
// outlines rasterised by our own rasteriser (rasterizer.h).
//
// Why our own rasteriser and not Direct2D or GDI+: measured on Wine 8 on a
// two-core machine, painting a frame of the same kind (toolbar and panel:
// fills, rounded buttons, the spinner's arc, lines of text) at 1424x861 and
// at twice that:
// - Direct2D with a WIC bitmap render target: Wine's d2d1 draws through
//   Direct3D, so with no display CreateWicBitmapRenderTarget fails
//   (DXGI_ERROR_UNSUPPORTED); under Xvfb with software OpenGL a frame took
//   197 ms at 96 dpi and 952 ms at 192 dpi.
// - GDI+: 38 ms and 140 ms, the spinner's arc drawn without anti-aliasing,
//   and text set with GDI, not with the DirectWrite that measured it.
// - This painter: 2.8 ms and 7.2 ms for the shell's full frame
//   (bench/paint/paint_frame_timing.cpp; cairo takes 1.4 ms and 6.4 ms on
//   Linux), the same pixels with or without a display, and within a few
//   steps of cairo's on every golden frame (tests/golden).
// The display lists hold nothing but snapped rectangles, rounded rectangles,
// an arc, images and text, so an exact-area coverage rasteriser of a few
// hundred lines draws all of it.
//
// Text: DirectWrite shapes and lays out every run (the same layout the
// measurer measures) and gives each glyph's outline at the font's design
// size, which is scaled to the device; the rasteriser fills the outlines
// like any other path.
#include <d2d1.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "platform/toolkit/paint/directwrite_text.h"
#include "platform/toolkit/paint/image_cache.h"
#include "platform/toolkit/paint/painter.h"
#include "platform/toolkit/paint/painter_shared.h"
#include "platform/toolkit/paint/rasterizer.h"

namespace toolkit::paint {
namespace {

void LogLine(const std::string& text) {
  std::cerr << "Painter: " << text << std::endl;
}

// Receives glyph outlines from DirectWrite and adds them to a path, moved to
// where the glyph run's baseline starts. Lives on the stack for one call.
class OutlineSink final : public IDWriteGeometrySink {
 public:
  // Points are multiplied by `scale`, then moved by (x, y).
  OutlineSink(Path* path, float x, float y, float scale)
      : path_(path), x_(x), y_(y), scale_(scale) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(ID2D1SimplifiedGeometrySink)) {
      *object = static_cast<IDWriteGeometrySink*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  void STDMETHODCALLTYPE SetFillMode(D2D1_FILL_MODE) override {}
  void STDMETHODCALLTYPE SetSegmentFlags(D2D1_PATH_SEGMENT) override {}
  void STDMETHODCALLTYPE BeginFigure(D2D1_POINT_2F point, D2D1_FIGURE_BEGIN) override {
    path_->MoveTo(At(point));
  }
  void STDMETHODCALLTYPE AddLines(const D2D1_POINT_2F* points, UINT count) override {
    for (UINT i = 0; i < count; ++i) path_->LineTo(At(points[i]));
  }
  void STDMETHODCALLTYPE AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT count) override {
    for (UINT i = 0; i < count; ++i) {
      path_->CubicTo(At(beziers[i].point1), At(beziers[i].point2), At(beziers[i].point3));
    }
  }
  void STDMETHODCALLTYPE EndFigure(D2D1_FIGURE_END) override { path_->Close(); }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  PathPoint At(D2D1_POINT_2F point) const {
    return {x_ + point.x * scale_, y_ + point.y * scale_};
  }
  Path* path_;
  float x_, y_, scale_;
};

// Walks a layout's glyph runs: counts the glyphs (and those the font lacks)
// and, given a path, adds their outlines at `scale` physical pixels per
// logical one. Lives on the stack for one IDWriteTextLayout::Draw call.
class GlyphCollector final : public IDWriteTextRenderer {
 public:
  GlyphCollector(Path* path, float scale) : path_(path), scale_(scale) {}

  int glyphs = 0;
  int missingGlyphs = 0;
  bool failed = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWritePixelSnapping) ||
        id == __uuidof(IDWriteTextRenderer)) {
      *object = static_cast<IDWriteTextRenderer*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Glyphs stay where the layout measured them, unrounded.
  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
    *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixelsPerDip) override {
    *pixelsPerDip = scale_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE,
                                         const DWRITE_GLYPH_RUN* run,
                                         const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                         IUnknown*) override {
    glyphs += static_cast<int>(run->glyphCount);
    for (UINT32 i = 0; i < run->glyphCount; ++i) missingGlyphs += run->glyphIndices[i] == 0;
    if (!path_ || run->glyphCount == 0) return S_OK;
    // Each glyph's origin goes on a whole physical pixel, as cairo's image
    // surfaces put it on Linux: stems stay sharp and both platforms draw
    // the same frame. The advances between origins are the measured ones,
    // so the run keeps its measured width; a glyph moves half a pixel at
    // most.
    // Outlines are asked for at the font's design size, in font units, and
    // scaled here: Wine's DirectWrite grid-fits the outlines it gives at a
    // small size (the autohinter, for fonts without hints), which would
    // make glyphs differ from what was measured and from Linux.
    DWRITE_FONT_METRICS font{};
    run->fontFace->GetMetrics(&font);
    const float designEm = font.designUnitsPerEm > 0 ? font.designUnitsPerEm : 2048.0f;
    const float toDevice = run->fontEmSize * scale_ / designEm;
    const bool rightToLeft = run->bidiLevel % 2 != 0;
    double pen = x;  // logical pixels along the baseline
    for (UINT32 i = 0; i < run->glyphCount; ++i) {
      double originX = pen;
      double originY = y;
      if (run->glyphOffsets) {
        originX += rightToLeft ? -run->glyphOffsets[i].advanceOffset
                               : run->glyphOffsets[i].advanceOffset;
        originY -= run->glyphOffsets[i].ascenderOffset;
      }
      OutlineSink sink(path_, static_cast<float>(std::round(originX * scale_)),
                       static_cast<float>(std::round(originY * scale_)), toDevice);
      HRESULT result = run->fontFace->GetGlyphRunOutline(
          designEm, &run->glyphIndices[i], nullptr, nullptr, 1, run->isSideways, rightToLeft,
          &sink);
      if (FAILED(result)) failed = true;
      pen += rightToLeft ? -run->glyphAdvances[i] : run->glyphAdvances[i];
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*,
                                          IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*,
                                              IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                             IUnknown*) override {
    return S_OK;
  }

 private:
  Path* path_;
  float scale_;
};

PixelRect ToPixels(const Snapped& box) {
  return {static_cast<int>(box.x0), static_cast<int>(box.y0), static_cast<int>(box.width()),
          static_cast<int>(box.height())};
}

}  // namespace

struct Painter::Impl {
  PainterOptions options;
  std::vector<uint32_t> image;  // width x height, no padding
  int width = 0;
  int height = 0;
  double scale = 1;
  std::optional<DisplayList> previous;  // what the image shows
  ImageCache images;
  std::optional<bool> iconFontAvailable;
  std::set<std::string> reportedIcons;
  bool reportedTextFailure = false;

  Canvas canvas() { return {image.data(), width, height, width}; }

  bool Resize(int newWidth, int newHeight) {
    if (!image.empty() && width == newWidth && height == newHeight) return true;
    try {
      image.assign(static_cast<size_t>(newWidth) * newHeight, 0);
    } catch (const std::bad_alloc&) {
      LogLine("cannot create a " + std::to_string(newWidth) + "x" + std::to_string(newHeight) +
              " image");
      image.clear();
      width = height = 0;
      return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
  }

  // Draws the operations that reach `area` (physical pixels), clipped to it.
  void Replay(const DisplayList& list, const PixelRect& area) {
    std::vector<PixelRect> clips{area};
    for (const Operation& operation : list.operations) {
      if (const auto* clip = std::get_if<PushClip>(&operation)) {
        clips.push_back(Intersect(clips.back(), ToPixels(Snap(clip->rect, scale))));
        continue;
      }
      if (std::holds_alternative<PopClip>(operation)) {
        // The decoder balances clips; a hand-made list may not.
        if (clips.size() > 1) clips.pop_back();
        continue;
      }
      if (clips.back().empty()) continue;
      if (!Intersects(Cover(*Bounds(operation), scale, width, height), area)) continue;
      std::visit([&](const auto& op) { Draw(op, clips.back()); }, operation);
    }
  }

  void Draw(const PushClip&, const PixelRect&) {}
  void Draw(const PopClip&, const PixelRect&) {}

  void Draw(const FillRect& op, const PixelRect& clip) {
    FillPixels(canvas(), ToPixels(Snap(op.rect, scale)), op.color, clip);
  }

  void Draw(const FillRoundedRect& op, const PixelRect& clip) {
    Snapped box = Snap(op.rect, scale);
    if (op.radius * scale <= 0) {
      FillPixels(canvas(), ToPixels(box), op.color, clip);
      return;
    }
    Path path;
    path.AddRoundedRect(static_cast<float>(box.x0), static_cast<float>(box.y0),
                        static_cast<float>(box.x1), static_cast<float>(box.y1),
                        static_cast<float>(op.radius * scale));
    FillPath(canvas(), path, op.color, clip);
  }

  // Adds the outlines of `layout`, drawn with the baseline of its line at
  // (x, baseline) logical pixels, to `path` (when given); says how many
  // glyphs it set.
  GlyphCollector Collect(IDWriteTextLayout* layout, double x, double baseline, Path* path) {
    GlyphCollector collector(path, static_cast<float>(scale));
    DWRITE_LINE_METRICS line{};
    UINT32 lines = 0;
    HRESULT result = layout->GetLineMetrics(&line, 1, &lines);
    if (SUCCEEDED(result)) {
      result = layout->Draw(nullptr, &collector, static_cast<FLOAT>(x),
                            static_cast<FLOAT>(baseline - line.baseline));
    }
    if (FAILED(result)) collector.failed = true;
    return collector;
  }

  void Draw(const TextRun& op, const PixelRect& clip) {
    if (op.text.empty()) return;
    TextRunStyle style;
    style.family = op.family;
    style.fontSize = op.size;
    style.fontWeight = op.weight;
    // The baseline goes where layout put it, on a whole physical pixel.
    double baseline = std::round(op.baseline * scale) / scale;
    double x = std::round(op.x * scale) / scale;
    IDWriteTextLayout* layout = NewTextLayout(op.text, style);
    if (!layout) return;  // reported by the measurement
    Path path;
    if (Collect(layout, x, baseline, &path).failed && !reportedTextFailure) {
      // Once: every frame would say it again.
      LogLine("cannot draw the text \"" + op.text + "\" (and perhaps others)");
      reportedTextFailure = true;
    }
    layout->Release();
    FillPath(canvas(), path, op.color, clip);
  }

  bool IconFontAvailable() {
    if (!iconFontAvailable) {
      iconFontAvailable = HasFontFamily(options.iconFamily);
      if (!*iconFontAvailable) {
        LogLine("icon font \"" + options.iconFamily +
                "\" is not among the data folder's fonts; icons are drawn as plain squares");
      }
    }
    return *iconFontAvailable;
  }

  void Draw(const IconGlyph& op, const PixelRect& clip) {
    double cx = (op.rect.left + op.rect.width / 2) * scale;
    double cy = (op.rect.top + op.rect.height / 2) * scale;
    if (!IconFontAvailable()) {
      // Something in the icon's place, so the control stays visible: a
      // rounded square outline, 2 logical pixels wide.
      double half = op.size * scale * 0.375;
      float x0 = static_cast<float>(std::round(cx - half));
      float y0 = static_cast<float>(std::round(cy - half));
      float x1 = static_cast<float>(std::round(cx + half));
      float y1 = static_cast<float>(std::round(cy + half));
      float line = static_cast<float>(scale);  // half the stroke
      float radius = static_cast<float>(2 * scale);
      Path outer, inner;
      outer.AddRoundedRect(x0 - line, y0 - line, x1 + line, y1 + line, radius + line);
      inner.AddRoundedRect(x0 + line, y0 + line, x1 - line, y1 - line, radius - line);
      outer.AddReversed(inner);
      FillPath(canvas(), outer, op.color, clip);
      return;
    }
    TextRunStyle style;
    style.family = options.iconFamily;
    style.fontSize = op.size;
    style.fontWeight = 400;
    const std::string ligature = IconLigature(op.name);
    IDWriteTextLayout* layout = NewTextLayout(ligature, style);
    if (!layout) return;
    GlyphCollector glyphs = Collect(layout, 0, 0, nullptr);
    if (glyphs.glyphs != 1 || glyphs.missingGlyphs != 0) {
      // An unknown name would show as a row of letter glyphs: draw nothing.
      if (reportedIcons.insert(op.name).second) {
        LogLine("no icon \"" + op.name + "\" in " + options.iconFamily);
      }
    } else {
      TextMetrics metrics = TextMeasurer::Shared().Measure(ligature, style);
      // The glyph's em box centred in the rectangle, on a whole pixel.
      double left = std::round(cx - metrics.width * scale / 2) / scale;
      double top = std::round(cy - metrics.lineHeight * scale / 2) / scale;
      Path path;
      Collect(layout, left, top + metrics.ascent, &path);
      FillPath(canvas(), path, op.color, clip);
    }
    layout->Release();
  }

  void Draw(const Image& op, const PixelRect& clip) {
    PixelRect box = ToPixels(Snap(op.rect, scale));
    std::string path =
        options.assetsFolder.empty() ? op.assetPath : options.assetsFolder + "/" + op.assetPath;
    const Bitmap* bitmap = images.Get(path, box.width, box.height);
    if (!bitmap) return;  // reported once by the cache; the box stays empty
    DrawPixels(canvas(), bitmap->pixels.data(), bitmap->width, bitmap->height, box.x, box.y, clip);
  }

  void Draw(const SpinnerArc& op, const PixelRect& clip) {
    if (op.radius <= 0 || op.strokeWidth <= 0 || op.sweep == 0) return;
    const float s = static_cast<float>(scale);
    Path path;
    path.AddArcStroke({op.centerX * s, op.centerY * s}, op.radius * s, op.strokeWidth * s,
                      op.startAngle, op.sweep);
    FillPath(canvas(), path, op.color, clip);
  }
};

Painter::Painter(PainterOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Painter::~Painter() = default;

PixelRect Painter::Paint(const DisplayList& list, int width, int height, double scale) {
  Impl& m = *impl_;
  if (width <= 0 || height <= 0 || !std::isfinite(scale) || scale <= 0) {
    m.previous.reset();
    return {};
  }
  std::optional<PixelRect> damage;
  if (!m.image.empty() && m.width == width && m.height == height && m.scale == scale &&
      m.previous) {
    damage = Damage(*m.previous, list, scale, width, height);
  }
  if (!damage) {
    if (!m.Resize(width, height)) return {};
    m.scale = scale;
    damage = PixelRect{0, 0, width, height};
  }
  m.previous = list;
  if (damage->empty()) return {};

  if (!CoversOpaquely(list, *damage, scale)) {
    for (int y = damage->y; y < damage->y + damage->height; ++y) {
      uint32_t* row = m.image.data() + static_cast<size_t>(y) * m.width;
      std::fill(row + damage->x, row + damage->x + damage->width, 0u);
    }
  }
  m.Replay(list, *damage);
  return *damage;
}

void Painter::Invalidate() {
  impl_->previous.reset();
}

void Painter::PaintOver(const DisplayList& list, double scale) {
  Impl& m = *impl_;
  if (m.image.empty()) return;
  double kept = m.scale;
  m.scale = scale;
  m.Replay(list, PixelRect{0, 0, m.width, m.height});
  m.scale = kept;
  m.previous.reset();
}

bool Painter::SetImage(const uint32_t* pixels, int width, int height, int stride) {
  Impl& m = *impl_;
  m.previous.reset();
  if (!pixels || width <= 0 || height <= 0 || stride < width || !m.Resize(width, height)) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    std::copy(pixels + static_cast<size_t>(y) * stride,
              pixels + static_cast<size_t>(y) * stride + width,
              m.image.data() + static_cast<size_t>(y) * width);
  }
  return true;
}

const uint32_t* Painter::pixels() const {
  return impl_->image.empty() ? nullptr : impl_->image.data();
}

int Painter::width() const {
  return impl_->width;
}
int Painter::height() const {
  return impl_->height;
}
int Painter::stride() const {
  return impl_->image.empty() ? 0 : impl_->width;
}

bool Painter::WritePng(const std::string& path) const {
  if (impl_->image.empty()) {
    LogLine("no image to write to " + path);
    return false;
  }
  return paint::WritePng(pixels(), width(), height(), stride(), path);
}

void Painter::ReloadFonts() {
  impl_->iconFontAvailable.reset();
  impl_->reportedIcons.clear();
  impl_->reportedTextFailure = false;
  impl_->previous.reset();
}

}  // namespace toolkit::paint
