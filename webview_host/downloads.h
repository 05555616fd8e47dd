// Downloads: only files of the application origin and its storage bucket,
// started from the application, are saved, and only where the user chooses
// in the Save dialog. Every other download is cancelled without a word.
//
// A download goes through: starting (the event), waiting (deferral taken, save
// task queued), then saving (the user chose a path; the runtime writes there)
// or cancelled. A saving download is watched to its end: a failure is told to
// the user and leaves no partial file. When the host shuts down before the
// save task runs, the queue drops the task unrun: the deferral is released
// without being completed and the download never receives a path.
#pragma once

#include <memory>
#include <string>

#include "platform/webview2/webview2.h"
#include "platform/windows_api.h"

namespace corventa {

struct State;
struct View;

// Save dialog titles, by the user's Windows display language.
inline constexpr char16_t SaveDialogTitleEnglish[] = u"Save Corventa document";
inline constexpr char16_t SaveDialogTitleFrench[] = u"Enregistrer le document Corventa";
// Proposed when the runtime's suggested path has no usable file name.
inline constexpr char16_t DefaultDownloadFileName[] = u"document";
// Added to the dialog's own options: confirm overwrites, leave the working
// folder alone, file-system paths only, no read-only files (0x804A).
inline constexpr FILEOPENDIALOGOPTIONS DownloadSaveDialogOptions =
    FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN;
static_assert(DownloadSaveDialogOptions == 0x804A);

// DownloadStarting of every view (registered by SetUpView). Accepts a download
// only from a live session, when the view shows a page of the application
// origin or an application blob URL and the file comes from an allowed
// download URL; then takes a deferral, hides the runtime's own download UI and
// queues the save task. Everything else is cancelled.
HRESULT OnDownloadStarting(const std::weak_ptr<State>& weakState,
                           const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                           ICoreWebView2DownloadStartingEventArgs* args);

// The save task's work, on the window thread: runs the Save dialog (owned by
// the session's top window, in the user's language) and sets the download's
// result path to the file chosen, or cancels the download on any failure or
// when the session has ended. Returns the path set, empty when cancelled.
// The caller watches the download (download_failures.h) and completes the
// deferral.
std::u16string SaveDownloadAs(State& state, ICoreWebView2DownloadStartingEventArgs* args);

// The name the Save dialog proposes for a suggested result path: its file-name
// part, or "document" when it has none or that part is no file name Windows
// would save: a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in
// any case, with or without an extension) or only dots and spaces.
std::u16string ProposedDownloadFileName(const std::u16string& suggestedPath);

}  // namespace corventa
