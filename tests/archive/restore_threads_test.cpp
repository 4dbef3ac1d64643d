// Restore, the listing and the test with chunks read ahead against the
// one-thread run, on archives of many chunks where the walk ahead runs far
// ahead of the run: the same files, results, names lists, events in the
// same order (with the event loop's pumps), and the same faults at the same
// chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "archive/backup.h"
#include "archive/inspect.h"
#include "archive/reader.h"
#include "platform/exception.h"
#include "platform/filesystem.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace {

using archive::TBackupFile;
using namespace restore_test;

constexpr int32_t kTime = 0x586F53C0;

// The seed varies the content between the files of a case, so data that ends up in the wrong file
// changes the hash that Restore logs.
std::string Chunks(int n, uint32_t seed, bool compressible = true) {
    return TestData(size_t(n) * archive::kChunkSize, seed, compressible);
}

// The blocks of `data`, then the given ones.
std::vector<std::string> BlocksThen(const std::string& data, const std::vector<std::string>& more) {
    // The extra blocks go in as given, without passing through Blocks, which lets a case put a
    // broken one behind good ones: BlocksThen(Chunks(40, 5), {malformed, ...}) places it after
    // forty chunks of good data.
    std::vector<std::string> blocks = Blocks(data);
    blocks.insert(blocks.end(), more.begin(), more.end());
    return blocks;
}

// A failure as the caller can tell it: type, message, path, reason, and
// the archive's fault inside it.
std::string Failure(const std::exception& e) {
    std::string text = std::string("failed: ") + typeid(e).name() + " " + e.what();
    if (const auto* f = dynamic_cast<const platform::Exception*>(&e))
        text += " | " + f->Path() + " | " + f->Reason();
    if (const auto* invalid = dynamic_cast<const archive::EInvalidArchive*>(&e))
        text += " | " + invalid->Detail() + " at " + std::to_string(invalid->Offset());
    try {
        // Does nothing when e carries no nested exception, which ends the recursion; otherwise the
        // cause is thrown, caught below and described the same way. A cause not derived from
        // std::exception would leave the function.
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        text += " | cause " + Failure(cause);
    }
    return text;
}

// One archive and the way to restore it; volumes[0] is saved as volume 1. The cases fill the
// fields by position, so a new field belongs at the end, with a default, or the later values of a
// row shift.
struct Case {
    const char* what;
    std::vector<ArchiveBytes> volumes;
    archive::TRestoreMode mode = archive::rmAll;
    bool fullPath = false;
    int cancelAtProgress = 0;  // the progress call that clears Continue; 0 none
    int diskAnswers = 99;      // disk requests answered OK, then Cancel
};

// Turns a run into a list of text lines, so that one vector comparison covers order as well as
// content. Save puts a case on disk first; Restore and Inspect then read that archive with a given
// thread count.
class RestoreThreads : public ::testing::Test {
protected:
    // Stays first: the two paths below are initialised from it, and members are initialised in
    // order of declaration.
    ScratchDir dir;
    const std::string archivePath = dir / "arc/a.bkp";
    const std::string target = dir / "out";

    void Save(const Case& k) const {
        // The cases share one fixture, so volumes of the case before must go: a leftover volume 2
        // would otherwise answer the request in the missing-volume case. Three is the largest set
        // in the table; a case with more volumes needs a higher bound here.
        for (int v = 1; v <= 3; ++v) fs::remove(archive::VolumePath(archivePath, v));
        for (size_t v = 0; v < k.volumes.size(); ++v)
            k.volumes[v].Save(archive::VolumePath(archivePath, int(v) + 1));
    }

