/*
 * Derives colour schemes from a seed colour by converting it to HSL and rebuilding each colour
 * role as a lightness tone of its hue, and implements the widgets that use those colours.
 * Theme::Of finds the nearest Theme ancestor, or a single default theme, and the Scaffold, Icon,
 * button and spinner code reads its colours from there when it builds or paints. Both button kinds
 * build down to a ButtonControl, which lays out, describes and paints the fill and the hover/press
 * state layer, reading the hovered and pressed control from the element's binding. MaterialApp
 * places a Theme, and optionally a DebugBanner, above its home widget. The spinner computes its
 * arc from the frame time alone and asks for another frame on every paint.
 */
#include "platform/toolkit/framework/material.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/painting.h"

namespace toolkit {
namespace {

// Hue, saturation and lightness; ToHsl yields h in [0, 360) and s and l in [0, 1].
struct Hsl {
  double h = 0;  // degrees
  double s = 0;
  double l = 0;
};

// Works from the channels' extremes: lightness is their midpoint, saturation is their spread
// relative to lightness, and hue depends on which channel is largest. Pure red (255, 0, 0) gives
// mx 1, mn 0, l 0.5, s 1 / (1 + 0) = 1 and h 60 * fmod(0 + 6, 6) = 0.
Hsl ToHsl(Color c) {
  double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl out;
  out.l = (mx + mn) / 2;
  double d = mx - mn;
  // Grey has no spread, so saturation and hue stay 0. Returning here also keeps the divisions by d
  // below from dividing by zero.
  if (d == 0) return out;
  out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == r) {
    // Adding 6 keeps the hue non-negative when blue exceeds green: (g - b) / d in [-1, 0] becomes
    // [5, 6], which gives a hue of 300 to 360.
    out.h = 60 * std::fmod((g - b) / d + 6, 6);
  } else if (mx == g) {
    out.h = 60 * ((b - r) / d + 2);
  } else {
    out.h = 60 * ((r - g) / d + 4);
  }
  return out;
}

Color FromHsl(Hsl hsl) {
  double c = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
  double hp = hsl.h / 60;
  double x = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = c, g = x;
  } else if (hp < 2) {
    r = x, g = c;
  } else if (hp < 3) {
    g = c, b = x;
  } else if (hp < 4) {
    g = x, b = c;
  } else if (hp < 5) {
    r = x, b = c;
  } else {
    // Covers sector 5 and anything past it, so a hue of exactly 360 still comes out as red (x is 0
    // there).
    r = c, b = x;
  }
  double m = hsl.l - c / 2;
  auto channel = [m](double v) {
    // Rounding and clamping keep float error from pushing a channel outside 0..255 before the
    // narrowing cast.
    return static_cast<uint8_t>(std::clamp(std::lround((v + m) * 255), 0L, 255L));
  };
  return Color::FromRgb(channel(r), channel(g), channel(b));
}

// A tone (0 black .. 100 white) of a hue at a given saturation.
Color Tone(double hue, double saturation, int tone) {
  // The tone is used directly as the HSL lightness: tone 40 gives l 0.4.
  return FromHsl({hue, saturation, tone / 100.0});
}

const ThemeData& DefaultTheme() {
  // Built once, on the first call, and kept for the rest of the program, so Theme::Of can return a
  // reference to it.
  static const ThemeData theme;
  return theme;
}

// Disabled content is the surface's text colour at 38 %, disabled fills at 12 %.
Color DisabledContent(const ColorScheme& scheme) {
  // 0x61 is 97 of 255, about 38 %; 0x1F below is 31 of 255, about 12 %.
  return scheme.onSurface.WithAlpha(0x61);
}
Color DisabledFill(const ColorScheme& scheme) {
  return scheme.onSurface.WithAlpha(0x1F);
}

}  // namespace

