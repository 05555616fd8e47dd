// Bridge command bodies. Placeholders until the browser environment and main
// view work fills them in; each one returns at once, so every command is
// answered with success and changes nothing yet.
#include "webview_host/bridge_commands.h"

void CommandInitialize(const std::shared_ptr<State>&) {}
void CommandReload(const std::shared_ptr<State>&) {}
void CommandRepairCache(const std::shared_ptr<State>&) {}
void CommandBack(const std::shared_ptr<State>&) {}
void CommandForward(const std::shared_ptr<State>&) {}
void CommandOpenInBrowser(const std::shared_ptr<State>&) {}
void CommandInstallRuntime(const std::shared_ptr<State>&) {}
