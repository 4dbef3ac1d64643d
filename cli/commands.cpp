#include "cli/commands.h"

#include <algorithm>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/inspect.h"
#include "archive/reader.h"
#include "cli/args.h"
#include "cli/format.h"
#include "cli/progress.h"
#include "cli/terminal_ui.h"
#include "cli/verify.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/name_order.h"
#include "platform/paths.h"
#include "updateset/UFuncUtils.h"
#include "updateset/delivery.h"
#include "updateset/update_list.h"
#include "updateset/update_set.h"

#ifndef QUIMBAR_VERSION
#define QUIMBAR_VERSION "0.0.0"
#endif

namespace cli {

namespace {

constexpr std::string_view kProgram = "quimbar-cli";

// What every subcommand shares while it runs.
struct Session {
    Streams& streams;
    ProgressMeter& meter;
    TerminalUi& ui;
};

// A failure line: "quimbar-cli: COMMAND: <text>", the text made safe for a
// terminal (it names files, and names may come from an archive).
void PrintFailure(std::ostream& err, std::string_view command, const std::string& text) {
    err << kProgram << ": " << command << ": " << PrintableText(text) << '\n';
}

using Handler = int (*)(Session&, const ParsedArgs&);

struct Command {
    std::string_view name;
    std::string_view usage;  // after "quimbar-cli "
    std::string_view summary;
    std::string_view details;
    std::vector<OptionSpec> options;
    Handler run;
    // Writes files through temporaries: Ctrl-C, SIGTERM and SIGHUP end it
    // as a cancel does, so they go. The others just end.
    bool stopsCleanly = false;
};

// Options every subcommand takes.
const std::vector<OptionSpec> kCommonOptions = {
    {"help", false, 'h'},
    {"quiet", false, 'q'},
    {"yes", false, 'y'},
};

// The options of build, which verify takes too.
const std::vector<OptionSpec> kBuildOptions = {
    {"mode", true},        {"join"},          {"system", true}, {"save-list"},
    {"no-version-filter"}, {"threads", true},
};

// --threads of the commands that take it.
constexpr int64_t kMaxThreads = 1024;
constexpr std::string_view kThreadsHelp =
    "  --threads N    threads that compress or decode the chunks, 1 to 1024 (default:\n"
    "                 one per processor thread); every N gives the same results\n";

constexpr std::string_view kCommonHelp =
    "  -y, --yes      answer every disk request with OK (all volumes lie side by side);\n"
    "                 a volume to read that is missing then ends the run\n"
    "  -q, --quiet    no progress line\n"
    "  -h, --help     this help\n";

// A failure the command line finds itself: the file (as given) and what is
// wrong with it.
class CliFailure : public std::runtime_error {
public:
    CliFailure(std::string path, const std::string& what)
        : std::runtime_error(what), path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A folder argument as it is named in a message: without its separator.
std::string ShownFolder(std::string folder) {
    while (folder.size() > 1 && platform::IsPathDelimiter(folder.back())) folder.pop_back();
    return folder;
}

// A folder argument as the libraries want it: full path, trailing separator.
std::string FolderArgument(const std::string& dir) {
    return platform::IncludeTrailingPathDelimiter(platform::ExpandFileName(dir));
}

// The release folder of build, clean and verify: DIR, or the working folder as with
// every command-line tool (an installed program's own folder is no release).
std::string ReleaseFolder(const ParsedArgs& args) {
    return FolderArgument(args.positionals.empty() ? "." : args.positionals[0]);
}

// A thing at the name that is no folder is said to be so, not missing.
void RequireFolder(const std::string& folder) {
    if (platform::DirectoryExists(folder)) return;
    const std::string shown = ShownFolder(folder);
    const bool missing =
        platform::EntryKindOf(shown) == platform::EntryKind::Missing ||
        (platform::EntryKindOf(shown) == platform::EntryKind::Link && !platform::FileExists(shown));
    throw CliFailure(shown, missing ? "no such folder" : "not a folder");
}

void RequirePositionals(const ParsedArgs& args, size_t min, size_t max) {
    if (args.positionals.size() < min) throw UsageError("missing argument");
    if (args.positionals.size() > max) {
        throw UsageError("unexpected argument '" + args.positionals[max] + "'");
    }
}

// What a run killed outright had left and this run removed, one line each.
void ReportLeftovers(const Session& s, const std::vector<std::string>& removed) {
    if (removed.empty()) return;
    s.meter.Clear();
    for (const std::string& path : removed)
        s.streams.err << kProgram
                      << ": removed a leftover of an interrupted run: " << PrintableText(path)
                      << '\n';
}

// The exit code of a run that finished without an exception.
int Outcome(const Session& s, bool completed = true) {
    if (platform::Interrupted()) return kExitInterrupted;  // said by RunWords
    if (s.ui.VolumeMissing()) return kExitFailure;
    if (s.ui.Cancelled() || !completed) {
        s.meter.Clear();
        s.streams.err << kProgram << ": cancelled\n";
        return kExitCancelled;
    }
    return kExitOk;
}

// The --threads value, or the component's default.
int Threads(const ParsedArgs& args) {
    const auto value = args.Value("threads");
    return value ? static_cast<int>(ParseInteger(*value, 1, kMaxThreads, "threads"))
                 : archive::HardwareThreads();
}

// Progress of the component's runs on the meter: a run starts with an
// empty name at 0 and ends with an empty name at 100. A caught interrupt
// cancels the run at its next chunk.
void AttachProgress(archive::TBackupFile& component, ProgressMeter& meter) {
    // It only reports, and cancels: a backup's workers may look at the
    // sources' names as they read them.
    component.SetProgressMayChangeSources(false);
    component.SetOnProgress([&meter](archive::TBackupFile& sender, const std::string& name,
                                     archive::TPercentage percent, bool& go) {
        if (platform::Interrupted()) go = false;
        if (name.empty()) {
            if (percent == 0) meter.Start();
            if (percent == 100) meter.Clear();
            return;
        }
        if (meter.Due()) meter.Update(sender.Processed(), sender.TotalSize(), PrintableText(name));
    });
}

// --- build ---------------------------------------------------------------

// The build's options, shared by build and verify (a set verifies with the
// options that built it); a caught interrupt cancels the build.
quimbar::FixedControls BuildOptions(const ParsedArgs& args) {
    quimbar::FixedControls controls;
    if (const auto mode = args.Value("mode")) {
        if (*mode == "copy") {
            controls.option = 0;
        } else if (*mode == "compress") {
            controls.option = 1;
        } else {
            throw UsageError("option '--mode' wants copy or compress, not '" + *mode + "'");
        }
    }
    controls.join = args.Has("join");
    if (const auto system = args.Value("system")) {
        controls.systemIndex =
            static_cast<int>(ParseInteger(*system, 1, quimbar::kSystems.size(), "system")) - 1;
    }
    controls.saveList = args.Has("save-list");
    controls.versionFilter = !args.Has("no-version-filter");
    controls.cancelled = [] { return platform::Interrupted(); };
    return controls;
}

int RunBuild(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 0, 1);
    quimbar::FixedControls controls = BuildOptions(args);
    const int threads = Threads(args);
    controls.onLeftoverRemoved = [&s](const std::string& path) { ReportLeftovers(s, {path}); };
    int notDelivered = 0;
    controls.onNotDelivered = [&](const std::string& name, quimbar::NameFault fault) {
        ++notDelivered;
        s.meter.Clear();
        s.streams.err << kProgram << ": build: " << PrintableText(name)
                      << ": not delivered: " << quimbar::NameFaultText(fault) << '\n';
    };

