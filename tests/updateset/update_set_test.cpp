/*
 * Runs the upload-folder, naming, deletion and build functions on real files in scratch folders
 * and compares the results with literal expectations. The plain tests call one function at a time,
 * while the fixture tests write sources under pf_, run a build into up_ and look at three results:
 * the list rows, the folder entries and the bytes restored from the archives. The list starts with
 * kHeader, which Rows leaves out and Build returns. Where the platforms differ, in name case or
 * hidden files, the expectation branches on kWindows or on whether DOS attributes could be set.
 */
#include "updateset/update_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/backup.h"
#include "archive/inspect.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tests/support/pe_writer.h"
#include "tests/updateset/app_fixture.h"
#include "tests/updateset/build_fixture.h"
#include "updateset/UFuncUtils.h"

namespace {

namespace fs = std::filesystem;
using apptest::BuildTest;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::kWindows;
using apptest::ReadText;
using apptest::Scratch;
using Lines = std::vector<std::string>;

const std::string kHeader(quimbar::kUpdateListHeader);

// A name given in Windows-1252 bytes as this system writes it.
std::string Native(const std::string& ansi) { return platform::AnsiToNative(ansi); }

// An existing folder keeps its spelling, and only a newly made one gets the platform's own: with a
// capital L on Windows, without it elsewhere. The trailing slash in an expected entry marks a
// folder, so a plain file of that name would not match.
TEST(UploadFolder, CreatedOnceUnderTheNameEveryPathUses) {
    const struct {
        const char* existing;  // entry in the program folder before, "" none
        bool asFile;
        Lines after;
    } cases[] = {
        {"", false, {kWindows ? "TempUpLoad/" : "TempUpload/"}},
        {"TempUpload", false, {"TempUpload/"}},
        // Exact-name test: on a case-sensitive file system another folder,
        // on Windows the same one.
        {"tempupload", false,
         kWindows ? Lines{"tempupload/"} : Lines{"TempUpload/", "tempupload/"}},
    };
    for (const auto& c : cases) {
        Scratch s;
        if (*c.existing) fs::create_directory(s / c.existing);
        quimbar::EnsureUploadFolder(s / "");
        quimbar::EnsureUploadFolder(s / "");  // a second show finds it
        EXPECT_EQ(Entries(s / ""), c.after) << c.existing;
    }
    EXPECT_EQ(quimbar::UploadDirOf("/r/"), std::string("/r/TempUpload") + platform::kPathDelim);
}

// Only EInOutError is caught, so a failure of another type leaves the try block and fails the test
// as well. The last check makes sure the file in the way was neither replaced nor emptied.
TEST(UploadFolder, AFileOfThatNameRaisesTheInOutError) {
    Scratch s;
    testsupport::WriteText(s / "TempUpload", "not a folder");
    try {
        quimbar::EnsureUploadFolder(s / "");
        ADD_FAILURE() << "no failure";
    } catch (const platform::EInOutError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_EQ(ReadText(s / "TempUpload"), "not a folder");
}

TEST(UploadFolder, OneMadeByAnotherRunMeanwhileIsTaken) {
    // Runs started at once on a release folder without one: whichever makes
    // it, all of them go on with it.
    constexpr int kRuns = 8;
    Scratch s;
    // The clash between looking for the folder and making it depends on thread timing, so it gets
    // forty chances, each in a fresh folder that has no upload folder yet.
    for (int round = 0; round < 40; ++round) {
        const std::string folder = s / (std::to_string(round) + "/");
        fs::create_directory(folder);
        // The latch holds each thread until the eighth arrives, which makes their calls overlap
        // instead of running one after another.
        std::latch start(kRuns);
        std::vector<std::string> failures(kRuns);
        std::vector<std::thread> runs;
        for (int run = 0; run < kRuns; ++run) {
            // The run number is captured by value because the loop goes on changing it. The rest
            // is captured by reference and stays valid because the threads are joined before the
            // round ends.
            runs.emplace_back([&, run] {
                start.arrive_and_wait();
                try {
                    quimbar::EnsureUploadFolder(folder);
                } catch (const platform::Exception& e) {
                    // An exception leaving a thread function would end the whole process, so its
                    // text is kept and checked after the joins. Each run writes only its own slot,
                    // so no lock is needed.
                    failures[run] = e.what();
                }
            });
        }
        for (std::thread& run : runs) run.join();
        for (const std::string& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
        EXPECT_EQ(Entries(folder), Lines{kWindows ? "TempUpLoad/" : "TempUpload/"});
    }
}

// The whole name is compared, without regard to case: a longer name such as "quimbar.exe.old" or
// "xquimbar.exe" is an ordinary file. The name without an extension counts as the program only
// outside Windows.
TEST(ProgramFile, FixedNameInUpperCase) {
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {"QUIMBAR.EXE", true},  {"quimbar.exe", true},   {"Quimbar.Exe", true},
        {"quimbar", !kWindows}, {"QUIMBAR2.EXE", false}, {"quimbar.exe.old", false},
        {"quimbar-cli", false}, {"xquimbar.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(quimbar::IsProgramFile(c.name), c.skipped) << c.name;
}

// The text from the last dot on is replaced, so "archive.tar.gz" gives "archive.tar.bkp", and a
// dot in the folder part does not count. Lower-casing touches ASCII letters only: the two-byte
// UTF-8 letters come through unchanged.
TEST(ArchiveNames, FromNameAndListFileName) {
    const struct {
        const char* name;
        const char* archive;
    } perFile[] = {
        {"Setup.EXE", "setup.bkp"},
        {"archive.tar.gz", "archive.tar.bkp"},
        {"README", "readme.bkp"},
        {".profile", ".bkp"},
        {"A\xC3\x87\xC3\x83O.DLL", "a\xC3\x87\xC3\x83o.bkp"},
        {"x.BKP", "x.bkp"},
        {"dir.d/file", "dir.d/file.bkp"},
    };
    for (const auto& c : perFile)
        EXPECT_EQ(quimbar::PerFileArchiveName(c.name), c.archive) << c.name;
    // "arq" goes in front and the extension is swapped, so an empty list name still gives a usable
    // archive name.
    EXPECT_EQ(quimbar::JoinedArchiveName("list_atucarvelo.txt"), "arqlist_atucarvelo.bkp");
    EXPECT_EQ(quimbar::JoinedArchiveName(""), "arq.bkp");
    EXPECT_EQ(quimbar::SavedListName("list_atuventuli.txt"), "list_atuventuli.txt");
    EXPECT_EQ(quimbar::SavedListName(""), ".txt");
}

TEST(DeleteBackups, OnlyPlainLowerCaseBkpFilesOfTheProgramFolder) {
    Scratch s;
    const std::string pf = s / "rel/";
    const std::string elsewhere = s / "cwd/";
    fs::create_directories(pf + "TempUpload");
    // A folder whose name matches the pattern, which must survive because only files are deleted.
    fs::create_directories(pf + "f.bkp");
    fs::create_directories(elsewhere);
    for (const char* name :
         {"a.bkp", "b.BKP", "c.bkp.txt", ".d.bkp", "e.bkp", "g.Bkp", "TempUpload/u.bkp"}) {
        testsupport::WriteText(pf + name, name);
    }
    apptest::MakeReadOnly(pf + "e.bkp");
    // Hidden and system by their DOS attributes, where the file system keeps them.
    testsupport::WriteText(pf + "h.bkp", "hidden");
    testsupport::WriteText(pf + "s.bkp", "system");
    // False where the file system keeps no DOS attributes. The two files are then ordinary backups
    // and are expected to be deleted, which is why they join the kept names only when this is
    // true.
    const bool attributes = apptest::SetDosAttributes(pf + "h.bkp", platform::faHidden) &&
                            apptest::SetDosAttributes(pf + "s.bkp", platform::faSysFile);
    testsupport::WriteText(elsewhere + "a.bkp", "other folder");

    const std::string cwd = platform::GetCurrentDir();
    // The current directory holds an a.bkp of its own, so a deletion that used the bare name
    // instead of the folder passed in would remove the wrong file and show up below.
    ASSERT_TRUE(platform::SetCurrentDir(elsewhere));
    Lines notDeleted;
    quimbar::DeleteBackups(pf, [&](const std::string& name, const std::string& reason) {
        EXPECT_FALSE(reason.empty()) << name;
        notDeleted.push_back(name);
    });
    // The current directory belongs to the whole process, so it is put back before the checks and
    // later tests do not inherit it.
    platform::SetCurrentDir(cwd);
    EXPECT_EQ(notDeleted, Lines{"e.bkp"});  // the read-only one

    Lines kept{".d.bkp", "TempUpload/", "b.BKP", "c.bkp.txt", "e.bkp", "f.bkp/", "g.Bkp"};
    // Both names sort after "g.Bkp", so appending them keeps the expected list in order.
    if (attributes) kept.insert(kept.end(), {"h.bkp", "s.bkp"});
    EXPECT_EQ(Entries(pf), kept);
    EXPECT_EQ(Entries(pf + "TempUpload"), Lines{"u.bkp"});
    EXPECT_EQ(Entries(elsewhere), Lines{"a.bkp"});
    quimbar::DeleteBackups(s / "missing/");  // nothing to do, no failure
}

TEST_F(BuildTest, CopyDeliversPlainFilesUnderLowerCaseNames) {
    WritePe("Setup.EXE", {1, 0, 3, 12});
    WritePe("QUIMBAR2.EXE", {2, 0, 0, 1});
    Lines passedOver = {"QUIMBAR.EXE", "a.bkp", "sub/inner.txt"};
    if (!kWindows) {
        // The POSIX program file, a dot-file (hidden there), and names that
        // would break a row.
        passedOver.insert(passedOver.end(),
                          {"quimbar", ".hidden", "x\nforged.exe;9.9.9.9;;", "cr\r.txt"});
    }
    // The range is evaluated before the loop variable comes into scope, so this walks the vector
    // although both have the same name.
    for (const std::string& passedOver : passedOver) {
        fs::create_directories(fs::path(pf_ + passedOver).parent_path());
        Write(passedOver, "never delivered");
    }
    Write("README", "read me");
    Write(Native("A\xC7\xC3O.DLL"), "acao");
    Write("x.BKP", "upper-case extension");
    Write("hidden.dat", "hidden by its attributes");
    Write("system.dat", "system file");
    if (!apptest::SetDosAttributes(pf_ + "hidden.dat", platform::faHidden) ||
        !apptest::SetDosAttributes(pf_ + "system.dat", platform::faSysFile)) {
        fs::remove(pf_ + "hidden.dat");  // no DOS attributes here: the dot-file stands for them
        fs::remove(pf_ + "system.dat");
    }

    EXPECT_EQ(Rows(Build(Copy())), (Lines{
                                       "a\xC7\xC3o.dll;;;",  // rows in Windows-1252
                                       "quimbar2.exe;2.0.0.1;;",
                                       "readme;;;",
                                       "setup.exe;1.0.3.12;;",
                                       "x.bkp;;;",
                                   }));
    EXPECT_EQ(Entries(up_),
              (Lines{Native("a\xC7\xC3o.dll"), "quimbar2.exe", "readme", "setup.exe", "x.bkp"}));
    EXPECT_EQ(ReadText(up_ + "setup.exe"), Source("Setup.EXE"));
    EXPECT_EQ(ReadText(up_ + Native("a\xC7\xC3o.dll")), "acao");
    EXPECT_EQ(ReadText(up_ + "x.bkp"), "upper-case extension");
    EXPECT_TRUE(ui_.messages.empty());  // the window shows "Concluído.", not the build
}

TEST_F(BuildTest, NothingToDeliverLeavesTheHeaderAlone) {
    Write("QUIMBAR.EXE", "program");
    Write("a.bkp", "old archive");
    for (const quimbar::FixedControls& c : {Copy(), Compress(true), Compress(false)}) {
        EXPECT_EQ(Build(c), Lines{kHeader}) << c.option;
    }
    // Neither of the two option values that select a mode, so even a deliverable file must leave
    // no row and no output.
    quimbar::FixedControls other;
    other.option = 2;  // no mode: files are passed over
    Write("notes.txt", "n");
    EXPECT_EQ(Build(other), Lines{kHeader});
    EXPECT_TRUE(Entries(up_).empty());
}

TEST_F(BuildTest, SecondBuildStartsOverAndReplacesCopies) {
    Write("a.txt", "first");
    Write("gone.txt", "removed before the second build");
    Build(Copy());
    fs::remove(pf_ + "gone.txt");
    Write("a.txt", "second");
    // The list is shared between builds, so a row left in it must be gone once the next build has
    // started over.
    list_.Add("stale row from the memo");
    EXPECT_EQ(Build(Copy()), (Lines{kHeader, "a.txt;;;"}));
    EXPECT_EQ(ReadText(up_ + "a.txt"), "second");
    EXPECT_EQ(Entries(up_), (Lines{"a.txt", "gone.txt"}));  // nothing is deleted
}

TEST_F(BuildTest, ListFileNamedAfterTheSystemWithCrLf) {
    WritePe("Setup.EXE", {1, 0, 3, 12});
    Write("README", "r");
    // The index is one less than the system number: 0 is system 1, Carvelo, and 5 is system 6,
    // Ventuli. With -1 the number is 0, no row matches, and the empty name is saved as ".txt".
    const struct {
        int system;
        const char* file;
    } cases[] = {{0, "list_atucarvelo.txt"}, {5, "list_atuventuli.txt"}, {-1, ".txt"}};
    for (const auto& c : cases) {
        for (quimbar::FixedControls controls : {Copy(), Compress(false)}) {
            controls.saveList = true;
            controls.systemIndex = c.system;
            const Lines lines = Build(controls);
            std::string expected;
            // Every line ends in CR LF, the last one included, on POSIX too. The list file from
            // the previous pass is still there, so this also shows that it is replaced.
            for (const std::string& line : lines) expected += line + "\r\n";
            EXPECT_EQ(ReadText(up_ + c.file), expected) << c.file;
        }
    }
    // Not ticked: not saved.
    fs::remove(up_ + "list_atucarvelo.txt");
    Build(Copy());
    EXPECT_FALSE(fs::exists(up_ + "list_atucarvelo.txt"));
}

TEST_F(BuildTest, SourceHeldByAWriterStopsTheBuild) {
    Write("held.txt", "held");
    quimbar::FixedControls controls = Copy();
    controls.saveList = true;
    for (int option : {0, 1}) {
        controls.option = option;
        // The open writer conflicts with the build's wish to keep writers out while it reads. It
        // is closed at the end of each pass, so the second mode meets a fresh one.
        platform::File writer = platform::File::OpenWrite(pf_ + "held.txt");
        EXPECT_THROW(Build(controls), platform::Exception) << option;
        // The header is already in the list when the source fails to open. The failed file adds no
        // row, and the list file is not saved even though saving was asked for.
        EXPECT_EQ(list_.Lines().front(), kHeader);
        EXPECT_EQ(list_.Lines().size(), 1u);
        EXPECT_FALSE(fs::exists(up_ + "list_atucarvelo.txt"));
    }
}

TEST_F(BuildTest, MissingUploadFolderFailsTheFirstDelivery) {
    Write("a.txt", "a");
    fs::remove(up_);
    EXPECT_THROW(Build(Copy()), platform::EFCreateError);
    EXPECT_THROW(Build(Compress(false)), platform::Exception);
}

TEST_F(BuildTest, PerFileArchivesRestoreToTheSourceBytes) {
    WritePe("Setup.EXE", {1, 0, 3, 12}, 100000);  // several chunks
    Write("notes.txt", "notes without version\r\n");
    Write(".profile", "hidden: passed over");
    Write("README", std::string(70000, 'r'));
    Write("empty.dat", "");

    const Lines filtered = Build(Compress(true));
    // The version filter decides which rows are listed, not which files are archived: only
    // Setup.EXE gets a row here, yet four archives are made.
    EXPECT_EQ(Rows(filtered), Lines{"setup.bkp;.EXE;1.0.3.12;;T"});
    EXPECT_EQ(Entries(up_), (Lines{"empty.bkp", "notes.bkp", "readme.bkp", "setup.bkp"}));
    // The archive's own name is lower-cased, but the entry inside keeps the source's spelling, so
    // restoring brings back "Setup.EXE".
    EXPECT_EQ(Restored("setup.bkp"),
              (std::map<std::string, std::string>{{"Setup.EXE", Source("Setup.EXE")}}));
    EXPECT_EQ(Restored("notes.bkp"),
              (std::map<std::string, std::string>{{"notes.txt", Source("notes.txt")}}));
    EXPECT_EQ(Restored("readme.bkp"),
              (std::map<std::string, std::string>{{"README", Source("README")}}));
    EXPECT_EQ(Restored("empty.bkp"), (std::map<std::string, std::string>{{"empty.dat", ""}}));

    EXPECT_EQ(Rows(Build(Compress(false))), (Lines{
                                                "empty.bkp;.dat;;;T",
                                                "notes.bkp;.txt;;;T",
                                                "readme.bkp;;;;T",
                                                "setup.bkp;.EXE;1.0.3.12;;T",
                                            }));
    EXPECT_GT(ui_.pumps, 0);  // the component let the event loop run
}

TEST(ArchiveNames, NameWhoseOnlyDotStartsIt) {
    // The extension is the whole name. On POSIX such a file is hidden and
    // never delivered; the name and row are what a visible one would get.
    EXPECT_EQ(quimbar::PerFileArchiveName(".profile"), ".bkp");
    EXPECT_EQ(quimbar::PerFileArchiveRow(quimbar::PerFileArchiveName(".profile"), ".profile", ""),
              ".bkp;.profile;;;T");
}

TEST_F(BuildTest, RelativeFoldersAreTakenFromTheCurrentDirectory) {
    Write("notes.txt", "relative");
    const std::string cwd = platform::GetCurrentDir();
    // "rel/" resolves to the fixture's program folder only from here, which is why the result can
    // be read back through the fixture afterwards.
    ASSERT_TRUE(platform::SetCurrentDir(scratch_ / ""));
    quimbar::UpdateList list;
    EXPECT_EQ(quimbar::BuildUpdateSet("rel/", "rel/TempUpload/", Compress(false), list, component_),
              quimbar::BuildOutcome::Completed);
    platform::SetCurrentDir(cwd);
    EXPECT_EQ(Rows(list.Lines()), Lines{"notes.bkp;.txt;;;T"});
    EXPECT_EQ(Restored("notes.bkp"),
              (std::map<std::string, std::string>{{"notes.txt", "relative"}}));
}

TEST_F(BuildTest, FilesSharingAnArchiveNameAllStayInIt) {
    WritePe("setup.exe", {1, 0, 3, 12});
    Write("setup.ini", "[setup]\r\n");
    Write("SETUP.TXT", "read me first");
    Write("other.txt", "o");

    // Three sources reduce to the same archive name. Each still gets its own row, told apart by
    // the extension column, which keeps the source's case.
    EXPECT_EQ(Rows(Build(Compress(false))), (Lines{
                                                "other.bkp;.txt;;;T",
                                                "setup.bkp;.TXT;;;T",
                                                "setup.bkp;.exe;1.0.3.12;;T",
                                                "setup.bkp;.ini;;;T",
                                            }));
    EXPECT_EQ(Restored("setup.bkp"), (std::map<std::string, std::string>{
                                         {"SETUP.TXT", "read me first"},
                                         {"setup.exe", Source("setup.exe")},
                                         {"setup.ini", "[setup]\r\n"},
                                     }));
    EXPECT_EQ(Restored("other.bkp"), (std::map<std::string, std::string>{{"other.txt", "o"}}));

    // Scan order is kept inside the shared archive; a later build starts afresh.
    const archive::ArchiveListing listing = archive::ListArchive(up_ + "setup.bkp", {});
    ASSERT_EQ(listing.Files.size(), 3u);
    // Files are added to a shared archive within one build only. If the second build went on with
    // the old archive, the count would be 6 instead of 3.
    Build(Compress(false));
    EXPECT_EQ(archive::ListArchive(up_ + "setup.bkp", {}).Files.size(), 3u);
}

TEST_F(BuildTest, JoinedArchiveHoldsEveryDeliveredFile) {
    WritePe("Setup.EXE", {1, 0, 3, 12});
    Write("notes.txt", "unversioned");
    Write("a.bkp", "passed over");
    Write("QUIMBAR.EXE", "passed over");

    // Joining overrides the filter: notes.txt has no version but is in the archive, and the single
    // row names the archive with its extension and version columns empty.
    const Lines lines = Build(Compress(true, true, 0));
    EXPECT_EQ(lines, (Lines{kHeader, "arqlist_atucarvelo.bkp;;;;T"}));
    EXPECT_EQ(Entries(up_), Lines{"arqlist_atucarvelo.bkp"});
    EXPECT_EQ(Restored("arqlist_atucarvelo.bkp"), (std::map<std::string, std::string>{
                                                      {"Setup.EXE", Source("Setup.EXE")},
                                                      {"notes.txt", "unversioned"},
                                                  }));

    // No system chosen: "arq.bkp", and its row is added even when listed.
    quimbar::FixedControls none = Compress(true, true, -1);
    none.saveList = true;
    EXPECT_EQ(Build(none), (Lines{kHeader, "arq.bkp;;;;T"}));
    EXPECT_EQ(ReadText(up_ + ".txt"), kHeader + "\r\narq.bkp;;;;T\r\n");
}

TEST_F(BuildTest, JoinedArchiveOfNothingHoldsNoFiles) {
    Write("QUIMBAR.EXE", "program");
    // Index 2 is system 3, so the name is built from "list_atuombrin.txt". The archive and its row
    // are made even with no source, and the end marker shows that the empty archive was finished.
    EXPECT_EQ(Build(Compress(true, true, 2)), (Lines{kHeader, "arqlist_atuombrin.bkp;;;;T"}));
    const archive::ArchiveListing listing = archive::ListArchive(up_ + "arqlist_atuombrin.bkp", {});
    EXPECT_TRUE(listing.Files.empty());
    EXPECT_EQ(listing.FileCount, 0);
    EXPECT_TRUE(listing.EndMarker);
}

TEST_F(BuildTest, JoinOptionDoesNothingWhenCopying) {
    Write("notes.txt", "n");
    quimbar::FixedControls controls = Copy();
    controls.join = true;
    EXPECT_EQ(Build(controls), (Lines{kHeader, "notes.txt;;;"}));
    EXPECT_EQ(Entries(up_), Lines{"notes.txt"});
}

// Each control is read where a step needs it: a change during the scan
// takes effect at the next file.
TEST_F(BuildTest, ControlsAreReadAtEachStep) {
    Write("a.txt", "a");
    Write("b.txt", "b");
    apptest::CopyFirstControls controls;
    controls.versionFilter = false;
    const Lines rows = Rows(Build(controls));
    // The failure messages below index both rows, so a wrong count has to stop the test here.
    ASSERT_EQ(rows.size(), 2u);
    // The first file found was copied, the second compressed.
    const auto copied = std::count_if(rows.begin(), rows.end(), [](const std::string& r) {
        // A copied row such as "a.txt;;;" ends in semicolons and an archived one such as
        // "b.bkp;.txt;;;T" ends in T, so no row counts twice. Counting avoids relying on which
        // file the scan finds first.
        return r.size() > 2 && r.ends_with(";;");
    });
    const auto archived = std::count_if(
        rows.begin(), rows.end(), [](const std::string& r) { return r.ends_with(".txt;;;T"); });
    EXPECT_EQ(copied, 1) << rows[0] << " " << rows[1];
    EXPECT_EQ(archived, 1) << rows[0] << " " << rows[1];
    EXPECT_EQ(Entries(up_).size(), 2u);
}

}  // namespace
