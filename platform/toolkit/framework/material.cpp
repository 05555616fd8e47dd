#include "platform/toolkit/framework/material.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

struct Hsl {
  double h = 0;  // degrees
  double s = 0;
  double l = 0;
};

Hsl ToHsl(Color c) {
  double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl out;
  out.l = (mx + mn) / 2;
  double d = mx - mn;
  if (d == 0) return out;
  out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == r) {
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
    r = c, b = x;
  }
  double m = hsl.l - c / 2;
  auto channel = [m](double v) {
    return static_cast<uint8_t>(std::clamp(std::lround((v + m) * 255), 0L, 255L));
  };
  return Color::FromRgb(channel(r), channel(g), channel(b));
}

// A tone (0 black .. 100 white) of a hue at a given saturation.
Color Tone(double hue, double saturation, int tone) {
  return FromHsl({hue, saturation, tone / 100.0});
}

const ThemeData& DefaultTheme() {
  static const ThemeData theme;
  return theme;
}

// Disabled content is the surface's text colour at 38 %, disabled fills at 12 %.
Color DisabledContent(const ColorScheme& scheme) {
  return scheme.onSurface.WithAlpha(0x61);
}
Color DisabledFill(const ColorScheme& scheme) {
  return scheme.onSurface.WithAlpha(0x1F);
}

}  // namespace

ColorScheme ColorScheme::FromSeed(Color seed, Brightness brightness) {
  Hsl hsl = ToHsl(seed);
  double accent = std::clamp(hsl.s, 0.35, 0.9);
  double neutral = std::min(hsl.s, 0.08);
  double neutralVariant = std::min(hsl.s, 0.16);
  bool light = brightness == Brightness::light;
  ColorScheme s;
  s.brightness = brightness;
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
  data.scaffoldBackgroundColor = scaffoldBackground.value_or(scheme.surface);
  return data;
}

Theme::Theme(ThemeData data, WidgetPtr child, std::string key)
    : StatelessWidget(std::move(key)), data_(std::move(data)), child_(std::move(child)) {}

const ThemeData& Theme::Of(const BuildContext& context) {
  if (const Theme* theme = context.FindAncestorWidgetOfType<Theme>()) return theme->data();
  return DefaultTheme();
}

MaterialApp::MaterialApp(Settings settings, std::string key)
    : StatelessWidget(std::move(key)), settings_(std::move(settings)) {}

const ThemeData& MaterialApp::EffectiveTheme(Brightness platformBrightness) const {
  bool wantsDark =
      settings_.themeMode == ThemeMode::dark ||
      (settings_.themeMode == ThemeMode::system && platformBrightness == Brightness::dark);
  if (wantsDark && settings_.darkTheme) return *settings_.darkTheme;
  return settings_.theme;
}

WidgetPtr MaterialApp::Build(BuildContext& /*context*/) const {
  // The engine reports no platform brightness; desktops default to light.
  WidgetPtr app = Make<Theme>(EffectiveTheme(Brightness::light), settings_.home);
  if (settings_.debugShowCheckedModeBanner) app = Make<DebugBanner>(app);
  return app;
}

DebugBanner::DebugBanner(WidgetPtr child) : RenderWidget({std::move(child)}) {}

Size DebugBanner::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  if (element.children().empty() || !element.children().front()) return constraints.Biggest();
  Element& child = *element.children().front();
  child.SetOffset({});
  return child.Layout(constraints);
}

Scaffold::Scaffold(WidgetPtr body, std::optional<Color> backgroundColor, std::string key)
    : StatelessWidget(std::move(key)), body_(std::move(body)), backgroundColor_(backgroundColor) {}

WidgetPtr Scaffold::Build(BuildContext& context) const {
  Color background = backgroundColor_.value_or(Theme::Of(context).scaffoldBackgroundColor);
  return Make<ColoredBox>(background, body_);
}

// --- Icons ----------------------------------------------------------------------

Icon::Icon(IconData icon, double size, std::optional<Color> color, std::string key)
    : RenderWidget({}, std::move(key)), icon_(icon), size_(size), color_(color) {}

Size Icon::PerformLayout(RenderElement& /*element*/, const BoxConstraints& constraints) const {
  return constraints.Constrain({size_, size_});
}

void Icon::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = "icon";
  out.text = std::string(icon_.name);
}

// --- Buttons --------------------------------------------------------------------

ButtonControl::ButtonControl(std::string kind, std::string label, VoidCallback onPressed,
                             Size minSize, std::optional<Color> background, WidgetPtr child,
                             std::string key)
    : RenderWidget({std::move(child)}, std::move(key)),
      kind_(std::move(kind)),
      label_(std::move(label)),
      onPressed_(std::move(onPressed)),
      minSize_(minSize),
      background_(background) {}

Size ButtonControl::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  Size content;
  Element* child = element.children().empty() ? nullptr : element.children().front().get();
  if (child) content = child->Layout(constraints.Loosen());
  Size size = constraints.Constrain(
      {std::max(content.width, minSize_.width), std::max(content.height, minSize_.height)});
  if (child) {
    child->SetOffset({(size.width - content.width) / 2, (size.height - content.height) / 2});
  }
  return size;
}

void ButtonControl::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = kind_;
  out.label = label_;
  out.enabled = static_cast<bool>(onPressed_);
}

IconButton::IconButton(IconData icon, std::string tooltip, VoidCallback onPressed, std::string key)
    : StatelessWidget(std::move(key)),
      icon_(icon),
      tooltip_(std::move(tooltip)),
      onPressed_(std::move(onPressed)) {}

WidgetPtr IconButton::Build(BuildContext& context) const {
  const ColorScheme& scheme = Theme::Of(context).colorScheme;
  Color color = enabled() ? scheme.onSurfaceVariant : DisabledContent(scheme);
  return Make<ButtonControl>("iconButton", tooltip_, onPressed_, Size{48, 48}, std::nullopt,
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
  bool enabled = static_cast<bool>(onPressed_);
  Color fill = enabled ? scheme.primary : DisabledFill(scheme);
  Color content = enabled ? scheme.onPrimary : DisabledContent(scheme);
  Widgets row;
  if (icon_) {
    row.push_back(Make<Icon>(*icon_, 18, content));
    row.push_back(Make<SizedBox>(8, std::nullopt));
  }
  row.push_back(Make<Text>(label_, TextStyle{14, FontWeight::w500, content}));
  // With an icon the leading inset is smaller, so the pair looks centred.
  EdgeInsets insets{icon_ ? 16.0 : 24.0, 10, 24, 10};
  return Make<ButtonControl>(
      "filledButton", "", onPressed_, Size{64, 40}, fill,
      Make<Padding>(insets, Make<Row>(row, FlexOptions{.mainAxisSize = MainAxisSize::min})));
}

// --- Progress -------------------------------------------------------------------

CircularProgressIndicator::CircularProgressIndicator(double strokeWidth, std::optional<Color> color,
                                                     std::string key)
    : RenderWidget({}, std::move(key)), strokeWidth_(strokeWidth), color_(color) {}

Size CircularProgressIndicator::PerformLayout(RenderElement& /*element*/,
                                              const BoxConstraints& constraints) const {
  return constraints.Constrain({36, 36});
}

}  // namespace toolkit
