// The paths of a loaded module, in MAX_PATH buffers; a path that does not fit is refused.
#pragma once

#include <windows.h>

#include "platform/text.h"

namespace platform {

// The module's full path as it was loaded.
HRESULT module_path(HINSTANCE instance, wchar_t* path, size_t capacity);

// The same path in its short (8.3) form.
HRESULT short_module_path(HINSTANCE instance, wchar_t* path, size_t capacity);

// `text` with each single quote doubled, as a quoted registration-script string needs it.
WideText double_single_quotes(const wchar_t* text);

}  // namespace platform
