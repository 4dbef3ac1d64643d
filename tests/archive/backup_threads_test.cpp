// Backup with workers making chunks ahead against the one-thread run, on
// the same sources: the volumes and file-ID lists byte for byte, the result,
// the run's figures and every event a handler sees must be the same, also
// where volumes change, space runs out, the run is cancelled, or a source
// changes, goes or fails under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "backup_run_fixture.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "tests/support/fake_ui.h"
#include "tests/support/wine.h"

namespace {

namespace fs = std::filesystem;
using backup_test::FileBytes;
using backup_test::NoiseBytes;
using backup_test::WriteBytes;

// Everything a run leaves behind that a caller or a reader can see.
struct Outcome {
    // An exception becomes one line of text, message, path and reason joined by " | ", so that
    // failing runs are compared like the others.
    std::string result;                        // "complete", "cancelled" or the exception
    // Questions put to the UI are added after the run, so they come last here whatever their
    // moment.
    std::vector<std::string> events;           // handler calls and event-loop pumps, in order
    std::map<std::string, std::string> files;  // the archive's folder afterwards
    std::vector<std::string> stored;           // StoredFiles()
    std::vector<std::string> marked;           // sources that keep the archive attribute
    int32_t fileCount = 0, totalSize = 0, processed = 0;
    // Taken from the one-thread run to decide whether the run with
    // SetProgressMayChangeSources(false) applies to the scenario.
    bool changedAtProgress = false;  // a progress call changed a source
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What one scenario does to the component and, through its handlers, to
// the sources while the run goes on.
struct Scenario {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sources;  // name, bytes
    // Called once per run, after the recording progress handler is set and before Backup starts.
    // May be null. State that a handler counts in must be made inside it, or it would carry over
    // from one run to the next.
    std::function<void(archive::TBackupFile&, struct RunState&)> arrange;
    // Each name is appended to the sources' folder as plain text, so "../out/set.002" reaches the
    // archive's folder.
    std::vector<std::string> list = {};  // in the sources' folder, masks allowed; empty: all
    // A non-null reason leaves the scenario out on Windows and is printed there.
    const char* skipOnWindows = nullptr;
};

// State of one run that its handlers share. They hold it by reference, so it must outlive the
// component that calls them.
struct RunState {
    std::string src, out;
    // Refers to the list in the run's Outcome: handlers and event-loop pumps write to the same
    // list, which keeps their order among each other.
    std::vector<std::string>& events;
    // One hour after the common stamp of the sources, so a changed file differs in time from the
    // original, yet has the same time in each run.
    fs::file_time_type changed;  // the time stamp a handler gives a file it changes
    // Raised by the recording handler before the wrappers of CancelAtChunk and AfterChunk look at
    // it, so the first named call is seen there as 1.
    int chunk = 0;               // progress calls with a file name so far
    bool changedAtProgress = false;
    std::string Src(const std::string& name) const { return src + name; }
};

class BackupThreads : public ::testing::Test {
protected:
    // Builds the sources anew, runs one backup on them and collects what it left. Nothing but the
    // thread count and the progress promise may differ between two calls for one scenario, or the
    // comparison loses its meaning.
    Outcome RunScenario(const Scenario& s, int threads, bool progressMayChange = true) {
        std::error_code ec;
        // Scenarios remove, rewrite and add files, and old volumes would end up in the next
        // Outcome, so both folders start empty.
        fs::remove_all(src_, ec);
        fs::remove_all(out_, ec);
        fs::create_directories(src_);
        fs::create_directories(out_);
        for (const auto& [name, bytes] : s.sources) {
            WriteBytes(src_ + name, bytes);
            // Must follow the write, which sets the time to the present.
            fs::last_write_time(src_ + name, stamp_);
        }

        // Declared before the UI, the run state and the component, whose callbacks write into it;
        // it is therefore destroyed after them.
        Outcome o;
        testsupport::FakeUi ui;
        ui.answer = true;
        ui.onPump = [&] { o.events.push_back("pump"); };
        platform::ScopedUi scoped(ui);
        RunState run{src_, out_, o.events, stamp_ + std::chrono::hours(1)};
        archive::TBackupFile backup;
        backup.SetThreads(threads);
        backup.SetProgressMayChangeSources(progressMayChange);
        // The innermost progress handler. It records the call together with Processed() as it
        // stands at that moment, so a figure that runs ahead of the reported chunk shows up as a
        // different event.
        backup.SetOnProgress([&](archive::TBackupFile& b, const std::string& file,
                                 archive::TPercentage percent, bool&) {
            o.events.push_back("progress " + file + " " + std::to_string(percent) + " " +
                               std::to_string(b.Processed()));
            if (!file.empty()) ++run.chunk;
        });
        // Has to come after SetOnProgress: CancelAtChunk and AfterChunk fetch the handler set
        // above and wrap it. Set later, the recording handler would replace theirs.
        if (s.arrange) s.arrange(backup, run);

        std::vector<std::string> list;
        for (const std::string& name : s.list) list.push_back(src_ + name);
        if (list.empty()) list.push_back(src_ + "*");
        try {
            o.result = backup.Backup(list, out_ + "set.bkp") ? "complete" : "cancelled";
        } catch (const platform::Exception& e) {
            o.result = "exception " + e.Message() + " | " + e.Path() + " | " + e.Reason();
        }
        for (const std::string& q : ui.questions) o.events.push_back("asked " + q);
        // The iterator gives the files in no fixed order; the map sorts them by name.
        for (const auto& entry : fs::directory_iterator(out_)) {
            std::string bytes = FileBytes(entry.path().string());
            // File-ID lists carry the time of the run: their first lines
            // are the volume, the date and the time.
            if (entry.path().extension() == ".ID") {
                // Finds the ends of the second and third lines and cuts what lies between. With
                // "V\r\nD\r\nT\r\nrest" the first line ends at 1, third is 4 and fourth is 7;
                // erasing 3 bytes from 4 leaves "V\r\nD\r\nrest".
                const size_t third = bytes.find("\r\n", bytes.find("\r\n") + 2);
                const size_t fourth = bytes.find("\r\n", third + 2);
                if (fourth != std::string::npos) bytes.erase(third, fourth - third);
            }
            o.files[entry.path().filename().string()] = std::move(bytes);
        }
        o.stored = backup.StoredFiles();
        o.changedAtProgress = run.changedAtProgress;
        // A source that the scenario removed has no attribute to ask for, hence the test for
        // existence first.
        for (const auto& [name, bytes] : s.sources)
            if (fs::exists(src_ + name) && backup_test::HasArchiveAttribute(src_ + name))
                o.marked.push_back(name);
        o.fileCount = backup.FileCount();
        o.totalSize = backup.TotalSize();
        o.processed = backup.Processed();
        return o;
    }