    const std::string programFolder = ReleaseFolder(args);
    RequireFolder(programFolder);
    quimbar::EnsureUploadFolder(programFolder);

    archive::TBackupFile component;
    component.Name = "BackupFile1";
    component.SetThreads(threads);
    AttachProgress(component, s.meter);
    component.SetOnNeedDisk([&s](archive::TBackupFile&, uint16_t disk, bool& go) {
        go = s.ui.RequestVolumeToWrite(disk, "");
    });

    quimbar::UpdateList list;
    // The rows made before a failure are results too: print them either way.
    auto printList = [&] {
        s.meter.Clear();
        // Rows hold ANSI bytes; the terminal reads this system's text.
        for (const std::string& row : list.Lines())
            s.streams.out << platform::AnsiToNative(row) << '\n';
        s.streams.out.flush();
    };
    quimbar::BuildOutcome outcome = quimbar::BuildOutcome::Completed;
    try {
        outcome = quimbar::BuildUpdateSet(programFolder, quimbar::UploadDirOf(programFolder),
                                          controls, list, component);
    } catch (...) {
        printList();
        throw;
    }
    printList();
    const int code = Outcome(s, outcome == quimbar::BuildOutcome::Completed);
    // A release with files left out must not be published as whole.
    if (code != kExitOk || notDelivered == 0) return code;
    s.streams.err << kProgram << ": build: " << notDelivered
                  << (notDelivered == 1 ? " file was" : " files were") << " not delivered\n";
    return kExitFailure;
}

// --- clean ---------------------------------------------------------------

int RunClean(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 0, 1);
    const std::string programFolder = ReleaseFolder(args);
    RequireFolder(programFolder);
    bool allDeleted = true;
    quimbar::DeleteBackups(programFolder, [&](const std::string& name, const std::string& reason) {
        s.streams.err << kProgram << ": clean: " << PrintableText(programFolder + name)
                      << ": cannot delete: " << reason << '\n';
        allDeleted = false;
    });
    return allDeleted ? kExitOk : kExitFailure;
}

// --- backup --------------------------------------------------------------

// A volume of ARCHIVE among the files to store is refused before anything
// is written: the new archive, written aside, would hold the old one.
void RefuseStoringTheArchive(const std::vector<std::string>& masks,
                             const std::string& archivePath) {
    std::vector<platform::FileIdentity> volumes;
    for (int volume = 1; volume <= archive::kMaxVolumes; ++volume) {
        const auto id = platform::IdentityOf(archive::VolumePath(archivePath, volume));
        if (!id) break;
        volumes.push_back(*id);
    }
    if (volumes.empty()) return;
    for (const std::string& mask : masks) {
        // Names and kinds are enough, in any order: each entry but a folder
        // is looked up once, and of the few that are the archive the first
        // in name order is reported.
        platform::FileSearch search(mask, platform::faAnyFile, platform::SearchAttributes::KindOnly,
                                    platform::SearchOrder::Any);
        platform::SearchRec found;
        std::optional<std::string> first;
        while (search.Next(found)) {
            if ((found.Attr & platform::faDirectory) != 0) continue;
            if (first && !platform::NameOrderLess(found.Name, *first)) continue;
            const auto id = platform::IdentityOf(platform::ExtractFilePath(mask) + found.Name);
            if (id && std::ranges::find(volumes, *id) != volumes.end()) first = found.Name;
        }
        if (first)
            throw CliFailure(platform::ExtractFilePath(mask) + *first,
                             "the archive cannot store itself");
    }
}

// Every operand must name at least one file before anything is written: a
// typo would otherwise replace the archive with an empty one. A name without
// wildcards must be a file; folders that a wildcard takes in are not stored
// (the component stores files only) and are said so.
void RequireFilesNamed(Session& s, const std::vector<std::string>& masks,
                       std::span<const std::string> operands) {
    for (size_t i = 0; i < masks.size(); ++i) {
        const std::string& mask = masks[i];
        const std::string& operand = operands[i];
        if (platform::ExtractFileName(mask).find_first_of("*?") == std::string::npos) {
            if (platform::DirectoryExists(mask))
                throw CliFailure(operand, "a folder, not a file (its files: '" +
                                              platform::IncludeTrailingPathDelimiter(operand) +
                                              "*')");
            if (!platform::FileExists(mask)) throw CliFailure(operand, "no such file");
            continue;
        }
        bool named = false;
        std::vector<std::string> folders;
        // Only the folders are reported, in name order (the search's):
        // they alone are sorted.
        platform::FileSearch search(mask, platform::faAnyFile, platform::SearchAttributes::KindOnly,
                                    platform::SearchOrder::Any);
        platform::SearchRec found;
        // The search gives files and folders only, and tells which.
        while (search.Next(found)) {
            if (found.Name == "." || found.Name == "..") continue;
            if ((found.Attr & platform::faDirectory) == 0)
                named = true;
            else
                folders.push_back(std::move(found.Name));
        }
        if (!named) throw CliFailure(operand, "no file matches");
        std::ranges::sort(folders, [](const std::string& a, const std::string& b) {
            return platform::NameOrderLess(a, b);
        });
        for (const std::string& folder : folders)
            s.streams.err << kProgram
                          << ": backup: " << PrintableText(platform::ExtractFilePath(mask) + folder)
                          << ": not stored: not a file\n";
    }
}

int RunBackup(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 2, SIZE_MAX);
    archive::TBackupFile component;
    component.SetThreads(Threads(args));
    if (const auto title = args.Value("title")) component.SetBackupTitle(*title);
    if (const auto maxSize = args.Value("max-size")) {
        component.SetMaxSize(
            static_cast<int32_t>(ParseInteger(*maxSize, 0, INT32_MAX, "max-size")));
    }
    if (args.Has("incremental")) component.SetBackupMode(archive::bmIncremental);
    if (args.Has("set-archive-flag")) component.SetSetArchiveFlag(true);
    component.SetSaveFileID(args.Has("file-id"));
    // The marks go only once the archive is kept (below): a run that keeps
    // none would leave the files whose marks went in no archive at all.
    const bool clearMarks = component.SetArchiveFlag();
    component.SetSetArchiveFlag(false);

