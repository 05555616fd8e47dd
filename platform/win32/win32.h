// The Win32 subset the product calls, by its own names. Product code includes
// this header (or one of the headers below) and never the control headers.
#pragma once

#include "platform/win32/win32_types.h"
#include "platform/win32/windowing.h"
#include "platform/win32/system.h"
#include "platform/win32/shell.h"
#include "platform/win32/uri.h"
