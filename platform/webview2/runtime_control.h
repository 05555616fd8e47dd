// Control of the simulated WebView2 runtime, for tests and tools only.
#pragma once

namespace platform::webview2 {

// Interfaces a runtime may lack; each can be withheld on its own.
enum class OptionalInterface {
  Controller2,
  WebView2_4,
  WebView2_13,
  Profile2,
  EnvironmentOptions7,
};

}  // namespace platform::webview2