    // Names on the command line are relative to the working directory, as
    // the shell completed them, not to the archive's folder.
    const std::string archivePath = platform::ExpandFileName(args.positionals[0]);
    std::vector<std::string> masks;
    for (size_t i = 1; i < args.positionals.size(); ++i) {
        masks.push_back(platform::ExpandFileName(args.positionals[i]));
    }

    // What a killed run left beside the archive goes first: a mask such as
    // '*' would store it.
    ReportLeftovers(s, quimbar::RemoveLeftovers(platform::ExtractFilePath(archivePath)));
    RequireFilesNamed(s, masks, std::span(args.positionals).subspan(1));

    int volumes = 1;
    AttachProgress(component, s.meter);
    component.SetOnNeedDisk([&](archive::TBackupFile&, uint16_t disk, bool& go) {
        go = s.ui.RequestVolumeToWrite(disk, archive::VolumePath(archivePath, disk));
        if (go) volumes = disk;
    });
    RefuseStoringTheArchive(masks, archivePath);
    // The volumes are written under temporary names beside the archive and
    // renamed over its volumes once the run is complete, so the old archive
    // stays until the new one is whole.
    quimbar::PendingArchive pending(quimbar::TemporaryArchivePath(archivePath));
    bool completed = false;
    try {
        completed = component.Backup(masks, pending.Path());
    } catch (const platform::Exception& e) {
        // A failure on a volume names the volume the user asked for, not
        // its temporary name.
        for (int disk = 1; disk <= volumes + 1; ++disk) {
            if (e.Path() != archive::VolumePath(pending.Path(), disk)) continue;
            throw e.WithPath(archive::VolumePath(archivePath, disk));
        }
        throw;
    }
    s.meter.Clear();
    // A run that kept no archive has nothing to sum up.
    if (!completed) return Outcome(s, false);
    quimbar::PublishFiles(quimbar::ArchiveVolumeMoves(pending.Path(), archivePath));
    pending.Release();
    if (clearMarks)
        for (const std::string& file : component.StoredFiles())
            platform::ClearArchiveAttribute(file);
    const size_t entries = component.StoredFiles().size();
    s.streams.out << archivePath << ": " << entries << (entries == 1 ? " entry, " : " entries, ")
                  << TotalSizeText(component.TotalSize(), component.TotalBytes()) << " bytes, "
                  << volumes << (volumes == 1 ? " volume" : " volumes") << '\n';
    return Outcome(s);
}

