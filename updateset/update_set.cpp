#include "updateset/update_set.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "updateset/UFuncUtils.h"
#include "updateset/delivery.h"

namespace quimbar {

namespace {

constexpr std::string_view kAllFiles = "*.*";
constexpr const char* kNamesNotArchived = "*?\\:";  // wildcards and folder separators

std::string WithoutLastChars(std::string_view text, size_t count) {
    return std::string(text.substr(0, text.size() > count ? text.size() - count : 0));
}

// Full path with trailing separator: the archive component resolves
// relative names against its own folder, so it is handed full paths only.
std::string FullFolder(const std::string& folder) {
    return platform::IncludeTrailingPathDelimiter(
        platform::ExpandFileName(folder.empty() ? "." : folder));
}

// Why a name delivered in this build cannot be delivered again.
constexpr const char* kNameTaken = "Another delivery of this build has this name";
// The component's message when it cannot make volume 1.
constexpr const char* kCannotWriteArchive = "Cannot write to archive";

// A delivery is its owner's to replace, whatever its source allows.
constexpr uint32_t kOwnerReadWrite = 0600;

// Refuses a folder to write into that is a link: the build would write
// into its target.
void RefuseLinkedFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && platform::IsPathDelimiter(path.back())) path.pop_back();
    if (platform::EntryKindOf(path) != platform::EntryKind::Link) return;
    const std::string full = platform::ExpandFileName(path);
    throw platform::EInOutError(kUploadFolderIsLink, full, kUploadFolderIsLink);
}

// The permission bits a delivery of `sources` takes: those all of them
// share, nullopt where the system has none or one cannot be read.
std::optional<uint32_t> SharedPermissions(const std::vector<std::string>& sources) {
    if (sources.empty()) return std::nullopt;
    uint32_t bits = 0777;
    for (const std::string& source : sources) {
        const std::optional<uint32_t> own = platform::PermissionBits(source);
        if (!own) return std::nullopt;
        bits &= *own;
    }
    return bits | kOwnerReadWrite;
}

// Cancels the component's runs through its progress event while the build
// lasts, after the handler the caller set, which it restores at the end.
class CancelThroughProgress {
public:
    CancelThroughProgress(archive::TBackupFile& component, const BuildControls& controls)
        : component_(component), saved_(component.OnProgress()) {
        component_.SetOnProgress(
            [saved = saved_, &controls](archive::TBackupFile& sender, const std::string& file,
                                        archive::TPercentage percent, bool& go) {
                if (saved) saved(sender, file, percent, go);
                if (go && controls.Cancelled()) go = false;
            });
    }
    ~CancelThroughProgress() { component_.SetOnProgress(saved_); }
    CancelThroughProgress(const CancelThroughProgress&) = delete;
    CancelThroughProgress& operator=(const CancelThroughProgress&) = delete;

private:
    archive::TBackupFile& component_;
    archive::TProgressEvent saved_;
};

// Lets the component's runs leave the current directory alone while the
// build lasts: the build hands full paths only, and nothing of it depends
// on the current directory.
class KeepCurrentDirectory {
public:
    explicit KeepCurrentDirectory(archive::TBackupFile& component)
        : component_(component), saved_(component.SwitchesDirectory()) {
        component_.SetSwitchesDirectory(false);
    }
    ~KeepCurrentDirectory() { component_.SetSwitchesDirectory(saved_); }
    KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
    KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;

private:
    archive::TBackupFile& component_;
    bool saved_;
};

// The names delivered in one build, by the row's bytes folded as Windows
// compares names (FoldCase): what delivered each, and for a per-file
// archive the files it holds.
class DeliveredNames {
public:
    enum class Kind { Copy, PerFileArchive, Volume, JoinedArchive, ListFile };

