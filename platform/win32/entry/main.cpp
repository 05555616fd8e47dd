// The process entry of the stand-in: a C++ main that sets the desktop up from
// the real process (the person running the program) and hands over to the
// program's Windows entry point, as the system's start-up code would.
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

int main(int argc, char** argv) {
  platform::Machine::ApplyProcessDefaults();
  platform::ApplyServiceDefaultsFromProcess(argc, argv);
  // A GUI entry point receives the command line without the program name.
  PWSTR arguments = platform::CommandLineAfterProgramName(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, arguments, SW_SHOWDEFAULT);
}
