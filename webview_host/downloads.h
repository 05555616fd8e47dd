// Downloads: only files of the application origin and its storage bucket,
// started from the application, are saved, and only where the user chooses
// in the Save dialog. Every other download is cancelled.
#pragma once

#include <memory>

#include "platform/webview2/webview2.h"

struct State;
struct View;

// DownloadStarting of every view (registered by SetUpView).
HRESULT OnDownloadStarting(const std::weak_ptr<State>& weakState,
                           const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                           ICoreWebView2DownloadStartingEventArgs* args);
