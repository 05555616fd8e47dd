// A small UI library for the host window and whole-program tests, loaded by
// the toolkit engine like app.so. It plays the UI's side of the bridge:
//  - it writes its entry-point arguments as text nodes "arg[<i>]=<value>";
//  - after its first frame it registers its handler on the bridge channel,
//    which logs each "state" report as "state <phase> <canGoBack> <canGoForward>",
//    then sends "initialize" and logs "initialize: <outcome>";
//  - each "send ..." button (tap it by text) sends one call on the bridge
//    and logs "<text>: <outcome>".
// Everything it logs is a text node of its semantics, in order.
#include <string>
#include <vector>

#include "platform/toolkit/ui_library_abi.h"
#include "platform/toolkit/ui_method_channel.h"
#include "protocol/bridge_protocol.h"

namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodOutcome;

std::string Describe(const MethodOutcome& outcome) {
  switch (outcome.kind) {
    case MethodOutcome::Kind::kSuccess:
      return outcome.result.IsNull() ? "success" : "success with value";
    case MethodOutcome::Kind::kError:
      return "error " + outcome.errorCode + " '" + outcome.errorMessage + "'" +
             (outcome.errorDetails.IsNull() ? "" : " with details");
    case MethodOutcome::Kind::kNotImplemented:
      return "notImplemented";
    case MethodOutcome::Kind::kTimedOut:
      return "timedOut";
  }
  return "?";
}

// A button: its text, the method it sends and whether it adds an argument.
struct Button {
  const char* text;
  const char* method;
  bool withArgument;
};
constexpr Button kButtons[] = {
    {"send reload", "reload", false},   {"send Reload", "Reload", false},
    {"send back", "back", false},       {"send back with argument", "back", true},
    {"send forward", "forward", false}, {"send unknown", "unknown", false},
};

class BridgeTestUi : public toolkit::UiLibrary {
 public:
  BridgeTestUi(toolkit::EngineHost* host, std::vector<std::string> args)
      : host_(host), args_(std::move(args)), bridge_(host, corventa::bridge::kChannel) {}

  void DrawFrame(const toolkit::FrameInfo&) override {
    ++frames_;
    if (frames_ == 1) {
      // After the first frame, as the real UI does.
      host_->PostTask(0, [this] { StartBridge(); });
    }
  }

  void OnPointerTap(double, double y) override {
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      if (y >= ButtonTop(i) && y < ButtonTop(i) + kButtonHeight) Send(kButtons[i]);
    }
  }

  std::vector<toolkit::SemanticsNode> Semantics() override {
    std::vector<toolkit::SemanticsNode> nodes;
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      toolkit::SemanticsNode button;
      button.kind = "filledButton";
      button.text = kButtons[i].text;
      button.hasTap = true;
      button.left = 10;
      button.top = ButtonTop(i);
      button.width = 200;
      button.height = kButtonHeight;
      nodes.push_back(button);
    }
    auto text = [&nodes](std::string line) {
      toolkit::SemanticsNode node;
      node.kind = "text";
      node.text = std::move(line);
      nodes.push_back(node);
    };
    for (size_t i = 0; i < args_.size(); ++i) text("arg[" + std::to_string(i) + "]=" + args_[i]);
    for (const auto& line : log_) text(line);
    return nodes;
  }

  void OnSystemFontsChanged() override { log_.push_back("fonts changed"); }

  void Shutdown() override { bridge_.SetMethodCallHandler(nullptr); }

 private:
  static constexpr double kButtonHeight = 30;
  static double ButtonTop(size_t i) { return 100 + 40 * static_cast<double>(i); }

  void StartBridge() {
    bridge_.SetMethodCallHandler([this](const toolkit::MethodCall& call) {
      if (call.method_name() == "state") LogReport(*call.arguments());
      return EncodableValue();
    });
    bridge_.InvokeMethod("initialize", EncodableValue(), [this](const MethodOutcome& outcome) {
      Log("initialize: " + Describe(outcome));
    });
  }

  void Send(const Button& button) {
    EncodableValue argument;
    if (button.withArgument) argument = EncodableMap{{EncodableValue("extra"), EncodableValue(1)}};
    std::string text = button.text;
    bridge_.InvokeMethod(button.method, argument, [this, text](const MethodOutcome& outcome) {
      Log(text + ": " + Describe(outcome));
    });
  }

  void LogReport(const EncodableValue& arguments) {
    auto* map = std::get_if<EncodableMap>(&arguments);
    if (!map) {
      Log("state malformed");
      return;
    }
    auto get = [map](const char* key) -> const EncodableValue* {
      auto found = map->find(EncodableValue(key));
      return found == map->end() ? nullptr : &found->second;
    };
    auto* phase = get("phase");
    auto* back = get("canGoBack");
    auto* forward = get("canGoForward");
    if (map->size() != 3 || !phase || !std::holds_alternative<std::string>(*phase) || !back ||
        !std::holds_alternative<bool>(*back) || !forward ||
        !std::holds_alternative<bool>(*forward)) {
      Log("state malformed");
      return;
    }
    Log("state " + std::get<std::string>(*phase) + (std::get<bool>(*back) ? " true" : " false") +
        (std::get<bool>(*forward) ? " true" : " false"));
  }

  void Log(std::string line) {
    log_.push_back(std::move(line));
    host_->ScheduleFrame();
  }

  toolkit::EngineHost* host_;
  std::vector<std::string> args_;
  toolkit::UiMethodChannel bridge_;
  int frames_ = 0;
  std::vector<std::string> log_;
};

}  // namespace

extern "C" toolkit::UiLibrary* ToolkitUiLibraryMain(toolkit::EngineHost* host, int argc,
                                                    const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return new BridgeTestUi(host, std::move(args));
}
