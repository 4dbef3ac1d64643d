#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstring>
#include <ctime>

#include "platform/dostime.h"

namespace platform {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Formats now with the user's LC_TIME conventions. The C locale has no
// regional conventions; it gets four-digit years and a 24-hour clock.
std::string NowText(nl_item item, const char* cFormat, const char* fallback) {
    const time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) return std::string();
    char buffer[128] = {};
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    size_t n = 0;
    if (user != static_cast<locale_t>(0)) {
        const char* format = nl_langinfo_l(item, user);
        const bool plainC = format == nullptr || !*format || std::strcmp(format, cFormat) == 0;
        n = strftime_l(buffer, sizeof buffer, plainC ? fallback : format, &local, user);
        freelocale(user);
    } else {
        n = strftime(buffer, sizeof buffer, fallback, &local);
    }
    return std::string(buffer, n);
}

}  // namespace

int32_t EncodeDosDateTime(const DosDateTime& t) {
    const uint32_t date = static_cast<uint32_t>(((t.year - 1980) & 0x7F) << 9 |
                                                (t.month & 0x0F) << 5 | (t.day & 0x1F));
    const uint32_t time = static_cast<uint32_t>((t.hour & 0x1F) << 11 | (t.minute & 0x3F) << 5 |
                                                ((t.second / 2) & 0x1F));
    return static_cast<int32_t>(date << 16 | time);
}

DosDateTime DecodeDosDateTime(int32_t dos) {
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

int32_t DosTimeFromUnix(int64_t unixSeconds) {
    const time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return -1;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return -1;
    DosDateTime t;
    t.year = year;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 58 : local.tm_sec;  // leap second
    return EncodeDosDateTime(t);
}

int64_t UnixFromDosTime(int32_t dos) {
    const DosDateTime t = DecodeDosDateTime(dos);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59) {
        return -1;
    }
    struct tm local {};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;
    const time_t seconds = mktime(&local);
    return seconds == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(seconds);
}

std::string CurrentShortDateText() { return NowText(D_FMT, "%m/%d/%y", "%d/%m/%Y"); }

std::string CurrentLongTimeText() { return NowText(T_FMT, "%H:%M:%S", "%H:%M:%S"); }

}  // namespace platform
