// Runs the UI library's main on the widget-test harness, with the fake
// executable answering on the bridge channel.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit/framework/testing/widget_tester.h"
#include "ui/bridge_controller.h"
#include "ui/shell_app.h"

namespace app::test {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::SemanticsNode;
using toolkit::testing::Answer;

inline EncodableValue Report(const std::string& phase, bool canGoBack = false,
                             bool canGoForward = false) {
  return EncodableValue(
      EncodableMap{{EncodableValue("phase"), EncodableValue(phase)},
                   {EncodableValue("canGoBack"), EncodableValue(canGoBack)},
                   {EncodableValue("canGoForward"), EncodableValue(canGoForward)}});
}

class Shell {
 public:
  explicit Shell(std::vector<std::string> locales = {"en-US"}, toolkit::Size view = {1440, 900}) {
    host().SetPreferredLocales(std::move(locales));
    host().SetAssetFolder(CORVENTA_SOURCE_DIR);
    tester.SetViewSize(view);
    tester.StartLibrary(&app::main);
  }

  toolkit::testing::FakeEngineHost& host() { return tester.host(); }

  // Draws the first frame and delivers "initialize" and its reply.
  void Start() { tester.Pump(); }

  // The host reports a state; the report and the frame it causes are pumped.
  size_t SendReport(const EncodableValue& arguments, const std::string& method = "state") {
    size_t index = host().SendMethodCall(corventa::bridge::kChannel, method, arguments);
    tester.Pump();
    return index;
  }

  std::vector<std::string> Sent() { return host().MethodsSent(corventa::bridge::kChannel); }

  // The root's controller.
  BridgeController& bridge() { return *bridgePtr(); }
  std::shared_ptr<BridgeController> bridgePtr() {
    auto* root = static_cast<toolkit::StatefulElement*>(tester.binding().rootElement());
    return static_cast<ShellAppState&>(root->state()).bridge();
  }

  // The one node with this tooltip / text (a test failure otherwise).
  SemanticsNode Tooltip(const std::string& label) { return One(tester.FindTooltip(label), label); }
  SemanticsNode Text(const std::string& text) { return One(tester.FindText(text), text); }

  toolkit::testing::WidgetTester tester;

 private:
  static SemanticsNode One(const std::vector<SemanticsNode>& nodes, const std::string& what) {
    EXPECT_EQ(nodes.size(), 1u) << "nodes showing \"" << what << "\"";
    return nodes.empty() ? SemanticsNode{} : nodes.front();
  }
};

}  // namespace app::test
