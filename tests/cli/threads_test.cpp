// --threads changes how a run is shared out, never what it writes or reads:
// one thread and four give the same archives, files and output byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "run_in_process.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::Output;
using clitest::RunInProcess;

// Files of several chunks, compressible and not, one of exactly one chunk,
// an empty one and a short one.
void MakeSources(const testsupport::TempDir& dir) {
    fs::create_directories(dir / "src");
    std::string text;
    // The number taken from the current size varies the lines, so the text compresses well without
    // being one line repeated.
    while (text.size() < 5 * archive::kChunkSize + 1000)
        text += "release 1.0." + std::to_string(text.size() % 977) + " of the update set;\r\n";
    testsupport::WriteText(dir / "src/text.txt", text);
    // The 7 bytes over three chunks leave a very short last chunk.
    testsupport::WriteText(dir / "src/noise.bin",
                           testsupport::NoiseBytes(3 * archive::kChunkSize + 7, 5));
    testsupport::WriteText(dir / "src/chunk.bin", testsupport::NoiseBytes(archive::kChunkSize, 6));
    testsupport::WriteText(dir / "src/empty.txt", "");
    testsupport::WriteText(dir / "src/short.txt", "short");
}

// Every file below `folder` by its relative name, with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder) {
    // The map orders the files by name, so two results compare equal whatever order the folder
    // iterator delivers. Folders themselves leave no entry: a missing empty folder would go
    // unnoticed.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] =
                testsupport::ReadBytes(entry.path().string());
    return files;
}

TEST(CliThreads, BackupWritesTheSameVolumesWithOneThreadAndWithFour) {
    testsupport::TempDir dir;
    MakeSources(dir);
    std::map<std::string, std::vector<uint8_t>> volumes[2];
    for (const int i : {0, 1}) {
        const std::string threads = i == 0 ? "1" : "4";
        SCOPED_TRACE("--threads " + threads);
        // Each run has its own folder but the same set name, so the relative names used as keys
        // match between the two runs.
        const std::string out = dir / ("out" + threads);
        fs::create_directories(out);
        // A size limit far below the data: volume ends fall inside files.
        const Output r = RunInProcess({"backup", out + "/set.bkp", dir / "src/*", "--max-size",
                                       "30000", "--title", "T", "--yes", "--threads", threads});
        // Stops the test at a failed run; comparing what two failed runs left behind would prove
        // nothing.
        ASSERT_EQ(r.code, cli::kExitOk) << r.err;
        volumes[i] = FilesBelow(out);
    }
    // Makes sure the size limit really split the set, or the comparison would not cover the volume
    // ends inside files.
    EXPECT_GT(volumes[0].size(), 3u);
    // Compared as a bool, which keeps the file bytes out of the failure message.
    EXPECT_TRUE(volumes[0] == volumes[1]);
}

TEST(CliThreads, ListTestAndRestoreGiveTheSameResultsWithOneThreadAndWithFour) {
    testsupport::TempDir dir;
    MakeSources(dir);
    // Both runs below read this one set, written with a single thread, so a difference between
    // them can only come from reading.
    const Output made = RunInProcess({"backup", dir / "set.bkp", dir / "src/*", "--max-size",
                                      "30000", "--yes", "--threads", "1"});
    ASSERT_EQ(made.code, cli::kExitOk) << made.err;
    std::string printed[2];
    std::map<std::string, std::vector<uint8_t>> restored[2];
    for (const int i : {0, 1}) {
        const std::string threads = i == 0 ? "1" : "4";
        SCOPED_TRACE("--threads " + threads);
        for (const char* command : {"list", "test"}) {
            const Output r = RunInProcess({command, dir / "set.bkp", "--threads", threads});
            EXPECT_EQ(r.code, cli::kExitOk) << r.err;
            // Both commands' output is joined in a fixed order, so a line printed out of turn by
            // the threads shows up as a difference too.
            printed[i] += r.out;
        }
        const std::string target = dir / ("restored" + threads);
        const Output r = RunInProcess({"restore", dir / "set.bkp", target, "--threads", threads});
        EXPECT_EQ(r.code, cli::kExitOk) << r.err;
        restored[i] = FilesBelow(target);
    }
    EXPECT_EQ(printed[0], printed[1]);
    // The first result is held against the sources and the second against the first, so both must
    // match the sources, the empty file included.
    EXPECT_TRUE(restored[0] == FilesBelow(dir / "src"));
    EXPECT_TRUE(restored[1] == restored[0]);
}

TEST(CliThreads, BuildDeliversTheSameArchivesWithOneThreadAndWithFour) {
    for (const bool join : {false, true}) {
        SCOPED_TRACE(join ? "joined" : "one archive per file");
        // A fresh folder for each mode, so that archives of the first mode cannot mix with the
        // joined set.
        testsupport::TempDir dir;
        MakeSources(dir);
        std::map<std::string, std::vector<uint8_t>> delivered[2];
        for (const int i : {0, 1}) {
            std::vector<std::string> args = {"build",    dir / "src", "--mode",
                                             "compress", "--threads", i == 0 ? "1" : "4"};
            if (join) args.push_back("--join");
            const Output r = RunInProcess(args);
            ASSERT_EQ(r.code, cli::kExitOk) << r.err;
            // Both builds deliver to the same folder, so the first result must be read into memory
            // before the second build runs.
            delivered[i] = FilesBelow(dir / "src/TempUpload");
        }
        // Two empty deliveries would compare equal and hide a build that made nothing.
        EXPECT_FALSE(delivered[0].empty());
        EXPECT_TRUE(delivered[0] == delivered[1]);
    }
}

}  // namespace