    // Everything a restore into a fresh target folder shows. The handler,
    // when `asks`, declines names holding "skip".
    std::vector<std::string> Restore(const Case& k, int threads, bool asks) const {
        // Each run begins without a target folder, so files of the previous run are not listed as
        // its output.
        fs::remove_all(target);
        std::vector<std::string> seen;
        FakeUi ui;
        platform::ScopedUi scoped(ui);
        // Pumps go into the same list as the handlers' events, so their place between the events
        // is compared too. The list has no lock and relies on these callbacks coming one at a
        // time.
        ui.onPump = [&] { seen.push_back("pump"); };
        TBackupFile c;
        c.SetThreads(threads);
        c.SetRestoreMode(k.mode);
        c.SetRestoreFullPath(k.fullPath);
        int progress = 0, disks = 0;
        if (asks) {
            c.SetOnRestoreFile([&](TBackupFile&, std::string& name, bool& doRestore) {
                if (name.find("skip") != std::string::npos) doRestore = false;
                seen.push_back("restore " + name + " " + std::to_string(doRestore));
            });
        }
        c.SetOnProgress(
            [&](TBackupFile& s, const std::string& name, archive::TPercentage p, bool& go) {
                seen.push_back("progress " + name + " " + std::to_string(p) + " " +
                               std::to_string(s.Processed()));
                // Counts from 1, so the default 0 never matches. With 37, calls 1 to 36 leave go
                // as it came and the 37th clears it.
                if (++progress == k.cancelAtProgress) go = false;
            });
        c.SetOnNeedDisk([&](TBackupFile&, uint16_t disk, bool& go) {
            // With diskAnswers 2, requests 1 and 2 are answered true and the third false; with 0
            // the first is already refused.
            go = ++disks <= k.diskAnswers;
            seen.push_back("disk " + std::to_string(disk) + " " + std::to_string(go));
        });
        try {
            seen.push_back("returned " + std::to_string(c.Restore(archivePath, target)));
        } catch (const std::exception& e) {
            // A failure becomes a line of the list instead of ending the function, so the state
            // and the files left by a failed restore are compared as well.
            seen.push_back(Failure(e));
        }
        seen.push_back("busy " + std::to_string(c.Busy()) + " processed " +
                       std::to_string(c.Processed()) + " current " + c.CurrentFile());
        for (const std::string& name : c.RefusedNames()) seen.push_back("refused " + name);
        for (const archive::TSkippedName& s : c.SkippedNames())
            seen.push_back("skipped " + s.Name + " " + std::to_string(int(s.Reason)));
        if (fs::exists(target)) {
            for (const std::string& f : FilesBelow(target)) {
                const std::string bytes = ReadFile(target + "/" + f);
                // std::hash values are only comparable within one execution of the program, which
                // suffices as both runs happen in this one.
                seen.push_back("file " + f + " " + std::to_string(bytes.size()) + " " +
                               std::to_string(std::hash<std::string>()(bytes)) + " " +
                               std::to_string(platform::FileAge(target + "/" + f)));
            }
        }
        return seen;
    }

    // The listing and the test of the archive, with their volume requests.
    std::vector<std::string> Inspect(int threads) const {
        std::vector<std::string> seen;
        // Says yes only to a volume that is on disk, so a missing one is declined at the first
        // request.
        const archive::VolumeRequest request = [&](int volume, const std::string& path) {
            seen.push_back("volume " + std::to_string(volume));
            return platform::FileExists(path);
        };
        const archive::WalkProgress progress = [&](int64_t read, const std::string& name) {
            seen.push_back("at " + std::to_string(read) + " " + name);
        };
        try {
            const archive::ArchiveListing l =
                archive::ListArchive(archivePath, request, progress, threads);
            seen.push_back("listed " + std::to_string(l.Volumes) + " volumes, end " +
                           std::to_string(l.EndMarker) + ", cancelled " +
                           std::to_string(l.Cancelled));
            for (const archive::StoredFile& f : l.Files)
                seen.push_back(f.Name + " " + std::to_string(f.Time) + " " +
                               std::to_string(f.Size));
        } catch (const std::exception& e) {
            seen.push_back(Failure(e));
        }
        // Stays outside the try because damage comes back as a value, empty when the archive is
        // sound; an exception here fails the test. Its volume and progress lines follow those of
        // the listing.
        const auto fault = archive::TestArchive(archivePath, request, progress, threads);
        seen.push_back(fault ? "fault " + archive::DescribeFault(*fault) : "sound");
        return seen;
    }
};

