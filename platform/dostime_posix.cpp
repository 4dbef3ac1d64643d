/*
 * Converts between Unix seconds and DOS stamps through the C library's local-time calls, and
 * formats the present moment by the user's locale. Both conversions pass through DosDateTime and
 * the shared packing code, and report failure as -1. The two text functions differ only in the
 * locale item and formats they hand to NowText, which yields an empty string on failure.
 */
#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstring>
#include <ctime>

#include "platform/dostime.h"

namespace platform {

namespace {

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
        // The format string belongs to the locale object, so that is freed only after strftime_l
        // has used it.
        freelocale(user);
    } else {
        n = strftime(buffer, sizeof buffer, fallback, &local);
    }
    return std::string(buffer, n);
}

}  // namespace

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
    // A second of 60 would be stored as 30 and fail IsValidDosDateTime on the way back.
    t.second = local.tm_sec > 59 ? 58 : local.tm_sec;  // leap second
    return EncodeDosDateTime(t);
}

int64_t UnixFromDosTime(int32_t dos) {
    if (!IsValidDosDateTime(dos)) return -1;
    const DosDateTime t = DecodeDosDateTime(dos);
    struct tm local {};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // -1 lets mktime work out daylight saving; the zero from the initialiser would mean standard
    // time and shift summer stamps.
    local.tm_isdst = -1;
    const time_t seconds = mktime(&local);
    return seconds == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(seconds);
}

std::string CurrentShortDateText() { return NowText(D_FMT, "%m/%d/%y", "%d/%m/%Y"); }

std::string CurrentLongTimeText() { return NowText(T_FMT, "%H:%M:%S", "%H:%M:%S"); }

}  // namespace platform
