#pragma once
// Internal to the Win32 backend: the system's texts for its error codes.
#include <string>

#include "platform/handle_win32.h"

namespace platform::win32 {

// The system's text for an error code, without the trailing line break.
std::string SystemMessage(DWORD code);
inline std::string LastErrorText() { return SystemMessage(::GetLastError()); }

}  // namespace platform::win32
