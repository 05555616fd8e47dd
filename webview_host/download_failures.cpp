/*
 * Cleans up after and reports a saved download that was interrupted. WatchSavedDownload notes
 * whether the chosen file already existed and registers a state-changed handler. On an
 * interruption the user or shutdown did not cause, Report deletes only a file the download
 * created, logs one line, and posts a task that shows the localized message. The handlers hold
 * only weak references, so cleanup and logging happen even without a session. The box needs a live
 * session and a view that is still the main view or an open pop-up.
 */
#include "webview_host/download_failures.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/windows_api.h"
#include "webview_host/state.h"

namespace corventa {

namespace {

constexpr char16_t kCaption[] = u"Corventa";

// These are the message's pieces: `before`, then the file name, then `after`, then the one reason
// text ReasonText picks.
struct Texts {
  const char16_t* before;  // before the file's name
  const char16_t* after;   // between the name and the reason
  const char16_t* folderReadOnly;
  const char16_t* diskFull;
  const char16_t* folderGone;
  const char16_t* nameTooLong;
  const char16_t* fileTooLarge;
  const char16_t* notWritten;
  const char16_t* connectionLost;
  const char16_t* serverFailed;
  const char16_t* failed;
};

constexpr Texts kEnglish{
    u"Corventa could not save \"",
    u"\": ",
    u"the folder is read-only.",
    u"the disk is full.",
    u"the folder no longer exists.",
    u"the file name is too long.",
    u"the file is too large for this disk.",
    u"the file could not be written.",
    u"the connection was lost.",
    u"the server did not send the file.",
    u"the download failed.",
};
constexpr Texts kFrench{
    u"Corventa n'a pas pu enregistrer « ",
    u" » : ",
    u"le dossier est en lecture seule.",
    u"le disque est plein.",
    u"le dossier n'existe plus.",
    u"le nom du fichier est trop long.",
    u"le fichier est trop volumineux pour ce disque.",
    u"le fichier n'a pas pu être écrit.",
    u"la connexion a été interrompue.",
    u"le serveur n'a pas envoyé le fichier.",
    u"le téléchargement a échoué.",
};

// The same rule as the host's other message boxes and the Save dialog title.
const Texts& UserTexts() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? kFrench : kEnglish;
}

// Folds the runtime's many interrupt reasons into a few causes. `folderMissing` matters only for
// the generic file errors, so FILE_ACCESS_DENIED stays "read-only" even when the folder is gone.
const char16_t* ReasonText(const Texts& texts, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                           bool folderMissing) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return texts.folderReadOnly;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return texts.diskFull;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return texts.nameTooLong;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return texts.fileTooLarge;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
      // The runtime has no reason of its own for a folder deleted meanwhile.
      return folderMissing ? texts.folderGone : texts.notWritten;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
      return texts.connectionLost;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
      return texts.serverFailed;
    // NONE and every unlisted reason get the generic text. NONE is also what the watcher
    // substitutes when the reason cannot be read.
    default:
      return texts.failed;
  }
}

// Stops the user chose (or the browser closing with the app): nothing to say.
bool StoppedOnPurpose(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  // A true result skips Report entirely: nothing is deleted, logged or shown.
  return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED;
}

// A folder counts as existing too, and a failed query for any reason counts as absent.
bool Exists(const std::u16string& path) {
  return GetFileAttributesW(AsWide(path.c_str())) != INVALID_FILE_ATTRIBUTES;
}

// GetLastError must follow the failed call directly, which the && keeps. For `C:\gone\a.txt` with
// `C:\gone` deleted, the error is ERROR_PATH_NOT_FOUND. A missing file in an existing folder gives
// ERROR_FILE_NOT_FOUND, and so false.
bool FolderMissing(const std::u16string& path) {
  return GetFileAttributesW(AsWide(path.c_str())) == INVALID_FILE_ATTRIBUTES &&
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

// The result is used only for the stderr lines. The first call measures the UTF-8 size and the
// second fills a string of that size. A failed conversion yields an empty string.
std::string Utf8(const std::u16string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, AsWide(text.c_str()), length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, AsWide(text.c_str()), length, out.data(), size, nullptr, nullptr);
  }
  return out;
}

// The view is still one of the session's: the main view or an open pop-up.
bool IsOpenView(const State& state, const std::shared_ptr<View>& view) {
  return view && (state.mainView == view ||
                  std::find(state.popups.begin(), state.popups.end(), view) != state.popups.end());
}