    // Claims `key` for a delivery of `kind`. A per-file archive may be
    // claimed again by a per-file archive, and a volume by the archive it
    // belongs to (`archive`): both are written anew with all that they hold.
    // nullptr when another delivery holds the name; otherwise the files of
    // a per-file archive so far.
    std::vector<std::string>* Claim(const std::string& key, Kind kind,
                                    const std::string& archive = {}) {
        const auto [it, added] = claims_.try_emplace(key, Claimed{kind, archive, {}, {}});
        Claimed& claimed = it->second;
        if (added) return &claimed.held;
        const bool again =
            (kind == Kind::PerFileArchive && claimed.kind == kind) ||
            (kind == Kind::Volume && claimed.kind == kind && claimed.archive == archive) ||
            (kind == Kind::ListFile && claimed.kind == kind);
        return again ? &claimed.held : nullptr;
    }
    // Why a file cannot be delivered under `key`, once Claim refused it.
    NameFault FaultOf(const std::string& key) const {
        return claims_.at(key).kind == Kind::ListFile ? NameFault::ListFileName
                                                      : NameFault::NameTaken;
    }

    // The spelling under which a per-file archive was first delivered in
    // this build (its file name and its row's name): files whose archive
    // names differ only in letter case go into that one file, as they do on
    // Windows, also where the file system tells the spellings apart.
    struct Spelling {
        std::string file;  // this system's name
        std::string row;   // ANSI bytes
    };
    Spelling& FirstSpelling(const std::string& key) { return claims_.at(key).spelling; }

private:
    struct Claimed {
        Kind kind;
        std::string archive;            // a volume's archive
        std::vector<std::string> held;  // a per-file archive's files, in scan order
        Spelling spelling;
    };
    std::unordered_map<std::string, Claimed> claims_;
};
using Kind = DeliveredNames::Kind;

// One run of the build command: the scan's state, the names delivered and
// the folder in which deliveries are made whole.
class Build {
public:
    Build(const std::string& programFolder, const std::string& uploadDir,
          const BuildControls& controls, UpdateList& list, archive::TBackupFile& component)
        : programFolder_(FullFolder(programFolder)),
          uploadDir_(FullFolder(uploadDir)),
          controls_(controls),
          list_(list),
          component_(component),
          staging_(uploadDir_) {}

    BuildOutcome Run();

private:
    std::optional<std::string> RowName(const std::string& name) const;
    std::string ListName() const {
        return SavedListName(SystemListFileName(controls_.SystemIndex() + 1));
    }
    bool DeliverCopy(const std::string& name);
    bool DeliverCompressed(const std::string& name);
    bool DeliverJoined();
    bool WriteArchive(const std::vector<std::string>& paths, const std::string& name,
                      const std::string& rowName);
    void SaveList();
    std::optional<uint32_t> PermissionsOf(const std::vector<std::string>& sources) const;

    const std::string programFolder_;
    const std::string uploadDir_;
    const BuildControls& controls_;
    UpdateList& list_;
    archive::TBackupFile& component_;
    std::vector<std::string> paths_;  // the path list handed to Backup
    DeliveredNames names_;
    StagingFolder staging_;
    // The current file's permission bits from its link check, which looked
    // at the file itself: no second look-up is needed for them.
    std::string checkedSource_;
    std::optional<uint32_t> checkedBits_;
};

std::optional<uint32_t> Build::PermissionsOf(const std::vector<std::string>& sources) const {
    if (sources.size() == 1 && checkedBits_ && sources[0] == checkedSource_)
        return *checkedBits_ | kOwnerReadWrite;
    return SharedPermissions(sources);
}

// The name as the rows carry it, or nullopt after reporting why it cannot be
// delivered.
std::optional<std::string> Build::RowName(const std::string& name) const {
    if (const std::optional<NameFault> fault = RowNameFault(name)) {
        controls_.NotDelivered(name, *fault);
        return std::nullopt;
    }
    return platform::NativeToAnsi(name);
}

