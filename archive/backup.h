#pragma once
// TBackupFile: packs files into archives of the system's own format and
// unpacks them again, block by block through the LZRW1-KH codec, over
// several volumes when a size limit or the free space demands it.
//
// A run is one call of Backup or Restore, on the caller's thread; it pumps
// the event loop (platform::Ui().ProcessMessages()) after every chunk. The
// component does not refuse a second run while one is active: the owner
// checks Busy() and changes no property meanwhile.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/run_types.h"
#include "platform/exception.h"

namespace archive {

// Minimal component base: an owned, named object whose published
// properties the owner stores and loads.
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    virtual ~TComponent() = default;
    TComponent* Owner() const { return owner_; }
    std::string Name;

private:
    TComponent* owner_;
};

// Backup refuses a file whose path has no form in the ANSI code page (valid
// UTF-8 holding a character Windows-1252 cannot hold): its record could not
// name it. Path() is the path, Reason() says why.
class EUnstorableName : public platform::Exception {
public:
    using platform::Exception::Exception;
    bool MessageNamesFile() const override { return true; }

protected:
    platform::Action ImpliedAction() const override { return platform::Action::StoreName; }
};

// A source whose size or last-write time after it was read differs from
// what it was when opened: the archive would hold bytes of no version of the
// file. Message "Cannot read file", Path() the source, Reason() says why.
class ESourceChanged : public platform::Exception {
public:
    explicit ESourceChanged(const std::string& path)
        : platform::Exception("Cannot read file", path, "The file changed while it was read", 0,
                              platform::Action::Read) {}
};

class TBackupFile : public TComponent {
public:
    using TComponent::TComponent;

    // --- Published properties, in stored order; defaults of a new instance.
    std::string Version() const { return "1.30"; }  // always "1.30"
    void SetVersion(const std::string&) {}          // accepted and ignored
    // "": the header's title, in this system's text; stored in the ANSI code
    // page as names are (Backup fails, before it writes, on a title that has
    // no form there), and read back with platform::AnsiToNative.
    const std::string& BackupTitle() const { return FBackupTitle; }
    void SetBackupTitle(const std::string& v) { FBackupTitle = v; }
    TBackupMode BackupMode() const { return FBackupMode; }  // bmAll
    // Switching to bmIncremental sets SetArchiveFlag first; back to bmAll keeps it.
    void SetBackupMode(TBackupMode v);
    TRestoreMode RestoreMode() const { return FRestoreMode; }  // rmAll
    void SetRestoreMode(TRestoreMode v) { FRestoreMode = v; }
    // 0 = no limit; a volume is closed once its position reaches MaxSize - 100.
    int32_t MaxSize() const { return FMaxSize; }
    void SetMaxSize(int32_t v) { FMaxSize = v; }
    // true: Backup clears the archive attribute of each file it stored whole;
    // false (default): the attributes stay as they are.
    bool SetArchiveFlag() const { return FSetArchiveFlag; }
    void SetSetArchiveFlag(bool v) { FSetArchiveFlag = v; }
    const TProgressEvent& OnProgress() const { return FOnProgress; }  // unset
    void SetOnProgress(TProgressEvent h) { FOnProgress = std::move(h); }
    const TNeedDiskEvent& OnNeedDisk() const { return FOnNeedDisk; }  // unset: the component asks
    void SetOnNeedDisk(TNeedDiskEvent h) { FOnNeedDisk = std::move(h); }
    const TRestoreFileEvent& OnRestoreFile() const { return FOnRestoreFile; }  // unset
    void SetOnRestoreFile(TRestoreFileEvent h) { FOnRestoreFile = std::move(h); }
    // true: Restore keeps the stored folders below the target folder;
    // false (default): only the file names go into it.
    bool RestoreFullPath() const { return FRestoreFullPath; }
    void SetRestoreFullPath(bool v) { FRestoreFullPath = v; }
    // true: Backup writes a FILEnnn.ID list beside each volume; false
    // (default): none.
    bool SaveFileID() const { return FSaveFileID; }
    void SetSaveFileID(bool v) { FSaveFileID = v; }

    // Threads that compress (Backup) or decode (Restore) chunks. 1 does
    // everything on the caller's thread, chunk after chunk. With N > 1 the
    // chunks are read and compressed (or decoded) ahead while the caller's
    // thread writes them in archive order and makes every decision the
    // one-thread run makes, so archives, files, events and results are the
    // same byte for byte: Backup starts up to N - 1 workers for a run of
    // more than one chunk (the caller's thread does jobs too while it would
    // wait); Restore a reader thread that walks the volume ahead and N - 2
    // workers, at least one, for an archive whose files hold two chunks or
    // more on average by its header (else it runs as with 1); from 4
    // threads on, about one in four of them (up to four) writes the files behind
    // the caller's thread. At most kMaxRunThreads are used. Not a stored
    // property. Default: HardwareThreads(); below 1 is 1.
    int Threads() const { return threads_; }
    void SetThreads(int n) { threads_ = n < 1 ? 1 : n; }

