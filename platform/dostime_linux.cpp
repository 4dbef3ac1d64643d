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
        freelocale(user);
    } else {
        n = strftime(buffer, sizeof buffer, fallback, &local);
    }
    return std::string(buffer, n);
}

// Local time is UTC plus the offset in force now, not the offset of the
// stamp's own date: that is how Windows converts a file's time
// (FileTimeToLocalFileTime), and a file gives the same DOS time on both
// systems only if both take the same offset.
int64_t CurrentUtcOffsetSeconds() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) return 0;
    return static_cast<int64_t>(local.tm_gmtoff);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

int32_t DosTimeFromUnix(int64_t unixSeconds) {
    const time_t seconds = static_cast<time_t>(unixSeconds + CurrentUtcOffsetSeconds());
    struct tm local {};
    if (!gmtime_r(&seconds, &local)) return -1;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return -1;
    DosDateTime t;
    t.year = year;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return EncodeDosDateTime(t);
}

int64_t UnixFromDosTime(int32_t dos) {
    if (!IsValidDosDateTime(dos)) return -1;
    const DosDateTime t = DecodeDosDateTime(dos);
    const int64_t localSeconds = DaysFromCivil(t.year, t.month, t.day) * 86400 +
                                 int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
    return localSeconds - CurrentUtcOffsetSeconds();
}

std::string CurrentShortDateText() { return NowText(D_FMT, "%m/%d/%y", "%d/%m/%Y"); }

std::string CurrentLongTimeText() { return NowText(T_FMT, "%H:%M:%S", "%H:%M:%S"); }

}  // namespace platform
