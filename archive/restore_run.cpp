// TBackupFile::Restore: reads an archive back, volume by volume, one chunk
// at a time (read and decoded ahead on other threads when Threads() > 1),
// and writes the files that the restore mode and the owner's handler
// choose, each out of reach (without a name, or under a temporary one)
// until all its data is in. The
// archive is outside input: stored names never lead outside a target
// folder, and every length goes through the reader's checks.
#include "archive/restore_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "archive/restore_rules.h"
#include "archive/restore_target.h"
#include "archive/restore_writer.h"
#include "archive/walk.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace archive {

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
    // walk, and a file not finished goes without leaving an entry.
    struct BusyReset {
        TBackupFile& c;
        ~BusyReset() { c.FBusy = false; }
    } busyReset{c_};

    WalkOptions walk;
    walk.ArchivePath = archiveName_;
    walk.Request = [this](int volume, const std::string&) { return NeedDisk(volume); };
    // From four threads on, about one in four (up to four) writes files
    // behind the run while the others read and decode ahead.
    writerThreads_ = c_.Threads() >= 4 ? std::min(4, (c_.Threads() + 1) / 4) : 0;
    walk.Threads = c_.Threads() - writerThreads_;
    try {
        try {
            Walk(walk, *this);
        } catch (const EInvalidArchive& e) {
            // The fault names the volume it lies in.
            if (!e.Path().empty()) throw;
            throw e.Located(platform::ExpandFileName(VolumePath(archiveName_, faultVolume_)),
                            faultVolume_);
        }
    } catch (...) {
        // The files handed over before the failure end as they would have
        // before it: written and named, unless one of them failed first.
        if (writer_ && !writerRaised_) {
            writer_->Drain();
            if (writer_->Failed()) RaiseWriterFailure();
        }
        if (!pending_) throw;
        const std::string path = pending_->Path();
        pending_.reset();
        RethrowAsCannotReadFile(path);
    }
    if (writer_) {
        SettleWriter();
        count_ = writer_->Committed();
    }
    // A cancel before the file's end: it is not restored.
    if (pending_) {
        pending_.reset();
        c_.skippedNames_.push_back(TSkippedName{pendingName_, srCancelled, {}});
    }

    if (c_.FOnProgress) c_.FOnProgress(c_, std::string(), 100, c_.FContinue);
    return count_;
}

bool RestoreRun::Header(const ArchiveHeader& header, const Cursor& at) {
    c_.FTotalSize = header.TotalSize;
    c_.FFileCount = header.FileCount;
    c_.FProcessed = 0;
    targets_.NoteVolume(1);
    // Files large enough to be read ahead are written behind as well.
    if (at.Ahead() && writerThreads_ > 0) writer_ = std::make_unique<WriteBehind>(writerThreads_);
    return true;
}

bool RestoreRun::File(const Cursor& at) {
    if (writer_ && writer_->Failed()) RaiseWriterFailure();
    Commit();
    RestoreFile(at);
    return true;
}

void RestoreRun::Commit() {
    if (!pending_) return;
    if (writer_) {
        writer_->Commit(std::move(pending_));
        return;
    }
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
    // A file handed over may still take this name or one on its way, and
    // the handler may look at anything there.
    if (writer_ && target && (c_.FOnRestoreFile || writer_->MayStillName(*target))) SettleWriter();
    if (!target || RefusedTarget(*target, folder_)) {
        c_.refusedNames_.push_back(storedName);
        c_.FCurrentFile = name;
        return;
    }

    c_.FCurrentFile = *target;
    // One look-up at the name, the link not followed, answers the existence
    // check, the volume check and the placement alike where it settles them:
    // nothing at the name (the usual new file), or a regular file itself. A
    // link or another entry is looked at as each check would look.
    std::optional<platform::EntryKind> atName = platform::EntryKindOf(c_.FCurrentFile);
    const bool exists =
        *atName == platform::EntryKind::File ||
        (*atName != platform::EntryKind::Missing && platform::FileExists(c_.FCurrentFile));
    // No regular file there has no age either: one look-up saved per new file.
    const int32_t age = exists ? platform::FileAge(c_.FCurrentFile) : -1;
    bool doRestore = RestoreDecision(c_.FRestoreMode, exists, age, storedTime);
    if (c_.FOnRestoreFile) {
        c_.FOnRestoreFile(c_, c_.FCurrentFile, doRestore);
        // The handler may choose another name, or change what is there.
        atName.reset();
    }
    if (!doRestore) return;

    // Also a name the handler chose never overwrites the archive.
    if (targets_.IsArchiveVolume(c_.FCurrentFile, at.Volume(),
                                 atName == platform::EntryKind::Missing)) {
        c_.refusedNames_.push_back(storedName);
        return;
    }
    if (auto skipped = targets_.PlaceFolders(c_.FCurrentFile, atName)) {
        skipped->Name = storedName;
        c_.skippedNames_.push_back(std::move(*skipped));
        return;
    }

    // Failures from here on name the file (here, then in Execute).
    try {
        // Behind the run, a new file is made by the thread that writes it.
        pending_ = targets_.Begin(c_.FCurrentFile, storedTime, writer_ != nullptr);
    } catch (...) {
        RethrowAsCannotReadFile(c_.FCurrentFile);
    }
    pendingName_ = storedName;
}

// The component's disk request: the owner's handler, or the message box.
// It comes first, even when the volume is already there, and again while
// the volume is missing and the answer is to go on.
bool RestoreRun::NeedDisk(int volume) {
    if (writer_) SettleWriter();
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
        if (!writer_) {
            pending_->Write(chunk.Data, static_cast<size_t>(chunk.Size));
        } else {
            if (writer_->Failed()) RaiseWriterFailure();
            writer_->Write(*pending_, chunk.Data, static_cast<size_t>(chunk.Size));
        }
    }
    platform::Ui().ProcessMessages();
    AddProcessed(chunk.Size);
    if (c_.FOnProgress)
        c_.FOnProgress(c_, c_.FCurrentFile, ProgressPercent(c_.FProcessed, c_.FTotalSize),
                       c_.FContinue);
    return c_.FContinue;
}

void RestoreRun::SettleWriter() {
    writer_->Drain();
    if (writer_->Failed()) RaiseWriterFailure();
}

void RestoreRun::RaiseWriterFailure() {
    // The run would have ended at that file: the one at hand goes, unwritten.
    writer_->Drain();
    pending_.reset();
    writerRaised_ = true;
    writer_->RaiseFailure();
}

void RestoreRun::AddProcessed(int32_t bytes) {
    const int64_t sum = int64_t{c_.FProcessed} + bytes;
    c_.FProcessed =
        static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace archive
