/*
 * Emulates the COM apartment per thread. CoInitializeEx nests entries of one threading model and
 * counts them, and CoUninitialize counts them back down. Both report every call, with the depth
 * after it, to an observer set with SetApartmentObserver. ResetApartment clears the state without
 * reporting. Task memory maps onto malloc and free.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <utility>

#include "platform/com/com_control.h"

namespace {
// The apartment of the one window thread: how often it was entered, and how.
thread_local int apartmentDepth = 0;
// Only meaningful while apartmentDepth > 0.
thread_local DWORD apartmentModel = 0;
thread_local std::function<void(const platform::com::ApartmentCall&)> apartmentObserver;

// A first entry gives S_OK and a nested entry of the same model gives S_FALSE. A different model
// gives RPC_E_CHANGED_MODE: after APARTMENTTHREADED, a MULTITHREADED entry fails and the depth
// stays 1.
HRESULT EnterApartment(DWORD coInit) {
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

void Tell(const platform::com::ApartmentCall& call) {
  if (apartmentObserver) apartmentObserver(call);
}
}  // namespace

HRESULT CoInitializeEx(void*, DWORD coInit) {
  HRESULT result = EnterApartment(coInit);
  // Reports even a failed entry, with the unchanged depth.
  Tell({true, coInit, result, apartmentDepth});
  return result;
}

void CoUninitialize() {
  // An unmatched call leaves the depth at 0 but is still reported.
  if (apartmentDepth > 0) --apartmentDepth;
  Tell({false, 0, S_OK, apartmentDepth});
}

namespace platform::com {

void SetApartmentObserver(std::function<void(const ApartmentCall&)> observer) {
  apartmentObserver = std::move(observer);
}

int ApartmentDepth() { return apartmentDepth; }

// Clearing the model too lets the next entry choose either model.
void ResetApartment() {
  apartmentDepth = 0;
  apartmentModel = 0;
}

}  // namespace platform::com

// A zero-size request is served as a one-byte block rather than as malloc(0).
void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }
