/*
 * Holds the host-side settings handed to the loader: three strings, a single-sign-on flag, a
 * channel search kind and a release-channel set. ReadLoaderOptions in the loader reads them all
 * back through the getters when an environment is created or the version is probed. The setters
 * that take enums reject values outside their known range, and OffersInterface ties the
 * availability of ICoreWebView2EnvironmentOptions7 to the installed runtime backend.
 */
#include "platform/webview2/core/event_args.h"
#include "platform/webview2/webview2.h"
#include "platform/webview2/webview2_loader.h"

// Defaults: the target version is the one the simulated stable runtime reports by default, and all
// four release-channel bits are set.
CoreWebView2EnvironmentOptions::CoreWebView2EnvironmentOptions()
    : targetCompatibleBrowserVersion_(u"156.0.4314.35"),
      releaseChannels_(COREWEBVIEW2_RELEASE_CHANNELS_STABLE | COREWEBVIEW2_RELEASE_CHANNELS_BETA |
                       COREWEBVIEW2_RELEASE_CHANNELS_DEV | COREWEBVIEW2_RELEASE_CHANNELS_CANARY) {}

HRESULT CoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  // The caller owns the returned string; ReadString in the loader frees it with CoTaskMemFree
  // whether or not the getter succeeded.
  return platform::webview2::CopyOut(additionalBrowserArguments_, value);
}
HRESULT CoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  // A null argument is stored as an empty string, so a later get still succeeds and returns empty
  // text.
  additionalBrowserArguments_ = value ? AsUtf16(value) : u"";
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::get_Language(LPWSTR* value) {
  return platform::webview2::CopyOut(language_, value);
}
HRESULT CoreWebView2EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = value ? AsUtf16(value) : u"";
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return platform::webview2::CopyOut(targetCompatibleBrowserVersion_, value);
}
HRESULT CoreWebView2EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  targetCompatibleBrowserVersion_ = value ? AsUtf16(value) : u"";
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (!allow) return E_POINTER;
  *allow = allowSingleSignOnUsingOSPrimaryAccount_;
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  allowSingleSignOnUsingOSPrimaryAccount_ = allow;
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::get_ChannelSearchKind(
    COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) {
  if (!value) return E_POINTER;
  *value = channelSearchKind_;
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::put_ChannelSearchKind(
    COREWEBVIEW2_CHANNEL_SEARCH_KIND value) {
  // Only the two named kinds are accepted; any other value returns E_INVALIDARG and leaves the
  // stored kind unchanged.
  if (value != COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE &&
      value != COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE) {
    return E_INVALIDARG;
  }
  channelSearchKind_ = value;
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) {
  if (!value) return E_POINTER;
  *value = releaseChannels_;
  return S_OK;
}
HRESULT CoreWebView2EnvironmentOptions::put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) {
  // Only the four channel bits mean anything; an empty set would match nothing.
  if (value == COREWEBVIEW2_RELEASE_CHANNELS_NONE || (static_cast<INT32>(value) & ~0xF) != 0) {
    // For example, 0x12 has bit 0x10 outside the low four bits and is rejected, 0 is rejected as
    // empty, and 0x3 is stored.
    return E_INVALIDARG;
  }
  releaseChannels_ = value;
  return S_OK;
}

// Every interface is offered except ICoreWebView2EnvironmentOptions7, whose answer depends on
// whether the backend installed through SetRuntimeBackend offers release-channel options.
bool CoreWebView2EnvironmentOptions::OffersInterface(REFIID riid) {
  if (riid == IID_ICoreWebView2EnvironmentOptions7) {
    return platform::webview2::RuntimeOffersReleaseChannelOptions();
  }
  return true;
}
