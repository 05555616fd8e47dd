#include "webview_host/downloads.h"

#include <utility>

#include "platform/windows_api.h"
#include "webview_host/download_failures.h"
#include "webview_host/navigation_policy.h"
#include "webview_host/state.h"

namespace corventa {

namespace {

// The address a web view shows; none (or a failed read) is the empty string.
std::u16string ReadSource(ICoreWebView2* webView) {
  std::u16string text;
  if (!webView) return text;
  LPWSTR source = nullptr;
  if (SUCCEEDED(webView->get_Source(&source)) && source) text = AsUtf16(source);
  CoTaskMemFree(source);
  return text;
}

std::u16string ReadDownloadUri(ICoreWebView2DownloadOperation* operation) {
  std::u16string text;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(operation->get_Uri(&uri)) && uri) text = AsUtf16(uri);
  CoTaskMemFree(uri);
  return text;
}

const char16_t* SaveDialogTitle() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? SaveDialogTitleFrench
                                                                  : SaveDialogTitleEnglish;
}

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Names Windows keeps for devices: "CON.txt" or "nul.tar.gz" opens the device,
// not a file. The part before the first dot counts, without trailing spaces.
bool IsReservedDeviceName(const std::u16string& name) {
  std::u16string base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  for (char16_t& c : base) c = AsciiUpper(c);
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
  if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0)) {
    return false;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits Windows also
  // reads as port numbers.
  const char16_t digit = base[3];
  return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
         digit == u'\u00B3';
}

// Windows drops trailing dots and spaces from a file name: one made only of
// them ("..", ". .") names nothing.
bool IsOnlyDotsAndSpaces(const std::u16string& name) {
  return name.find_first_not_of(u". ") == std::u16string::npos;
}

}  // namespace

std::u16string ProposedDownloadFileName(const std::u16string& suggestedPath) {
  const LPWSTR part = PathFindFileNameW(AsWide(suggestedPath.c_str()));
  std::u16string name = part ? std::u16string(AsUtf16(part)) : std::u16string();
  // For a path ending in a separator ("C:\Downloads\") the file-name part is
  // the last folder with its separator, and for a bare drive it is the drive:
  // neither is a file name the dialog could propose. A device name or dots
  // would not save a file either.
  if (name.find_first_of(u"\\/:") != std::u16string::npos || IsOnlyDotsAndSpaces(name) ||
      IsReservedDeviceName(name)) {
    name.clear();
  }
  return name.empty() ? std::u16string(DefaultDownloadFileName) : name;
}

HRESULT OnDownloadStarting(const std::weak_ptr<State>& weakState,
                           const std::weak_ptr<View>& weakView, ICoreWebView2* /*sender*/,
                           ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return S_OK;
  std::shared_ptr<State> state = weakState.lock();
  std::shared_ptr<View> view = weakView.lock();

  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(&operation))) operation = nullptr;
  const std::u16string uri = operation ? ReadDownloadUri(operation.Get()) : std::u16string();

  // Both ends must belong to the application: the page that starts the
  // download and the place the file comes from.
  bool accepted = state && view && state->alive && operation;
  if (accepted) {
    const std::u16string source = ReadSource(view->webView.Get());
    accepted = (IsAppOriginUrl(source) || IsAppBlobUrl(source)) && IsAllowedDownloadUrl(uri);
  }
  if (!accepted) {
    args->put_Cancel(TRUE);
    return S_OK;
  }

  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // The Save dialog replaces the runtime's own download UI.
  args->put_Handled(TRUE);

  // The dialog runs a nested message loop: never inside the browser event.
  ComPtr<ICoreWebView2DownloadStartingEventArgs> download(args);
  std::weak_ptr<State> watchState = state;
  state->PostTask([state, watchState, weakView, download, operation, deferral] {
    const std::u16string chosen = SaveDownloadAs(*state, download.Get());
    // Watched from before the runtime writes anything, so a failure is told
    // and its partial file removed.
    if (!chosen.empty()) WatchSavedDownload(watchState, weakView, operation.Get(), chosen);
    // Cancelled or not, the runtime goes on with the download now.
    deferral->Complete();
  });
  return S_OK;
}

std::u16string SaveDownloadAs(State& state, ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return {};
  if (!state.alive) {
    args->put_Cancel(TRUE);
    return {};
  }

  std::u16string suggested;
  LPWSTR path = nullptr;
  if (SUCCEEDED(args->get_ResultFilePath(&path)) && path) suggested = AsUtf16(path);
  CoTaskMemFree(path);

  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog))) ||
      !dialog) {
    args->put_Cancel(TRUE);
    return {};
  }

  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  dialog->SetOptions(options | DownloadSaveDialogOptions);
  dialog->SetTitle(AsWide(SaveDialogTitle()));
  const std::u16string fileName = ProposedDownloadFileName(suggested);
  dialog->SetFileName(AsWide(fileName.c_str()));

  // Modal to the top window; a cancel comes back as a failure too.
  if (FAILED(dialog->Show(state.topWindow))) {
    args->put_Cancel(TRUE);
    return {};
  }

  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item)) || !item) {
    args->put_Cancel(TRUE);
    return {};
  }
  LPWSTR chosen = nullptr;
  const bool named =
      SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) && chosen && chosen[0] != u'\0';
  // An existing file at this path was confirmed for replacing in the dialog.
  std::u16string saved;
  if (named && SUCCEEDED(args->put_ResultFilePath(chosen))) {
    saved = AsUtf16(chosen);
  } else {
    args->put_Cancel(TRUE);
  }
  CoTaskMemFree(chosen);
  return saved;
}

}  // namespace corventa
