// DOS times take the offset in force now, as Windows does: in a zone with
// daylight saving, a winter and a summer stamp shift by the same amount.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dostime.h"

namespace {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(DosTimeLinux, OffsetInForceNowForEveryDate) {
    // Western European time without a zone database: UTC+0, summer UTC+1.
    const ZoneScope zone("WET0WEST,M3.5.0/1,M10.5.0");
    const time_t now = time(nullptr);
    struct tm here {};
    ASSERT_NE(localtime_r(&now, &here), nullptr);
    const long offset = here.tm_gmtoff;

    for (const int64_t utc : {int64_t{1705320000} /* 2024-01-15 12:00 UTC */,
                              int64_t{1721044800} /* 2024-07-15 12:00 UTC */}) {
        const int32_t dos = platform::DosTimeFromUnix(utc);
        const platform::DosDateTime t = platform::DecodeDosDateTime(dos);
        EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 12 * 3600 + offset) << utc;
        EXPECT_EQ(platform::UnixFromDosTime(dos), utc);
    }
}

}  // namespace
