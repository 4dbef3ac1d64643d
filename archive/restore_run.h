#pragma once
// The Restore run behind TBackupFile::Restore: a visitor of the archive
// walk (archive/walk.h) that decides about each stored file with the rules
// of archive/restore_rules.h and writes it through its target side
// (archive/restore_target.h).
#include <cstdint>
#include <memory>
#include <string>

#include "archive/backup.h"
#include "archive/restore_rules.h"
#include "archive/restore_target.h"
#include "archive/restore_writer.h"
#include "archive/walk.h"

namespace archive {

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
    void Fault(const Cursor& at) { faultVolume_ = at.Volume(); }

private:
    void RestoreFile(const Cursor& at);
    bool NeedDisk(int volume);
    void Commit();
    void AddProcessed(int32_t bytes);
    // Waits for the files handed to the write-behind thread; raises the
    // failure of one of them as that file's.
    void SettleWriter();
    [[noreturn]] void RaiseWriterFailure();

    TBackupFile& c_;
    const std::string archiveName_;
    const std::string folder_;
    RestoreTargets targets_;
    int faultVolume_ = 1;  // the volume a fault of the walk lies in
    int32_t count_ = 0;
    // The file being restored, from its record until the record or end
    // marker after its last section; its sections are written to it, those
    // of a file read past go nowhere.
    std::unique_ptr<PendingFile> pending_;
    std::string pendingName_;  // its stored name
    // With the walk ahead, the files are written and named behind the run
    // (archive/restore_writer.h). Declared after pending_: it stops first.
    std::unique_ptr<WriteBehind> writer_;
    int writerThreads_ = 0;
    bool writerRaised_ = false;  // the failure in flight is the writer's
};

}  // namespace archive
