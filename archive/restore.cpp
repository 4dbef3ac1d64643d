// TBackupFile::Restore: reads an archive back, volume by volume, one chunk
// at a time (read and decoded ahead on other threads when Threads() > 1),
// and writes the files that the restore mode and the owner's handler
// choose, each under a temporary name until all its data is in. The
// archive is outside input: stored names never lead outside a target
// folder, and every length goes through the reader's checks.
#include "archive/restore.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "archive/restore_target.h"
#include "archive/walk.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace archive {

bool RestoreDecision(TRestoreMode mode, bool exists, int32_t existingTime, int32_t storedTime) {
    const bool older = existingTime < storedTime;
    switch (mode) {
        case rmAll:
            return true;
        case rmNoOverwrite:
            return !exists;
        case rmNewer:
            return !exists || older;
        case rmExisting:
            return exists;
        case rmExistingNewer:
            return exists && older;
    }
    return true;  // a mode value outside the enumeration behaves as rmAll
}

namespace {

// Stored names come from either system: both separators part their folders.
bool IsStoredSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A relative path that stays below the folder it is appended to.
bool StaysInside(std::string_view relative) {
    if (!relative.empty() && IsStoredSeparator(relative.front())) return false;
    if (HasDrivePrefix(relative)) return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsStoredSeparator(relative[end])) ++end;
        if (relative.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string NativeSeparators(std::string_view storedName) {
    std::string path(storedName);
    if constexpr (platform::kPathDelim == '/') std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string TargetFolderWithDelimiter(std::string_view targetFolder) {
    // A real path of this system: on POSIX a "\" in it is part of a name.
    std::string folder(targetFolder);
    if (!folder.empty() && folder.back() != '/' && folder.back() != platform::kPathDelim)
        folder += platform::kPathDelim;
    return folder;
}

std::string WithoutRoot(std::string_view storedName) {
    size_t i = 0;
    if (HasDrivePrefix(storedName)) i = 2;
    while (i < storedName.size() && IsStoredSeparator(storedName[i])) ++i;
    return std::string(storedName.substr(i));
}

std::optional<std::string> RestoreTargetPath(std::string_view storedName,
                                             std::string_view targetFolder, bool fullPath) {
    if (storedName.find('\0') != std::string_view::npos) return std::nullopt;
    if (targetFolder.empty()) return NativeSeparators(storedName);
    const std::string relative =
        fullPath ? WithoutRoot(storedName) : platform::ExtractFileName(storedName);
    if (!StaysInside(relative)) return std::nullopt;
    return std::string(targetFolder) + NativeSeparators(relative);
}

// One run: a visitor of the archive walk that writes the files the mode
// and the owner's handler choose.
class RestoreRun : public WalkVisitor {
public:
    RestoreRun(TBackupFile& component, const std::string& archiveName,
               const std::string& targetFolder)
        : c_(component),
          archiveName_(archiveName),
          folder_(TargetFolderWithDelimiter(targetFolder)),
          targets_(archiveName_, folder_, component.removedLeftovers_) {}

    int32_t Execute();

    // The walk's calls. A file is complete once a file record or the end
    // marker follows its last section; a continuation record carries it on.
    bool Header(const ArchiveHeader& header, const Cursor& at);
    bool File(const Cursor& at);
    bool NewVolume(const Cursor& at);
    bool Chunk(const WalkChunk& chunk, const Cursor& at);
    bool SectionEnd(const Cursor&) { return c_.FContinue; }
    void End(const Cursor&) { Commit(); }

private:
    void RestoreFile(const Cursor& at);
    bool NeedDisk(int volume);
    void Commit();
    void AddProcessed(int32_t bytes);

    TBackupFile& c_;
    const std::string archiveName_;
    const std::string folder_;
    RestoreTargets targets_;
    int32_t count_ = 0;
    // The file being restored, from its record until the record or end
    // marker after its last section; its sections are written to it, those
    // of a file read past go nowhere.
    std::unique_ptr<PendingFile> pending_;
    std::string pendingName_;  // its stored name
};

int32_t TBackupFile::Restore(const std::string& ArchiveName, const std::string& TargetFolder) {
    RestoreRun run(*this, ArchiveName, TargetFolder);
    return run.Execute();
}

int32_t RestoreRun::Execute() {
    c_.FContinue = true;
    c_.refusedNames_.clear();
    c_.skippedNames_.clear();
    c_.removedLeftovers_.clear();
    if (!platform::FileExists(archiveName_)) return 0;

    c_.FBusy = true;
    // Any way out of the run clears the flag; the volume closes with the
    // walk, and a file not finished goes with its temporary.
    struct BusyReset {
        TBackupFile& c;
        ~BusyReset() { c.FBusy = false; }
    } busyReset{c_};

    WalkOptions walk;
    walk.ArchivePath = archiveName_;
    walk.Request = [this](int volume, const std::string&) { return NeedDisk(volume); };
    walk.Threads = c_.Threads();
    try {
        Walk(walk, *this);
    } catch (...) {
        if (!pending_) throw;
        const std::string path = pending_->Path();
        pending_.reset();
        RethrowAsCannotReadFile(path);
    }
    // A cancel before the file's end: it is not restored.
    if (pending_) {
        pending_.reset();
        c_.skippedNames_.push_back(TSkippedName{pendingName_, srCancelled, {}});
    }

    if (c_.FOnProgress) c_.FOnProgress(c_, std::string(), 100, c_.FContinue);
    return count_;
}

bool RestoreRun::Header(const ArchiveHeader& header, const Cursor&) {
    c_.FTotalSize = header.TotalSize;
    c_.FFileCount = header.FileCount;
    c_.FProcessed = 0;
    targets_.NoteVolume(1);
    return true;
}

bool RestoreRun::File(const Cursor& at) {
    Commit();
    RestoreFile(at);
    return true;
}

void RestoreRun::Commit() {
    if (!pending_) return;
    pending_->Commit();
    pending_.reset();
    ++count_;
}

// Decides about the file of the record at hand; its section follows.
void RestoreRun::RestoreFile(const Cursor& at) {
    const std::string& storedName = at.Name();
    const int32_t storedTime = at.Time();

    // The stored bytes are the ANSI code page's; files get this system's names.
    const std::string name = platform::AnsiToNative(storedName);
    const std::optional<std::string> target = RestoreTargetPath(name, folder_, c_.FRestoreFullPath);
    // A name read past (as a file whose folder cannot be made) is heard of
    // through RefusedNames or SkippedNames, not through the restore handler.
    if (!target || RefusedTarget(*target, folder_)) {
        c_.refusedNames_.push_back(storedName);
        c_.FCurrentFile = name;
        return;
    }

    c_.FCurrentFile = *target;
    const bool exists = platform::FileExists(c_.FCurrentFile);
    bool doRestore =
        RestoreDecision(c_.FRestoreMode, exists, platform::FileAge(c_.FCurrentFile), storedTime);
    if (c_.FOnRestoreFile) c_.FOnRestoreFile(c_, c_.FCurrentFile, doRestore);
    if (!doRestore) return;

    // Also a name the handler chose never overwrites the archive.
    if (targets_.IsArchiveVolume(c_.FCurrentFile, at.Volume())) {
        c_.refusedNames_.push_back(storedName);
        return;
    }
    if (auto skipped = targets_.PlaceFolders(c_.FCurrentFile)) {
        skipped->Name = storedName;
        c_.skippedNames_.push_back(std::move(*skipped));
        return;
    }

    // Failures from here on name the file (here, then in Execute).
    try {
        pending_ = targets_.Begin(c_.FCurrentFile, storedTime);
    } catch (...) {
        RethrowAsCannotReadFile(c_.FCurrentFile);
    }
    pendingName_ = storedName;
}

// The component's disk request: the owner's handler, or the message box.
// It comes first, even when the volume is already there, and again while
// the volume is missing and the answer is to go on.
bool RestoreRun::NeedDisk(int volume) {
    if (c_.FOnNeedDisk)
        c_.FOnNeedDisk(c_, static_cast<uint16_t>(volume), c_.FContinue);
    else
        c_.FContinue = platform::Ui().AskOkCancel("Please insert disk " + std::to_string(volume));
    return c_.FContinue;
}

// The file being restored goes on in this volume; without one (a file read
// past, or no file record in this run) the section is read past.
bool RestoreRun::NewVolume(const Cursor& at) {
    targets_.NoteVolume(at.Volume());
    return true;
}

bool RestoreRun::Chunk(const WalkChunk& chunk, const Cursor&) {
    if (pending_) {
        if (chunk.Malformed) throw EInvalidArchive("malformed block", chunk.Offset);
        pending_->Write(chunk.Data, static_cast<size_t>(chunk.Size));
    }
    platform::Ui().ProcessMessages();
    AddProcessed(chunk.Size);
    if (c_.FOnProgress)
        c_.FOnProgress(c_, c_.FCurrentFile, ProgressPercent(c_.FProcessed, c_.FTotalSize),
                       c_.FContinue);
    return c_.FContinue;
}

void RestoreRun::AddProcessed(int32_t bytes) {
    const int64_t sum = int64_t{c_.FProcessed} + bytes;
    c_.FProcessed =
        static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace archive