// --- restore -------------------------------------------------------------

struct RestoreModeName {
    std::string_view name;
    archive::TRestoreMode mode;
};
constexpr RestoreModeName kRestoreModes[] = {
    {"all", archive::rmAll},
    {"no-overwrite", archive::rmNoOverwrite},
    {"newer", archive::rmNewer},
    {"existing", archive::rmExisting},
    {"existing-newer", archive::rmExistingNewer},
};

void RequireArchive(const std::string& archivePath) {
    // The libraries treat a missing archive as an empty result; on the
    // command line that is a mistake worth an error. A thing at the name
    // that is no file is said to be what it is.
    if (platform::FileExists(archivePath)) return;
    if (platform::DirectoryExists(archivePath))
        throw CliFailure(archivePath, "a folder, not an archive");
    const platform::EntryKind kind = platform::EntryKindOf(archivePath);
    throw CliFailure(archivePath,
                     kind == platform::EntryKind::Missing || kind == platform::EntryKind::Link
                         ? "no such archive"
                         : "not a regular file");
}

// The names a restore passed over, one line each; true when there was any.
bool ReportNotRestored(const Session& s, const archive::TBackupFile& component) {
    for (const std::string& name : component.RefusedNames()) {
        s.streams.out << "refused (unsafe name): " << PrintableStoredText(name) << '\n';
    }
    for (const archive::TSkippedName& skipped : component.SkippedNames()) {
        s.streams.out << "skipped (" << archive::SkipReasonText(skipped.Reason)
                      << (skipped.Detail.empty() ? "" : ": " + PrintableText(skipped.Detail))
                      << "): " << PrintableStoredText(skipped.Name) << '\n';
    }
    return !component.RefusedNames().empty() || !component.SkippedNames().empty();
}