BuildOutcome Build::Run() {
    list_.Clear();
    list_.Add(std::string(kUpdateListHeader));
    // It may have become a link since EnsureUploadFolder looked at it.
    RefuseLinkedFolder(uploadDir_);
    for (const std::string& path : RemoveLeftovers(uploadDir_)) controls_.LeftoverRemoved(path);
    const CancelThroughProgress cancelling(component_, controls_);
    const KeepCurrentDirectory staying(component_);
    // A file is never delivered under the name the list will take.
    if (controls_.SaveListFile()) names_.Claim(FoldCase(ListName()), Kind::ListFile);

    {
        platform::FileSearch search(programFolder_ + std::string(kAllFiles), 0);
        platform::SearchRec found;
        while (search.Next(found)) {
            if (controls_.Cancelled()) return BuildOutcome::Cancelled;
            if (!controls_.JoinArchives()) paths_.clear();
            if (IsProgramFile(found.Name)) continue;
            if (platform::ExtractFileExt(found.Name) == kArchiveExt) continue;
            const int option = controls_.OptionIndex();
            // The search shows a link as its target, which may lie anywhere.
            checkedSource_ = programFolder_ + found.Name;
            checkedBits_.reset();
            if ((option == 0 || option == 1) &&
                platform::EntryKindOf(checkedSource_, checkedBits_) == platform::EntryKind::Link) {
                controls_.NotDelivered(found.Name, NameFault::Link);
                continue;
            }
            switch (option) {
                case 0:
                    if (!DeliverCopy(found.Name)) return BuildOutcome::Cancelled;
                    break;
                case 1:
                    if (!DeliverCompressed(found.Name)) return BuildOutcome::Cancelled;
                    break;
                default:
                    break;
            }
        }
    }

    checkedBits_.reset();  // the joined archive's sources are looked at when it is written
    if (controls_.Cancelled()) return BuildOutcome::Cancelled;
    if (controls_.OptionIndex() == 1 && controls_.JoinArchives() && !DeliverJoined())
        return BuildOutcome::Cancelled;
    if (controls_.SaveListFile()) SaveList();
    return BuildOutcome::Completed;
}

// False when the build was cancelled during the copy.
bool Build::DeliverCopy(const std::string& name) {
    const std::optional<std::string> ansi = RowName(name);
    if (!ansi) return true;
    const std::string key = FoldCase(*ansi);
    if (!names_.Claim(key, Kind::Copy)) {
        controls_.NotDelivered(name, names_.FaultOf(key));
        return true;
    }
    const std::string source = programFolder_ + name;
    platform::File in = platform::File::OpenRead(source, platform::ShareMode::DenyWrite);
    // A link put at the name since the scan looked at it.
    checkedBits_.reset();
    if (platform::EntryKindOf(source, checkedBits_) != platform::EntryKind::File) {
        controls_.NotDelivered(name, NameFault::Link);
        return true;
    }
    const bool copied = staging_.WriteFile(
        platform::AsciiLower(name),
        [this, &in](platform::File& out) {
            return CopyFileContent(in, out, [this] { return controls_.Cancelled(); });
        },
        PermissionsOf({source}));
    in.Close();
    if (!copied) return false;
    list_.AddUnique(CopiedRow(platform::AsciiLower(*ansi), FileVersionString(source)));
    return true;
}

// False when Backup was cancelled.
bool Build::DeliverCompressed(const std::string& name) {
    const std::optional<std::string> ansi = RowName(name);
    if (!ansi) return true;
    if (const std::optional<NameFault> fault = ArchiveNameFault(programFolder_, name)) {
        controls_.NotDelivered(name, *fault);
        return true;
    }
    const std::string source = programFolder_ + name;
    if (controls_.JoinArchives()) {
        paths_.push_back(source);  // waits for the joined archive
        return true;
    }

    const std::string rowArchiveName = PerFileArchiveName(*ansi);
    const std::string key = FoldCase(rowArchiveName);
    std::vector<std::string>* held = names_.Claim(key, Kind::PerFileArchive);
    if (!held) {
        controls_.NotDelivered(name, names_.FaultOf(key));
        return true;
    }
    paths_.push_back(source);
    const std::string version = FileVersionString(source);
    held->push_back(source);
    DeliveredNames::Spelling& spelling = names_.FirstSpelling(key);
    if (held->size() == 1) spelling = {PerFileArchiveName(name), rowArchiveName};
    // An archive name met before in this build is written again with all
    // its files, so the earlier rows stay true.
    if (!WriteArchive(held->size() == 1 ? paths_ : *held, spelling.file, spelling.row))
        return false;

    if (version.empty() && controls_.VersionFilter()) return true;
    list_.AddUnique(PerFileArchiveRow(spelling.row, platform::ExtractFileExt(*ansi), version));
    return true;
}

