// A source that another program changes while Backup reads it: the run
// fails naming the file, instead of storing bytes of no version of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "archive/backup.h"
#include "backup_run_fixture.h"
#include "backup_test_reader.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using backup_test::BackupRunTest;
using backup_test::NoiseBytes;
using backup_test::ReadArchive;
using backup_test::ReadResult;

TEST_P(BackupRunTest, ASourceIsKeptFromWritersWhileItIsStored) {
    // Opened as the copy build opens its sources: others may read it, no one
    // may write it (on Linux against the writers that take this layer's locks).
    const std::string first = Make("first.bin", NoiseBytes(3 * 32773, 2));
    const std::string second = Make("second.txt", "second");
    int tried = 0;
    onProgress_ = [&](const std::string& file, int, bool&) {
        if (file != first) return;
        ++tried;
        EXPECT_THROW(platform::File::OpenWrite(first), platform::EFOpenError);
        EXPECT_NO_THROW(platform::File::OpenRead(first, platform::ShareMode::DenyNone));
    };
    ASSERT_TRUE(Run({first, second}, dir_ / "kept.bkp"));
    EXPECT_EQ(tried, 3);
    EXPECT_NO_THROW(platform::File::OpenWrite(first));  // let go once stored
}

TEST_P(BackupRunTest, ASourceChangedWhileItIsReadFailsTheRunNamingIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps every writer out of a source while Backup reads it";
#endif
    struct Case {
        const char* what;
        int atChunk;  // the change follows this chunk of the file (1 = its first)
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"cut short", 1, [](const std::string& p) { fs::resize_file(p, 10); }},
        {"grown", 1,
         [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
        {"grown after its last chunk", 3,
         [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "x"; }},
        {"rewritten in place, same size", 1,
         [](const std::string& p) {
             {
                 std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
                 f.seekp(40000);
                 f << "changed";
             }
             // A write within the file system's time step would leave the
             // time as it was; the writer's new time is made certain.
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::string tag = std::to_string(n);
        const std::string before = Make("before" + tag + ".txt", "sound");
        const std::string moving = Make("moving" + tag + ".bin", NoiseBytes(3 * 32773, n));
        const std::string later = Make("later" + tag + ".txt", "never reached");
        int chunks = 0;
        onProgress_ = [&](const std::string& file, int, bool&) {
            if (file == moving && ++chunks == c.atChunk) c.change(moving);
        };
        const std::string archive = dir_ / ("changed" + tag + ".bkp");
        try {
            Run({before, moving, later}, archive);
            ADD_FAILURE() << "no exception";
        } catch (const archive::ESourceChanged& e) {
            EXPECT_EQ(e.Message(), "Cannot read file");
            EXPECT_EQ(e.Path(), moving);
            EXPECT_EQ(e.Reason(), "The file changed while it was read");
        }
        // The run ends there: the archive keeps what was written, and no
        // end marker says it is complete.
        const ReadResult r = ReadArchive(archive);
        EXPECT_FALSE(r.endMarker);
        ASSERT_FALSE(r.files.empty());
        EXPECT_EQ(r.files[0].data, "sound");
        for (const auto& stored : r.files) EXPECT_NE(stored.name, later);
        EXPECT_EQ(calls_.back().file, moving);  // no final call with 100
        EXPECT_FALSE(backup_.Busy());
        calls_.clear();
    }
}

TEST_P(BackupRunTest, ASourceLeftAloneWhileItIsReadIsStored) {
    // A file whose name another file takes meanwhile: the open file is read
    // whole, and it is that file's bytes the archive holds.
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to rename over a file open without delete sharing";
#endif
    const std::string path = Make("replaced.bin", NoiseBytes(2 * 32773, 9));
    const std::string original = backup_test::FileBytes(path);
    onProgress_ = [&](const std::string& file, int, bool&) {
        if (file == path && backup_test::FileBytes(path) == original) {
            const std::string fresh = dir_ / "fresh.bin";
            backup_test::WriteBytes(fresh, "the new file");
            fs::rename(fresh, path);
        }
    };
    ASSERT_TRUE(Run({path}, dir_ / "whole.bkp"));
    const ReadResult r = ReadArchive(dir_ / "whole.bkp");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].data == original);
}

}  // namespace