int RunRestore(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 1, 2);
    // The stored paths are where the archive says, not below a folder of the
    // user's: that takes asking for it.
    const bool originalPaths = args.Has("original-paths");
    if (args.positionals.size() == 1 && !originalPaths) {
        throw UsageError("missing TARGET (--original-paths restores to the stored paths)");
    }
    if (args.positionals.size() == 2 && originalPaths) {
        throw UsageError("TARGET and --original-paths exclude each other");
    }
    archive::TBackupFile component;
    if (const auto mode = args.Value("mode")) {
        const auto it = std::ranges::find(kRestoreModes, *mode, &RestoreModeName::name);
        if (it == std::end(kRestoreModes)) {
            throw UsageError(
                "option '--mode' wants all, no-overwrite, newer, existing or "
                "existing-newer, not '" +
                *mode + "'");
        }
        component.SetRestoreMode(it->mode);
    }
    component.SetRestoreFullPath(args.Has("full-path"));
    component.SetThreads(Threads(args));

    const std::string archivePath = platform::ExpandFileName(args.positionals[0]);
    const std::string target =
        args.positionals.size() > 1 ? FolderArgument(args.positionals[1]) : std::string();
    RequireArchive(archivePath);

    AttachProgress(component, s.meter);
    component.SetOnNeedDisk([&](archive::TBackupFile&, uint16_t disk, bool& go) {
        go = s.ui.RequestVolumeToRead(disk, archive::VolumePath(archivePath, disk));
    });
    int32_t restored = 0;
    try {
        restored = component.Restore(archivePath, target);
    } catch (const platform::Exception&) {
        // The names passed over before the failure are results too.
        s.meter.Clear();
        ReportLeftovers(s, component.RemovedLeftovers());
        ReportNotRestored(s, component);
        s.streams.out.flush();
        throw;
    }
    s.meter.Clear();
    ReportLeftovers(s, component.RemovedLeftovers());
    s.streams.out << "restored: " << restored << '\n';
    const bool passedOver = ReportNotRestored(s, component);
    const int outcome = Outcome(s);
    return outcome == kExitOk && passedOver ? kExitFailure : outcome;
}

// --- list and test ---------------------------------------------------------

archive::VolumeRequest VolumeRequestOf(Session& s) {
    return [&s](int volume, const std::string& path) {
        return s.ui.RequestVolumeToRead(volume, path);
    };
}

archive::WalkProgress WalkProgressOf(Session& s) {
    return [&s](int64_t bytesRead, const std::string& storedName) {
        if (s.meter.Due()) s.meter.Update(bytesRead, 0, PrintableStoredText(storedName));
    };
}

int RunList(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 1, 1);
    const int threads = Threads(args);
    const std::string archivePath = platform::ExpandFileName(args.positionals[0]);
    RequireArchive(archivePath);
    const archive::ArchiveListing listing =
        archive::ListArchive(archivePath, VolumeRequestOf(s), WalkProgressOf(s), threads);
    s.meter.Clear();

    size_t sizeWidth = 1;
    for (const auto& file : listing.Files) {
        sizeWidth = std::max(sizeWidth, std::to_string(file.Size).size());
    }
    std::ostream& out = s.streams.out;
    int64_t filesTotal = 0;
    for (const auto& file : listing.Files) {
        filesTotal += file.Size;
        const std::string time = IsoLocalTime(file.Time);
        const std::string size = std::to_string(file.Size);
        out << time << std::string(19 - std::min<size_t>(19, time.size()), ' ') << "  "
            << std::string(sizeWidth - size.size(), ' ') << size << "  "
            << PrintableStoredText(file.Name) << '\n';
    }
    out << "title: " << PrintableStoredText(listing.Title) << '\n'
        << "total size: " << TotalSizeText(listing.TotalSize, filesTotal) << '\n'
        << "file count: " << listing.FileCount << '\n'
        << "volumes: " << listing.Volumes << '\n'
        << "end marker: " << (listing.EndMarker ? "yes" : "no") << '\n';
    out.flush();
    return Outcome(s, !listing.Cancelled);
}

int RunTest(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 1, 1);
    const int threads = Threads(args);
    const std::string archivePath = platform::ExpandFileName(args.positionals[0]);
    RequireArchive(archivePath);
    // A volume 1 that cannot be read up to its header fails with the
    // system's reason, as list does.
    archive::ArchiveCursor(archivePath, {}).ReadHeader(false);
    const auto fault =
        archive::TestArchive(archivePath, VolumeRequestOf(s), WalkProgressOf(s), threads);
    s.meter.Clear();
    // A walk cut short by a request says nothing about the archive.
    if (s.ui.Cancelled() || s.ui.VolumeMissing()) return Outcome(s);
    if (fault) {
        PrintFailure(s.streams.err, "test",
                     archivePath + ": volume " + std::to_string(fault->Volume) + ", offset " +
                         std::to_string(fault->Offset) + ": " + fault->Message);
        return kExitFailure;
    }
    s.streams.out << archivePath << ": OK\n";
    return kExitOk;
}

