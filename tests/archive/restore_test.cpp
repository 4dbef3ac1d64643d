// Restore against archives built byte by byte: the path and mode rules, the
// run's events and state, volumes, and hostile input.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/restore_rules.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace {

using archive::TBackupFile;
using namespace restore_test;

// The three times are packed so that they compare as plain signed integers, with kOlder < kMarch15
// < kNewer. The rows of the mode table and the check on a file stored without a time depend on
// that order, so a changed value must keep it.
constexpr int32_t kMarch15 = 0x586F53C0;  // 2024-03-15 10:30:00
constexpr int32_t kOlder = 0x50215000;
constexpr int32_t kNewer = 0x5A215000;

// The rule is called directly, with no file on disk. With a file present, rmNewer and
// rmExistingNewer give the same answers, and so do rmAll and rmExisting. Within each pair the
// modes part when no file exists: rmAll and rmNewer restore then, rmExisting and rmExistingNewer
// do not.
TEST(RestoreDecision, ModesAgainstExistenceAndTimes) {
    using archive::RestoreDecision;
    struct Case {
        archive::TRestoreMode mode;
        bool exists;
        // Time of the file already at the target. The rows without one pass -1 here, and exists,
        // not this value, must decide for them.
        int32_t existing;
        // Compared as signed with the existing time. Read as unsigned, a stored -1 would be
        // 0xFFFFFFFF and would beat kOlder, while signed it loses and the file stays.
        int32_t stored;
        bool restore;
    };
    const Case cases[] = {
        {archive::rmAll, false, -1, kMarch15, true},
        {archive::rmAll, true, kNewer, kMarch15, true},
        {archive::rmNoOverwrite, false, -1, kMarch15, true},
        {archive::rmNoOverwrite, true, kOlder, kMarch15, false},
        {archive::rmNewer, false, -1, kMarch15, true},
        {archive::rmNewer, true, kOlder, kMarch15, true},
        {archive::rmNewer, true, kMarch15, kMarch15, false},  // equal is not newer
        {archive::rmNewer, true, kNewer, kMarch15, false},
        {archive::rmExisting, false, -1, kMarch15, false},
        {archive::rmExisting, true, kNewer, kMarch15, true},
        {archive::rmExistingNewer, false, -1, kMarch15, false},
        {archive::rmExistingNewer, true, kOlder, kMarch15, true},
        {archive::rmExistingNewer, true, kMarch15, kMarch15, false},
        {archive::rmExistingNewer, true, kNewer, kMarch15, false},
        // Signed comparison: a stored -1 is older than any existing time.
        {archive::rmNewer, true, kOlder, -1, false},
    };
    // The failure text prints A for the existing time and T for the stored one, which together
    // with mode and exists identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(RestoreDecision(c.mode, c.exists, c.existing, c.stored), c.restore)
            << int(c.mode) << " exists=" << c.exists << " A=" << c.existing << " T=" << c.stored;
}

// The mapping from stored name to target path is worked out on strings alone, so Windows and POSIX
// names are both tried on either system. The stored root is dropped when there is a folder:
// "C:\data\a.txt" in "/r" gives "/r/data/a.txt" with the full path and "/r/a.txt" without it.
TEST(RestoreTargetPath, FolderFullPathAndRefusals) {
    struct Case {
        const char* stored;
        const char* folder;
        bool fullPath;
        // Empty when the name must be refused. That differs from a skipped file, which has a valid
        // path but is not written.
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"C:\\data\\a.txt", "/r", false, "/r/a.txt"},
        {"C:\\data\\a.txt", "/r/", false, "/r/a.txt"},
        {"C:\\data\\a.txt", "/r", true, "/r/data/a.txt"},
        {"\\\\srv\\share\\a.txt", "/r", true, "/r/srv/share/a.txt"},
        {"/home/u/a.txt", "/r", true, "/r/home/u/a.txt"},
        {"/home/u/a.txt", "/r", false, "/r/a.txt"},
        {"C:a.txt", "/r", true, "/r/a.txt"},
        {"C:\\data\\x:y.txt", "/r", false, "/r/y.txt"},  // the name follows the last ":"
        {"/home/u/10:30.log", "/r", true, "/r/home/u/10:30.log"},
        {"C:\\data\\a.txt", "", true, "C:/data/a.txt"},  // empty folder: the stored path
        {"/home/u/a.txt", "", false, "/home/u/a.txt"},
        {"/home/../../etc/x", "", true, "/home/../../etc/x"},  // that is the job
        // Names that would leave the folder.
        {"C:\\data\\..\\..\\evil.txt", "/r", true, std::nullopt},
        {"/a/../../evil.txt", "/r", true, std::nullopt},
        {"C:\\data\\..", "/r", false, std::nullopt},
        {"..", "/r", true, std::nullopt},
        {"\\\\C:\\evil.txt", "/r", true, std::nullopt},  // still rooted after the root
        {"C:\\\\/\\D:\\evil.txt", "/r", true, std::nullopt},
    };
    // The folder first goes through TargetFolderWithDelimiter, because RestoreTargetPath expects
    // it to end in a separator. This is why "/r" and "/r/" lead to the same target. An empty
    // folder stays empty and selects the stored path itself.
    for (const Case& c : cases) {
        const std::string stored = c.stored;
        // Slashed brings the result to forward slashes, so one expected string serves both
        // systems. A refusal has to pass through it as nullopt.
        EXPECT_EQ(Slashed(archive::RestoreTargetPath(
                      stored, archive::TargetFolderWithDelimiter(c.folder), c.fullPath)),
                  c.target)
            << stored << " in " << c.folder << " full=" << c.fullPath;
    }
    // The explicit length is needed because a string built from the literal alone would end at the
    // zero byte as "C:\a". System calls that take C strings would stop there too, and so would
    // open another path than the one checked. Such a name is refused with and without a target
    // folder.
    const std::string withZero("C:\\a\0/../../x", 12);
    EXPECT_EQ(archive::RestoreTargetPath(withZero, "/r/", false), std::nullopt);
    EXPECT_EQ(archive::RestoreTargetPath(withZero, "", false), std::nullopt);
}

