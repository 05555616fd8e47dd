// The entry point every UI library defines: its `main`, run by the engine
// once the library is loaded (see entry.cpp). It sets up the binding and
// attaches the application's root widget with RunApp.
#pragma once

namespace app {
void main();
}  // namespace app
