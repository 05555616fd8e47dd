#include "webview_host/popups.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/windows_api.h"
#include "webview_host/main_view.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

// The deferral of one new-window request, handed to whichever path ends the
// request (a failure in OpenPopup or the controller completion), so that it
// is completed exactly once.
class RequestDeferral {
 public:
  explicit RequestDeferral(ComPtr<ICoreWebView2Deferral> deferral)
      : deferral_(std::move(deferral)) {}

  ComPtr<ICoreWebView2Deferral> Take() { return std::move(deferral_); }

 private:
  ComPtr<ICoreWebView2Deferral> deferral_;
};

// The address a web view shows; none (or a failed read) is the empty string.
std::u16string ReadSource(ICoreWebView2* webView) {
  std::u16string text;
  if (!webView) return text;
  LPWSTR source = nullptr;
  if (SUCCEEDED(webView->get_Source(&source)) && source) text = AsUtf16(source);
  CoTaskMemFree(source);
  return text;
}

std::u16string ReadRequestUri(ICoreWebView2NewWindowRequestedEventArgs* args) {
  std::u16string text;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri)) && uri) text = AsUtf16(uri);
  CoTaskMemFree(uri);
  return text;
}

// The listed pop-up whose window is `window`, or null.
std::shared_ptr<View> FindPopup(const State& state, HWND window) {
  auto found =
      std::find_if(state.popups.begin(), state.popups.end(),
                   [window](const std::shared_ptr<View>& v) { return v && v->window == window; });
  return found == state.popups.end() ? nullptr : *found;
}

bool IsListed(const State& state, const std::shared_ptr<View>& view) {
  return std::find(state.popups.begin(), state.popups.end(), view) != state.popups.end();
}

}  // namespace

bool RegisterPopupWindowClass() {
  WNDCLASSW windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = PopupWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = AsWide(PopupWindowClassName);
  return RegisterClassW(&windowClass) != 0;
}

HRESULT OnNewWindowRequested(const std::weak_ptr<State>& weakState,
                             const std::weak_ptr<View>& weakView, ICoreWebView2* /*sender*/,
                             ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!args) return S_OK;
  // First, whatever follows: the runtime must never open a window of its own.
  args->put_Handled(TRUE);

  std::shared_ptr<State> state = weakState.lock();
  std::shared_ptr<View> view = weakView.lock();
  if (!state || !view || !state->alive) return S_OK;

  const std::u16string uri = ReadRequestUri(args);
  BOOL userInitiated = FALSE;
  if (FAILED(args->get_IsUserInitiated(&userInitiated))) userInitiated = FALSE;

  // Trust comes from what the requesting view shows now, not from the request.
  const std::u16string source = ReadSource(view->webView.Get());
  const bool openerTrusted =
      IsAppOriginUrl(source) || (view->kind == ViewKind::SignInPopup && IsSignInUrl(source));

  switch (DecideNewWindow(uri, openerTrusted, userInitiated != FALSE)) {
    case NewWindowDecision::NavigateMainView: {
      // While the main view is being re-created there is nothing to navigate;
      // the request is dropped rather than kept for a view that may not come.
      std::shared_ptr<View> main = state->mainView;
      if (main && main->webView) {
        ComPtr<ICoreWebView2> webView = main->webView;
        webView->Navigate(AsWide(uri.c_str()));
      }
      break;
    }
    case NewWindowDecision::SignInPopup:
      OpenPopup(state, args, ViewKind::SignInPopup);
      break;
    case NewWindowDecision::BlobPopup:
      OpenPopup(state, args, ViewKind::BlobPopup);
      break;
    case NewWindowDecision::OpenExternally:
      OpenInDefaultBrowser(state->topWindow, uri);
      break;
    case NewWindowDecision::Deny:
      break;
  }
  return S_OK;
}

void OpenPopup(const std::shared_ptr<State>& state, ICoreWebView2NewWindowRequestedEventArgs* args,
               ViewKind kind) {
  if (!state || !args) return;
  if (state->popups.size() >= MaxPopups || !state->environment) return;

  ComPtr<ICoreWebView2Deferral> taken;
  if (FAILED(args->GetDeferral(&taken)) || !taken) return;
  auto deferral = std::make_shared<RequestDeferral>(std::move(taken));
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);

  auto view = std::make_shared<View>();
  view->kind = kind;
  view->state = state;

  HWND window = CreateWindowExW(0, AsWide(PopupWindowClassName), AsWide(PopupWindowTitle), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, PopupWindowWidth, PopupWindowHeight,
                                state->topWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    deferral->Take()->Complete();
    return;
  }
  view->window = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
  // Listed before its web view exists, so pending pop-ups count to the limit.
  state->popups.push_back(view);

  std::weak_ptr<State> weak = state;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak, view, request, deferral](HRESULT result, ICoreWebView2Controller* controller) {
        ComPtr<ICoreWebView2Deferral> taken = deferral->Take();
        return OnPopupControllerCreated(weak, view, request.Get(), taken.Get(), result, controller);
      });
  // A copy: the call must not depend on the State's field staying put.
  ComPtr<ICoreWebView2Environment> environment = state->environment;
  if (FAILED(environment->CreateCoreWebView2Controller(window, handler.Get()))) {
    if (ComPtr<ICoreWebView2Deferral> taken = deferral->Take()) taken->Complete();
    ClosePopup(*state, window);
  }
}

