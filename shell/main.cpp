// The program's entry point.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/toolkit/engine.h"
#include "platform/windows_api.h"
#include "shell/host_window.h"
#include "shell/process_entry.h"

using corventa::HostWindow;
using corventa::WindowPoint;
using corventa::WindowSize;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Diagnostics go to the console that started us; under a debugger without
  // one, to a console of our own.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    corventa::OpenDebugConsole();
  }

  // The web view host and the shell calls need a single-threaded apartment;
  // a failure here shows up in them, not here.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  toolkit::EngineProject project(u"data");
  std::vector<std::string> arguments = corventa::ReadCommandLineArguments();
  project.set_entry_point_arguments(std::move(arguments));

  int exitCode = 1;
  {
    HostWindow window(project);
    if (window.CreateTopLevel(u"Corventa", WindowPoint{10, 10}, WindowSize{1440, 900})) {
      window.SetExitOnClose(true);
      MSG msg;
      // GetMessageW gives 0 on WM_QUIT (and -1 only for a bad filter window,
      // which a null filter cannot be).
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      CoUninitialize();
      exitCode = 0;
    }
    // Destroying the window object here, before the project and arguments.
  }
  return exitCode;
}
