// Everything the executable uses of the toolkit.
#pragma once

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/embedding.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/method_result.h"
#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/view_controller.h"
