// Handing a picture memo to the clipboard as a device-independent bitmap.
#pragma once

#include "frame/prologue.h"
#include "memo/memo_value.h"
#include "platform/platform.h"

namespace qf::memo {

// Places the field's picture, without its 14-byte bitmap file header, on the
// clipboard of `window`; 1, or 0 when there is no picture or it is too short.
int pictureToClipboard(MethodCall& call, FieldBytes field, platform::WindowHandle window);

}  // namespace qf::memo
