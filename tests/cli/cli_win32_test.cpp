// quimbar-cli.exe as it is delivered: its version resource is what the
// update list shows for it, and Explorer shows its icon and copyright.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tests/support/win32.h"
#include "updateset/UFuncUtils.h"

// After <windows.h>, which it needs.
#include <shellapi.h>

namespace {

std::string CliProgram() {
    std::string exe =
        platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
    std::replace(exe.begin(), exe.end(), '/', '\\');
    return exe;
}

TEST(CliProgram, CarriesTheProjectVersion) {
    EXPECT_EQ(quimbar::FileVersionString(CliProgram()), QUIMBAR_VERSION ".0");
}

TEST(CliProgram, CarriesAnIconAndTheCopyright) {
    const std::string exe = CliProgram();
    EXPECT_GT(ExtractIconExA(exe.c_str(), -1, nullptr, nullptr, 0), 0u);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    char* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\LegalCopyright",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::string(text), "Copyright 2026 Quimbar. All rights reserved.");
}

}  // namespace