    // Whether Backup makes the archive's folder the current directory for
    // its run, and the saved one again at its end (default true). A caller
    // whose handlers do not depend on the current directory may turn it
    // off: a run whose entries are all full paths then takes the archive's
    // folder itself where it would take the current directory (the
    // free-space source is asked with that folder, with its trailing
    // separator; the file-ID lists go there) and leaves the current
    // directory alone. A run with a relative entry switches all the same.
    // Not a stored property.
    bool SwitchesDirectory() const { return switchDirectory_; }
    void SetSwitchesDirectory(bool v) { switchDirectory_ = v; }

    // Whether the progress handler and the event loop may change, remove
    // or replace a source while Backup runs (default true). With workers,
    // a file read ahead is then looked up again by its name when the run
    // reaches it, so that such a change is seen exactly as on one thread.
    // A caller whose progress handler and event loop only report may turn
    // it off: a file of one chunk is then looked up right after a worker
    // has read it, on that worker, and the run takes that look-up unless a
    // disk request came since. Changes by other programs are seen either
    // way, as any time before the file is stored. Not a stored property.
    bool ProgressMayChangeSources() const { return progressMayChange_; }
    void SetProgressMayChangeSources(bool v) { progressMayChange_ = v; }

    // --- Operations.
    // Archives the files named by `FileList` (names or masks; relative ones
    // against the archive's folder) into `ArchiveName` (a relative name is
    // resolved against the current directory of the call). True when
    // complete, false when cancelled by a handler or by Cancel at the disk
    // request; failures raise "Cannot write to archive" (creating volume 1,
    // the header, or a run that would need volume 1000), "Cannot read file"
    // (anything while a file's data is stored, volume changes included) or
    // the file layer's or a handler's own exception elsewhere.
    // Every way out closes the volume and the source, clears Busy and
    // restores the current directory. A source of 2 GiB or more, or one that
    // is a volume of this very run, fails with "Cannot read file"; so does,
    // as ESourceChanged, a source that changes while it is read (its size or
    // last-write time after the reads are not those it was opened with, or
    // it ends before its size).
    // With SetArchiveFlag, a file loses its archive attribute only when all
    // its bytes reached the archive: a file cut short by a cancel or a
    // failure keeps it, so the next incremental run takes it again.
    // Stored names are the ANSI code page's bytes (platform::NativeToAnsi of
    // the trimmed full path); FCurrentFile, the progress handler's Filename,
    // stays this system's path. A file whose path cannot be stored fails the
    // whole run with EUnstorableName while the sizes are counted, before
    // volume 1 is created: an existing archive of that name stays as it
    // was, and no archive leaves out a file it was asked to hold.
    // Memory of a run is fixed: one 32783-byte read buffer, the volume's
    // 128 KiB write buffer (chunks are compressed straight into it) and the
    // work lists; with workers (Threads() > 1) also a ring of four chunks
    // per thread (64 KiB each) and an 8 KiB hash table per thread. Nothing
    // grows with file size. Sources are opened with writers kept out
    // (platform::ShareMode::DenyWrite), in the sizing pass too: a source held
    // open for writing fails the run with the open error. With workers,
    // sources are opened up to that many chunks before the run reaches them
    // (archive/backup_ahead.h): on Windows another program cannot write,
    // remove or rename such a file meanwhile.
    bool Backup(const std::vector<std::string>& FileList, const std::string& ArchiveName);
    // Restores `ArchiveName` into `TargetFolder` ("" = stored paths) and
    // returns the number of files restored. Stored names are read as the
    // ANSI code page's bytes and become this system's names
    // (platform::AnsiToNative) before the target path is formed;
    // FCurrentFile and the handlers' Filename are such paths.
    // Restore writes nothing outside its target folder and never through a
    // link (archive/restore_target.h): names it may not write go to
    // RefusedNames, names it cannot place (also one where a folder, a FIFO
    // or a socket stands) to SkippedNames, and both are read past, the
    // other files restored.
    // A restored file is whole or not there: it is written under a
    // temporary name in its folder (".quimbar-XXXXXXXX.part") and takes its
    // name, with its time stamp, only once all its data, across every
    // volume it spans, was read and decoded (its section ended and a file
    // record or the end marker follows). What stood at the name (a file, or
    // a link, which is replaced, not followed) is replaced then, and the
    // other names of a hard-linked file keep their bytes. A fault, a cancel
    // or an interruption removes the temporary and leaves the old file as
    // it was, with its time; the file is not counted, and a cancelled one
    // goes to SkippedNames (srCancelled). The result counts the files that
    // took their name.
    // Failures: a name that cannot be replaced (a read-only file, one held
    // by another program) or a fault while a file's data is read ends the
    // run with "Cannot read file", whose Path() is the file and Reason()
    // the cause's; a write that fails (a full disk) with EFWriteError
    // naming the file and the system's reason.
    // Temporaries that a run killed outright left in a folder the run
    // writes into are removed before its first file there, unless a live
    // run holds them (RemovedLeftovers).
    // Threads: with N > 1, once the header is read and shows files of 16 KiB
    // or more on average (ReadAheadCursor::kAheadBytes), a reader
    // thread walks the current volume ahead (never past a continuation
    // record) and N - 2 workers, at least one, read and decode its chunks,
    // while the caller's thread writes them in archive order and raises
    // every event, disk request and fault where the one-thread run does
    // (archive/read_ahead.h). Memory of a run is fixed: with one thread
    // two 32783-byte chunk buffers, with N a ring of 16 chunks per thread
    // (about 1 MiB each, N at most 64).
    int32_t Restore(const std::string& ArchiveName, const std::string& TargetFolder);