// Only the seed's hue is kept exactly. Its saturation is clamped to 0.35..0.9 for the accent roles
// and capped at 0.08 and 0.16 for the neutral roles, so surfaces stay near grey. A grey seed (s 0,
// h 0) still gets accents of saturation 0.35 at hue 0, while its surfaces come out pure grey.
ColorScheme ColorScheme::FromSeed(Color seed, Brightness brightness) {
  Hsl hsl = ToHsl(seed);
  double accent = std::clamp(hsl.s, 0.35, 0.9);
  double neutral = std::min(hsl.s, 0.08);
  double neutralVariant = std::min(hsl.s, 0.16);
  bool light = brightness == Brightness::light;
  ColorScheme s;
  s.brightness = brightness;
  // Light and dark swap tones: the light primary is tone 40 under onPrimary 100, and the dark
  // primary is tone 80 under onPrimary 20.
  s.primary = Tone(hsl.h, accent, light ? 40 : 80);
  s.onPrimary = Tone(hsl.h, accent, light ? 100 : 20);
  s.primaryContainer = Tone(hsl.h, accent, light ? 90 : 30);
  s.onPrimaryContainer = Tone(hsl.h, accent, light ? 10 : 90);
  s.surface = Tone(hsl.h, neutral, light ? 98 : 6);
  s.onSurface = Tone(hsl.h, neutral, light ? 10 : 90);
  s.onSurfaceVariant = Tone(hsl.h, neutralVariant, light ? 30 : 80);
  s.outline = Tone(hsl.h, neutralVariant, light ? 50 : 60);
  return s;
}

ThemeData ThemeData::From(ColorScheme scheme, std::optional<Color> scaffoldBackground) {
  ThemeData data;
  data.colorScheme = scheme;
  // This has to be set here. The member's default was copied from the default scheme's surface
  // when data was constructed, and it does not follow the later assignment to colorScheme.
  data.scaffoldBackgroundColor = scaffoldBackground.value_or(scheme.surface);
  return data;
}

Theme::Theme(ThemeData data, WidgetPtr child, std::string key)
    : StatelessWidget(std::move(key)), data_(std::move(data)), child_(std::move(child)) {}

const ThemeData& Theme::Of(const BuildContext& context) {
  // The reference points into the ancestor Theme's data, or, with no ancestor, into the static
  // default.
  if (const Theme* theme = context.FindAncestorWidgetOfType<Theme>()) return theme->data();
  return DefaultTheme();
}

MaterialApp::MaterialApp(Settings settings, std::string key)
    : StatelessWidget(std::move(key)), settings_(std::move(settings)) {}

// Example: with mode system, a dark platform and no darkTheme, wantsDark is true but the light
// theme is returned.
const ThemeData& MaterialApp::EffectiveTheme(Brightness platformBrightness) const {
  bool wantsDark =
      settings_.themeMode == ThemeMode::dark ||
      (settings_.themeMode == ThemeMode::system && platformBrightness == Brightness::dark);
  if (wantsDark && settings_.darkTheme) return *settings_.darkTheme;
  return settings_.theme;
}

// Because light is always passed, the dark theme is chosen here only for ThemeMode::dark, never
// under ThemeMode::system. When the banner is enabled it wraps the Theme rather than sitting
// inside it.
WidgetPtr MaterialApp::Build(BuildContext& /*context*/) const {
  // The engine reports no platform brightness; desktops default to light.
  WidgetPtr app = Make<Theme>(EffectiveTheme(Brightness::light), settings_.home);
  if (settings_.debugShowCheckedModeBanner) app = Make<DebugBanner>(app);
  return app;
}

DebugBanner::DebugBanner(WidgetPtr child) : RenderWidget({std::move(child)}) {}

Size DebugBanner::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  // With no child the banner takes the largest size the constraints allow. Otherwise the child
  // sits at the origin under the same constraints, and its size becomes the banner's.
  if (element.children().empty() || !element.children().front()) return constraints.Biggest();
  Element& child = *element.children().front();
  child.SetOffset({});
  return child.Layout(constraints);
}

