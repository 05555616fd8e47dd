// The UI library's root: the application shell, the one BridgeController,
// and the choice between French and English.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/toolkit/framework/geometry.h"
#include "platform/toolkit/framework/locale.h"
#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/widget.h"
#include "ui/bridge_controller.h"

namespace app {

// Chooses between a French text (first) and an English one (second).
using PickText = std::function<std::string(std::string_view french, std::string_view english)>;

inline constexpr char kAppTitle[] = "Corventa";
inline constexpr toolkit::Color kSeedColor = toolkit::Color::FromRgb(0x0B, 0x8C, 0x88);
// The host's BackgroundColor too, so the panel area and an unpainted page match.
inline constexpr toolkit::Color kPageBackground = toolkit::Color::FromRgb(0xF4, 0xF8, 0xFA);

// French exactly when the locale's (canonical) language code is "fr",
// whatever its region or script.
bool IsFrench(const toolkit::Locale& locale);

// The root component. Immutable and without settings: one constant instance.
class ShellApp final : public toolkit::StatefulWidget {
 public:
  static const std::shared_ptr<const ShellApp>& Instance();
  std::shared_ptr<toolkit::StateBase> CreateState() const override;
};

class ShellAppState final : public toolkit::State<ShellApp> {
 public:
  // Starts the bridge after the first frame, if still mounted then.
  void InitState() override;
  toolkit::WidgetPtr Build(toolkit::BuildContext& context) override;
  void Dispose() override;

  // Created on first access (the first build) and kept for the state's life.
  const std::shared_ptr<BridgeController>& bridge();

 private:
  std::shared_ptr<BridgeController> bridge_;
};

// The library's entry point: sets up the binding and runs ShellApp.
void main();

}  // namespace app
