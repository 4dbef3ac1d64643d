// quimbar-cli.exe as it is delivered: its version resource is what the
// update list shows for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/UFuncUtils.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace {

TEST(CliProgram, CarriesTheProjectVersion) {
    std::string exe = platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
    std::replace(exe.begin(), exe.end(), '/', '\\');
    EXPECT_EQ(quimbar::FileVersionString(exe), QUIMBAR_VERSION ".0");
}

}  // namespace
