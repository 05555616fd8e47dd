// A small UI library for the engine's tests. It answers calls from the
// executable on "test/ui" and reports what happened to it as text nodes in
// its semantics (and through the "log" call):
//   echo <value>        -> the value
//   args                -> the entry-point arguments
//   locales, now        -> PreferredLocales(), NowMicroseconds()
//   asset <path>        -> AssetPath(path)
//   invoke {method, channel?, timeout?}
//                       -> calls `method` on the executable (default channel
//                          "test/host") and logs "<method>: <outcome>"
//   sendRaw <bytes>     -> sends the bytes on "test/host", logs the reply size
//   removeHandler       -> removes the handler of "test/ui"
//   log                 -> every line logged so far
// A tap on the "Ping" button (10, 10, 100 x 40) invokes "ping".
#include <string>
#include <vector>

#include "platform/toolkit/ui_library_abi.h"
#include "platform/toolkit/ui_method_channel.h"

namespace {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodOutcome;

// Lists, maps, doubles and byte lists all show as "value", so the log tells them apart from the
// other kinds but not from each other. Both integer widths print through LongValue.
std::string Describe(const EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value)) {
    return std::to_string(value.LongValue());
  }
  return "value";
}

// Each outcome kind has its own case; the final return is reached only by a value outside the
// enum.
std::string Describe(const MethodOutcome& outcome) {
  switch (outcome.kind) {
    case MethodOutcome::Kind::kSuccess:
      return "success " + Describe(outcome.result);
    case MethodOutcome::Kind::kError:
      return "error " + outcome.errorCode + " '" + outcome.errorMessage + "'";
    case MethodOutcome::Kind::kNotImplemented:
      return "notImplemented";
    case MethodOutcome::Kind::kTimedOut:
      return "timedOut";
  }
  return "?";
}

// Gives null both when the value is not a map and when the key is absent, so Handle treats an
// optional argument that is missing the same way in both cases.
const EncodableValue* Lookup(const EncodableValue& map, const char* key) {
  auto* entries = std::get_if<EncodableMap>(&map);
  if (!entries) return nullptr;
  auto found = entries->find(EncodableValue(key));
  return found == entries->end() ? nullptr : &found->second;
}

class TestUi : public toolkit::UiLibrary {
 public:
  // The handler captures this, and Shutdown clears it so that no later call on "test/ui" reaches
  // the library.
  TestUi(toolkit::EngineHost* host, std::vector<std::string> args)
      : host_(host), args_(std::move(args)), channel_(host, "test/ui") {
    channel_.SetMethodCallHandler([this](const toolkit::MethodCall& call) {
      return Handle(call);
    });
  }

  // Sizes are cut to whole numbers and the ratio uses std::to_string's six decimals, so an 800 by
  // 600 frame at ratio 2 reads "frame 800x600 @2.000000".
  void DrawFrame(const toolkit::FrameInfo& frame) override {
    lastFrame_ = "frame " + std::to_string(static_cast<int>(frame.physicalWidth)) + "x" +
                 std::to_string(static_cast<int>(frame.physicalHeight)) + " @" +
                 std::to_string(frame.devicePixelRatio);
  }