    // --- Run state, readable by the owner.
    bool Busy() const { return FBusy; }
    int32_t FileCount() const { return FFileCount; }
    int32_t TotalSize() const { return FTotalSize; }    // the header's field, wrapped
    int64_t TotalBytes() const { return totalBytes_; }  // the sources' sizes in 64 bits
    int32_t Processed() const { return FProcessed; }
    const std::string& CurrentFile() const { return FCurrentFile; }
    // The files whose bytes all reached the archive in the last Backup, in
    // archive order, as listed (full paths); with SetArchiveFlag, those whose
    // archive attribute it cleared. A caller that may still discard the
    // archive (it publishes it only when the run completes) runs without
    // SetArchiveFlag and clears the attribute of these once it keeps it.
    const std::vector<std::string>& StoredFiles() const { return storedFiles_; }
    // The volumes the last Backup made (volume 1 and its continuation
    // volumes, numbered without a gap), 0 when it made none.
    int VolumesMade() const { return volumesMade_; }
    // Stored names that the last Restore refused to write, as stored (ANSI
    // bytes): names that would leave the target folder; with an empty target
    // folder, names that are not absolute or hold ".."; names that cannot
    // form a file (a file part that is empty, ".", or too long for the
    // system); and targets that are a volume of the archive being read.
    const std::vector<std::string>& RefusedNames() const { return refusedNames_; }
    // Stored names that the last Restore would have written but could not
    // place, or did not finish before the run was cancelled, with the
    // reason (TSkipReason); nothing is left of them.
    const std::vector<TSkippedName>& SkippedNames() const { return skippedNames_; }
    // Temporaries of an earlier restore that was killed outright, which the
    // last Restore removed from the folders it wrote into (full paths).
    const std::vector<std::string>& RemovedLeftovers() const { return removedLeftovers_; }

    // Free space source of the volume-change test: bytes free on the file
    // system of the given folder, -1 unknown. Backup asks it with "." (the
    // current directory, which is the archive's folder during the run; that
    // folder itself in a run that does not switch, see SwitchesDirectory)
    // before the first chunk of every volume, and before a later chunk (of
    // any section or file) once the last answer, less the bytes written
    // since, comes within 64 MiB of what the chunk needs; when the answer
    // is close, the buffered bytes are written first and it is asked once
    // more. Default: platform::DiskFree.
    using FreeSpaceSource = std::function<int64_t(const std::string& folder)>;
    void SetFreeSpaceSource(FreeSpaceSource source) { freeSpace_ = std::move(source); }

private:
    // Fields in declaration order.
    std::string FBackupTitle;
    int32_t FMaxSize = 0;
    TBackupMode FBackupMode = bmAll;
    TRestoreMode FRestoreMode = rmAll;
    bool FSetArchiveFlag = false;
    int32_t FFileCount = 0;
    int32_t FTotalSize = 0;
    int64_t totalBytes_ = 0;
    int32_t FProcessed = 0;
    std::string FCurrentFile;
    bool FBusy = false;
    bool FContinue = false;
    bool FRestoreFullPath = false;
    bool FSaveFileID = false;
    TProgressEvent FOnProgress;
    TNeedDiskEvent FOnNeedDisk;
    TRestoreFileEvent FOnRestoreFile;

    std::vector<std::string> storedFiles_;
    int volumesMade_ = 0;
    std::vector<std::string> refusedNames_;
    std::vector<TSkippedName> skippedNames_;
    std::vector<std::string> removedLeftovers_;
    FreeSpaceSource freeSpace_;
    int threads_ = HardwareThreads();
    bool switchDirectory_ = true;
    bool progressMayChange_ = true;

    friend class BackupRun;
    friend class RestoreRun;
};

// A stored property as the owner's definition holds it: name and text value
// ("bmIncremental", "True", "0"...). Applied in the given order through the
// setters, so loading behaves as setting the properties one by one.
struct TStoredProperty {
    std::string Name;
    std::string Value;
};
// Throws platform::Exception for an unknown property or value.
void LoadStoredProperties(TBackupFile& component, const std::vector<TStoredProperty>& properties);

}  // namespace archive
