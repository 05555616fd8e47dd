// The toolkit's desktop embedding API: a C interface the executable uses to
// run the toolkit engine and show its view in a child window.
//
// Every call is made on the window thread. Nothing is delivered inside the
// call that caused it: messages, replies, frames and callbacks arrive later
// from the window thread's message loop, in the order they were caused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_api.h"

extern "C" {

struct ToolkitDesktopEngine;
struct ToolkitDesktopViewController;
struct ToolkitDesktopView;
struct ToolkitDesktopMessenger;

typedef struct ToolkitDesktopEngine* ToolkitDesktopEngineRef;
typedef struct ToolkitDesktopViewController* ToolkitDesktopViewControllerRef;
typedef struct ToolkitDesktopView* ToolkitDesktopViewRef;
typedef struct ToolkitDesktopMessenger* ToolkitDesktopMessengerRef;

// What the engine runs. The three paths are UTF-16 and may be relative: they
// are then taken from the folder of the executable.
typedef struct {
  const WCHAR* assets_path;      // the UI project's asset folder
  const WCHAR* icu_data_path;    // the ICU data file
  const WCHAR* ui_library_path;  // the compiled UI code library
  // Name of the function the library exports as its entry; nullptr selects
  // the default ("ToolkitUiLibraryMain").
  const char* entry_point;
  // Arguments for the entry point, UTF-8. entry_point_argv is null when the
  // count is 0.
  int entry_point_argc;
  const char** entry_point_argv;
} ToolkitDesktopEngineProperties;

// --- Engine ----------------------------------------------------------------

// Checks the project's files, loads the UI library and finds its entry
// point. Returns null (and writes one line to standard error) when the
// library, the ICU data file or the asset folder is missing, or the entry
// point is not found. The UI library starts when a view controller takes the
// engine.
ToolkitDesktopEngineRef ToolkitDesktopEngineCreate(
    const ToolkitDesktopEngineProperties* engine_properties);

// Shuts down an engine that no view controller owns. Returns false (and does
// nothing) for null or for an engine a controller owns.
bool ToolkitDesktopEngineDestroy(ToolkitDesktopEngineRef engine);

// The engine's messenger. Valid (and available) until the engine is
// destroyed; a reference taken with ToolkitDesktopMessengerAddRef keeps the
// object itself alive, unavailable, after that.
ToolkitDesktopMessengerRef ToolkitDesktopEngineGetMessenger(ToolkitDesktopEngineRef engine);

typedef void (*ToolkitDesktopVoidCallback)(void* user_data);

// `callback` is called once, on the window thread, after the next frame has
// been presented. A later call replaces a callback that has not fired yet;
// a null callback clears it.
void ToolkitDesktopEngineSetNextFrameCallback(ToolkitDesktopEngineRef engine,
                                              ToolkitDesktopVoidCallback callback,
                                              void* user_data);

// Tells the UI library the system fonts changed and schedules a frame.
void ToolkitDesktopEngineReloadSystemFonts(ToolkitDesktopEngineRef engine);

// --- View controller and view ---------------------------------------------

// Creates the view (a hidden child window of `width` x `height` physical
// pixels, parented to nothing until the host re-parents it) and starts the
// engine on it: the UI library's entry point runs and a first frame is
// scheduled. The controller owns the engine from then on, also when creation
// fails (the engine is then destroyed and null is returned).
ToolkitDesktopViewControllerRef ToolkitDesktopViewControllerCreate(int width, int height,
                                                                   ToolkitDesktopEngineRef engine);

// Shuts the UI library, the messenger and the engine down and destroys the
// view window.
void ToolkitDesktopViewControllerDestroy(ToolkitDesktopViewControllerRef controller);

ToolkitDesktopEngineRef ToolkitDesktopViewControllerGetEngine(
    ToolkitDesktopViewControllerRef controller);
ToolkitDesktopViewRef ToolkitDesktopViewControllerGetView(
    ToolkitDesktopViewControllerRef controller);

// Makes a frame pending, also after the first frame was presented.
void ToolkitDesktopViewControllerForceRedraw(ToolkitDesktopViewControllerRef controller);

// Gives the toolkit a message of the top-level window. Returns true when the
// toolkit handled it; `result` then holds the value the window procedure must
// return.
bool ToolkitDesktopViewControllerHandleTopLevelWindowProc(
    ToolkitDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result);

// The view's child window.
HWND ToolkitDesktopViewGetHWND(ToolkitDesktopViewRef view);

// --- Process-wide ----------------------------------------------------------

// The monitor's DPI (96 means a scale of 1.0); 96 for an unknown monitor.
UINT ToolkitDesktopGetDpiForMonitor(HMONITOR monitor);

// Re-binds the library's output to the process's standard streams, after the
// host reopened them on a new console.
void ToolkitDesktopResyncOutputStreams();

// --- Messenger -------------------------------------------------------------

// Identifies a message from the UI that expects a response. Opaque.
struct ToolkitDesktopMessageResponseHandle;

typedef struct {
  size_t struct_size;  // sizeof(ToolkitDesktopMessage)
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  // Pass to ToolkitDesktopMessengerSendResponse exactly once.
  const struct ToolkitDesktopMessageResponseHandle* response_handle;
} ToolkitDesktopMessage;

// A message from the UI on a channel. The pointers in `message` are valid
// only during the call.
typedef void (*ToolkitDesktopMessageCallback)(ToolkitDesktopMessengerRef messenger,
                                              const ToolkitDesktopMessage* message,
                                              void* user_data);

// The UI's response to a message sent with a reply. An empty response means
// the UI has no handler for the channel ("not implemented").
typedef void (*ToolkitDesktopBinaryReply)(const uint8_t* data, size_t data_size,
                                          void* user_data);

// Sends a message to the UI on `channel`. False when the messenger is no
// longer available.
bool ToolkitDesktopMessengerSend(ToolkitDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t message_size);

// As Send; `reply` is called once, later, with the UI's response. It is not
// called when the engine shuts down first.
bool ToolkitDesktopMessengerSendWithReply(ToolkitDesktopMessengerRef messenger,
                                          const char* channel, const uint8_t* message,
                                          size_t message_size, ToolkitDesktopBinaryReply reply,
                                          void* user_data);

// Answers a message from the UI. Callers hold the messenger's lock and check
// ToolkitDesktopMessengerIsAvailable first; an unknown or already answered
// handle is ignored.
void ToolkitDesktopMessengerSendResponse(
    ToolkitDesktopMessengerRef messenger,
    const struct ToolkitDesktopMessageResponseHandle* response_handle, const uint8_t* data,
    size_t data_length);

// Sets (or, with a null callback, removes) the handler of messages from the
// UI on `channel`. Messages on a channel without a handler are answered with
// an empty response.
void ToolkitDesktopMessengerSetCallback(ToolkitDesktopMessengerRef messenger,
                                        const char* channel,
                                        ToolkitDesktopMessageCallback callback, void* user_data);

// True while the engine behind the messenger runs.
bool ToolkitDesktopMessengerIsAvailable(ToolkitDesktopMessengerRef messenger);

// Takes the messenger's lock (returns `messenger`); the engine takes it too
// when it shuts down, so a response sent under it never meets a half-freed
// engine.
ToolkitDesktopMessengerRef ToolkitDesktopMessengerLock(ToolkitDesktopMessengerRef messenger);
void ToolkitDesktopMessengerUnlock(ToolkitDesktopMessengerRef messenger);

// Reference counting of the messenger object. The engine holds one reference.
ToolkitDesktopMessengerRef ToolkitDesktopMessengerAddRef(ToolkitDesktopMessengerRef messenger);
void ToolkitDesktopMessengerRelease(ToolkitDesktopMessengerRef messenger);

}  // extern "C"
