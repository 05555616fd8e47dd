// The UI's one connection to the executable's web view host.
//
// BridgeController mirrors the host's session state from the "state"
// reports that arrive on the bridge channel (protocol/bridge_protocol.h),
// sends the user's commands, and turns every failed command into the
// `failed` phase. It is a listenable: the shell screen rebuilds on each
// notification.
//
// Life cycle:
//   created   phase `starting`, both flags false, no handler, nothing sent
//   started   start() registered the handler and sent "initialize"; reports
//             may arrive at any time and replace the phase and the flags; a
//             failed command sets `failed` until the next known phase
//   disposed  no handler, no listeners, no further changes; never restarted
//
// Everything runs on the UI thread. Create it with std::make_shared: pending
// replies and the handler hold weak references to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/toolkit/framework/listenable.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/ui_method_channel.h"
#include "protocol/bridge_protocol.h"

namespace app {

// The UI's view of the host's session phase.
enum class ShellPhase { starting, loading, ready, offline, runtimeMissing, failed };

// How long a command may wait for its reply, from the moment it is sent.
inline constexpr int64_t kCommandTimeoutMicroseconds = 30'000'000;

class BridgeController final : public toolkit::ChangeNotifier,
                               public std::enable_shared_from_this<BridgeController> {
 public:
  // Uses the engine of the running application binding. Registers nothing
  // and sends nothing.
  BridgeController();

  const toolkit::UiMethodChannel& channel() const { return channel_; }
  ShellPhase phase() const { return phase_; }
  bool canGoBack() const { return canGoBack_; }
  bool canGoForward() const { return canGoForward_; }
  bool disposed() const { return disposed_; }

  using Completion = std::function<void()>;

  // Registers the handler for calls from the host (replacing any other on
  // the channel), then sends "initialize". `done` runs when that command has
  // finished, whatever its outcome.
  void start(Completion done = {});

  // Sends `method` with null arguments and waits at most 30 seconds for the
  // reply, or as long as it takes for the commands whose reply waits on the
  // person's answer to a message box ("repairCache", "openInBrowser",
  // "installRuntime"). A success has no effect; any failure (error reply, no
  // handler on the host, time-out, a malformed reply) sets `failed` unless
  // disposed.
  // `done` runs once the command has finished.
  void invoke(const std::string& method, Completion done = {});

  // Stops taking reports and drops all listeners. Commands in flight are not
  // cancelled; their outcomes then change nothing.
  void dispose();

 private:
  // Takes one call from the host. Always answers with no value.
  toolkit::EncodableValue HandleHostCall(const toolkit::MethodCall& call);
  void OnCommandFinished(const toolkit::MethodOutcome& outcome);

  const toolkit::UiMethodChannel channel_;
  ShellPhase phase_ = ShellPhase::starting;
  bool canGoBack_ = false;
  bool canGoForward_ = false;
  bool disposed_ = false;
};

}  // namespace app