TEST_F(RestoreThreads, ReadAheadRunsShowWhatTheOneThreadRunShows) {
    const std::string big = Chunks(70, 1, false);  // stored blocks, beyond the ring
    // Volume 1 gets the first three chunks, volume 2 the remaining two and the 4 bytes of "tail".
    const std::string split = Chunks(5, 2) + "tail";
    const ArchiveBytes head =
        ArchiveBytes().Header("", 0x7000000, 6).Record("C:\\r\\big.dat", kTime);
    // Works on a copy, so what a case appends does not reach head or the other cases.
    const auto start = [&] { return ArchiveBytes(head).Section(big); };
    // The length is given because the bytes include zeros; without it the string would stop after
    // two bytes.
    const std::string malformed("\x40\x80\x00\x00", 4);
    // Every case opens with the 70-chunk file, so reading ahead is under way before the later
    // records and volumes are reached.
    const Case cases[] = {
        {"files over three volumes with disk requests",
         {start()
              .Record("C:\\r\\skip.txt", kTime + 2)
              .Section(Chunks(9, 3))
              .Record("C:\\r\\split.bin", kTime + 4)
              .Section(split.substr(0, 3 * archive::kChunkSize))
              .Continuation(2),
          ArchiveBytes()
              .Section(split.substr(3 * archive::kChunkSize))
              .Record("C:\\r\\empty.txt", kTime + 6)
              .Section("")
              .Record("C:\\r\\more.txt", kTime)
              .Section(Chunks(20, 4))
              .Continuation(3),
          ArchiveBytes().Section("").End()}},
        {"a cancel in the middle of a section",
         {start().Record("C:\\r\\after.txt", kTime).Section("after").End()},
         archive::rmAll,
         false,
         37},
        {"a malformed block after many good ones, written",
         {start()
              .Record("C:\\r\\m.txt", kTime)
              .RawSection(BlocksThen(Chunks(40, 5), {malformed, "\x80z"}))
              .Record("C:\\r\\after.txt", kTime)
              .Section("after")
              .End()}},
        {"a malformed block after many good ones, read past",
         {start()
              .Record("C:\\r\\m.txt", kTime)
              .RawSection(BlocksThen(Chunks(40, 5), {malformed, "\x80z"}))
              .End()},
         archive::rmExisting},
        {"a chunk length out of range after many good chunks",
         {start()
              .Record("C:\\r\\bad.txt", kTime)
              .RawSection(
                  BlocksThen(Chunks(30, 6), {"\x80" + std::string(archive::kBufferSize, 'x')}))
              .End()}},
        {"a bad magic after a large file",
         {start().Record("C:\\r\\b.txt", kTime).Raw(std::string_view("ECT\0", 4)).Int32(0).End()}},
        {"no end marker after a large file", {start()}},
        {"a missing volume asked for three times, then cancelled",
         {start().Continuation(2)},
         archive::rmAll,
         false,
         0,
         2},
        {"a volume refused at once, after refused and declined names",
         {start()
              .Record("C:\\r\\..\\..\\..\\evil.txt", kTime)
              .Section(Chunks(3, 7))
              .Record("C:\\r\\skip\\x.txt", kTime)
              .Section(Chunks(3, 8))
              .Continuation(2),
          ArchiveBytes().Section("x").End()},
         archive::rmAll,
         true,
         0,
         0},
        // Written behind the run, a file's name waits for the files before
        // it that take the same name (also in other letter case) or one on
        // its way.
        {"names that depend on the files before them",
         {start()
              .Record("C:\\r\\dup.txt", kTime)
              .Section(Chunks(3, 9))
              .Record("C:\\r\\f", kTime)
              .Section(Chunks(2, 10))
              .Record("C:\\r\\f\\x.txt", kTime)
              .Section(Chunks(2, 12))
              .Record("C:\\r\\DUP.TXT", kTime + 2)
              .Section(Chunks(2, 11))
              .Record("C:\\r\\g\\y.txt", kTime)
              .Section(Chunks(2, 13))
              .Record("C:\\r\\g", kTime)
              .Section(Chunks(2, 14))
              .Record("C:\\r\\dup.txt", kTime + 4)
              .Section("last")
              .End()},
         archive::rmAll,
         true},
        {"a cancel while earlier files are still written",
         {start()
              .Record("C:\\r\\a.txt", kTime)
              .Section(Chunks(3, 15))
              .Record("C:\\r\\b.txt", kTime)
              .Section(Chunks(3, 16))
              .End()},
         archive::rmAll,
         false,
         75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Save(k);
        // Without the restore handler files are written behind the run,
        // on one thread at 4 and side by side at 16.
        for (bool asks : {true, false}) {
            SCOPED_TRACE(asks ? "asking" : "not asking");
            // The one-thread run is the reference, and no expected lists are written down: a
            // changed message or event count passes as long as it changes for every thread count.
            const std::vector<std::string> one = Restore(k, 1, asks);
            EXPECT_EQ(Restore(k, testsupport::kWorkerThreads, asks), one);
            EXPECT_EQ(Restore(k, 16, asks), one);
        }
        // Inspect uses neither the restore handler nor the restore mode, so one comparison per
        // case is enough.
        EXPECT_EQ(Inspect(testsupport::kWorkerThreads), Inspect(1));
    }
}

}  // namespace
