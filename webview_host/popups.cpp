#include "webview_host/popups.h"

#include "platform/win32/win32.h"
#include "webview_host/state.h"

// First version: the class exists and every new-window request is handled
// and refused, so the runtime never opens a window and nothing opens yet.
// Pop-ups themselves are built on top of this.

namespace {

LRESULT CALLBACK PopupWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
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
  windowClass.lpszClassName = PopupWindowClassName;
  return RegisterClassW(&windowClass) != 0;
}

HRESULT OnNewWindowRequested(const std::weak_ptr<State>&, const std::weak_ptr<View>&,
                             ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT OnWindowCloseRequested(const std::weak_ptr<State>&, const std::weak_ptr<View>&,
                               ICoreWebView2*, IUnknown*) {
  return S_OK;
}