HRESULT OnPopupControllerCreated(const std::weak_ptr<State>& weakState,
                                 const std::shared_ptr<View>& view,
                                 ICoreWebView2NewWindowRequestedEventArgs* args,
                                 ICoreWebView2Deferral* deferral, HRESULT result,
                                 ICoreWebView2Controller* controller) {
  // Every path below completes the deferral exactly once.
  ComPtr<ICoreWebView2Deferral> pending(deferral);
  auto complete = [&pending] {
    // Taken out first: Complete lets the runtime go on with the request.
    if (ComPtr<ICoreWebView2Deferral> taken = std::move(pending)) taken->Complete();
  };

  std::shared_ptr<State> state = weakState.lock();
  // The pop-up is gone when the host shut down or its window was closed while
  // the controller was on its way; whoever closed it already removed the View.
  // The list is asked as well as the window: a window handle can be reused.
  if (!state || !state->alive || !view || !view->window || !IsWindow(view->window) ||
      !IsListed(*state, view)) {
    if (controller) controller->Close();
    complete();
    return S_OK;
  }

  if (FAILED(result) || !controller) {
    // A controller delivered with a failure has no other owner.
    if (controller) controller->Close();
    complete();
    ClosePopup(*state, view->window);
    return S_OK;
  }

  view->controller = controller;
  if (!SetUpView(view)) {
    complete();
    ClosePopup(*state, view->window);  // closes the controller
    return S_OK;
  }

  // Failures of these calls are ignored: the pop-up stays, and closes like
  // any other.
  if (args) args->put_NewWindow(view->webView.Get());
  complete();
  if (ComPtr<ICoreWebView2Controller> shown = view->controller) shown->put_IsVisible(TRUE);
  ShowWindow(view->window, SW_SHOW);
  return S_OK;
}

HRESULT OnWindowCloseRequested(const std::weak_ptr<State>& weakState,
                               const std::weak_ptr<View>& weakView, ICoreWebView2* /*sender*/,
                               IUnknown* /*args*/) {
  std::shared_ptr<State> state = weakState.lock();
  std::shared_ptr<View> view = weakView.lock();
  if (!state || !view) return S_OK;
  // The main view ignores window.close.
  if (view->kind == ViewKind::Main) return S_OK;
  // Closing destroys the web view that is raising this event: do it later.
  // The queue drops the task if the host shuts down first.
  HWND window = view->window;
  state->PostTask([state, window] { ClosePopup(*state, window); });
  return S_OK;
}

void ClosePopup(State& state, HWND window) {
  auto found =
      std::find_if(state.popups.begin(), state.popups.end(),
                   [window](const std::shared_ptr<View>& v) { return v && v->window == window; });
  if (found == state.popups.end()) return;
  // Kept until the end: the list entry was the View's owner.
  std::shared_ptr<View> view = *found;
  state.popups.erase(found);

  // The window procedure must not reach the View from here on.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (ComPtr<ICoreWebView2Controller> controller = view->controller) controller->Close();
  DestroyWindow(window);
}

LRESULT CALLBACK PopupWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const LONG_PTR data = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  if (data == 0) return DefWindowProcW(hwnd, message, wparam, lparam);

  // The pointer is only used once the session's own list vouches for it, so a
  // View dropped without its user data cleared is never touched.
  std::shared_ptr<State> state = CurrentHostState();
  std::shared_ptr<View> view = state ? FindPopup(*state, hwnd) : nullptr;
  if (!view || reinterpret_cast<LONG_PTR>(view.get()) != data || !view->state.lock()) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  switch (message) {
    case WM_CLOSE:
      // The user (or the system) closed it: gone at once, without the
      // default procedure.
      ClosePopup(*state, hwnd);
      return 0;
    case WM_SIZE:
      LayoutWebView(*state, view.get());
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace corventa
