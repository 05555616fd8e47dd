// The engine's entry into a UI library: sets up the application binding for
// the engine, runs the library's `main`, and hands the binding to the engine,
// which drives it from then on. The arguments are passed to the library as
// the engine got them; UI code does not read them.
#include "platform/toolkit/framework/app_main.h"
#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/ui_library_abi.h"

extern "C" toolkit::UiLibrary* ToolkitUiLibraryMain(toolkit::EngineHost* host, int /*argc*/,
                                                    const char* const* /*argv*/) {
  if (host == nullptr) return nullptr;
  // The engine owns the returned object and deletes it after Shutdown.
  return toolkit::StartUiLibrary(*host, [] { app::main(); }).release();
}
