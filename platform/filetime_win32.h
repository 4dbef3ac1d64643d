#pragma once
// Internal to the Win32 backend: file times and MS-DOS local time.
#include <cstdint>

#include "platform/handle_win32.h"

namespace platform::win32 {

// A UTC file time as MS-DOS local time; -1 outside 1980..2107.
int32_t DosTimeFromFileTime(const FILETIME& utc);
// MS-DOS local time as a UTC file time; false for a value that is no valid
// date and time.
bool FileTimeFromDosTime(int32_t dos, FILETIME& utc);

}  // namespace platform::win32
