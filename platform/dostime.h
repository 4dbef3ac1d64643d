#pragma once
// MS-DOS date and time stamps: date in the high 16 bits, time in the low 16
// (seconds in steps of two), always in local time. -1 means "no valid time".
#include <cstdint>
#include <string>

namespace platform {

struct DosDateTime {
    int year = 1980;  // 1980..2107
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;  // stored as second / 2
};

// The fields packed as they lie in the stamp: year - 1980 in 7 bits, month
// in 4, day in 5; hour in 5, minute in 6, second / 2 in 5. Each field is
// cut to its bits and nothing is checked: a field outside its range gives
// a stamp of another date, so callers pass what IsValidDosDateTime accepts.
int32_t EncodeDosDateTime(const DosDateTime& t);
// The fields of any 32-bit value, unchecked: -1 and other values that are no
// date decode to fields out of range (month 15, hour 31), which
// IsValidDosDateTime tells.
DosDateTime DecodeDosDateTime(int32_t dos);
// True when the value names a real date and time (no 31 February, no hour 24).
bool IsValidDosDateTime(int32_t dos);

// Local-time conversions with the offset from UTC in force now, as Windows
// converts file times (not the offset of the stamp's own date), so that a
// file has the same DOS time on every system. DosTimeFromUnix gives -1
// outside 1980..2107; UnixFromDosTime gives -1 for a value that is no valid
// date.
int32_t DosTimeFromUnix(int64_t unixSeconds);
int64_t UnixFromDosTime(int32_t dos);

// Now, in the user's regional short-date and long-time formats.
std::string CurrentShortDateText();
std::string CurrentLongTimeText();

}  // namespace platform