// --- verify --------------------------------------------------------------

int RunVerify(Session& s, const ParsedArgs& args) {
    RequirePositionals(args, 0, 1);
    const quimbar::FixedControls controls = BuildOptions(args);
    const int threads = Threads(args);

    const std::string programFolder = ReleaseFolder(args);
    RequireFolder(programFolder);

    archive::TBackupFile component;
    component.Name = "BackupFile1";
    component.SetThreads(threads);
    AttachProgress(component, s.meter);
    const VerifyResult result = VerifyUpdateSet(programFolder, controls, component);
    s.meter.Clear();
    if (result.cancelled) return Outcome(s, false);
    for (const Discrepancy& d : result.discrepancies) {
        s.streams.err << kProgram << ": verify: " << PrintableText(d.subject) << ": "
                      << PrintableText(d.what) << '\n';
    }
    if (!result.discrepancies.empty()) return kExitFailure;
    const std::string shown =
        controls.saveList
            ? result.uploadDir +
                  quimbar::SavedListName(quimbar::SystemListFileName(controls.systemIndex + 1))
            : result.uploadDir;
    s.streams.out << PrintableText(shown) << ": OK, " << result.files
                  << (result.files == 1 ? " file\n" : " files\n");
    return kExitOk;
}

// --- table and help --------------------------------------------------------

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"build",
         "build [DIR] [--mode copy|compress] [--join] [--system N] [--save-list] "
         "[--no-version-filter] [--threads N]",
         "deliver the files of a release folder into its upload folder",
         "Delivers every file of DIR (default: the working folder) into\n"
         "DIR/TempUpload, copied or compressed, and prints the update list. Each\n"
         "file is written under a temporary name and renamed into place once whole.\n"
         "Files whose names a row cannot carry, or that map to a name delivered\n"
         "before (or to the list file's), are not delivered and are named on stderr;\n"
         "the build then delivers all the others and exits 1.\n"
         "A cancelled disk request ends the build with exit 3, a failure with exit 1:\n"
         "the list file is then not saved, nothing partial is left under a final name.\n"
         "\n"
         "  --mode MODE          copy, or compress (default)\n"
         "  --join               one archive for all files instead of one per file\n"
         "  --system N           the system whose list file and joined archive are named (default "
         "1)\n"
         "  --save-list          save the update list as the system's list file\n"
         "  --no-version-filter  also list per-file archives of files without a version\n",
         kBuildOptions, RunBuild, true},
        {"clean",
         "clean [DIR]",
         "delete the .bkp archives of a release folder",
         "Deletes the files ending in .bkp (exact case) in DIR (default: the working\n"
         "folder). One that cannot be deleted (read-only, held) is named on stderr\n"
         "with the reason, and the command exits 1 after deleting the others.\n",
         {},
         RunClean},
        {"backup",
         "backup ARCHIVE PATH_OR_MASK... [--title T] [--max-size BYTES] [--incremental] "
         "[--set-archive-flag] [--file-id] [--threads N]",
         "store files in an archive",
         "Stores every file that a PATH_OR_MASK names (wildcards * and ?; relative names\n"
         "against the working directory) in ARCHIVE, replacing it. The volumes are\n"
         "written under temporary names beside ARCHIVE and renamed over its volumes\n"
         "when the run completes; a failed or cancelled run removes them and leaves\n"
         "the old archive as it was. Each PATH_OR_MASK must name at least one file:\n"
         "one that names nothing, a folder, or a volume of ARCHIVE itself ends the run\n"
         "before it starts (exit 1); folders a mask takes in are named and not stored.\n"
         "\n"
         "  --title T            title of the archive header (default empty)\n"
         "  --max-size BYTES     volume size limit, 0 = none (default 0)\n"
         "  --incremental        only files marked for backup; implies --set-archive-flag\n"
         "  --set-archive-flag   clear the backup mark of each stored file once the archive\n"
         "                       is kept (a failed or cancelled run clears none)\n"
         "  --file-id            write FILEnnn.ID lists beside the volumes\n",
         {{"title", true},
          {"max-size", true},
          {"incremental"},
          {"set-archive-flag"},
          {"file-id"},
          {"threads", true}},
         RunBackup,
         true},
        {"restore",
         "restore ARCHIVE (TARGET | --original-paths) "
         "[--mode all|no-overwrite|newer|existing|existing-newer] [--full-path] [--threads N]",
         "write the files of an archive back",
         "Restores the files of ARCHIVE into TARGET, or with --original-paths to the\n"
         "absolute paths stored in it. Nothing is written outside TARGET or through a\n"
         "link: a file is made afresh, replacing the file or link at its name. Prints\n"
         "the number of files restored, then every stored name refused as unsafe (it\n"
         "would leave TARGET, is no absolute path for --original-paths, names no file,\n"
         "or is the archive itself) and every name skipped with the reason (a folder on\n"
         "its way is a link or a file, or the path or a name in it is too long); exits 1\n"
         "when there is any, after restoring all the others.\n"
         "\n"
         "  --mode MODE       all (default), no-overwrite, newer, existing, existing-newer\n"
         "  --full-path       keep the stored folders below TARGET\n"
         "  --original-paths  restore to the stored paths instead of into a TARGET\n",
         {{"mode", true}, {"full-path"}, {"original-paths"}, {"threads", true}},
         RunRestore,
         true},
        {"list",
         "list ARCHIVE [--threads N]",
         "show the files stored in an archive",
         "Reads every volume of ARCHIVE without writing files and prints one line per\n"
         "stored file (last-write time, size in bytes, stored name), then the header's\n"
         "title, total size and file count, the number of volumes and whether the\n"
         "archive ends with its end marker.\n",
         {{"threads", true}},
         RunList},
        {"test",
         "test ARCHIVE [--threads N]",
         "check that an archive is sound",
         "Decodes every block of every volume of ARCHIVE without writing files and\n"
         "checks its structure. Exits 0 when it is sound; otherwise prints the first\n"
         "fault with its volume and byte offset and exits 1.\n",
         {{"threads", true}},
         RunTest},
        {"verify",
         "verify [DIR] [--mode copy|compress] [--join] [--system N] [--save-list] "
         "[--no-version-filter] [--threads N]",
         "check an update set before it is published",
         "Builds the update set of DIR (default: the working folder) again, with the\n"
         "build's options and defaults, into a scratch folder in the system's\n"
         "temporary folder, and compares it with DIR/TempUpload, which it does not\n"
         "change: the same names, byte for byte the same files, nothing else there\n"
         "(a stray file, a folder, a link, a leftover of an interrupted run). A build\n"
         "is reproducible, so a set that build made with the same options verifies.\n"
         "Exits 0 when the set is true. Otherwise exits 1 and names every difference\n"
         "on stderr, one line each: a file missing, extra or differing (for an\n"
         "archive its header, or the first record or chunk that differs), a file the\n"
         "build leaves out; where the set shows other options made it (a joined\n"
         "archive, copies, another system's list file), one line names them.\n"
         "\n"
         "  --mode MODE          copy, or compress (default)\n"
         "  --join               one archive for all files instead of one per file\n"
         "  --system N           the system whose list file and joined archive are named (default "
         "1)\n"
         "  --save-list          the set holds the system's list file\n"
         "  --no-version-filter  per-file archives of files without a version are listed\n",
         kBuildOptions, RunVerify, true},
    };
    return commands;
}