bool Build::DeliverJoined() {
    const std::string archiveName =
        JoinedArchiveName(SystemListFileName(controls_.SystemIndex() + 1));
    if (!names_.Claim(FoldCase(archiveName), Kind::JoinedArchive))
        ThrowCreateError(uploadDir_ + archiveName, kNameTaken);
    if (!WriteArchive(paths_, archiveName, archiveName)) return false;
    list_.Add(JoinedArchiveRow(archiveName));
    return true;
}

// Backup writes the archive under its own name in the staging folder, its
// volumes and file-ID lists beside it; all of them are then renamed into
// the upload folder, volume 1 last. False when Backup was cancelled; what
// it wrote is removed then, as after a failure.
bool Build::WriteArchive(const std::vector<std::string>& paths, const std::string& name,
                         const std::string& rowName) {
    std::string staged;
    try {
        staged = staging_.Path() + name;
    } catch (const platform::EInOutError& e) {
        // Named by the archive: the staging folder is no name of the user's.
        throw platform::Exception(kCannotWriteArchive, platform::ExpandFileName(uploadDir_ + name),
                                  e.Reason(), e.Code(), platform::Action::Create);
    }
    PendingArchive pending = PendingArchive::InStagingFolder(staged);
    // File-ID lists are written only under that setting (a handler may set
    // it during the run).
    bool idLists = component_.SaveFileID();
    try {
        if (!component_.Backup(paths, staged)) return false;
        idLists = idLists || component_.SaveFileID();
    } catch (const platform::Exception& e) {
        // A volume is named by its final name, not by the staged one.
        for (int volume = 1; volume <= archive::kMaxVolumes; ++volume) {
            if (e.Path() != platform::ExpandFileName(archive::VolumePath(staged, volume))) continue;
            throw e.WithPath(
                platform::ExpandFileName(archive::VolumePath(uploadDir_ + name, volume)));
        }
        throw;
    }

    std::vector<Move> moves;
    for (int volume = 1; idLists && volume <= archive::kMaxVolumes; ++volume) {
        const std::string list = archive::FileIdListName(volume);
        if (platform::EntryKindOf(staging_.Path() + list) != platform::EntryKind::File) break;
        moves.push_back({staging_.Path() + list, uploadDir_ + list});
    }
    // Nobody else writes into the staging folder: the volumes there are
    // those the run made.
    const std::vector<Move> volumes =
        ArchiveVolumeMoves(staged, uploadDir_ + name, component_.VolumesMade());
    // Continuation volumes are deliveries too: the volume 2 of setup.bkp
    // must not replace a copy of setup.002 made before.
    for (size_t i = 0; i + 1 < volumes.size(); ++i) {
        const std::string volumeName = archive::VolumePath(rowName, static_cast<int>(i) + 2);
        if (!names_.Claim(FoldCase(volumeName), Kind::Volume, FoldCase(rowName)))
            ThrowCreateError(volumes[i].to, kNameTaken);
    }
    moves.insert(moves.end(), volumes.begin(), volumes.end());
    if (const std::optional<uint32_t> bits = PermissionsOf(paths)) {
        for (const Move& move : moves)
            if (!platform::SetPermissionBits(move.from, *bits))
                ThrowCreateError(move.to, "Its permissions could not be set");
    }
    PublishFiles(moves);
    pending.Release();
    return true;
}

void Build::SaveList() {
    const std::string name = ListName();
    if (!names_.Claim(FoldCase(name), Kind::ListFile))
        ThrowCreateError(uploadDir_ + name, kNameTaken);
    SaveListFile(list_, uploadDir_ + name);
}

}  // namespace

std::string_view NameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::LineBreak:
            return "the name holds a line break";
        case NameFault::ControlCharacter:
            return "the name holds a control character";
        case NameFault::OutsideCodePage:
            return "the name holds a character outside Windows-1252";
        case NameFault::FolderOutsideCodePage:
            return "the folder's path holds a character outside Windows-1252";
        case NameFault::NotArchivable:
            return "an archived name cannot hold *, ?, \\ or :";
        case NameFault::Semicolon:
            return "the name holds a ;, which would split its row";
        case NameFault::NameTaken:
            return "a file delivered before in this build has the same delivered name";
        case NameFault::ListFileName:
            return "its delivered name is that of the list file";
        case NameFault::Link:
            return "the file is a link";
    }
    return {};
}