    // Stays above src_ and out_, which are initialised from it in the order of declaration.
    backup_test::ScratchDir dir_{"quimbar-threads"};
    // One time stamp for the sources of every run, so that runs store the
    // same records.
    const fs::file_time_type stamp_ = fs::file_time_type::clock::now() - std::chrono::hours(720);
    // The closing delimiter lets a path be made by appending a bare name or mask.
    const std::string src_ = dir_ / "src" + std::string(1, platform::kPathDelim);
    const std::string out_ = dir_ / "out" + std::string(1, platform::kPathDelim);
};

// Repetitive text of exactly n bytes, the same for the same arguments. The number in a line grows
// by one for each 64 bytes written: seed 4 starts at 31676 with lines of 20 bytes, so the lines at
// 0, 20, 40 and 60 carry 31676 and the one at 80 carries 31677. The last line is cut to fit.
std::string Text(size_t n, int seed) {
    std::string s;
    while (s.size() < n)
        s += "release " + std::to_string(seed * 7919 + s.size() / 64) + " line\r\n";
    s.resize(n);
    return s;
}

// Clears Continue at the `at`-th chunk's progress call.
void CancelAtChunk(archive::TBackupFile& b, RunState& run, int at) {
    // Copied into the new handler, since SetOnProgress replaces the one it came from.
    auto previous = b.OnProgress();
    b.SetOnProgress([previous, &run, at](archive::TBackupFile& s, const std::string& f,
                                         archive::TPercentage p, bool& go) {
        // Goes first: it records the event and counts the chunk that the next line compares.
        previous(s, f, p, go);
        if (!f.empty() && run.chunk == at) go = false;
    });
}

// Runs `change` once, after the `at`-th chunk.
void AfterChunk(archive::TBackupFile& b, RunState& run, int at, std::function<void()> change) {
    auto previous = b.OnProgress();
    b.SetOnProgress([previous, &run, at, change](archive::TBackupFile& s, const std::string& f,
                                                 archive::TPercentage p, bool& go) {
        previous(s, f, p, go);
        // The counter stands still during calls without a file name, so without the test of f the
        // change could run again at such a call.
        if (!f.empty() && run.chunk == at) {
            change();
            // Set only when the change has really happened, so a scenario whose run never gets to
            // that chunk is not marked.
            run.changedAtProgress = true;
        }
    });
}

// Records each disk request and agrees to it by leaving go as it came. With cancelAt, the request
// for that disk is recorded too and then refused.
void AnswerDisks(archive::TBackupFile& b, RunState& run, int cancelAt = 0) {
    b.SetOnNeedDisk([&run, cancelAt](archive::TBackupFile&, uint16_t disk, bool& go) {
        run.events.push_back("disk " + std::to_string(disk));
        if (disk == cancelAt) go = false;
    });
}

// Sizes around the chunk limit: none, one byte, exactly one chunk, one byte more, which makes a
// second chunk of a single byte, five chunks with the last 7 bytes short, and three chunks plus
// 100 bytes.
const std::vector<std::pair<std::string, std::string>> kMixed = {
    {"empty.dat", ""},
    {"one.txt", "x"},
    {"chunk.bin", NoiseBytes(archive::kChunkSize, 1)},
    {"chunkplus.bin", NoiseBytes(archive::kChunkSize + 1, 2)},
    {"five.bin", NoiseBytes(5 * archive::kChunkSize - 7, 3)},
    {"text.txt", Text(3 * archive::kChunkSize + 100, 4)},
    {"tail.txt", Text(2000, 5)},
};

// The first volume (by a size limit) is full once a.bin is stored: the
// run asks for the next disk before b.txt's only chunk.
const std::vector<std::pair<std::string, std::string>> kAtVolumeChange = {
    {"a.bin", NoiseBytes(40000, 11)},
    {"b.txt", Text(2000, 12)},
    {"c.txt", Text(500, 13)},
};

// Answers every disk request, after `change` at the first.
void AtDisk(archive::TBackupFile& b, RunState& run, std::function<void()> change) {
    // Sets its own size limit and disk handler, so it is not combined with AnswerDisks. It leaves
    // changedAtProgress alone: these changes happen at a disk request, and the run with the
    // progress promise must cope with them as well.
    b.SetMaxSize(38000);
    b.SetOnNeedDisk(
        [&run, change, done = false](archive::TBackupFile&, uint16_t disk, bool&) mutable {
            run.events.push_back("disk " + std::to_string(disk));
            // exchange returns the old value, false at the first request only, and the flag lives
            // in the handler itself.
            if (!std::exchange(done, true)) change();
        });
}

// Names from f1000 to f1149 have the same length, so sorting by name keeps the order of the
// numbers. Each tenth file, from f1000 on, is 40000 bytes of noise; the others grow by 97 bytes a
// step, so f1006 has 682 bytes and f1149 has 14553.
std::vector<std::pair<std::string, std::string>> ManySmall() {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 150; ++i)
        files.emplace_back("f" + std::to_string(1000 + i) + ".txt",
                           i % 10 == 0 ? NoiseBytes(40000, i) : Text(100 + 97 * i, i));
    return files;
}

// The source lists are copied in when the table is initialised, so the constants they come from
// must be defined above it.
const Scenario kScenarios[] = {
    {"files of every size, title and ID lists", kMixed,
     [](archive::TBackupFile& b, RunState&) {
         b.SetBackupTitle("Release 1.2");
         b.SetSaveFileID(true);
     }},
    {"many small files", ManySmall(), nullptr},
    {"volumes by the size limit, files across them", kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         b.SetMaxSize(50000);
         b.SetSaveFileID(true);
         AnswerDisks(b, run);
     }},
    {"free space that runs out now and then", kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         // Made anew for each run, so the count starts at zero every time. Calls 5, 10, 15 and so
         // on report 1000 bytes, the others 2^40. The answer depends on the number of calls, so
         // workers that caused an extra query would move the volume changes.
         auto calls = std::make_shared<int>(0);
         b.SetFreeSpaceSource([calls](const std::string&) -> int64_t {
             return ++*calls % 5 == 0 ? 1000 : int64_t{1} << 40;
         });
         AnswerDisks(b, run);
     }},
    {"the disk request cancelled", kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         b.SetMaxSize(70000);
         AnswerDisks(b, run, 3);
     }},
    {"the component's own disk request", kMixed,
     [](archive::TBackupFile& b, RunState&) { b.SetMaxSize(120000); }},
    {"cancelled at the first chunk", kMixed,
     [](archive::TBackupFile& b, RunState& run) { CancelAtChunk(b, run, 1); }},
    {"cancelled inside a file", kMixed,
     [](archive::TBackupFile& b, RunState& run) { CancelAtChunk(b, run, 5); }},
    {"cancelled between small files", ManySmall(),
     [](archive::TBackupFile& b, RunState& run) { CancelAtChunk(b, run, 40); }},
    {"a source cut short while it is read", kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 4, [&run] { fs::resize_file(run.Src("five.bin"), 40000); });
     }},
    {"a later source rewritten before its turn",
     kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 1, [&run] {
             // Same length as before, other text: only the bytes and the time stamp tell the new
             // file from the old.
             WriteBytes(run.Src("text.txt"), Text(3 * archive::kChunkSize + 100, 99));
             fs::last_write_time(run.Src("text.txt"), run.changed);
         });
     },
     {},
     "Windows keeps writers out of a file that workers opened ahead"},
    {"a later source grown before its turn",
     kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 2, [&run] {
             // The stream is a temporary, closed at the end of this statement. That has to happen
             // before the time is set, since the write would otherwise change it again. The file
             // grows from 2000 to 52000 bytes.
             std::ofstream(run.Src("tail.txt"), std::ios::binary | std::ios::app)
                 << NoiseBytes(50000, 7);
             fs::last_write_time(run.Src("tail.txt"), run.changed);
         });
     },
     {},
     "Windows keeps writers out of a file that workers opened ahead"},
    {"a later source removed before its turn",
     kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 2, [&run] { fs::remove(run.Src("text.txt")); });
     },
     {},
     "Windows keeps a file open for reading from being removed"},
    // Small files behind it were handed out whole: they are handed out again.
    {"a source among small ones removed before its turn",
     ManySmall(),
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 3, [&run] { fs::remove(run.Src("f1006.txt")); });
     },
     {},
     "Windows keeps a file open for reading from being removed"},
    {"a later source replaced by another file before its turn",
     kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         AfterChunk(b, run, 2, [&run] {
             // The name matches neither mask in this scenario's list, so the helper file cannot
             // become a source itself. The rename then puts a different file under a name already
             // listed, unlike a rewrite in place.
             WriteBytes(run.Src("new.tmp"), Text(5000, 42));
             fs::last_write_time(run.Src("new.tmp"), run.changed);
             fs::rename(run.Src("new.tmp"), run.Src("tail.txt"));
         });
     },
     {"*.bin", "*.txt"},
     "Windows refuses to rename over a file open without delete sharing"},
    // The volume fills up before the small file's one chunk, made and its
    // file closed ahead; the disk request changes that file.
    {"a small source rewritten at the disk request before its chunk",
     kAtVolumeChange,
     [](archive::TBackupFile& b, RunState& run) {
         AtDisk(b, run, [&run] {
             WriteBytes(run.Src("b.txt"), Text(2100, 77));
             fs::last_write_time(run.Src("b.txt"), run.changed);
         });
     },
     {},
     "Windows keeps writers out of the file the run stores"},
    {"a small source removed at the disk request before its chunk",
     kAtVolumeChange,
     [](archive::TBackupFile& b, RunState& run) {
         AtDisk(b, run, [&run] { fs::remove(run.Src("b.txt")); });
     },
     {},
     "Windows keeps a file open for reading from being removed"},
    {"a later small source removed at the disk request",
     kAtVolumeChange,
     [](archive::TBackupFile& b, RunState& run) {
         AtDisk(b, run, [&run] { fs::remove(run.Src("c.txt")); });
     },
     {},
     "Windows keeps a file open for reading from being removed"},
    {"a small source replaced at the disk request before its chunk",
     kAtVolumeChange,
     [](archive::TBackupFile& b, RunState& run) {
         AtDisk(b, run, [&run] {
             // As long as the b.txt it replaces, 2000 bytes, so the size does not give the
             // exchange away.
             WriteBytes(run.Src("new.tmp"), Text(2000, 78));
             fs::rename(run.Src("new.tmp"), run.Src("b.txt"));
         });
     },
     {"*.bin", "*.txt"},
     "Windows refuses to rename over a file open without delete sharing"},
    {"a source that is a volume of the archive",
     kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         b.SetMaxSize(60000);
         AnswerDisks(b, run);
         // Written here and not through sources, because it belongs in the archive's folder, which
         // has just been emptied.
         WriteBytes(run.out + "set.002", NoiseBytes(70000, 8));
     },
     {"*.bin", "../out/set.002", "*.txt"}},
    {"incremental, marks cleared", kMixed,
     [](archive::TBackupFile& b, RunState& run) {
         // Two sources go in without the mark, so the marks compared afterwards depend on more
         // than what the run cleared.
         platform::ClearArchiveAttribute(run.Src("chunk.bin"));
         platform::ClearArchiveAttribute(run.Src("one.txt"));
         b.SetBackupMode(archive::bmIncremental);
         CancelAtChunk(b, run, 9);
     }},
};

