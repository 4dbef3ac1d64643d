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
#include "archive/read_ahead.h"
#include "archive/reader.h"
#include "archive/restore_target.h"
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

class RestoreRun {
public:
    RestoreRun(TBackupFile& component, const std::string& archiveName,
               const std::string& targetFolder)
        : c_(component),
          archiveName_(archiveName),
          folder_(TargetFolderWithDelimiter(targetFolder)),
          cursor_(
              archiveName, [this](int volume, const std::string&) { return NeedDisk(volume); },
              component.Threads()),
          targets_(archiveName_, folder_, component.removedLeftovers_) {}

    int32_t Execute();

private:
    void ReadHeader();
    void Walk();
    void RestoreFile(const std::string& storedName);
    void ChangeVolume();
    bool NeedDisk(int volume);
    void ReadSection(PendingFile* target);
    void Commit();
    void AddProcessed(int32_t bytes);

    TBackupFile& c_;
    const std::string archiveName_;
    const std::string folder_;
    ReadAheadCursor cursor_;
    RestoreTargets targets_;
    int32_t storedTime_ = -1;
    bool doRestore_ = true;
    int32_t count_ = 0;
    // The file being restored, from its record until the record or end
    // marker after its last section.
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
    // Any way out of the run clears the flag; the volume closes with its
    // owner, and a file not finished goes with its temporary.
    struct BusyReset {
        TBackupFile& c;
        ~BusyReset() { c.FBusy = false; }
    } busyReset{c_};

    ReadHeader();
    targets_.NoteVolume(1);
    doRestore_ = true;

    try {
        try {
            Walk();
        } catch (const EInvalidArchive& e) {
            // The fault names the volume it lies in.
            if (!e.Path().empty()) throw;
            throw e.Located(platform::ExpandFileName(VolumePath(archiveName_, cursor_.Volume())),
                            cursor_.Volume());
        }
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

    cursor_.Close();
    if (c_.FOnProgress) c_.FOnProgress(c_, std::string(), 100, c_.FContinue);
    return count_;
}

void RestoreRun::ReadHeader() {
    const ArchiveHeader header = cursor_.ReadHeader(false);
    c_.FTotalSize = header.TotalSize;
    c_.FFileCount = header.FileCount;
    c_.FProcessed = 0;
}

// The records in order. A file is complete once a file record or the end
// marker follows its last section; a continuation record carries it on.
void RestoreRun::Walk() {
    for (bool more = true; more && c_.FContinue;) {
        switch (cursor_.Next()) {
            case ReadAheadCursor::Item::File:
                Commit();
                RestoreFile(cursor_.Name());
                break;
            case ReadAheadCursor::Item::Continuation:
                ChangeVolume();
                break;
            case ReadAheadCursor::Item::End:
                Commit();
                more = false;
                break;
        }
    }
}

void RestoreRun::Commit() {
    if (!pending_) return;
    pending_->Commit();
    pending_.reset();
    ++count_;
}

void RestoreRun::RestoreFile(const std::string& storedName) {
    storedTime_ = cursor_.Time();

    // The stored bytes are the ANSI code page's; files get this system's names.
    const std::string name = platform::AnsiToNative(storedName);
    const std::optional<std::string> target = RestoreTargetPath(name, folder_, c_.FRestoreFullPath);
    // Read past, as a file whose folder cannot be made; the owner hears of
    // it through RefusedNames or SkippedNames, not through the restore handler.
    auto readPast = [&] {
        doRestore_ = false;
        ReadSection(nullptr);
    };
    if (!target || RefusedTarget(*target, folder_)) {
        c_.refusedNames_.push_back(storedName);
        c_.FCurrentFile = name;
        readPast();
        return;
    }

    c_.FCurrentFile = *target;
    const bool exists = platform::FileExists(c_.FCurrentFile);
    doRestore_ =
        RestoreDecision(c_.FRestoreMode, exists, platform::FileAge(c_.FCurrentFile), storedTime_);
    if (c_.FOnRestoreFile) c_.FOnRestoreFile(c_, c_.FCurrentFile, doRestore_);
    if (!doRestore_) return readPast();

    // Also a name the handler chose never overwrites the archive.
    if (targets_.IsArchiveVolume(c_.FCurrentFile, cursor_.Volume())) {
        c_.refusedNames_.push_back(storedName);
        return readPast();
    }
    if (auto skipped = targets_.PlaceFolders(c_.FCurrentFile)) {
        skipped->Name = storedName;
        c_.skippedNames_.push_back(std::move(*skipped));
        return readPast();
    }

    // Failures from here on name the file (here, then in Execute).
    try {
        pending_ = targets_.Begin(c_.FCurrentFile, storedTime_);
    } catch (...) {
        RethrowAsCannotReadFile(c_.FCurrentFile);
    }
    pendingName_ = storedName;
    ReadSection(pending_.get());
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

void RestoreRun::ChangeVolume() {
    if (!cursor_.NextVolume()) return;
    targets_.NoteVolume(cursor_.Volume());
    // The file being restored goes on in this volume; without one (a file
    // read past, or no file record in this run) the section is read past.
    ReadSection(pending_.get());
}

void RestoreRun::ReadSection(PendingFile* target) {
    while (c_.FContinue && cursor_.NextChunk()) {
        int32_t size = 0;
        bool malformed = false;
        const uint8_t* data = cursor_.Decode(size, malformed);
        if (target) {
            if (malformed) throw EInvalidArchive("malformed block", cursor_.ChunkOffset());
            target->Write(data, static_cast<size_t>(size));
        }
        platform::Ui().ProcessMessages();
        AddProcessed(size);
        if (c_.FOnProgress)
            c_.FOnProgress(c_, c_.FCurrentFile, ProgressPercent(c_.FProcessed, c_.FTotalSize),
                           c_.FContinue);
    }
}

void RestoreRun::AddProcessed(int32_t bytes) {
    const int64_t sum = int64_t{c_.FProcessed} + bytes;
    c_.FProcessed =
        static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace archive
