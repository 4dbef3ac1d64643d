// Local time as Windows converts it: FileTimeToLocalFileTime applies the
// bias in force now, the way Explorer and the file services show times.
#include <vector>

#include "platform/dostime.h"
#include "platform/filetime_win32.h"
#include "platform/handle_win32.h"

namespace platform {

namespace win32 {

int32_t DosTimeFromFileTime(const FILETIME& utc) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return static_cast<int32_t>(uint32_t{date} << 16 | time);
}

bool FileTimeFromDosTime(int32_t dos, FILETIME& utc) {
    if (!IsValidDosDateTime(dos)) return false;
    const uint32_t v = static_cast<uint32_t>(dos);
    FILETIME local;
    return DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v & 0xFFFF),
                                 &local) &&
           LocalFileTimeToFileTime(&local, &utc);
}

}  // namespace win32

namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;

// Formats now with one of the user's regional formats; `format` is
// GetDateFormatA or GetTimeFormatA, which take the same arguments.
template <typename Format>
std::string NowText(Format format, DWORD flags) {
    const int n = format(LOCALE_USER_DEFAULT, flags, nullptr, nullptr, nullptr, 0);
    if (n <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(n));
    const int written = format(LOCALE_USER_DEFAULT, flags, nullptr, nullptr, buffer.data(), n);
    if (written <= 0) return std::string();
    return std::string(buffer.data(), static_cast<size_t>(written - 1));  // without the zero
}

}  // namespace

int32_t DosTimeFromUnix(int64_t unixSeconds) {
    if (unixSeconds < -kUnixEpochTicks / kTicksPerSecond ||
        unixSeconds > (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond) {
        return -1;
    }
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds * kTicksPerSecond + kUnixEpochTicks);
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return win32::DosTimeFromFileTime(utc);
}

int64_t UnixFromDosTime(int32_t dos) {
    FILETIME utc;
    if (!win32::FileTimeFromDosTime(dos, utc)) return -1;
    const int64_t ticks =
        static_cast<int64_t>(uint64_t{utc.dwHighDateTime} << 32 | utc.dwLowDateTime);
    return (ticks - kUnixEpochTicks) / kTicksPerSecond;
}

std::string CurrentShortDateText() { return NowText(GetDateFormatA, DATE_SHORTDATE); }

std::string CurrentLongTimeText() { return NowText(GetTimeFormatA, 0); }

}  // namespace platform
