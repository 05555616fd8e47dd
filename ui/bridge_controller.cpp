#include "ui/bridge_controller.h"

#include <array>
#include <utility>

#include "platform/toolkit/framework/binding.h"

namespace app {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;

// Wire phases in the order they are matched. "starting" is deliberately
// absent: it only ever means "nothing reported yet" and changes nothing.
constexpr std::array<std::pair<std::string_view, ShellPhase>, 5> kWirePhases{{
    {corventa::bridge::kPhaseLoading, ShellPhase::loading},
    {corventa::bridge::kPhaseReady, ShellPhase::ready},
    {corventa::bridge::kPhaseOffline, ShellPhase::offline},
    {corventa::bridge::kPhaseRuntimeMissing, ShellPhase::runtimeMissing},
    {corventa::bridge::kPhaseFailed, ShellPhase::failed},
}};

const EncodableValue* Lookup(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

// Only the boolean true counts: a string "true", a number or null do not.
bool IsTrue(const EncodableValue* value) {
  if (value == nullptr) return false;
  const bool* flag = std::get_if<bool>(value);
  return flag != nullptr && *flag;
}

// The host answers these only once the person has closed its message box (the
// repair prompt, or the message that the default browser could not be
// opened). Waiting on a person is not a host that stopped answering, so they
// have no time limit.
bool WaitsOnThePerson(const std::string& method) {
  namespace bridge = corventa::bridge;
  return method == bridge::kRepairCache || method == bridge::kOpenInBrowser ||
         method == bridge::kInstallRuntime;
}

}  // namespace

BridgeController::BridgeController()
    : channel_(&toolkit::WidgetsBinding::EnsureInitialized().host(), corventa::bridge::kChannel) {}

void BridgeController::start(Completion done) {
  if (disposed_) {
    if (done) done();
    return;
  }
  std::weak_ptr<BridgeController> weak = weak_from_this();
  channel_.SetMethodCallHandler([weak](const toolkit::MethodCall& call) {
    auto self = weak.lock();
    return self ? self->HandleHostCall(call) : EncodableValue();
  });
  invoke(corventa::bridge::kInitialize, std::move(done));
}

void BridgeController::invoke(const std::string& method, Completion done) {
  std::weak_ptr<BridgeController> weak = weak_from_this();
  channel_.InvokeMethod(
      method, EncodableValue(),
      [weak, done = std::move(done)](const toolkit::MethodOutcome& outcome) {
        if (auto self = weak.lock()) self->OnCommandFinished(outcome);
        if (done) done();
      },
      WaitsOnThePerson(method) ? toolkit::UiMethodChannel::kNoTimeout
                               : kCommandTimeoutMicroseconds);
}

void BridgeController::OnCommandFinished(const toolkit::MethodOutcome& outcome) {
  if (outcome.succeeded()) return;
  // Every kind of failure means the same to the user; its details are dropped.
  if (disposed_) return;
  phase_ = ShellPhase::failed;
  NotifyListeners();
}

EncodableValue BridgeController::HandleHostCall(const toolkit::MethodCall& call) {
  if (disposed_) return {};
  if (call.method_name() != corventa::bridge::kStateReport) return {};
  const auto* report = std::get_if<EncodableMap>(call.arguments());
  if (report == nullptr) return {};

  // Phase and flags are taken together, then listeners see them at once.
  if (const EncodableValue* phase = Lookup(*report, corventa::bridge::kFieldPhase)) {
    if (const auto* text = std::get_if<std::string>(phase)) {
      for (const auto& [wire, value] : kWirePhases) {
        if (*text == wire) {
          phase_ = value;
          break;
        }
      }
    }
  }
  canGoBack_ = IsTrue(Lookup(*report, corventa::bridge::kFieldCanGoBack));
  canGoForward_ = IsTrue(Lookup(*report, corventa::bridge::kFieldCanGoForward));
  NotifyListeners();
  return {};
}

void BridgeController::dispose() {
  disposed_ = true;
  channel_.SetMethodCallHandler(nullptr);
  RemoveAllListeners();
}

}  // namespace app
