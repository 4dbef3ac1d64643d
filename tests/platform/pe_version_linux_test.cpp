/*
 * Checks that a FIFO yields no version information at once, where a plain blocking open would wait
 * for a writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/version.h"
#include "support.h"

namespace {

TEST(PeVersionLinux, FifoGivesNothingWithoutWaitingForAWriter) {
    platformtest::TempDir scratch("quimbar-platform");
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0666), 0);
    EXPECT_FALSE(platform::ReadFixedFileInfo(scratch / "pipe"));
}

}  // namespace
