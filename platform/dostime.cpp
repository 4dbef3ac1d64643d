// The MS-DOS date-and-time coding, the same on every system.
#include "platform/dostime.h"

namespace platform {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

int32_t EncodeDosDateTime(const DosDateTime& t) {
    // 2024-03-15 13:45:30 gives 44 << 9 | 3 << 5 | 15 = 0x586F here and 13 << 11 | 45 << 5 | 15 =
    // 0x6DAF below, so the stamp is 0x586F6DAF.
    const uint32_t date = static_cast<uint32_t>(((t.year - 1980) & 0x7F) << 9 |
                                                (t.month & 0x0F) << 5 | (t.day & 0x1F));
    const uint32_t time = static_cast<uint32_t>((t.hour & 0x1F) << 11 | (t.minute & 0x3F) << 5 |
                                                ((t.second / 2) & 0x1F));
    return static_cast<int32_t>(date << 16 | time);
}

DosDateTime DecodeDosDateTime(int32_t dos) {
    // Stamps from 2044 on are negative; the unsigned copy keeps the shift by 25 from bringing in
    // sign bits.
    const uint32_t v = static_cast<uint32_t>(dos);
    DosDateTime t;
    t.year = 1980 + static_cast<int>(v >> 25);
    t.month = static_cast<int>(v >> 21 & 0x0F);
    t.day = static_cast<int>(v >> 16 & 0x1F);
    t.hour = static_cast<int>(v >> 11 & 0x1F);
    t.minute = static_cast<int>(v >> 5 & 0x3F);
    t.second = static_cast<int>(v & 0x1F) * 2;
    return t;
}

bool IsValidDosDateTime(int32_t dos) {
    const DosDateTime t = DecodeDosDateTime(dos);
    // The month test must come before DaysInMonth, which indexes its table with month - 1, because
    // the four bits can also hold 0 or 13 to 15.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace platform
