// The only screen: a 64-pixel toolbar over a body that is empty while the
// browser shows the application, and a status panel otherwise.
#pragma once

#include <memory>

#include "platform/toolkit/framework/widget.h"
#include "ui/bridge_controller.h"
#include "ui/shell_app.h"

namespace app {

inline constexpr double kToolbarHeight = 64;
inline constexpr double kStatusPanelMaxWidth = 480;
inline constexpr char kLogoAsset[] = "assets/logos/iconCorventa_display.png";

// Keys of the screen's parts, for finding them in tests and tools.
inline constexpr char kToolbarKey[] = "toolbar";
inline constexpr char kToolbarRowKey[] = "toolbarRow";
inline constexpr char kBodyKey[] = "body";
inline constexpr char kStatusPanelKey[] = "statusPanel";

class ShellScreen final : public toolkit::StatelessWidget {
 public:
  ShellScreen(std::shared_ptr<BridgeController> bridge, bool isFrench, PickText pickText);
  // Reads the bridge's phase and flags afresh on every build.
  toolkit::WidgetPtr Build(toolkit::BuildContext& context) const override;

  bool isFrench() const { return isFrench_; }

 private:
  toolkit::WidgetPtr BuildToolbar() const;
  toolkit::WidgetPtr BuildStatusPanel(ShellPhase phase) const;
  // A button action that sends `command` and does nothing else.
  toolkit::VoidCallback Send(const char* command) const;

  std::shared_ptr<BridgeController> bridge_;
  bool isFrench_;
  PickText pickText_;
};

}  // namespace app