Scaffold::Scaffold(WidgetPtr body, std::optional<Color> backgroundColor, std::string key)
    : StatelessWidget(std::move(key)), body_(std::move(body)), backgroundColor_(backgroundColor) {}

WidgetPtr Scaffold::Build(BuildContext& context) const {
  // An explicit colour wins. Otherwise the theme's scaffold background is used, which
  // ThemeData::From defaults to the scheme's surface.
  Color background = backgroundColor_.value_or(Theme::Of(context).scaffoldBackgroundColor);
  return Make<ColoredBox>(background, body_);
}

// --- Icons ----------------------------------------------------------------------

Icon::Icon(IconData icon, double size, std::optional<Color> color, std::string key)
    : RenderWidget({}, std::move(key)), icon_(icon), size_(size), color_(color) {}

Size Icon::PerformLayout(RenderElement& /*element*/, const BoxConstraints& constraints) const {
  // Asks for a size-by-size square, but the constraints may shrink it. PaintsOutside then reports
  // true and the painter clips the glyph to the smaller box.
  return constraints.Constrain({size_, size_});
}

void Icon::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = "icon";
  // The description carries the plain icon name, without the style suffix that GlyphName adds.
  out.text = std::string(icon_.name);
}

std::string Icon::GlyphName() const {
  std::string name(icon_.name);
  // Any style other than "outlined", including the default "filled", uses the bare name.
  if (icon_.style == "outlined") name += "_outlined";
  return name;
}

void Icon::Paint(const RenderElement& element, PaintContext& context) const {
  // The element serves as the build context, so when no colour was given the colour comes from the
  // Theme above this icon.
  Color color = color_.value_or(Theme::Of(element).colorScheme.onSurfaceVariant);
  context.Icon(element.rect(), size_, GlyphName(), color);
}

bool Icon::PaintsOutside(const RenderElement& element) const {
  return element.rect().width < size_ || element.rect().height < size_;
}

// --- Buttons --------------------------------------------------------------------

ButtonControl::ButtonControl(std::string kind, std::string label, VoidCallback onPressed,
                             Size minSize, ButtonLook look, WidgetPtr child, std::string key)
    : RenderWidget({std::move(child)}, std::move(key)),
      kind_(std::move(kind)),
      label_(std::move(label)),
      onPressed_(std::move(onPressed)),
      minSize_(minSize),
      look_(look) {}

std::string_view ButtonControl::Tooltip() const {
  // The returned view refers to label_, so it stays valid only as long as this widget does.
  return look_.showsLabelAsTooltip ? std::string_view(label_) : std::string_view();
}

std::optional<Color> ButtonControl::StateLayerColor(bool hovered, bool pressed) const {
  // A disabled button does not react to the pointer.
  if (!enabled()) return std::nullopt;
  // Pressed is checked first, so a control that is both hovered and pressed shows the stronger
  // layer (0x1A is 26 of 255). Hover alone uses 0x14, which is 20 of 255.
  if (pressed) return look_.content.WithAlpha(0x1A);  // 10 %
  if (hovered) return look_.content.WithAlpha(0x14);  // 8 %
  return std::nullopt;
}

// Draws the optional fill first, then the state layer over it. Hover and press are found by
// comparing the binding's hovered and pressed controls with this element's address, so only the
// element the binding points at shows a layer.
void ButtonControl::Paint(const RenderElement& element, PaintContext& context) const {
  const Rect& box = element.rect();
  if (look_.background) context.FillRoundedRect(box, look_.cornerRadius, *look_.background);
  const WidgetsBinding& binding = element.binding();
  std::optional<Color> layer =
      StateLayerColor(binding.hoveredControl() == &element, binding.pressedControl() == &element);
  if (!layer) return;
  Rect area = box;
  if (look_.stateLayerSize) {
    // Centres the state layer: a 48 x 48 box at (0, 0) with a 40 x 40 layer gives the area (4, 4,
    // 40, 40).
    area = {box.centerX() - look_.stateLayerSize->width / 2,
            box.centerY() - look_.stateLayerSize->height / 2, look_.stateLayerSize->width,
            look_.stateLayerSize->height};
  }
  context.FillRoundedRect(area, look_.cornerRadius, *layer);
}

