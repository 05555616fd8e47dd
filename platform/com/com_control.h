// Control of the COM stand-in for tests and tools: the window thread's
// apartment, and a look at each entry and exit as it happens.
#pragma once

#include <functional>

#include "platform/com/com.h"

namespace platform::com {

struct ApartmentCall {
  bool initialize = false;  // CoInitializeEx; false for CoUninitialize
  DWORD model = 0;          // CoInitializeEx's model
  HRESULT result = S_OK;    // CoInitializeEx's result
  int depth = 0;            // how often the apartment is entered, after the call
};

// Called after every CoInitializeEx and CoUninitialize on this thread; null
// to stop.
void SetApartmentObserver(std::function<void(const ApartmentCall&)> observer);

// How often this thread's apartment is entered (0: not at all).
int ApartmentDepth();

// Leaves the apartment however often it was entered, without telling the
// observer (between tests).
void ResetApartment();

}  // namespace platform::com