  void OnPointerTap(double x, double y) override {
    Log("tap " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    // These bounds match the Ping node in Semantics: x from 10 up to 110 and y from 10 up to 50,
    // with the right and bottom edges excluded. -1 is the same timeout Handle passes when
    // "timeout" is missing.
    if (x >= 10 && x < 110 && y >= 10 && y < 50) Invoke("ping", "test/host", -1);
  }

  // Everything but the release is logged; the release goes on to a tap.
  void OnPointerEvent(const toolkit::PointerEvent& event) override {
    // Indexed by the kind cast to int, so the names line up only while they follow
    // PointerEventKind's values in this order.
    static const char* const kKinds[] = {"move", "leave", "down", "up"};
    if (event.kind != toolkit::PointerEventKind::up) {
      Log(std::string("pointer ") + kKinds[static_cast<int>(event.kind)] + " " +
          std::to_string(static_cast<int>(event.x)) + "," +
          std::to_string(static_cast<int>(event.y)));
    }
    // Called for every kind, the release included, so the base class sees each event.
    UiLibrary::OnPointerEvent(event);
  }

  // The button is always node 0 and the frame line node 1, followed by the log lines in the order
  // they were logged.
  std::vector<toolkit::SemanticsNode> Semantics() override {
    std::vector<toolkit::SemanticsNode> nodes;
    toolkit::SemanticsNode button;
    button.kind = "filledButton";
    button.text = "Ping";
    button.hasTap = true;
    button.left = 10;
    button.top = 10;
    button.width = 100;
    button.height = 40;
    nodes.push_back(button);
    toolkit::SemanticsNode frame;
    frame.kind = "text";
    frame.text = lastFrame_;
    nodes.push_back(frame);
    for (const auto& line : log_) {
      toolkit::SemanticsNode node;
      node.kind = "text";
      node.text = line;
      nodes.push_back(node);
    }
    return nodes;
  }

  void OnSystemFontsChanged() override { Log("fonts changed"); }

  void Shutdown() override { channel_.SetMethodCallHandler(nullptr); }

 private:
  void Log(std::string line) { log_.push_back(std::move(line)); }

  // The channel object lives only for this call; the reply callback captures this and its own copy
  // of the method name, so it does not depend on either argument still existing.
  void Invoke(const std::string& method, const std::string& channel, int64_t timeout) {
    toolkit::UiMethodChannel target(host_, channel);
    target.InvokeMethod(
        method, EncodableValue(),
        [this, method](const MethodOutcome& outcome) { Log(method + ": " + Describe(outcome)); },
        timeout);
  }

  // An unknown name is not turned into an error: it is answered as a success with the text
  // "unknown <name>".
  EncodableValue Handle(const toolkit::MethodCall& call) {
    const std::string& name = call.method_name();
    const EncodableValue& arguments = *call.arguments();
    if (name == "echo") return arguments;
    if (name == "args") {
      EncodableList list;
      for (const auto& arg : args_) list.emplace_back(arg);
      return list;
    }
    if (name == "locales") {
      EncodableList list;
      for (const auto& tag : host_->PreferredLocales()) list.emplace_back(tag);
      return list;
    }
    if (name == "now") return host_->NowMicroseconds();
    if (name == "asset") return host_->AssetPath(std::get<std::string>(arguments));
    if (name == "invoke") {
      const EncodableValue* method = Lookup(arguments, "method");
      const EncodableValue* channel = Lookup(arguments, "channel");
      const EncodableValue* timeout = Lookup(arguments, "timeout");
      // The outcome is logged when it arrives later, so this call answers null at once.
      Invoke(std::get<std::string>(*method),
             channel ? std::get<std::string>(*channel) : std::string("test/host"),
             timeout ? timeout->LongValue() : -1);
      return EncodableValue();
    }
    if (name == "sendRaw") {
      const auto& bytes = std::get<std::vector<uint8_t>>(arguments);
      host_->SendPlatformMessage("test/host", bytes.data(), bytes.size(),
                                 [this](const uint8_t*, size_t size) {
                                   Log("raw reply " + std::to_string(size) + " bytes");
                                 });
      return EncodableValue();
    }
    if (name == "removeHandler") {
      // After this, calls on "test/ui" no longer reach Handle, though this reply is still sent.
      channel_.SetMethodCallHandler(nullptr);
      return EncodableValue();
    }
    if (name == "log") {
      EncodableList list;
      for (const auto& line : log_) list.emplace_back(line);
      return list;
    }
    return EncodableValue("unknown " + name);
  }

  toolkit::EngineHost* host_;
  std::vector<std::string> args_;
  toolkit::UiMethodChannel channel_;
  std::string lastFrame_ = "no frame";
  std::vector<std::string> log_;
};

}  // namespace

extern "C" toolkit::UiLibrary* ToolkitUiLibraryMain(toolkit::EngineHost* host, int argc,
                                                    const char* const* argv) {
  std::vector<std::string> args;
  // Every argv entry, the first included, is kept, so the "args" call answers with all of them.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  // Lets a test see an entry point that cannot start.
  if (!args.empty() && args.front() == "--refuse-to-start") return nullptr;
  return new TestUi(host, std::move(args));
}
