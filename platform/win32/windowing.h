// Placeholder: filled in by the owner of this header.
#pragma once
#include "platform/win32/win32_types.h"