const Command* FindCommand(std::string_view name) {
    const auto& commands = Commands();
    const auto it = std::ranges::find(commands, name, &Command::name);
    return it == commands.end() ? nullptr : &*it;
}

void PrintOverview(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [OPTION]... [ARGUMENT]...\n"
        << "Builds update sets and handles their archives without a window.\n\n"
        << "Commands:\n";
    for (const Command& command : Commands()) {
        out << "  " << command.name << std::string(10 - command.name.size(), ' ') << command.summary
            << '\n';
    }
    out << "  help      show the help of a command\n\n"
        << "  -V, --version  print the version\n"
        << "  -h, --help     this help\n\n"
        << "'" << kProgram << " COMMAND --help' tells more about a command.\n\n"
        << "Exit status:\n"
        << "  0    success\n"
        << "  1    failure; or the run did less than asked (files not delivered, not\n"
        << "       deleted or not restored), after doing the rest: each is named on stderr\n"
        << "  2    usage error\n"
        << "  3    cancelled (a disk request answered Cancel)\n"
        << "  130  interrupted (SIGINT, SIGTERM, SIGHUP): the run's temporaries removed\n";
}

void PrintCommandHelp(std::ostream& out, const Command& command) {
    out << "Usage: " << kProgram << ' ' << command.usage << "\n\n" << command.details << '\n';
    if (std::ranges::find(command.options, "threads", &OptionSpec::name) != command.options.end())
        out << kThreadsHelp;
    out << kCommonHelp;
    if (command.name == "build" || command.name == "verify") {
        out << "\nSystems:\n";
        for (const auto& system : quimbar::kSystems) {
            out << "  " << system.Number << "  " << system.DisplayName << " ("
                << system.ListFileName << ")\n";
        }
    }
}