// Takes the one-thread run of each scenario as the reference and repeats it with 2 and 8 workers,
// then with 8 under the promise that progress calls change nothing.
TEST_F(BackupThreads, WorkersMakeTheSameArchiveAndEventsAsOneThread) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
#ifdef _WIN32
        // Moves on to the next scenario instead of skipping the whole test.
        if (s.skipOnWindows) {
            std::cout << "not run: " << s.what << ": " << s.skipOnWindows << "\n";
            continue;
        }
#endif
        const Outcome one = RunScenario(s, 1);
        // Two runs that both wrote nothing would compare equal, so the reference must have
        // produced something.
        EXPECT_FALSE(one.files.empty());
        // With progress calls that change no source, workers may look at
        // names ahead; disk requests are still seen as on one thread.
        for (const auto& [threads, progressMayChange] :
             {std::pair{2, true}, std::pair{8, true}, std::pair{8, false}}) {
            // A scenario that changed a source at a progress call would break the promise given to
            // the component, so its result need not match.
            if (!progressMayChange && one.changedAtProgress) continue;
            SCOPED_TRACE(threads);
            SCOPED_TRACE(progressMayChange ? "progress may change sources"
                                           : "progress only reports");
            const Outcome many = RunScenario(s, threads, progressMayChange);
            // Fields are compared one by one, so that a failure names the part that differs.
            EXPECT_EQ(many.result, one.result);
            EXPECT_EQ(many.events, one.events);
            EXPECT_EQ(many.stored, one.stored);
            EXPECT_EQ(many.marked, one.marked);
            EXPECT_EQ(many.fileCount, one.fileCount);
            EXPECT_EQ(many.totalSize, one.totalSize);
            EXPECT_EQ(many.processed, one.processed);
            // With equal counts, finding each name of the reference below proves that both folders
            // hold the same names.
            ASSERT_EQ(many.files.size(), one.files.size());
            for (const auto& [name, bytes] : one.files) {
                auto it = many.files.find(name);
                // Fatal, because the next check reads through the iterator.
                ASSERT_NE(it, many.files.end()) << name;
                // Compared as a bool to keep whole volumes out of the failure message, which gives
                // the offset of the first difference instead. If one file is the beginning of the
                // other, that is the shorter length: 90 for files of 90 and 100 bytes.
                EXPECT_TRUE(it->second == bytes)
                    << name << " differs from byte "
                    << std::mismatch(bytes.begin(), bytes.end(), it->second.begin(),
                                     it->second.end())
                               .first -
                           bytes.begin()
                    << " (" << bytes.size() << " and " << it->second.size() << " bytes); "
                    << one.result;
            }
        }
    }
}

}  // namespace