std::optional<NameFault> RowNameFault(std::string_view name) {
    // A line break in a name would forge rows of the list file, a ";" split
    // its row into more fields.
    if (name.find_first_of("\r\n") != std::string_view::npos) return NameFault::LineBreak;
    if (std::ranges::any_of(name, [](char c) { return c > 0 && c < 0x20; }))
        return NameFault::ControlCharacter;
    if (name.find(';') != std::string_view::npos) return NameFault::Semicolon;
    if (!platform::NativeToAnsi(name)) return NameFault::OutsideCodePage;
    return std::nullopt;
}

std::optional<NameFault> ArchiveNameFault(const std::string& programFolder, std::string_view name) {
    // Backup reads every entry of the path list as a mask under a folder part
    // split at "/", "\\" and ":": such a name would draw other files (hidden
    // ones, the program, archives) into the archive, or name a file of
    // another folder, or none.
    if (name.find_first_of(kNamesNotArchived) != std::string_view::npos)
        return NameFault::NotArchivable;
    // The archive stores the full path, which Backup would refuse.
    if (!platform::NativeToAnsi(programFolder + std::string(name)))
        return NameFault::FolderOutsideCodePage;
    return std::nullopt;
}

const std::vector<archive::TStoredProperty>& BackupFile1StoredSettings() {
    static const std::vector<archive::TStoredProperty> settings = {
        {"Version", "1.30"},     {"BackupMode", "bmAll"},     {"RestoreMode", "rmAll"},
        {"MaxSize", "0"},        {"SetArchiveFlag", "False"}, {"RestoreFullPath", "False"},
        {"SaveFileID", "False"},
    };
    return settings;
}

bool IsProgramFile(std::string_view name) {
    const std::string upper = platform::AsciiUpper(name);
    return upper == kProgramFileName || upper == kProgramFileNameNoExt;
}

std::string PerFileArchiveName(std::string_view name) {
    const std::string ext = platform::ExtractFileExt(name);
    return platform::AsciiLower(WithoutLastChars(name, ext.size())) + std::string(kArchiveExt);
}

std::string JoinedArchiveName(std::string_view listFileName) {
    return "arq" + WithoutLastChars(listFileName, 4) + std::string(kArchiveExt);
}

std::string SavedListName(std::string_view listFileName) {
    return WithoutLastChars(listFileName, 4) + ".txt";
}

std::string ProgramFolder() { return platform::ExtractFilePath(platform::ProgramFileName()); }

std::string UploadDirOf(const std::string& programFolder) {
    return programFolder + std::string(kUploadFolderName) + platform::kPathDelim;
}

void EnsureUploadFolder(const std::string& programFolder) {
    const std::string folder = programFolder + std::string(kUploadFolderName);
    RefuseLinkedFolder(folder);
    if (platform::DirectoryExists(folder)) return;
    try {
        platform::MkDir(programFolder + std::string(kCreatedUploadFolderName));
    } catch (const platform::EInOutError&) {
        // Another run may have made it since it was looked for.
        if (!platform::DirectoryExists(folder)) throw;
    }
    RefuseLinkedFolder(folder);
}

BuildOutcome BuildUpdateSet(const std::string& programFolder, const std::string& uploadDir,
                            const BuildControls& controls, UpdateList& list,
                            archive::TBackupFile& component) {
    return Build(programFolder, uploadDir, controls, list, component).Run();
}

void DeleteBackups(const std::string& programFolder, const NotDeletedHandler& notDeleted) {
    platform::FileSearch search(programFolder + std::string(kAllFiles), 0);
    platform::SearchRec found;
    while (search.Next(found)) {
        if (platform::ExtractFileExt(found.Name) != kArchiveExt) continue;
        // A file that cannot be deleted stays.
        std::string reason;
        if (!platform::RemoveName(programFolder + found.Name, &reason) && notDeleted)
            notDeleted(found.Name, reason);
    }
}

}  // namespace quimbar