int UsageFailure(std::ostream& err, const std::string& message, const Command* command) {
    err << kProgram << ": " << message << '\n';
    if (command != nullptr) {
        err << "Usage: " << kProgram << ' ' << command->usage << '\n'
            << "Try '" << kProgram << ' ' << command->name << " --help' for more.\n";
    } else {
        err << "Try '" << kProgram << " --help' for more.\n";
    }
    return kExitUsage;
}

int RunCommand(Session& session, const Command& command, const ParsedArgs& parsed);

int RunWords(std::span<const std::string> args, Streams streams) {
    if (args.empty()) return UsageFailure(streams.err, "missing command", nullptr);
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        PrintOverview(streams.out);
        return kExitOk;
    }
    if (first == "--version" || first == "-V") {
        streams.out << kProgram << ' ' << QUIMBAR_VERSION << '\n';
        return kExitOk;
    }
    if (first == "help") {
        if (args.size() == 1) {
            PrintOverview(streams.out);
            return kExitOk;
        }
        const Command* command = FindCommand(args[1]);
        if (command == nullptr || args.size() > 2) {
            return UsageFailure(streams.err, "no command '" + args[1] + "'", nullptr);
        }
        PrintCommandHelp(streams.out, *command);
        return kExitOk;
    }
    const Command* command = FindCommand(first);
    if (command == nullptr) {
        return UsageFailure(streams.err,
                            first.starts_with("-") ? "unknown option '" + first + "'"
                                                   : "unknown command '" + first + "'",
                            nullptr);
    }

    std::vector<OptionSpec> specs = command->options;
    specs.insert(specs.end(), kCommonOptions.begin(), kCommonOptions.end());
    ParsedArgs parsed;
    try {
        parsed = ParseArgs(args.subspan(1), specs);
    } catch (const UsageError& e) {
        return UsageFailure(streams.err, e.what(), command);
    }
    if (parsed.Has("help")) {
        PrintCommandHelp(streams.out, *command);
        return kExitOk;
    }

    ProgressMeter meter(streams.err, streams.stderrIsTerminal && !parsed.Has("quiet"));
    const Answering answering{.interactive = streams.stdinIsTerminal && streams.stderrIsTerminal,
                              .yes = parsed.Has("yes")};
    TerminalUi ui(answering, streams.in, streams.err, meter, std::string(command->name));
    const platform::ScopedUi installed(ui);
    Session session{streams, meter, ui};
    if (command->stopsCleanly) platform::CatchInterrupts();
    const int code = RunCommand(session, *command, parsed);
    if (!platform::Interrupted()) return code;
    // The run ended as a cancel does, its temporaries removed.
    meter.Clear();
    streams.err << kProgram << ": interrupted\n";
    return kExitInterrupted;
}

int RunCommand(Session& session, const Command& command, const ParsedArgs& parsed) {
    Streams& streams = session.streams;
    ProgressMeter& meter = session.meter;
    try {
        return command.run(session, parsed);
    } catch (const UsageError& e) {
        meter.Clear();
        return UsageFailure(streams.err, e.what(), &command);
    } catch (const CliFailure& e) {
        meter.Clear();
        PrintFailure(streams.err, command.name, e.Path() + ": " + e.what());
        return kExitFailure;
    } catch (const std::exception& e) {
        meter.Clear();
        streams.out.flush();
        // The file, what failed and the system's reason, from the failure
        // and its causes.
        PrintFailure(streams.err, command.name, platform::FactsLine(platform::FactsOf(e)));
        return kExitFailure;
    }
}

}  // namespace

static_assert(kExitInterrupted == platform::kInterruptedExit);

int Run(std::span<const std::string> args, Streams streams) {
    const int code = RunWords(args, streams);
    // On Windows a console's close event waits for this before the end.
    struct Handled {
        ~Handled() { platform::InterruptHandled(); }
    } handled;
    // Results that never reached their reader are a failure (a full disk).
    streams.out.flush();
    if (!streams.out) {
        const std::string reason = streams.outFailure ? streams.outFailure() : std::string();
        streams.err << kProgram << ": "
                    << (!args.empty() && FindCommand(args[0]) ? args[0] + ": " : std::string())
                    << "standard output: cannot write" << (reason.empty() ? "" : ": " + reason)
                    << '\n';
        return kExitFailure;
    }
    return code;
}

}  // namespace cli
