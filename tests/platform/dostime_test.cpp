/*
 * Checks the packed 32-bit DOS date and time from the bit layout up to stamps on real files. The
 * first test pins the field layout, and later tests build their expected stamps with the same
 * encoder. From there the values pass through Unix time, through a path and through an open
 * handle, with -1 standing for "no DOS time" in each conversion. The file tests work in a scratch
 * folder and close a written file before reading its age by path.
 */
#include "platform/dostime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/files.h"
#include "platform/filesystem.h"
#include "support.h"

namespace {

using platform::DosDateTime;

TEST(DosTime, EncodesAndDecodesFields) {
    // The date fills the high 16 bits as year minus 1980, month and day; the time fills the low 16
    // as hour, minute and half the seconds. For 2024-02-29 23:59:58 that is 44, 2, 29 and 23, 59,
    // 29. The first and last rows are the ends of the 7-bit year, 1980 and 2107.
    const struct {
        DosDateTime t;
        uint32_t dos;
    } cases[] = {
        {{1980, 1, 1, 0, 0, 0}, 0x00210000u},
        {{2024, 2, 29, 23, 59, 58},
         (44u << 25 | 2u << 21 | 29u << 16) | (23u << 11 | 59u << 5 | 29u)},
        {{2107, 12, 31, 23, 59, 58},
         (127u << 25 | 12u << 21 | 31u << 16) | (23u << 11 | 59u << 5 | 29u)},
        {{1999, 7, 4, 12, 30, 14}, (19u << 25 | 7u << 21 | 4u << 16) | (12u << 11 | 30u << 5 | 7u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        // Compared as unsigned because years from 2044 on set the top bit, which makes the int32_t
        // value negative.
        EXPECT_EQ(static_cast<uint32_t>(platform::EncodeDosDateTime(c.t)), c.dos);
        const DosDateTime back = platform::DecodeDosDateTime(static_cast<int32_t>(c.dos));
        EXPECT_EQ(back.year, c.t.year);
        EXPECT_EQ(back.month, c.t.month);
        EXPECT_EQ(back.day, c.t.day);
        EXPECT_EQ(back.hour, c.t.hour);
        EXPECT_EQ(back.minute, c.t.minute);
        EXPECT_EQ(back.second, c.t.second);
    }
    // Odd seconds are stored in two-second steps.
    EXPECT_EQ(
        platform::DecodeDosDateTime(platform::EncodeDosDateTime({2001, 5, 6, 7, 8, 9})).second, 8);
}

TEST(DosTime, LocalTimeConversionsAndTheirLimits) {
    // Local time, whatever the zone: a DOS value read back from its Unix
    // time is the same value.
    const int32_t dos = platform::EncodeDosDateTime({2019, 10, 27, 14, 5, 36});
    const int64_t unixTime = platform::UnixFromDosTime(dos);
    ASSERT_GT(unixTime, 0);
    EXPECT_EQ(platform::DosTimeFromUnix(unixTime), dos);

    EXPECT_EQ(platform::DosTimeFromUnix(0), -1);  // 1970 lies before 1980
    // Month 13, hour 24 and minute 60 still fit their fields of 4, 5 and 6 bits, so the layout
    // cannot rule them out and the conversion has to check the ranges. Zero is refused because its
    // month and day are 0, and 29 February because 2023 is no leap year.
    const int32_t invalid[] = {-1,
                               0,
                               platform::EncodeDosDateTime({2023, 2, 29, 0, 0, 0}),
                               platform::EncodeDosDateTime({2023, 13, 1, 0, 0, 0}),
                               platform::EncodeDosDateTime({2023, 4, 31, 0, 0, 0}),
                               platform::EncodeDosDateTime({2023, 4, 1, 24, 0, 0}),
                               platform::EncodeDosDateTime({2023, 4, 1, 0, 60, 0})};
    for (const int32_t v : invalid) {
        SCOPED_TRACE(v);
        EXPECT_EQ(platform::UnixFromDosTime(v), -1);
    }
}

TEST(DosTime, SetAndReadOnAFile) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "stamp.txt";
    testsupport::WriteText(path, "x");
    const int32_t dos = platform::EncodeDosDateTime({2003, 8, 15, 9, 41, 20});

    ASSERT_TRUE(platform::FileSetDate(path, dos));
    EXPECT_EQ(platform::FileAge(path), dos);
    // A refused value must leave the earlier stamp in place, which the next line reads back.
    EXPECT_FALSE(platform::FileSetDate(path, -1));
    EXPECT_EQ(platform::FileAge(path), dos);

    // Through an open file, and kept when it is closed after writing.
    const int32_t other = platform::EncodeDosDateTime({2010, 1, 2, 3, 4, 6});
    {
        platform::File f = platform::File::Create(path);
        f.Write("abc", 3);
        // The stamp is set after the write, as a later write would move the file's time again. The
        // block then closes the file, and the age read by path shows that closing kept the stamp.
        ASSERT_TRUE(f.SetDosTime(other));
        EXPECT_EQ(f.GetDosTime(), other);
    }
    EXPECT_EQ(platform::FileAge(path), other);

    EXPECT_EQ(platform::FileAge(scratch / "missing"), -1);
    EXPECT_EQ(platform::FileAge(scratch.path()), -1);  // a folder is no file
    EXPECT_FALSE(platform::FileSetDate(scratch / "missing", dos));
}

TEST(DosTime, AFileStampGivesTheDosTimeOfTheFile) {
    // Times with a fraction of a second, an odd second, and before 1980 and
    // 1970 (no DOS time): the stamp's time reads as the file's own.
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "stamp.txt";
    testsupport::WriteText(path, "x");
    using std::chrono::milliseconds;
    using Clock = std::filesystem::file_time_type::clock;
    auto at = [](std::chrono::year_month_day day, milliseconds after) {
        return Clock::from_sys(std::chrono::sys_time<milliseconds>(std::chrono::sys_days(day)) +
                               after);
    };
    using std::chrono::year;
    const std::filesystem::file_time_type times[] = {
        Clock::now(),
        at(year{2019} / 3 / 30, milliseconds(((13 * 60 + 7) * 60 + 41) * 1000 + 999)),
        at(year{1975} / 6 / 1, milliseconds(0)),
        at(year{1969} / 12 / 31, milliseconds(500)),
    };
    for (const auto& t : times) {
        // The time is set by path before the file is opened, so the handle's stamp and its DOS
        // time both describe the same moment. Comparing the two with each other needs no knowledge
        // of the zone or of the rounding of 41.999 seconds.
        std::filesystem::last_write_time(std::filesystem::path(path), t);
        const platform::File f = platform::File::OpenRead(path);
        EXPECT_EQ(platform::File::DosTimeOf(f.CurrentStamp()), f.GetDosTime())
            << t.time_since_epoch().count();
    }
}

TEST(DosTime, RegionalTextsAreNotEmpty) {
    EXPECT_FALSE(platform::CurrentShortDateText().empty());
    EXPECT_FALSE(platform::CurrentLongTimeText().empty());
}

}  // namespace