// The message for a download to `chosenPath` interrupted for `reason`, in the
// user's language. `folderMissing`: the folder of the path is no longer there.
std::u16string DownloadFailureMessage(const std::u16string& chosenPath,
                                      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                                      bool folderMissing) {
  const Texts& texts = UserTexts();
  // For `C:\Users\a\report.pdf` this gives `report.pdf`; if it returns null, the whole path is
  // shown instead.
  const LPWSTR name = PathFindFileNameW(AsWide(chosenPath.c_str()));
  return std::u16string(texts.before) + (name ? AsUtf16(name) : chosenPath.c_str()) + texts.after +
         ReasonText(texts, reason, folderMissing);
}

// This runs inside the runtime's state-changed event. Cleanup and logging come first and need no
// session.
void Report(const std::weak_ptr<State>& weakState, const std::weak_ptr<View>& weakView,
            const std::u16string& chosenPath, bool existedBefore,
            COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  // Only a file this download created is removed: one the user chose to
  // replace is not ours to delete.
  bool removed = false;
  if (!existedBefore && Exists(chosenPath)) {
    removed = DeleteFileW(AsWide(chosenPath.c_str())) != FALSE;
    if (!removed) {
      std::fprintf(stderr, "Corventa: could not remove the partial download %s (error %lu)\n",
                   Utf8(chosenPath).c_str(), static_cast<unsigned long>(GetLastError()));
    }
  }
  // This is queried after any deletion. A deleted file in a present folder gives false here, so
  // only a vanished folder selects the folder-gone text.
  const bool folderMissing = FolderMissing(chosenPath);
  std::fprintf(stderr, "Corventa: download to %s failed (interrupt reason %d)%s\n",
               Utf8(chosenPath).c_str(), static_cast<int>(reason),
               removed ? "; partial file removed" : "");

  std::shared_ptr<State> state = weakState.lock();
  if (!state || !state->alive) return;
  const std::u16string message = DownloadFailureMessage(chosenPath, reason, folderMissing);
  // The box runs a nested loop: never inside the runtime's event.
  state->PostTask([weakState, weakView, message] {
    std::shared_ptr<State> current = weakState.lock();
    std::shared_ptr<View> view = weakView.lock();
    // This is checked again when the task runs, because the view may have closed or left the
    // session while the task waited.
    if (!current || !current->alive || !IsOpenView(*current, view)) return;
    MessageBoxW(view->window, AsWide(message.c_str()), AsWide(kCaption), MB_OK | MB_ICONERROR);
  });
}

}  // namespace

void WatchSavedDownload(const std::weak_ptr<State>& weakState, const std::weak_ptr<View>& weakView,
                        ICoreWebView2DownloadOperation* operation,
                        const std::u16string& chosenPath) {
  if (!operation || chosenPath.empty()) return;
  // This must be read before the runtime writes, because afterwards a present file no longer shows
  // whether the user chose to replace an existing one.
  const bool existedBefore = Exists(chosenPath);
  EventRegistrationToken token{};
  // The token is never used to remove the handler. The handler ignores every state but
  // INTERRUPTED, so progress and completion do nothing.
  const HRESULT added = operation->add_StateChanged(
      Callback<ICoreWebView2StateChangedEventHandler>([weakState, weakView, chosenPath,
                                                       existedBefore](
                                                          ICoreWebView2DownloadOperation* sender,
                                                          IUnknown*) {
        COREWEBVIEW2_DOWNLOAD_STATE downloadState = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        if (!sender || FAILED(sender->get_State(&downloadState)) ||
            downloadState != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
          return S_OK;
        }
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        // An unreadable reason becomes NONE, which leads to the generic message rather than a
        // silent return.
        if (FAILED(sender->get_InterruptReason(&reason))) {
          reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        }
        if (StoppedOnPurpose(reason)) return S_OK;
        Report(weakState, weakView, chosenPath, existedBefore, reason);
        return S_OK;
      }).Get(),
      &token);
  // A failed registration is only logged: the download still proceeds, but an interruption will be
  // neither cleaned up nor shown.
  if (FAILED(added)) {
    std::fprintf(stderr, "Corventa: cannot watch the download to %s (0x%08lx)\n",
                 Utf8(chosenPath).c_str(), static_cast<unsigned long>(added));
  }
}

}  // namespace corventa
