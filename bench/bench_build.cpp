// The update-set build over release folders of 1,000 and 10,000 small
// files, copied and compressed: the time per file should not grow with the
// folder (the update list's look-up is a hash of the folded lines).
//
// Each folder is made once under the temporary folder and removed at exit.
// Every tenth file carries a version resource, so both row forms occur.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "archive/backup.h"
#include "tests/support/pe_writer.h"
#include "updateset/update_list.h"
#include "updateset/update_set.h"

namespace {

namespace fs = std::filesystem;

// Owns one temporary folder of test files from construction to destruction. A folder that could
// not be made leaves root_ empty: Ok() then says false and the destructor has nothing to remove.
// Copying is deleted because two owners would each remove the same tree.
class ReleaseFolder {
public:
    explicit ReleaseFolder(int files) {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp writes the folder's real name over the six X's, so the pattern must be a
        // modifiable string. An empty TMPDIR counts as unset.
        std::string pattern =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/quimbar-bench-build-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern + "/";
        programFolder_ = root_;
        for (int i = 0; i < files; ++i) {
            char name[32];
            if (i % 10 == 0) {
                std::snprintf(name, sizeof name, "Modulo%05d.DLL", i);
                testsupport::PeOptions pe;
                // The index split in thousands gives each resource its own version: file 1230 gets
                // 1.0.1.230.
                pe.fileVersion = {1, 0, static_cast<uint16_t>(i / 1000),
                                  static_cast<uint16_t>(i % 1000)};
                pe.codeSize = 256;
                pe.seed = static_cast<uint32_t>(i + 1);
                testsupport::WritePeFile(programFolder_ + name, pe);
            } else {
                std::snprintf(name, sizeof name, "notas%05d.txt", i);
                // A hex escape runs on as long as hex digits follow; here the letters after them,
                // o and r, are none, so the strings need no splitting.
                testsupport::WriteText(programFolder_ + name,
                                       "Notas da vers\xC3\xA3o " + std::to_string(i) +
                                           ": ajustes de relat\xC3\xB3rios.\r\n");
            }
        }
        quimbar::EnsureUploadFolder(programFolder_);
    }
    ~ReleaseFolder() {
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    ReleaseFolder(const ReleaseFolder&) = delete;
    ReleaseFolder& operator=(const ReleaseFolder&) = delete;

    bool Ok() const { return !root_.empty(); }
    const std::string& ProgramFolder() const { return programFolder_; }

private:
    std::string root_;
    std::string programFolder_;
};

// Rows with the same file count share one folder, also when the library calls BM_Build again to
// settle the iteration count. A folder that failed stays in the map too, so later rows of that
// count are skipped as well. The static map is destroyed at exit, which removes the folders.
ReleaseFolder& FolderOf(int files) {
    static std::map<int, std::unique_ptr<ReleaseFolder>> folders;
    auto& folder = folders[files];
    if (!folder) folder = std::make_unique<ReleaseFolder>(files);
    return *folder;
}

// Folder, controls and component are set up before the loop and stay out of the time. Nothing here
// clears uploadDir between iterations, so later builds meet what earlier ones left there.
void BM_Build(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    ReleaseFolder& folder = FolderOf(files);
    if (!folder.Ok()) {
        state.SkipWithError("cannot make the release folder");
        return;
    }
    quimbar::FixedControls controls;
    controls.option = static_cast<int>(state.range(1));
    controls.join = state.range(2) != 0;
    controls.versionFilter = false;  // a row for every file
    controls.saveList = true;
    archive::TBackupFile component;
    archive::LoadStoredProperties(component, quimbar::BackupFile1StoredSettings());
    const std::string uploadDir = quimbar::UploadDirOf(folder.ProgramFolder());

    size_t rows = 0;
    for (auto _ : state) {
        // A new list for each iteration: with a kept one, the rows of the last build would already
        // be there to be found.
        quimbar::UpdateList list;
        if (quimbar::BuildUpdateSet(folder.ProgramFolder(), uploadDir, controls, list, component) !=
            quimbar::BuildOutcome::Completed)
            state.SkipWithError("the build was cancelled");
        rows = list.Lines().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Seconds per file of the folder.
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(files),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The look-up alone: adding N distinct rows, each looked up first.
void BM_AddUnique(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        quimbar::UpdateList list;
        list.Add(std::string(quimbar::kUpdateListHeader));
        // The index stands in both the name and the version, so no row equals an earlier one and
        // each look-up ends in an insertion.
        for (int i = 0; i < rows; ++i)
            list.AddUnique("notas" + std::to_string(i) + ".bkp;.TXT;1.0.0." + std::to_string(i) +
                           ";;T");
        benchmark::DoNotOptimize(list.Lines().size());
    }
    state.counters["per_row"] = benchmark::Counter(
        static_cast<double>(rows),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Arguments: files, option (0 copy, 1 compress), join.
BENCHMARK(BM_Build)
    ->ArgNames({"files", "option", "join"})
    ->Args({1000, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({1000, 1, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Tenfold steps: a steady per_row from 1000 to 100000 means the look-up does not slow down as the
// list grows.
BENCHMARK(BM_AddUnique)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