Size ButtonControl::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  Size content;
  Element* child = element.children().empty() ? nullptr : element.children().front().get();
  // Loosened constraints let the child be smaller than the button so it can be centred. A missing
  // child counts as 0 x 0.
  if (child) content = child->Layout(constraints.Loosen());
  // The minimum size is applied before the constraints, so tight parent constraints still win over
  // minSize_.
  Size size = constraints.Constrain(
      {std::max(content.width, minSize_.width), std::max(content.height, minSize_.height)});
  if (child) {
    // Centres the child: 24 x 24 content in a 48 x 48 button gets the offset (12, 12).
    child->SetOffset({(size.width - content.width) / 2, (size.height - content.height) / 2});
  }
  return size;
}

void ButtonControl::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = kind_;
  out.label = label_;
  // Reports enabled exactly when a callback is present, matching enabled().
  out.enabled = static_cast<bool>(onPressed_);
}

IconButton::IconButton(IconData icon, std::string tooltip, VoidCallback onPressed, std::string key)
    : StatelessWidget(std::move(key)),
      icon_(icon),
      tooltip_(std::move(tooltip)),
      onPressed_(std::move(onPressed)) {}

WidgetPtr IconButton::Build(BuildContext& context) const {
  const ColorScheme& scheme = Theme::Of(context).colorScheme;
  // Only the icon takes the disabled colour. The state layer colour stays onSurfaceVariant, but
  // StateLayerColor returns nothing for a disabled control.
  Color color = enabled() ? scheme.onSurfaceVariant : DisabledContent(scheme);
  ButtonLook look;
  look.content = scheme.onSurfaceVariant;
  look.cornerRadius = 20;
  // A 40 x 40 layer with radius 20 is a circle, centred in the 48 x 48 minimum size.
  look.stateLayerSize = Size{40, 40};
  look.showsLabelAsTooltip = true;
  return Make<ButtonControl>("iconButton", tooltip_, onPressed_, Size{48, 48}, look,
                             Make<Icon>(icon_, 24, color));
}

FilledButton::FilledButton(std::string label, VoidCallback onPressed, std::optional<IconData> icon,
                           std::string key)
    : StatelessWidget(std::move(key)),
      label_(std::move(label)),
      onPressed_(std::move(onPressed)),
      icon_(icon) {}

std::shared_ptr<const FilledButton> FilledButton::WithIcon(IconData icon, std::string label,
                                                           VoidCallback onPressed,
                                                           std::string key) {
  return Make<FilledButton>(std::move(label), std::move(onPressed), icon, std::move(key));
}

WidgetPtr FilledButton::Build(BuildContext& context) const {
  const ColorScheme& scheme = Theme::Of(context).colorScheme;
  // Without a callback, both the fill and the content switch to the disabled colours derived from
  // onSurface.
  bool enabled = static_cast<bool>(onPressed_);
  Color fill = enabled ? scheme.primary : DisabledFill(scheme);
  Color content = enabled ? scheme.onPrimary : DisabledContent(scheme);
  Widgets row;
  if (icon_) {
    // An icon of size 18 and a gap of 8 go before the label, in the content colour.
    row.push_back(Make<Icon>(*icon_, 18, content));
    row.push_back(Make<SizedBox>(8, std::nullopt));
  }
  row.push_back(Make<Text>(label_, TextStyle{14, FontWeight::w500, content}));
  // With an icon the leading inset is smaller, so the pair looks centred.
  EdgeInsets insets{icon_ ? 16.0 : 24.0, 10, 24, 10};
  ButtonLook look;
  look.background = fill;
  look.content = scheme.onPrimary;
  look.cornerRadius = 20;
  // The control gets an empty label, so it offers no tooltip of its own. The row asks for its
  // minimum main-axis size, and ButtonControl then raises the result to at least 64 x 40.
  return Make<ButtonControl>(
      "filledButton", "", onPressed_, Size{64, 40}, look,
      Make<Padding>(insets, Make<Row>(row, FlexOptions{.mainAxisSize = MainAxisSize::min})));
}

