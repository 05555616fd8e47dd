#include "platform/com/com.h"

#include <cstdlib>

namespace {
// The apartment of the one window thread: how often it was entered, and how.
thread_local int apartmentDepth = 0;
thread_local DWORD apartmentModel = 0;
}  // namespace

HRESULT CoInitializeEx(void*, DWORD coInit) {
  if (coInit != COINIT_APARTMENTTHREADED && coInit != COINIT_MULTITHREADED) return E_INVALIDARG;
  if (apartmentDepth > 0) {
    if (apartmentModel != coInit) return RPC_E_CHANGED_MODE;
    ++apartmentDepth;
    return S_FALSE;
  }
  apartmentModel = coInit;
  apartmentDepth = 1;
  return S_OK;
}

void CoUninitialize() {
  if (apartmentDepth > 0) --apartmentDepth;
}

void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }
