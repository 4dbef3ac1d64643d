// Update sets that never lie: deliveries appear whole under their final
// names, a cancelled Backup ends the build, a delivered name is claimed
// once, and names with ";" are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tests/support/noise.h"
#include "tests/updateset/app_fixture.h"
#include "tests/updateset/build_fixture.h"
#include "updateset/delivery.h"
#include "updateset/update_set.h"

namespace {

using apptest::BuildTest;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::Lines;
using apptest::ReadText;
using Reports = std::vector<std::pair<std::string, quimbar::NameFault>>;

const std::string kHeader(quimbar::kUpdateListHeader);

// Adds two things to the build fixture: a record of the names a build refused, in reports_, and
// reference volumes written by the backup component directly, against which a build's archives are
// compared byte for byte.
class AtomicBuildTest : public BuildTest {
protected:
    // Works on its own copy of the controls, so constant cases can be passed in. The reports pile
    // up in reports_ over several builds, and a test that compares them after each build has to
    // clear them in between.
    quimbar::FixedControls Reporting(quimbar::FixedControls controls) {
        controls.onNotDelivered = [this](const std::string& name, quimbar::NameFault fault) {
            reports_.emplace_back(name, fault);
        };
        return controls;
    }
    // The volumes that the component itself writes for `files` (names of
    // the program folder), with the build's settings and free space.
    std::vector<std::string> ReferenceVolumes(const std::vector<std::string>& files,
                                              const archive::TBackupFile::FreeSpaceSource& free) {
        // The reference lies outside the upload folder, so checks of that folder's entries do not
        // see it.
        const std::string folder = scratch_ / "reference/";
        apptest::fs::create_directories(folder);
        archive::TBackupFile reference;
        // The settings must be those of the build, or equal sources could give different bytes.
        archive::LoadStoredProperties(reference, quimbar::BackupFile1StoredSettings());
        // An empty function leaves the component's own way of finding the free space in place.
        if (free) reference.SetFreeSpaceSource(free);
        std::vector<std::string> paths;
        for (const std::string& file : files) paths.push_back(pf_ + file);
        EXPECT_TRUE(reference.Backup(paths, folder + "ref.bkp"));
        std::vector<std::string> volumes;
        // Volumes are numbered from 1 and read until the first missing number, so a failed backup
        // gives an empty or short list. Callers check the size, or use at(), before they compare.
        for (int n = 1; platform::FileExists(archive::VolumePath(folder + "ref.bkp", n)); ++n)
            volumes.push_back(ReadText(archive::VolumePath(folder + "ref.bkp", n)));
        return volumes;
    }

    Reports reports_;
};

TEST_F(AtomicBuildTest, AnArchiveReachesItsNameOnlyWhenWholeWithTheComponentsBytes) {
    Write("setup.exe", "first release");
    Build(Compress(false));
    const std::string old = ReadText(up_ + "setup.bkp");

    // The old archive's bytes were read before the source is replaced here. Noise makes the second
    // archive long enough for several pumps.
    Write("setup.exe", testsupport::NoiseBytes(3 * 32773, 7));
    int pumps = 0;
    // Runs in the middle of the build, whenever the archive code lets the user interface work. It
    // refers to local variables of this test, while ui_ belongs to the fixture and outlives them,
    // so it is taken off again after the build.
    ui_.onPump = [&] {
        // While the new archive is written, readers of the upload folder see
        // the old one, whole, and nothing else.
        ++pumps;
        EXPECT_EQ(ReadText(up_ + "setup.bkp"), old);
        for (const std::string& entry : Entries(up_))
            if (entry != "setup.bkp") {
                // A temporary entry may be seen here, but its name must not contain that of the
                // delivery.
                EXPECT_EQ(entry.find("setup"), std::string::npos) << entry;
            }
    };
    EXPECT_EQ(Rows(Build(Compress(false))), Lines{"setup.bkp;.exe;;;T"});
    ui_.onPump = nullptr;
    // This also proves that the checks inside the hook did run; with no pump they would pass
    // unseen.
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(Entries(up_), Lines{"setup.bkp"});
    // Comparing inside EXPECT_TRUE keeps a failure from printing some 98000 bytes of noise.
    EXPECT_TRUE(ReadText(up_ + "setup.bkp") == ReferenceVolumes({"setup.exe"}, {}).at(0));
}

TEST_F(AtomicBuildTest, EveryVolumeOfADiskFullSplitReachesItsName) {
    // Room for one chunk per volume; every disk request answered OK.
    const archive::TBackupFile::FreeSpaceSource oneChunk = [](const std::string&) {
        return int64_t{10240 + 16};
    };
    component_.SetFreeSpaceSource(oneChunk);
    ui_.answer = true;
    Write("big.dat", testsupport::NoiseBytes(3 * 32773 - 5, 11));
    EXPECT_EQ(Rows(Build(Compress(false))), Lines{"big.bkp;.dat;;;T"});
    // Three volumes take two requests, as the first volume is begun without asking.
    EXPECT_EQ(ui_.questions.size(), 2u);
    // The first volume bears the archive's own name and comes last only because the entries are
    // sorted.
    EXPECT_EQ(Entries(up_), (Lines{"big.002", "big.003", "big.bkp"}));
    const std::vector<std::string> reference = ReferenceVolumes({"big.dat"}, oneChunk);
    // The loop below indexes reference up to 2, so a wrong count has to end the test here.
    ASSERT_EQ(reference.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(ReadText(archive::VolumePath(up_ + "big.bkp", n)) == reference[n - 1])
            << "volume " << n;
    }
    EXPECT_EQ(Restored("big.bkp"),
              (std::map<std::string, std::string>{{"big.dat", Source("big.dat")}}));
}

TEST_F(AtomicBuildTest, ACancelledBackupEndsTheBuildAndSavesNoList) {
    // The disk is full when b.dat is stored; nobody answers the request.
    // Room of a few MiB before keeps the run asking at every chunk.
    Write("a.txt", "first");
    Write("b.dat", testsupport::NoiseBytes(40000, 3));
    // The room depends on the file being stored: 4 * 2^20 bytes for a.txt and none for b.dat. The
    // first file therefore goes through and the second raises the request that stays unanswered.
    component_.SetFreeSpaceSource([this](const std::string&) {
        return component_.CurrentFile().ends_with("b.dat") ? int64_t{0} : int64_t{4} << 20;
    });
    // Per file, a.bkp is already delivered when b.dat fails, so it keeps its row and its place.
    // Joined, both files share one archive that never becomes whole, so only the header remains.
    // The b.bkp in both rows is the old archive planted below, not a new one.
    const struct {
        bool join;
        Lines lines;  // the memo after the build
        Lines entries;
    } cases[] = {
        {false, {kHeader, "a.bkp;.txt;;;T"}, {"a.bkp", "b.bkp", "list_atucarvelo.txt"}},
        {true, {kHeader}, {"b.bkp", "list_atucarvelo.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.join ? "joined" : "per file");
        for (const std::string& entry : Entries(up_)) apptest::fs::remove(up_ + entry);
        testsupport::WriteText(up_ + "list_atucarvelo.txt", "old list\r\n");
        // The list and this archive are planted anew for each case, so it shows whether a
        // cancelled build touches either.
        testsupport::WriteText(up_ + "b.bkp", "old archive");
        ui_.questions.clear();
        quimbar::FixedControls controls = Compress(false, c.join);
        controls.saveList = true;
        // Saving the list is switched on, yet a cancelled build must not reach that step: the old
        // list would otherwise be replaced by one that lacks files.
        EXPECT_EQ(Build(controls, quimbar::BuildOutcome::Cancelled), c.lines);
        EXPECT_EQ(ui_.questions.size(), 1u);  // the build did not go on to ask again
        EXPECT_EQ(ReadText(up_ + "list_atucarvelo.txt"), "old list\r\n");
        EXPECT_EQ(ReadText(up_ + "b.bkp"), "old archive");
        EXPECT_EQ(Entries(up_), c.entries);
    }
}

// A semicolon separates the fields of a row: a;b.txt;;; would read as five fields instead of four,
// with b.txt in the second. The name is refused in the archive modes too, where the joined
// archive's row would not even show it.
TEST_F(AtomicBuildTest, NamesWithASemicolonAreNotDelivered) {
    Write("a;b.txt", "would split its row");
    Write("ok.txt", "ok");
    const struct {
        quimbar::FixedControls controls;
        Lines lines;
        Lines entries;
    } cases[] = {
        {Copy(), {kHeader, "ok.txt;;;"}, {"ok.txt"}},
        {Compress(false), {kHeader, "ok.bkp;.txt;;;T"}, {"ok.bkp"}},
        {Compress(false, true),
         {kHeader, "arqlist_atucarvelo.bkp;;;;T"},
         {"arqlist_atucarvelo.bkp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.front());
        for (const std::string& entry : Entries(up_)) apptest::fs::remove(up_ + entry);
        // The same vector serves the three builds, and each must report the name exactly once.
        reports_.clear();
        EXPECT_EQ(Build(Reporting(c.controls)), c.lines);
        EXPECT_EQ(Entries(up_), c.entries);
        EXPECT_EQ(reports_, (Reports{{"a;b.txt", quimbar::NameFault::Semicolon}}));
    }
    EXPECT_EQ(Restored("arqlist_atucarvelo.bkp"),
              (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
}

// The list's name is compared without regard to case, so the capitals do not help: on delivery the
// file would become list_atucarvelo.txt, and the saved list would then replace it.
TEST_F(AtomicBuildTest, AFileNamedLikeTheSavedListIsNotDelivered) {
    Write("LIST_ATUCARVELO.TXT", "a file of the release");
    Write("ok.txt", "ok");
    quimbar::FixedControls controls = Reporting(Copy());
    controls.saveList = true;
    EXPECT_EQ(Build(controls), (Lines{kHeader, "ok.txt;;;"}));
    EXPECT_EQ(reports_, (Reports{{"LIST_ATUCARVELO.TXT", quimbar::NameFault::ListFileName}}));
    EXPECT_EQ(ReadText(up_ + "list_atucarvelo.txt"), kHeader + "\r\nok.txt;;;\r\n");

    // Without the list the name is free, and in the compressed mode the
    // file's archive never takes the list's name.
    reports_.clear();
    // The same source is now delivered under the small-letter name and takes the place of the list
    // saved by the build before.
    controls.saveList = false;
    EXPECT_EQ(Rows(Build(controls)), (Lines{"list_atucarvelo.txt;;;", "ok.txt;;;"}));
    controls = Reporting(Compress(false));
    controls.saveList = true;
    // The archive's name is in small letters, while the extension field keeps .TXT as the source
    // has it. The list and the archive differ in extension, so both fit in the folder.
    EXPECT_EQ(Rows(Build(controls)), (Lines{"list_atucarvelo.bkp;.TXT;;;T", "ok.bkp;.txt;;;T"}));
    EXPECT_TRUE(reports_.empty());
}

// A name counts as taken by its final, folded form, whichever mode produced it. The copy came
// first and keeps the name, and the later file is reported instead of archived over it.
TEST_F(AtomicBuildTest, AnArchiveNeverReplacesACopyOfThisBuild) {
    // y.BKP is copied as y.bkp; then y.txt would be archived as y.bkp.
    Write("y.BKP", "the copy");
    Write("y.txt", "the archived file");
    apptest::CopyFirstControls controls;
    controls.versionFilter = false;
    controls.onNotDelivered = [this](const std::string& name, quimbar::NameFault fault) {
        reports_.emplace_back(name, fault);
    };
    EXPECT_EQ(Build(controls), (Lines{kHeader, "y.bkp;;;"}));
    EXPECT_EQ(reports_, (Reports{{"y.txt", quimbar::NameFault::NameTaken}}));
    EXPECT_EQ(ReadText(up_ + "y.bkp"), "the copy");
}

TEST_F(AtomicBuildTest, AReadOnlyFinalNameIsRefusedAndStays) {
    // Told by its attribute on both systems, also where the system would
    // let the rename through (Windows for an administrator, Wine as root).
    Write("setup.exe", "the new release");
    // In the third row setup.exe is among the entries because files are delivered before the list
    // is saved; the refusal of the list does not take them back.
    const struct {
        const char* readOnly;  // in the upload folder
        quimbar::FixedControls controls;
        Lines entries;  // after the build
    } cases[] = {
        {"setup.exe", Copy(), {"setup.exe"}},
        {"setup.bkp", Compress(false), {"setup.bkp"}},
        {"list_atucarvelo.txt", Copy(), {"list_atucarvelo.txt", "setup.exe"}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.readOnly);
        for (const std::string& entry : Entries(up_)) {
            // Windows does not delete a read-only file, so the write bit left by the case before
            // is given back first. The add option leaves the other bits alone.
            apptest::fs::permissions(up_ + entry, apptest::fs::perms::owner_write,
                                     apptest::fs::perm_options::add);
            apptest::fs::remove(up_ + entry);
        }
        testsupport::WriteText(up_ + c.readOnly, "old");
        // Only after the old text is written, since the attribute would stand in the way of
        // writing it.
        apptest::MakeReadOnly(up_ + c.readOnly);
        c.controls.saveList = true;
        try {
            Build(c.controls);
            ADD_FAILURE() << "replaced a read-only file";
        } catch (const platform::EFCreateError& e) {
            // The error names the file the user knows, not the temporary one that was to replace
            // it.
            EXPECT_EQ(e.Path(), up_ + c.readOnly);
            EXPECT_EQ(e.Reason(), quimbar::kReadOnlyReason);
        }
        EXPECT_EQ(ReadText(up_ + c.readOnly), "old");
        EXPECT_EQ(Entries(up_), c.entries);
    }
}

// A cancel is tried at three moments: with a partly written copy on disk, at the very first
// question, and through the progress of an archive. After each one the folder must hold just the
// first build's delivery and list.
TEST_F(AtomicBuildTest, ACancelDuringACopyLeavesTheOldDeliveryAndNoStaging) {
    Write("big.dat", "the old release");
    quimbar::FixedControls controls = Copy();
    controls.saveList = true;
    Build(controls);
    const std::string oldList = ReadText(up_ + "list_atucarvelo.txt");

    // Cancelled while the copy is under way: a staged file with bytes in it.
    Write("big.dat", testsupport::NoiseBytes(3 * 64 * 1024, 5));
    bool cancelled = false;
    // Answers yes only once a staging folder, shown by its trailing slash, holds a big.dat with
    // bytes in it. Lock files begin with the same mark but lack the slash and are passed over.
    // Once set, the flag stays set.
    controls.cancelled = [&] {
        for (const std::string& entry : Entries(up_)) {
            if (!entry.starts_with(".quimbar-") || !entry.ends_with("/")) continue;
            const std::string staged = up_ + entry + "big.dat";
            if (apptest::fs::exists(staged) && apptest::fs::file_size(staged) > 0) cancelled = true;
        }
        return cancelled;
    };
    EXPECT_EQ(Build(controls, quimbar::BuildOutcome::Cancelled), Lines{kHeader});
    // Shows that the cancel came from a staged file seen with content and not from some other
    // cause.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ReadText(up_ + "big.dat"), "the old release");
    EXPECT_EQ(ReadText(up_ + "list_atucarvelo.txt"), oldList);
    EXPECT_EQ(Entries(up_), (Lines{"big.dat", "list_atucarvelo.txt"}));

    // Asked between files too, and in a compressed build through Backup.
    for (const quimbar::FixedControls& mode : {Copy(), Compress(false)}) {
        quimbar::FixedControls c = mode;
        int asked = 0;
        // Only the first question is answered with yes. A build that asked again instead of
        // stopping would get a no and finish, and the expected outcome would then fail.
        c.cancelled = [&asked] { return ++asked == 1; };
        EXPECT_EQ(Build(c, quimbar::BuildOutcome::Cancelled), Lines{kHeader});
        EXPECT_EQ(Entries(up_), (Lines{"big.dat", "list_atucarvelo.txt"}));
    }
    quimbar::FixedControls compress = Compress(false);
    int progress = 0;
    // The build can reach the second report only if it passes progress on to this handler while
    // its own cancel check is at work; without that the count would stay at 0 and the build would
    // complete.
    component_.SetOnProgress([&progress](archive::TBackupFile&, const std::string&,
                                         archive::TPercentage, bool&) { ++progress; });
    compress.cancelled = [&progress] { return progress >= 2; };
    EXPECT_EQ(Build(compress, quimbar::BuildOutcome::Cancelled), Lines{kHeader});
    EXPECT_EQ(Entries(up_), (Lines{"big.dat", "list_atucarvelo.txt"}));
    EXPECT_TRUE(static_cast<bool>(component_.OnProgress())) << "the caller's handler is back";
}

TEST_F(AtomicBuildTest, LeftoversOfKilledRunsGoUnlessALiveRunHoldsThem) {
    // What runs killed outright leave: a staging folder with a partial copy,
    // a temporary archive with a volume and its lock; and the same of runs
    // that are alive (their locks held).
    auto leaveRun = [this](const std::string& suffix, bool staging) {
        if (staging) {
            apptest::fs::create_directory(up_ + ".quimbar-" + suffix);
            testsupport::WriteText(up_ + ".quimbar-" + suffix + "/setup.exe", "partial");
        } else {
            const std::string stem = up_ + ".set.bkp.quimbar-" + suffix;
            testsupport::WriteText(stem + ".tmp", "partial volume 1");
            testsupport::WriteText(stem + ".002", "partial volume 2");
        }
    };
    leaveRun("dead0001", true);
    leaveRun("dead0002", false);
    // A lock file that nobody holds open does not protect its run. The first dead run has no lock
    // file at all, and both have to go.
    testsupport::WriteText(up_ + ".set.bkp.quimbar-dead0002.lock", "");
    leaveRun("live0001", true);
    leaveRun("live0002", false);
    // The open handles stand for the living runs: they must stay open until after the build, which
    // sweeps the folder itself. The lock's name is the run's own stem with .lock at the end.
    platform::File liveStaging = platform::File::CreateNew(up_ + ".quimbar-live0001.lock");
    platform::File liveArchive = platform::File::CreateNew(up_ + ".set.bkp.quimbar-live0002.lock");
    // Not this program's: no mark, or not its form.
    testsupport::WriteText(up_ + ".set.bkp.f20sug9z.tmp", "someone else's");
    // The ending has eight characters like dead0001, but one of them is a hyphen, so the mark
    // alone is not enough for the sweep to take it.
    apptest::fs::create_directory(up_ + ".quimbar-not-ours");

    Write("a.txt", "a");
    quimbar::FixedControls controls = Copy();
    std::vector<std::string> reported;
    controls.onLeftoverRemoved = [&reported](const std::string& path) { reported.push_back(path); };
    EXPECT_EQ(Build(controls), (Lines{kHeader, "a.txt;;;"}));
    // Sorted, because the order of removal is not part of what is promised here. A staging folder
    // is reported as one path, without the file inside it.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (Lines{up_ + ".quimbar-dead0001", up_ + ".set.bkp.quimbar-dead0002.002",
                               up_ + ".set.bkp.quimbar-dead0002.lock",
                               up_ + ".set.bkp.quimbar-dead0002.tmp"}));
    const Lines live = {".quimbar-live0001.lock",
                        ".quimbar-live0001/",
                        ".quimbar-not-ours/",
                        ".set.bkp.f20sug9z.tmp",
                        ".set.bkp.quimbar-live0002.002",
                        ".set.bkp.quimbar-live0002.lock",
                        ".set.bkp.quimbar-live0002.tmp",
                        "a.txt"};
    EXPECT_EQ(Entries(up_), live);

    // Once their runs are gone, the next sweep takes them.
    liveStaging.Close();
    liveArchive.Close();
    reported = quimbar::RemoveLeftovers(up_);
    std::sort(reported.begin(), reported.end());
    // Five paths this time, since the staging run also has a lock file to remove, which the first
    // dead run lacked.
    EXPECT_EQ(reported,
              (Lines{up_ + ".quimbar-live0001", up_ + ".quimbar-live0001.lock",
                     up_ + ".set.bkp.quimbar-live0002.002", up_ + ".set.bkp.quimbar-live0002.lock",
                     up_ + ".set.bkp.quimbar-live0002.tmp"}));
    EXPECT_EQ(Entries(up_), (Lines{".quimbar-not-ours/", ".set.bkp.f20sug9z.tmp", "a.txt"}));
}

// Follows one archive through its life: the constructor makes the lock, the volumes are written
// beside it, and the destructor clears away whatever was not moved to its final name.
TEST(PendingArchive, HoldsItsLockForItsLifeAndNamesItselfAsOurs) {
    apptest::Scratch s;
    const std::string final = s / "set.bkp";
    const std::string path = quimbar::TemporaryArchivePath(final);
    // The temporary name is built from the final one, with a leading dot and the mark that the
    // sweep looks for.
    EXPECT_EQ(platform::ExtractFileName(path).rfind(".set.bkp.quimbar-", 0), 0u) << path;
    {
        // Made before the volumes, so that there is no moment when they lie there without a lock
        // and another sweep could take them.
        quimbar::PendingArchive pending(path);
        testsupport::WriteText(path, "volume 1");
        testsupport::WriteText(archive::VolumePath(path, 2), "volume 2");
        // Another run's sweep leaves a live run's files alone.
        EXPECT_EQ(quimbar::RemoveLeftovers(s / ""), Lines{});
        // The lock and two volumes.
        EXPECT_EQ(Entries(s / "").size(), 3u);
    }
    // The second volume goes too, although the object was given only the path of the first.
    EXPECT_EQ(Entries(s / ""), Lines{});
    // A lock that cannot be made names the archive the user asked for.
    try {
        // The folder does not exist, so the lock fails in the constructor, before any volume is
        // written.
        quimbar::PendingArchive missing(quimbar::TemporaryArchivePath(s / "no/set.bkp"));
        ADD_FAILURE() << "no failure";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot write to archive");
        EXPECT_EQ(e.Path(), s / "no/set.bkp");
    }
}

}  // namespace
