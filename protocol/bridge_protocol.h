// The bridge protocol: what the UI library (ui/) and the web view host
// (webview_host/) say to each other over their one method channel. Both
// deliverables, the simulator and the tests take the names from here, so the
// two sides cannot drift apart.
//
// The UI calls the host with one of the seven commands, always with null
// arguments; the host answers each call once, with success (no value), the
// error "closed" after its shutdown, or "not implemented" for any other
// name. The host calls the UI with the "state" report and expects no reply.
//
// Plain constants only: no code, no platform types, so that the UI library
// can use it while linking against nothing of the executable.
#pragma once

#include <array>
#include <string_view>

namespace corventa::bridge {

// The channel's name.
inline constexpr char kChannel[] = "com.corventa/webview2";

// Commands, UI -> host, in the order the host matches them.
inline constexpr char kInitialize[] = "initialize";
inline constexpr char kReload[] = "reload";
inline constexpr char kRepairCache[] = "repairCache";
inline constexpr char kBack[] = "back";
inline constexpr char kForward[] = "forward";
inline constexpr char kOpenInBrowser[] = "openInBrowser";
inline constexpr char kInstallRuntime[] = "installRuntime";
inline constexpr std::array<std::string_view, 7> kCommands{
    kInitialize, kReload, kRepairCache, kBack, kForward, kOpenInBrowser, kInstallRuntime};

// The error code of every call the host takes after its shutdown. Not a
// phase.
inline constexpr char kClosedError[] = "closed";

// The report, host -> UI: a map of these three fields.
inline constexpr char kStateReport[] = "state";
inline constexpr char kFieldPhase[] = "phase";                // one of the phases below
inline constexpr char kFieldCanGoBack[] = "canGoBack";        // bool
inline constexpr char kFieldCanGoForward[] = "canGoForward";  // bool

// Session phases, as the "phase" field carries them.
inline constexpr char kPhaseStarting[] = "starting";
inline constexpr char kPhaseLoading[] = "loading";
inline constexpr char kPhaseReady[] = "ready";
inline constexpr char kPhaseOffline[] = "offline";
inline constexpr char kPhaseRuntimeMissing[] = "runtimeMissing";
inline constexpr char kPhaseFailed[] = "failed";
inline constexpr std::array<std::string_view, 6> kPhases{
    kPhaseStarting, kPhaseLoading, kPhaseReady, kPhaseOffline, kPhaseRuntimeMissing, kPhaseFailed};

}  // namespace corventa::bridge