// --- Progress -------------------------------------------------------------------

CircularProgressIndicator::CircularProgressIndicator(double strokeWidth, std::optional<Color> color,
                                                     std::string key)
    : RenderWidget({}, std::move(key)), strokeWidth_(strokeWidth), color_(color) {}

Size CircularProgressIndicator::PerformLayout(RenderElement& /*element*/,
                                              const BoxConstraints& constraints) const {
  // 36 x 36 unless the constraints force another size.
  return constraints.Constrain({36, 36});
}

// Each 1333 ms cycle has two halves. In the first, the tail stays put while the head eases from
// kMin to kMax ahead of it; in the second, the head stays put while the tail eases up to within
// kMin of it. A steady rotation of one turn per 1568 ms is added on top. At t 0 the start is 0 and
// the sweep is kMin (10 degrees); at 666 500 us, mid-cycle, the sweep is 0.75 of a turn.
CircularProgressIndicator::Arc CircularProgressIndicator::ArcAt(int64_t microseconds) {
  constexpr double kTurn = 2 * std::numbers::pi;
  constexpr double kRotationPeriod = 1'568'000;  // one turn of the whole
  constexpr double kCyclePeriod = 1'333'000;     // the head runs ahead, then the tail
  constexpr double kMin = kTurn / 36;
  constexpr double kMax = kTurn * 0.75;
  // Negative clock values count as 0, which also keeps the fmod results below non-negative.
  const double t = static_cast<double>(std::max<int64_t>(0, microseconds));
  const double cycles = std::floor(t / kCyclePeriod);
  const double phase = t / kCyclePeriod - cycles;
  // A cosine ease from 0 at x 0 to 1 at x 1, slow at both ends.
  auto ease = [](double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * x); };
  // Each cycle the tail ends where it started plus (max - min), so the arc
  // moves on without a jump.
  double tail = std::fmod(cycles * (kMax - kMin), kTurn);
  double head = tail + kMin;
  if (phase < 0.5) {
    head += (kMax - kMin) * ease(phase * 2);
  } else {
    head = tail + kMax;
    tail += (kMax - kMin) * ease(phase * 2 - 1);
  }
  const double rotation = kTurn * std::fmod(t, kRotationPeriod) / kRotationPeriod;
  // The start wraps into [0, 2 pi). The sweep is not wrapped and stays between kMin and kMax.
  return {std::fmod(tail + rotation, kTurn), head - tail};
}

void CircularProgressIndicator::Paint(const RenderElement& element, PaintContext& context) const {
  const Rect& box = element.rect();
  const double diameter = std::min(box.width, box.height);
  // The box is too small to hold the stroke. Because this returns before RequestAnimationFrame,
  // nothing is drawn and no further frame is requested.
  if (diameter <= strokeWidth_) return;
  Color color = color_.value_or(Theme::Of(element).colorScheme.primary);
  // ArcAt is fed the frame's clock, so every spinner in a frame shows the same phase. Below, the
  // radius runs to the middle of the stroke: a box of 36 with stroke 4 gives radius 16, putting
  // the outer edge 18 from the centre.
  Arc arc = ArcAt(context.frameTime());
  // The stroke stays inside the box.
  context.Spinner(box.centerX(), box.centerY(), (diameter - strokeWidth_) / 2, strokeWidth_,
                  arc.start, arc.sweep, color);
  // This is requested on every paint, so frames keep coming for as long as a spinner is painted.
  context.RequestAnimationFrame();
}

}  // namespace toolkit