// Fixture for whole runs. One TBackupFile is set up per test with the thread count given as
// parameter, and the tests write archives at archivePath and restore them into target. Several
// tests run the same object more than once, so what one run leaves behind is part of what they
// check.
class RestoreRun : public ::testing::TestWithParam<int> {
protected:
    // The results must not depend on the thread count: the tests expect the same events,
    // percentages and messages for whatever count the parameter gives.
    RestoreRun() { c.SetThreads(GetParam()); }

    // Must stay ahead of archivePath and target, whose initialisers use it. Members are
    // initialised in the order of declaration.
    ScratchDir dir;
    FakeUi ui;
    // Holds a reference to ui and so must be declared after it. It puts the fake in place of the
    // real user interface, so that questions get prepared answers and the calls to its pump can be
    // counted.
    platform::ScopedUi scopedUi{ui};
    TBackupFile c;
    const std::string archivePath = dir / "arc/a.bkp";
    const std::string target = dir / "out";

    // `relative` below the target folder.
    std::string Out(std::string_view relative) const {
        return dir / ("out/" + std::string(relative));
    }

    // The message of the failure that ends the run, "" when it returns.
    std::string RestoreFailure(const std::string& folder) {
        try {
            // The number of restored files is dropped here, so tests that need it call Restore
            // directly. Just platform::Exception is caught; another type would leave the test body
            // and be reported as a failure.
            c.Restore(archivePath, folder);
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "";
    }
    // Nothing but the scratch folder's own items exists: no file escaped.
    void ExpectOnlyBelowTarget() {
        // rfind with position 0 tests for a prefix. "arc/" is allowed beside "out/" because the
        // archive volumes lie there.
        for (const auto& f : FilesBelow(dir.path()))
            EXPECT_TRUE(f.rfind("out/", 0) == 0 || f.rfind("arc/", 0) == 0) << f;
    }
};

// The bytes are spelled out instead of being put together with ArchiveBytes, so a mistake shared
// by that builder and the reader would still show.
TEST_P(RestoreRun, RestoresTheSmallestArchiveWithItsTimeAndEvents) {
    // One file C:\a.txt, "abc", written 2024-03-15 10:30:00, empty title.
    const std::vector<uint8_t> golden = {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
                                         0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x5C, 0x61,
                                         0x2E, 0x74, 0x78, 0x74, 0xC0, 0x53, 0x6F, 0x58, 0x45, 0x43,
                                         0x53, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                                         0x80, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00};
    WriteFile(archivePath, golden);
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::string> asked;
    // The handler gets the object that is running, and Busy is already true by then. The name it
    // receives is the target path, not the stored name.
    c.SetOnProgress([&](TBackupFile& s, const std::string& name, archive::TPercentage p, bool&) {
        EXPECT_EQ(&s, &c);
        EXPECT_TRUE(s.Busy());
        progress.emplace_back(name, p);
    });
    // The name comes in as the full target path and doRestore as what the restore mode decided.
    // Both are references, through which a handler can change the outcome.
    c.SetOnRestoreFile([&](TBackupFile&, std::string& name, bool& doRestore) {
        asked.push_back(name);
        EXPECT_TRUE(doRestore);
    });

    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(ReadFile(Out("a.txt")), "abc");
    EXPECT_EQ(platform::FileAge(Out("a.txt")), kMarch15);
    EXPECT_EQ(asked, std::vector<std::string>{Out("a.txt")});
    // One chunk gives one call with the file's path, at 3 of 3 bytes or 100 percent. The closing
    // call of the run has an empty name and 100.
    const std::vector<std::pair<std::string, int>> expected = {{Out("a.txt"), 100}, {"", 100}};
    EXPECT_EQ(progress, expected);
    // The user interface is pumped once per chunk and not for the closing progress call, which
    // gives one pump against two progress calls.
    EXPECT_EQ(ui.pumps, 1);
    EXPECT_FALSE(c.Busy());
    // The figures of a run stay readable after it. CurrentFile keeps the last target path although
    // the closing event carried an empty name.
    EXPECT_EQ(c.TotalSize(), 3);
    EXPECT_EQ(c.FileCount(), 1);
    EXPECT_EQ(c.Processed(), 3);
    EXPECT_EQ(c.CurrentFile(), Out("a.txt"));
}

// A missing archive is a quiet 0, not an exception, and even the closing progress call is left
// out. An archive with no files differs there: it returns 0 as well but does raise that call.
TEST_P(RestoreRun, MissingArchiveReturnsZeroWithoutEvents) {
    bool raised = false;
    c.SetOnProgress(
        [&](TBackupFile&, const std::string&, archive::TPercentage, bool&) { raised = true; });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    fs::create_directories(archivePath);  // a folder is no archive
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_FALSE(raised);
    EXPECT_FALSE(c.Busy());
}

// Faults before the first record have their own message, distinct from those for a bad record or
// section. The rows stop at different points of the header: nothing at all, inside the first
// length, before the file count, inside the title, and at a length below zero.
TEST_P(RestoreRun, ShortOrBrokenHeaderIsCannotReadArchive) {
    const std::vector<std::vector<uint8_t>> headers = {
        {},
        {0, 0, 0},
        ArchiveBytes().Int32(0).Int32(5).bytes,                  // no file count
        ArchiveBytes().Int32(100).Raw("abc").bytes,              // title beyond the volume
        ArchiveBytes().Int32(-1).Int32(0).Int32(0).End().bytes,  // negative title length
    };
    for (const auto& bytes : headers) {
        WriteFile(archivePath, bytes);
        // The size tells the rows apart in a failure, as no two of these headers are equally long.
        EXPECT_EQ(RestoreFailure(target), "Cannot read archive") << bytes.size();
        // Busy must be cleared on the way out of a failed run too. The same object starts the next
        // one in this loop.
        EXPECT_FALSE(c.Busy());
    }
}

// The header's total is 0, so the percentage cannot come from a plain division by it. The run
// reports 100 once, with an empty name.
TEST_P(RestoreRun, HeaderAndEndMarkerOnlyGivesZeroAndFinalProgress) {
    ArchiveBytes().Header("title", 0, 0).End().Save(archivePath);
    std::vector<int> percents;
    c.SetOnProgress([&](TBackupFile&, const std::string& name, archive::TPercentage p, bool&) {
        EXPECT_EQ(name, "");
        percents.push_back(p);
    });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_EQ(percents, std::vector<int>{100});
}

// A file without content is still created and gets its stored time. A stored time of -1 is not
// applied, so that file keeps the time at which it was written.
TEST_P(RestoreRun, ZeroByteFileAndMinusOneTime) {
    ArchiveBytes()
        .Header("", 3, 2)
        .Record("C:\\empty.txt", kMarch15)
        .Section("")
        .Record("C:\\now.txt", -1)
        .Section("now")
        .End()
        .Save(archivePath);
    EXPECT_EQ(c.Restore(archivePath, target), 2);
    EXPECT_EQ(ReadFile(Out("empty.txt")), "");
    EXPECT_EQ(platform::FileAge(Out("empty.txt")), kMarch15);
    EXPECT_EQ(ReadFile(Out("now.txt")), "now");
    const int32_t written = platform::FileAge(Out("now.txt"));
    EXPECT_NE(written, -1);
    // Holds as long as the clock of the machine running the test is past kNewer.
    EXPECT_GT(written, kNewer);  // the time of writing, not a stored value
}

TEST_P(RestoreRun, RefusedNamesAreReadPastAndListed) {
    // The header announces 3 files and two records follow. The run ends at the end marker and not
    // by the count.
    ArchiveBytes()
        .Header("", 6, 3)
        .Record("C:\\data\\..\\..\\..\\evil.txt", kMarch15)
        .Section("evil")
        .Record("C:\\data\\ok.txt", kMarch15)
        .Section("ok")
        .End()
        .Save(archivePath);
    c.SetRestoreFullPath(true);
    std::vector<std::string> handled;
    // The handler is not asked about a refused name, so it gets no chance to overrule the refusal.
    // Just the path of ok.txt arrives here.
    c.SetOnRestoreFile([&](TBackupFile&, std::string& name, bool&) { handled.push_back(name); });
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(ReadFile(Out("data/ok.txt")), "ok");
    EXPECT_EQ(c.RefusedNames(), std::vector<std::string>{"C:\\data\\..\\..\\..\\evil.txt"});
    EXPECT_EQ(handled, std::vector<std::string>{Out("data/ok.txt")});
    // 4 bytes of "evil" and 2 of "ok". Without the refused ones the percentage would fall short of
    // the header's total.
    EXPECT_EQ(c.Processed(), 6);  // the refused section still counts as read
    ExpectOnlyBelowTarget();

    ArchiveBytes().Header().End().Save(archivePath);
    c.Restore(archivePath, target);
    EXPECT_TRUE(c.RefusedNames().empty());  // cleared by the next run
}

// The message shows how far the run got. A bad name length fails before a file is begun and gives
// "Invalid archive type"; once the record is read and the file is being written, the fault becomes
// "Cannot read file".
TEST_P(RestoreRun, HostileLengthsEndTheRunWithoutEscaping) {
    const std::string big(40000, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Both lambdas return an unfinished archive, which a row completes with its own fault. The
    // header before it is sound, so the failure comes from the part the row adds.
    auto start = [] { return ArchiveBytes().Header("", 10, 1); };
    auto withRecord = [&] { return start().Record("C:\\a.txt", kMarch15); };
    // A section's length counts the 4 byte chunk length as well as the chunk. "\x80abc" is a chunk
    // of 4, so a sound section says 8; the row with 6 has its chunk run 2 bytes past the end. The
    // literal is split after "\x80" because a, b and c are hex digits and would otherwise be read
    // as part of the escape.
    const Case cases[] = {
        {"negative name length", start().Int32(-5).bytes, "Invalid archive type"},
        {"huge name length", start().Int32(0x7FFFFFF0).Raw("C:\\a").bytes, "Invalid archive type"},
        {"name longer than any path",
         start().Record(std::string(40000, 'n'), 0).Section("abc").End().bytes,
         "Invalid archive type"},
        {"section length beyond the volume",
         withRecord()
             .Raw(std::string_view("ECS\0", 4))
             .Int32(1000)
             .Int32(4)
             .Raw("\x80"
                  "abc")
             .End()
             .bytes,
         "Cannot read file"},
        {"negative chunk length",
         withRecord()
             .Raw(std::string_view("ECS\0", 4))
             .Int32(8)
             .Int32(-4)
             .Raw("\x80"
                  "abc")
             .End()
             .bytes,
         "Cannot read file"},
        {"chunk above the buffers", withRecord().RawSection({"\x80" + big}).End().bytes,
         "Cannot read file"},
        {"chunk crossing its section",
         withRecord()
             .Raw(std::string_view("ECS\0", 4))
             .Int32(6)
             .Int32(4)
             .Raw("\x80"
                  "abc")
             .End()
             .bytes,
         "Cannot read file"},
        {"bad magic", withRecord().Raw(std::string_view("ECT\0", 4)).Int32(0).End().bytes,
         "Cannot read file"},
        {"malformed block",
         withRecord().RawSection({std::string("\x40\x80\x00\x00", 4)}).End().bytes,
         "Cannot read file"},
        {"empty block", withRecord().RawSection({""}).End().bytes, "Cannot read file"},
        {"stored block above a chunk",
         withRecord().RawSection({"\x80" + std::string(32780, 'y')}).End().bytes,
         "Cannot read file"},
        // The file is not complete until a record follows its section.
        {"continuation to itself", withRecord().Section("abc").Text("NEXT:DISK001").bytes,
         "Cannot read file"},
        {"continuation without digits", withRecord().Section("abc").Text("NEXT:DISK0x2").bytes,
         "Cannot read file"},
        {"short continuation", withRecord().Section("abc").Text("NEXT:DISK").bytes,
         "Cannot read file"},
        {"no end marker", withRecord().Section("abc").bytes, "Cannot read file"},
        {"cut inside a length", withRecord().Section("abc").Raw("\x01").bytes, "Cannot read file"},
    };
    for (const Case& k : cases) {
        // Each row starts without a target folder, so whatever lies there afterwards comes from
        // that row.
        fs::remove_all(target);
        WriteFile(archivePath, k.bytes);
        const std::string message = RestoreFailure(target);
        // Looks for the expected words inside the message instead of comparing all of it, and
        // prints the full text when they are absent.
        EXPECT_NE(message.find(k.message), std::string::npos) << k.what << ": " << message;
        EXPECT_FALSE(c.Busy()) << k.what;
        ExpectOnlyBelowTarget();
        // The run closed the volume, and the file it began is gone with its
        // temporary.
        EXPECT_NO_THROW(platform::File::OpenWrite(archivePath)) << k.what;
        // A run that fails before a file is begun need not have made the target folder, and its
        // absence is as good as an empty one.
        if (fs::exists(target)) {
            EXPECT_TRUE(FilesBelow(target).empty()) << k.what;
        }
    }
}

// With no file being written there is none to name, so a bad magic and an oversized block surface
// as "Invalid archive type" where a run that writes reports "Cannot read file". Chunk sizes are
// checked in both cases.
TEST_P(RestoreRun, FaultsInSectionsReadPastSurfaceAsInvalidArchiveType) {
    // rmExisting into an empty folder writes nothing: every section is read past.
    c.SetRestoreMode(archive::rmExisting);
    const std::vector<std::vector<uint8_t>> archives = {
        ArchiveBytes()
            .Header()
            .Record("C:\\a.txt", 0)
            .Raw(std::string_view("ECT\0", 4))
            .Int32(0)
            .End()
            .bytes,
        ArchiveBytes()
            .Header()
            .Record("C:\\a.txt", 0)
            .RawSection({"\x80" + std::string(32790, 'z')})
            .End()
            .bytes,
    };
    for (const auto& bytes : archives) {
        WriteFile(archivePath, bytes);
        EXPECT_EQ(RestoreFailure(target), "Invalid archive type");
    }
    // A malformed block that is not written is no failure.
    ArchiveBytes()
        .Header("", 0, 1)
        .Record("C:\\a.txt", 0)
        .RawSection({std::string("\x40\x80\x00\x00", 4)})
        .End()
        .Save(archivePath);
    // The same four bytes fail with "Cannot read file" when the file is written. Here the section
    // is walked by its lengths and the faulty content of the block goes unnoticed.
    EXPECT_EQ(RestoreFailure(target), "");
    EXPECT_FALSE(fs::exists(Out("a.txt")));
}

// The file layer's own message, "Stream read error", comes through when the section is read past.
// While a file is being written, the same early end is reported as "Cannot read file", whether it
// occurs in the first volume or in a continuation.
TEST_P(RestoreRun, AVolumeThatEndsWhereASectionIsDueEndsWithTheReadFailure) {
    // As anywhere else a volume ends early: the file layer's read failure,
    // which names the file when one is being written.
    auto withRecord = [] { return ArchiveBytes().Header("", 3, 1).Record("C:\\a.txt", kMarch15); };
    struct Case {
        const char* what;
        archive::TRestoreMode mode;
        std::vector<uint8_t> volume1;
        // The null pointer and "" are different cases: with null no second volume is written, with
        // "" one is written that has no bytes.
        const char* volume2;  // nullptr: no second volume
        const char* message;
    };
    const Case cases[] = {
        {"read past, nothing after the record", archive::rmExisting, withRecord().bytes, nullptr,
         "Stream read error"},
        {"read past, cut inside the magic", archive::rmExisting, withRecord().Raw("EC").bytes,
         nullptr, "Stream read error"},
        {"written, nothing after the record", archive::rmAll, withRecord().bytes, nullptr,
         "Cannot read file"},
        {"empty continuation volume", archive::rmAll,
         withRecord().Section("abc").Continuation(2).bytes, "", "Cannot read file"},
        {"continuation volume cut inside the magic", archive::rmAll,
         withRecord().Section("abc").Continuation(2).bytes, "ECS", "Cannot read file"},
    };
    // Continuations ask for their disk even when the volume is already in place, so the rows with
    // a second volume need a handler that answers.
    c.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    for (const Case& k : cases) {
        fs::remove_all(target);
        // A second volume left by an earlier row must not serve a later one. remove does not mind
        // a file that is missing.
        fs::remove(dir / "arc/a.002");
        WriteFile(archivePath, k.volume1);
        if (k.volume2) WriteFile(dir / "arc/a.002", std::string_view(k.volume2));
        c.SetRestoreMode(k.mode);
        EXPECT_EQ(RestoreFailure(target), k.message) << k.what;
        EXPECT_FALSE(c.Busy()) << k.what;
        // The target folder may be absent or present but empty. A file or a temporary left in it
        // would fail the row.
        EXPECT_FALSE(fs::exists(target) && !fs::is_empty(target)) << k.what;
    }
}

TEST_P(RestoreRun, AFileWhereAFolderShouldBeSkipsTheName) {
    // A plain file where the folder should be: the file is passed over.
    WriteFile(Out("data"), "in the way");
    ArchiveBytes()
        .Header()
        .Record("C:\\data\\a.txt", 0)
        .Section("abc")
        .Record("C:\\b.txt", 0)
        .Section("b")
        .End()
        .Save(archivePath);
    c.SetRestoreMode(archive::rmAll);
    c.SetRestoreFullPath(true);
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(ReadFile(Out("b.txt")), "b");
    // 3 bytes of the skipped "abc" and 1 of "b": a skipped file is read past and counted like a
    // restored one.
    EXPECT_EQ(c.Processed(), 4);
}

// An exception from the handler is treated like any other failure while writing. Its own text
// "handler" is replaced in the message, and neither the file nor its temporary remains.
TEST_P(RestoreRun, ProgressHandlerFailureWhileWritingIsCannotReadFile) {
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\a.txt", kMarch15)
        .Section("abc")
        .End()
        .Save(archivePath);
    c.SetOnProgress([](TBackupFile&, const std::string& name, archive::TPercentage, bool&) {
        // Throws for calls that name a file. The closing call has an empty name and would no
        // longer be inside the writing of one.
        if (!name.empty()) throw platform::Exception("handler");
    });
    EXPECT_EQ(RestoreFailure(target), "Cannot read file");
    EXPECT_TRUE(FilesBelow(target).empty());
}

TEST_P(RestoreRun, HandlerRedirectsAndOverrulesAlsoForContinuations) {
    // Three chunks, split so that one lies in the first volume and two in the second. The
    // redirected file is complete only if the handler's choice still holds after the change of
    // volume.
    const std::string data = TestData(3 * archive::kChunkSize, 7, false);
    const std::string part1 = data.substr(0, archive::kChunkSize);
    const std::string part2 = data.substr(archive::kChunkSize);
    ArchiveBytes()
        .Header("", int32_t(data.size()), 1)
        .Record("C:\\a.txt", kMarch15)
        .Section(part1)
        .Continuation(2)
        .Save(archivePath);
    ArchiveBytes().Section(part2).End().Save(dir / "arc/a.002");
    WriteFile(Out("a.txt"), "old");  // rmNoOverwrite would keep it
    c.SetRestoreMode(archive::rmNoOverwrite);
    const std::string elsewhere = dir / "out/moved/b.txt";
    // doRestore arrives as false because a.txt exists and the mode is rmNoOverwrite. Setting it to
    // true overrules the mode, and the new name lies in a folder that the restore has to create.
    c.SetOnRestoreFile([&](TBackupFile&, std::string& name, bool& doRestore) {
        EXPECT_FALSE(doRestore);
        name = elsewhere;
        doRestore = true;
    });
    std::vector<int> disks;
    c.SetOnNeedDisk(testsupport::AnswerDiskRequests(&disks));
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(disks, std::vector<int>{2});  // asked although the volume is there
    EXPECT_EQ(ReadFile(elsewhere), data);
    // The stored time goes to the redirected file, although its data ended in another volume than
    // its record.
    EXPECT_EQ(platform::FileAge(elsewhere), kMarch15);
    EXPECT_EQ(ReadFile(Out("a.txt")), "old");
}

TEST_P(RestoreRun, TheNextVolumeIsTheOneTheContinuationRecordNames) {
    // A record may skip a volume number: the run goes where it points, not
    // to the current volume + 1.
    ArchiveBytes()
        .Header("", 6, 1)
        .Record("C:\\a.txt", kMarch15)
        .Section("abc")
        .Continuation(3)
        .Save(archivePath);
    // A decoy: if the run counted up by one, it would append "BAD" and the content would be
    // "abcBAD" instead of "abcdef".
    ArchiveBytes().Section("BAD").End().Save(dir / "arc/a.002");
    ArchiveBytes().Section("def").End().Save(dir / "arc/a.003");
    std::vector<int> disks;
    c.SetOnNeedDisk(testsupport::AnswerDiskRequests(&disks));
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(disks, std::vector<int>{3});
    EXPECT_EQ(ReadFile(Out("a.txt")), "abcdef");
}

// Three ways through a missing volume: OK until it appears, Cancel in the message box, and a
// handler that gives up. Cancelling is not an error, so Restore returns normally with the files
// completed so far, here 0.
TEST_P(RestoreRun, VolumeRequestsRepeatUntilTheVolumeExistsOrCancel) {
    const std::string data = TestData(2 * archive::kChunkSize + 5, 3, true);
    ArchiveBytes()
        .Header("", int32_t(data.size()), 1)
        .Record("C:\\a.txt", kMarch15)
        .Section(data.substr(0, archive::kChunkSize))
        .Continuation(2)
        .Save(archivePath);
    // The remaining chunk and 5 bytes. Nothing is saved yet; the file a.002 appears later, from
    // inside the second question.
    const ArchiveBytes volume2 = ArchiveBytes().Section(data.substr(archive::kChunkSize)).End();

    // Through the message box: OK while missing; the volume appears at the
    // second question.
    int asks = 0;
    class AppearingUi : public FakeUi {
    public:
        std::function<void()> onAsk;
        // onAsk runs before the answer is given, so a volume saved by it is already there when the
        // run acts on the OK.
        bool AskOkCancel(const std::string& text) override {
            onAsk();
            return FakeUi::AskOkCancel(text);
        }
    } appearing;
    appearing.answers = {true, true};
    // First question: asks is 1, nothing is saved, OK is answered and the volume is still missing,
    // so the run asks again. Second question: asks is 2, the volume is saved, and the run goes on
    // after OK.
    appearing.onAsk = [&] {
        if (++asks == 2) volume2.Save(dir / "arc/a.002");
    };
    {
        // Replaces the fixture's user interface inside this block. The cancel case further down
        // relies on ui being in force again after it.
        platform::ScopedUi scoped(appearing);
        EXPECT_EQ(c.Restore(archivePath, target), 1);
    }
    EXPECT_EQ(appearing.questions,
              (std::vector<std::string>{"Please insert disk 2", "Please insert disk 2"}));
    EXPECT_EQ(ReadFile(Out("a.txt")), data);

    // Cancel: an orderly end; the file cut short is not restored, and says so.
    fs::remove(dir / "arc/a.002");
    // The finished a.txt of the first run has to go, or the check that the cancelled run left no
    // file would find it.
    fs::remove_all(target);
    ui.answers = {false};
    bool finalCall = false;
    c.SetOnProgress([&](TBackupFile&, const std::string& name, archive::TPercentage p, bool&) {
        // The closing progress call with 100 is made after a cancelled run as well.
        if (name.empty()) finalCall = p == 100;
    });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_TRUE(finalCall);
    EXPECT_TRUE(FilesBelow(target).empty());
    // An assertion that stops the test, since the next lines read element 0.
    ASSERT_EQ(c.SkippedNames().size(), 1u);
    EXPECT_EQ(c.SkippedNames()[0].Name, "C:\\a.txt");
    EXPECT_EQ(c.SkippedNames()[0].Reason, archive::srCancelled);
    EXPECT_FALSE(c.Busy());

    // A handler that keeps going is asked again while the volume is missing.
    int calls = 0;
    // go comes in as true, so a handler that leaves it alone asks to continue. The run repeats the
    // request until the fifth call clears it.
    c.SetOnNeedDisk([&](TBackupFile&, uint16_t disk, bool& go) {
        EXPECT_EQ(disk, 2);
        if (++calls == 5) go = false;
    });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_EQ(calls, 5);
}

// Stopping takes effect once the current chunk is done. The incomplete a.txt is dropped and listed
// as cancelled, while b.txt, which the run never reached, is not listed.
TEST_P(RestoreRun, CancelFromProgressStopsAfterTheChunkAndDropsTheFile) {
    const std::string data = TestData(3 * archive::kChunkSize, 11, true);
    ArchiveBytes()
        .Header("", int32_t(data.size()) + 1, 2)
        .Record("C:\\a.txt", kMarch15)
        .Section(data)
        .Record("C:\\b.txt", kMarch15)
        .Section("b")
        .End()
        .Save(archivePath);
    std::vector<int> percents;
    c.SetOnProgress([&](TBackupFile&, const std::string&, archive::TPercentage p, bool& go) {
        percents.push_back(p);
        go = false;
    });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_TRUE(FilesBelow(target).empty());
    ASSERT_EQ(c.SkippedNames().size(), 1u);
    EXPECT_EQ(c.SkippedNames()[0].Reason, archive::srCancelled);
    // One chunk of a total of three chunks and 1 byte is just under a third, cut to 33. The 100 is
    // the closing call, which comes after a cancel too.
    EXPECT_EQ(percents, (std::vector<int>{33, 100}));
    EXPECT_EQ(ui.pumps, 1);
}

// Files that are not restored still move the progress by their decoded size, not by the bytes they
// take up in the archive.
TEST_P(RestoreRun, ChunksReadPastCountTheirDecodedSize) {
    const std::string a = TestData(archive::kChunkSize + 100, 5, true);
    const std::string b = TestData(200, 6, false);
    ArchiveBytes()
        .Header("", int32_t(a.size() + b.size()), 2)
        .Record("C:\\a.txt", 0)
        .Section(a)
        .Record("C:\\b.txt", 0)
        .Section(b)
        .End()
        .Save(archivePath);
    c.SetRestoreMode(archive::rmExisting);
    std::vector<int> percents;
    c.SetOnProgress([&](TBackupFile&, const std::string&, archive::TPercentage p, bool&) {
        percents.push_back(p);
    });
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_EQ(c.Processed(), int32_t(a.size() + b.size()));
    // One chunk and 100 bytes make two chunks, and b.txt makes a third. The closing call adds a
    // fourth percentage but no pump.
    EXPECT_EQ(ui.pumps, 3);
    EXPECT_EQ(percents.size(), 4u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(fs::exists(Out("a.txt")));

    // A header total below the data keeps the percentage within 0..100.
    ArchiveBytes().Header("", 1, 1).Record("C:\\a.txt", 0).Section(a).End().Save(archivePath);
    // The handler goes on appending to the same vector, so the values of the first run are removed
    // first. This header claims 1 byte for more than a whole chunk, so an uncapped percentage
    // would go far above 100.
    percents.clear();
    c.Restore(archivePath, target);
    for (int p : percents) EXPECT_LE(p, 100);
}

// A continuation goes on with the current file, so that state must be reset at the start of a run.
// Otherwise the second archive, which has no record of its own before it changes volume, would
// reach the a.txt of the first.
TEST_P(RestoreRun, ContinuationBeforeAnyFileAppendsToNothing) {
    // The last file of an earlier run must not receive data from another archive.
    ArchiveBytes().Header().Record("C:\\a.txt", 0).Section("first").End().Save(archivePath);
    // The rest means nothing unless this run has left a restored file behind in the object, hence
    // an assertion that stops the test.
    ASSERT_EQ(c.Restore(archivePath, target), 1);
    ArchiveBytes().Header().Continuation(2).Save(archivePath);
    ArchiveBytes().Section("appended").End().Save(dir / "arc/a.002");
    c.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    EXPECT_EQ(c.Restore(archivePath, target), 0);
    EXPECT_EQ(ReadFile(Out("a.txt")), "first");
}

// Tests written with TEST_P do not run until they are instantiated. This supplies the thread
// counts that the fixture reads with GetParam.
QUIMBAR_ONE_AND_MORE_THREADS(RestoreRun);

}  // namespace

namespace {

// The target folder is a real path of this system: only its own separators
// end it, and on POSIX a "\" in it is part of a folder's name.
TEST(RestoreTargetFolder, EndsInThisSystemsSeparator) {
#ifdef _WIN32
    // The dot in the last folder's name does not make it a file name: the separator is added all
    // the same.
    EXPECT_EQ(archive::TargetFolderWithDelimiter("C:\\r\\1.0"), "C:\\r\\1.0\\");
    EXPECT_EQ(archive::TargetFolderWithDelimiter("C:\\r\\"), "C:\\r\\");
    // Windows accepts both separators, so a final "/" counts and is kept as it is.
    EXPECT_EQ(archive::TargetFolderWithDelimiter("C:/r/"), "C:/r/");
#else
    EXPECT_EQ(archive::TargetFolderWithDelimiter("/r/a\\b"), "/r/a\\b/");
    // The final "\" belongs to the folder's name here and does not count as a separator, so "/" is
    // still added.
    EXPECT_EQ(archive::TargetFolderWithDelimiter("/r/a\\"), "/r/a\\/");
    EXPECT_EQ(archive::TargetFolderWithDelimiter("/r/"), "/r/");
#endif
    // Empty must stay empty, because that is how RestoreTargetPath knows to use the stored path.
    // On POSIX an added "/" would instead make the root the target folder.
    EXPECT_EQ(archive::TargetFolderWithDelimiter(""), "");
}

}  // namespace
