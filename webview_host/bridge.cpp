/*
 * Routes one bridge call by its method name through a table that pairs each command name with its
 * function. A session that is gone or no longer alive gets the "closed" error, a matching name
 * runs its command and then gets success, and any other name gets "not implemented".
 */
#include "webview_host/bridge.h"

#include <string>

#include "webview_host/bridge_commands.h"

namespace corventa {

namespace {

using CommandFunction = void (*)(const std::shared_ptr<State>&);

struct Command {
  const char* name;
  CommandFunction run;
};

// Matched in this order, byte for byte.
constexpr Command kCommands[] = {
    {bridge::kInitialize, CommandInitialize},
    {bridge::kReload, CommandReload},
    {bridge::kRepairCache, CommandRepairCache},
    {bridge::kBack, CommandBack},
    {bridge::kForward, CommandForward},
    {bridge::kOpenInBrowser, CommandOpenInBrowser},
    {bridge::kInstallRuntime, CommandInstallRuntime},
};

}  // namespace

void HandleBridgeCall(const std::weak_ptr<State>& weakState, const toolkit::MethodCall& call,
                      std::unique_ptr<toolkit::MethodResult> result) {
  std::shared_ptr<State> state = weakState.lock();
  // This is checked before the name lookup, so once the session has ended even an unknown name
  // gets "closed".
  if (!state || !state->alive) {
    result->Error(bridge::kClosedError, "", nullptr);
    return;
  }
  const std::string& name = call.method_name();
  for (const Command& command : kCommands) {
    if (name == command.name) {
      command.run(state);
      result->Success();
      return;
    }
  }
  result->NotImplemented();
  // `state` is released here, after the reply.
}

}  // namespace corventa
