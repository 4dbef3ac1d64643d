// Backup: expands the file list, counts the sizes, then writes the header,
// one record and its sections per file, volume changes and the end marker.
#include "archive/backup.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/backup_ahead.h"
#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace archive {

namespace {

const char kCannotWrite[] = "Cannot write to archive";
const char kCannotRead[] = "Cannot read file";

// The run would need volume 1000, whose digits are those of an earlier
// volume. Passes the data phase unchanged, so the caller receives it as it is.
class EVolumeLimit : public platform::Exception {
public:
    explicit EVolumeLimit(const std::string& archivePath)
        : platform::Exception(kCannotWrite, platform::ExpandFileName(archivePath),
                              "it would take more than " + std::to_string(kMaxVolumes) + " volumes",
                              0, platform::Action::Write) {}
};

// Drops leading and trailing bytes up to and including
// the blank (blanks and control characters).
std::string_view TrimBlanks(std::string_view s) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
    return s.substr(first, last - first);
}

// The name a file record stores for `entry`: the trimmed path in the ANSI
// code page. A path that has none is refused before anything of it is
// written (see Backup in backup.h). ASCII reads the same in both code
// pages, so such a name (the usual one) is stored as it stands, without a
// conversion; another is converted into `converted`, which the result may
// then refer to. StoredNameOf gives nullopt for a name that has none,
// StoredName raises the failure.
std::optional<std::string_view> StoredNameOf(const std::string& entry, std::string& converted) {
    const std::string_view trimmed = TrimBlanks(entry);
    if (std::all_of(trimmed.begin(), trimmed.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return trimmed;
    std::optional<std::string> ansi = platform::NativeToAnsi(trimmed);
    if (!ansi) return std::nullopt;
    converted = *std::move(ansi);
    return converted;
}

std::string_view StoredName(const std::string& entry, std::string& converted) {
    if (std::optional<std::string_view> stored = StoredNameOf(entry, converted)) return *stored;
    const std::string trimmed(TrimBlanks(entry));
    const std::string reason = "It holds a character outside the ANSI code page";
    throw EUnstorableName("Cannot store file name \"" + trimmed + "\". " + reason, trimmed, reason);
}

// 32-bit sums wrap as the format's fields do (sizes of 2 GiB or more lie
// outside the format).
int32_t Add32(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Reads until `n` bytes or the end of the file: every chunk but a file's
// last holds exactly kChunkSize bytes even if the file layer returns less.
size_t ReadFull(platform::File& f, uint8_t* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        const size_t r = f.Read(buffer + got, n - got);
        if (r == 0) break;
        got += r;
    }
    return got;
}

// Chunks in a run: each is the next kChunkSize bytes of its file.
int64_t ChunkCount(int64_t size) { return (size + kChunkSize - 1) / kChunkSize; }

// The lock that the caller may hold for the archive being written (its
// name with the extension ".lock", held open while the run lasts, so that
// a sweep of leftovers knows the run is alive) belongs to the archive, not
// to the sources: a mask that takes it in passes over it. A file of that
// name that nobody holds is a source like any other.
bool IsHeldLock(const std::string& lockPath, const std::string& path) {
    if (!platform::SameText(path, lockPath)) return false;
    try {
        platform::File::OpenRead(path, platform::ShareMode::DenyWrite).Close();
    } catch (const platform::EFOpenError&) {
        return true;  // held: the run's lock
    }
    return false;
}

}  // namespace

// One call of TBackupFile::Backup. Holds the run's state; its members close
// the volume and the source on every way out.
class BackupRun {
public:
    explicit BackupRun(TBackupFile& c)
        : c_(c), readBuffer_(std::make_unique<uint8_t[]>(kBufferSize)) {}

    bool Run(const std::vector<std::string>& fileList, const std::string& archiveName);

private:
    // Restores the saved directory, when the run switched, and clears FBusy
    // however the run ends.
    struct RunGuard {
        TBackupFile& c;
        std::optional<std::string> savedDir;
        ~RunGuard() {
            c.FBusy = false;
            if (savedDir) platform::SetCurrentDir(*savedDir);
        }
    };

    void ExpandList(const std::vector<std::string>& fileList);
    void CountSizes();
    void BeginArchive();
    void StartAhead();
    bool MayBeVolume(const std::string& entry) const;
    void StoreFile(size_t index);
    bool DataPhase(size_t index, std::string_view stored);
    void WriteSection();
    void ChangeVolume();
    void SaveFileIdList();
    void SalvageVolume() noexcept;
    void SettleName();
    void Progress(const std::string& filename, TPercentage percent);
    bool FreeSpaceAllows(int32_t previousBlock);

    TBackupFile& c_;
    std::string archivePath_;
    std::string archiveStem_;  // archivePath_ without its extension
    // What stands for the current directory in the names of the run's own
    // files: "" when the run switched to the archive's folder, else that
    // folder with its trailing separator.
    std::string here_;
    std::string storedName_;  // the current record's name when converted
    std::vector<std::string> expanded_;
    std::vector<int64_t> sizes_;  // as counted, -1: not there then
    std::string fileIdList_;      // text of the current volume's list, CR LF lines
    int volumeNumber_ = 0;
    VolumeWriter volume_;
    std::vector<platform::FileIdentity> volumeIds_;
    int64_t chunks_ = 0;  // in the whole run
    // The file being stored: sequentialSource_ on the one-thread path, a
    // source of ahead_ otherwise.
    OpenedSource sequentialSource_;
    OpenedSource* source_ = nullptr;
    int32_t remaining_ = 0;
    // End of the current record's name while it may not be in the volume
    // yet, -1 once it is.
    int64_t nameEnd_ = -1;
    std::unique_ptr<uint8_t[]> readBuffer_;
    std::optional<ChunksAhead> ahead_;
    // The last answer of the free-space source (-1: ask again) and the
    // volume's bytes on the disk then.
    int64_t knownFree_ = -1;
    int64_t onDiskAtQuery_ = 0;
};

bool BackupRun::Run(const std::vector<std::string>& fileList, const std::string& archiveName) {
    // A relative archive name means the directory of the call, not the one
    // switched to below.
    archivePath_ = platform::ExpandFileName(archiveName);
    archiveStem_ = platform::ChangeFileExt(archivePath_, "");
    const std::string folder = platform::ExtractFilePath(archivePath_);
    // Full paths resolve alike from any directory: such a run needs no
    // switch when the caller's handlers need none.
    const bool stay = !c_.switchDirectory_ && !folder.empty() &&
                      std::ranges::all_of(fileList, [](const std::string& entry) {
                          return !entry.empty() && platform::ExpandFileName(entry) == entry;
                      });
    RunGuard guard{c_, std::nullopt};
    if (stay) {
        here_ = folder;
    } else {
        guard.savedDir = platform::GetCurrentDir();
        if (!folder.empty()) platform::SetCurrentDir(folder);
    }

    if (c_.FSaveFileID) fileIdList_.clear();
    c_.storedFiles_.clear();
    c_.volumesMade_ = 0;
    c_.FBusy = true;

    ExpandList(fileList);

    bool result = false;
    c_.FContinue = true;
    Progress("", 0);

    CountSizes();
    BeginArchive();
    StartAhead();

    for (size_t i = 0; i < expanded_.size(); ++i) {
        if (!c_.FContinue) break;
        if (!(ahead_ ? ahead_->Present(i) : platform::FileExists(expanded_[i]))) {
            if (ahead_) ahead_->Pass(i);
            continue;
        }
        StoreFile(i);
        if (!c_.FContinue) break;
    }
    ahead_.reset();

    // Everything stored so far reaches the volume before the closing steps,
    // whose failures leave the archive as written.
    if (volume_.IsOpen()) volume_.Flush();
    if (c_.FSaveFileID) SaveFileIdList();
    if (c_.FContinue) {
        WriteEndMarker(volume_);
        result = true;
    }
    if (volume_.IsOpen()) volume_.Close();
    c_.volumesMade_ = static_cast<int>(volumeIds_.size());
    expanded_.clear();
    Progress("", 100);
    return result;
}

void BackupRun::ExpandList(const std::vector<std::string>& fileList) {
    const std::string lockPath = platform::ChangeFileExt(archivePath_, ".lock");
    for (const std::string& entry : fileList) {
        const std::string folder = platform::ExtractFilePath(entry);
        // The folder made absolute once: its entries' names then need no
        // look-up of the current directory each.
        const std::string base = platform::IncludeTrailingPathDelimiter(
            platform::ExpandFileName(folder.empty() ? "." : folder));
        // Every kind of entry is asked for and only the names are used, so
        // only an incremental run needs a look-up of each entry (its archive
        // attribute).
        platform::FileSearch search(entry, platform::faAnyFile,
                                    c_.FBackupMode == bmIncremental
                                        ? platform::SearchAttributes::All
                                        : platform::SearchAttributes::KindOnly);
        platform::SearchRec rec;
        while (search.Next(rec)) {
            if (rec.Name == "." || rec.Name == "..") continue;
            if (c_.FBackupMode == bmIncremental && (rec.Attr & platform::faArchive) == 0) continue;
            const std::string path = platform::ExpandFileName(base + rec.Name);
            if (IsHeldLock(lockPath, path)) continue;
            expanded_.push_back(path);
        }
    }
}

namespace {

// An entry's size as the count takes it, -1 when it is not an existing
// file; its failures are those of the file layer.
int64_t CountedSize(const std::string& entry) {
    std::string converted;
    // Mostly the name can be stored and the file opens: the opening, which
    // tells whether a writer holds it, gives the size too. An unstorable
    // name fails only for a file that is there, before it is opened.
    if (StoredNameOf(entry, converted)) {
        platform::File::Stamp seen;
        try {
            platform::File::OpenRead(entry, platform::ShareMode::DenyWrite, seen).Close();
            return seen.size;
        } catch (const platform::EFOpenError&) {
            // Nothing there, a folder, or a file that does not open: the
            // look-up below tells which, and the opening after it raises
            // this failure again.
        }
    }
    // The look-up that tells a file gives its size too; the opening tells
    // whether a writer holds it.
    const std::optional<platform::FileStatus> status = platform::RegularFileStatusOf(entry);
    if (!status) return -1;
    static_cast<void>(StoredName(entry, converted));
    platform::File::OpenRead(entry, platform::ShareMode::DenyWrite).Close();
    return status->stamp.size;
}

// Entries counted per thread at least: below this a thread costs more than
// it saves.
constexpr size_t kCountPerThread = 64;
// Entries a thread takes at a time at most: small enough that the threads
// end together, large enough that they seldom meet on the counter.
constexpr size_t kCountBatch = 256;

}  // namespace

void BackupRun::CountSizes() {
    c_.FTotalSize = 0;
    c_.totalBytes_ = 0;
    const size_t n = expanded_.size();
    sizes_.assign(n, -1);
    // The entries are counted in batches, taken in list order by the
    // caller's thread and helpers as each is free, each batch up to its
    // first failure; the sums and the failure raised are then those of the
    // entries in list order. Batches after a known failure are left alone.
    const size_t threads = std::max<size_t>(
        1, std::min<size_t>({static_cast<size_t>(std::max(c_.threads_, 1)),
                             static_cast<size_t>(kMaxRunThreads), n / kCountPerThread}));
    const size_t batch = std::clamp<size_t>(n / (threads * 4), 1, kCountBatch);
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstFailed{SIZE_MAX};
    // Per thread, the first entry it failed on (a thread's batches come in
    // list order) and that failure.
    std::vector<size_t> failedAt(threads, SIZE_MAX);
    std::vector<std::exception_ptr> failure(threads);
    auto count = [&](size_t thread) {
        for (;;) {
            const size_t begin = next.fetch_add(batch, std::memory_order_relaxed);
            if (begin >= n || begin >= firstFailed.load(std::memory_order_relaxed)) return;
            const size_t end = std::min(n, begin + batch);
            for (size_t i = begin; i < end; ++i) {
                try {
                    sizes_[i] = CountedSize(expanded_[i]);
                } catch (...) {
                    failedAt[thread] = i;
                    failure[thread] = std::current_exception();
                    size_t known = firstFailed.load(std::memory_order_relaxed);
                    while (i < known && !firstFailed.compare_exchange_weak(
                                            known, i, std::memory_order_relaxed)) {
                    }
                    return;
                }
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (size_t thread = 1; thread < threads; ++thread) {
            // A helper only opens and closes: with a descriptor table of its
            // own it need not wait on the others' (see UseOwnDescriptorTable).
            helpers.emplace_back([&count, thread] {
                platform::UseOwnDescriptorTable();
                count(thread);
            });
        }
        count(0);
    }
    const auto first = std::ranges::min_element(failedAt);
    const size_t end = std::min(n, *first);
    for (size_t i = 0; i < end; ++i) {
        if (sizes_[i] < 0) continue;
        c_.FTotalSize = Add32(c_.FTotalSize, sizes_[i]);
        c_.totalBytes_ += sizes_[i];
        chunks_ += ChunkCount(sizes_[i]);
    }
    if (*first != SIZE_MAX) std::rethrow_exception(failure[first - failedAt.begin()]);
}

// Workers only for a run with chunks to share out; the one-thread path
// otherwise, which gives the same archive.
void BackupRun::StartAhead() {
    const int threads = static_cast<int>(std::min<int64_t>({c_.threads_, chunks_, kMaxRunThreads}));
    if (threads < 2) return;
    ahead_.emplace(threads, !c_.progressMayChange_, expanded_, sizes_,
                   [this](const std::string& entry) { return MayBeVolume(entry); });
}

// A source named like a volume of this archive (its own name or a
// three-digit extension, any letter case) is opened only when the run
// reaches it, after the volumes made before it: opened earlier it could be
// an older file that this run's volume replaces, or keep the volume from
// being created.
// Entries are full paths already (ExpandList).
bool BackupRun::MayBeVolume(const std::string& entry) const {
    const std::string& name = entry;
    // Such a name begins with the archive's stem: most are told apart by
    // that alone, without taking the name apart.
    if (name.size() < archiveStem_.size() ||
        !platform::SameText(std::string_view(name).substr(0, archiveStem_.size()), archiveStem_))
        return false;
    if (!platform::SameText(platform::ChangeFileExt(name, ""), archiveStem_)) return false;
    const std::string ext = platform::ExtractFileExt(name);
    if (platform::SameText(ext, platform::ExtractFileExt(archivePath_))) return true;
    return ext.size() == 4 &&
           std::all_of(ext.begin() + 1, ext.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

void BackupRun::BeginArchive() {
    // The title is text the peer reads in the ANSI code page, as the names.
    const std::optional<std::string> title = platform::NativeToAnsi(c_.FBackupTitle);
    if (!title) {
        throw platform::Exception("Cannot store the title \"" + c_.FBackupTitle +
                                  "\". It holds a character outside the ANSI code page");
    }
    try {
        volumeNumber_ = 1;
        if (c_.FSaveFileID)
            BeginFileIdList(fileIdList_, 1, platform::CurrentShortDateText(),
                            platform::CurrentLongTimeText());
        volume_.Open(platform::File::Create(archivePath_));
        volumeIds_.push_back(volume_.file().Identity());
        c_.FFileCount = static_cast<int32_t>(expanded_.size());
        WriteHeader(volume_, *title, c_.FTotalSize, c_.FFileCount);
        volume_.Flush();  // a failure to write the header belongs to this step
        c_.FProcessed = 0;
    } catch (...) {
        platform::RethrowAs(kCannotWrite, archivePath_);
    }
}

void BackupRun::StoreFile(size_t index) {
    const std::string& entry = expanded_[index];
    // The source is closed after every record begun: stored, cancelled or
    // failed. The archive attribute goes only when every byte of the file
    // reached the volume; one cut short by a cancel or a failure stays
    // marked, or the next incremental run would leave it out of every
    // complete archive.
    struct FinishFile {
        BackupRun& run;
        size_t index;
        bool stored = false;
        ~FinishFile() {
            run.source_ = nullptr;
            if (run.ahead_)
                run.ahead_->End(index);
            else
                run.sequentialSource_ = OpenedSource();
            if (stored && run.c_.FSetArchiveFlag)
                platform::ClearArchiveAttribute(run.c_.storedFiles_.back());
        }
    } finish{*this, index};
    c_.FCurrentFile.assign(TrimBlanks(entry));
    const std::string_view stored = StoredName(entry, storedName_);
    // The name goes to the volume with the bytes after it; nothing between
    // looks at the volume (see SettleName).
    WriteCountedText(volume_, stored);
    nameEnd_ = volume_.Position();
    if (!DataPhase(index, stored)) return;
    // The run looks at the entry no more: its name moves to the list.
    c_.storedFiles_.push_back(std::move(expanded_[index]));
    finish.stored = true;
}

// True when the whole file reached the volume, false when the run was
// cancelled before its end.
bool BackupRun::DataPhase(size_t index, std::string_view stored) {
    const std::string& entry = expanded_[index];
    try {
        source_ = ahead_ ? &ahead_->Begin(index) : &(sequentialSource_ = OpenSource(entry));
        // The archive never stores itself: a volume of this run read back
        // as a source fails as an unreadable file, as on Windows, where the
        // volume's exclusive opening refuses the read.
        for (const platform::FileIdentity& v : volumeIds_)
            if (v == source_->identity)
                throw platform::Exception(kCannotRead, platform::ExpandFileName(entry),
                                          "a volume of this archive");
        WriteInt32(volume_, source_->dosTime);
        const int64_t size = source_->stamp.size;
        // Sizes are 32-bit in the format: a larger file would be stored cut
        // short, or not at all, while the run reported success.
        if (size > INT32_MAX)
            throw platform::Exception(kCannotRead, platform::ExpandFileName(entry),
                                      "2 GiB or more; the format stores sizes below 2 GiB");
        remaining_ = static_cast<int32_t>(size);
        if (c_.FSaveFileID) AddFileIdLine(fileIdList_, FileIdLine(stored, remaining_));
        do {
            WriteSection();
        } while (remaining_ > 0 && c_.FContinue);
        // The file's last bytes (a section without chunks) reach the volume
        // in its own data phase, where a failure to write them belongs.
        if (volume_.IsOpen()) volume_.Flush();
        nameEnd_ = -1;
        if (remaining_ > 0) return false;  // cancelled
        // Bytes read while another program wrote the file may belong to no
        // version of it; the open handle tells, also when a new file took
        // its name meanwhile (then the bytes read are the old file's, whole).
        if (source_->StampAfterReads() != source_->stamp) throw ESourceChanged(entry);
        return true;
    } catch (const EVolumeLimit&) {
        SettleName();
        SalvageVolume();
        throw;
    } catch (const ESourceChanged&) {
        SettleName();
        SalvageVolume();
        throw;
    } catch (...) {
        SettleName();
        SalvageVolume();
        platform::RethrowAs(kCannotRead, platform::ExpandFileName(entry));
    }
}

// A record's name is written with what follows it, yet a failure to write
// it is the caller's as the file layer raised it, as if the name had gone
// out alone before the data phase: when the write that failed did not
// store the whole name, or the name is still in the buffer and cannot be
// written now, that failure leaves the run.
void BackupRun::SettleName() {
    const int64_t end = std::exchange(nameEnd_, -1);
    if (end < 0 || !volume_.IsOpen()) return;
    if (volume_.Failure()) {
        if (volume_.FailedAt() < end) std::rethrow_exception(volume_.Failure());
        return;
    }
    if (volume_.Position() - static_cast<int64_t>(volume_.Pending()) < end) volume_.Flush();
}

void BackupRun::SalvageVolume() noexcept {
    // The archive keeps what the run produced before the failure, as it
    // would without the buffer. When this write fails too, the failure being
    // reported is still the first one, so the second is dropped on purpose.
    if (!volume_.IsOpen()) return;
    try {
        volume_.Flush();
    } catch (const std::exception&) {
    }
}

bool BackupRun::FreeSpaceAllows(int32_t previousBlock) {
    // "." is the current directory, the archive's folder during the run.
    const std::string current = here_.empty() ? std::string(".") : here_;
    auto query = [this, &current] {
        return c_.freeSpace_ ? c_.freeSpace_(current) : platform::DiskFree(current);
    };
    // Bytes still in the buffer (a record's time stamp, a section's first
    // fields: chunks are written at once) are not on the disk yet, and
    // writing them can take more than their count, since a file system hands
    // out whole blocks. Unless the answer holds with room to spare, they are
    // written first and the disk is asked again, so the outcome is the one of
    // unbuffered writes.
    constexpr int64_t kSpareRoom = int64_t{1} << 20;
    const auto pending = static_cast<int64_t>(volume_.Pending());
    const int64_t onDisk = volume_.Position() - pending;
    // Within a volume the system is asked again only once the space it
    // gave last, less what this run wrote since, comes within kMargin of
    // the test: the margin stands for what other programs may write to the
    // file system meanwhile. A new volume may lie on another disk and asks
    // afresh.
    constexpr int64_t kMargin = int64_t{64} << 20;
    if (knownFree_ >= 0 &&
        knownFree_ - (onDisk - onDiskAtQuery_) - 10240 - pending - kSpareRoom - kMargin >=
            previousBlock)
        return true;
    auto remember = [&](int64_t free) {
        knownFree_ = free;
        onDiskAtQuery_ = volume_.Position() - static_cast<int64_t>(volume_.Pending());
        return free;
    };
    const int64_t free = remember(query());
    if (pending == 0) return free - 10240 >= previousBlock;
    if (free - 10240 - pending - kSpareRoom >= previousBlock) return true;
    volume_.Flush();
    return remember(query()) - 10240 >= previousBlock;
}

void BackupRun::WriteSection() {
    try {
        const int64_t lengthPosition = BeginSection(volume_);
        int32_t sectionLength = 0;
        bool lengthWritten = false;
        int32_t previousBlock = 0;
        // The limit as a signed 32-bit difference, compared in 64 bits.
        const int64_t limit = Add32(c_.FMaxSize, -100);
        for (;;) {
            if (remaining_ <= 0) break;
            if (!c_.FContinue) break;
            if (c_.FMaxSize != 0 && volume_.Position() >= limit) break;
            if (!FreeSpaceAllows(previousBlock)) break;

            // No more than the size taken at the opening: a file that grows
            // meanwhile is found changed after its reads.
            const size_t want = static_cast<size_t>(std::min(remaining_, kChunkSize));
            uint16_t blockLength = 0;
            size_t n = 0;
            if (ahead_) {
                const MadeChunk chunk = ahead_->Take();
                n = chunk.sourceBytes;
                // The file shrank after it was opened.
                if (n == 0) throw ESourceChanged(source_->file.Path());
                blockLength = chunk.blockLength;
                // Written from where the worker made it, once flushed below.
                WriteInt32(volume_, blockLength);
                volume_.AppendLent(chunk.block, blockLength);
            } else {
                n = ReadFull(source_->file, readBuffer_.get(), want);
                if (n == 0) throw ESourceChanged(source_->file.Path());
                // Compressed straight into the volume's buffer: the codec may
                // write up to n + 6 bytes.
                uint8_t* block = BeginChunk(volume_, n + 6);
                blockLength =
                    lzrw1kh::CompressBlock(readBuffer_.get(), block, static_cast<uint16_t>(n));
                EndChunk(volume_, blockLength);
            }
            sectionLength += blockLength + 4;
            previousBlock = blockLength;
            remaining_ -= static_cast<int32_t>(n);
            // The file's last chunk ends the section: its length goes out
            // with the chunk when the section is still in the buffer.
            if (remaining_ <= 0) lengthWritten = volume_.PatchAhead(sectionLength, lengthPosition);
            // The chunk is in the volume before anything can look at it:
            // the event loop, the progress handler, the next free-space
            // test; a failure to write it ends the run at this chunk.
            volume_.Flush();
            nameEnd_ = -1;
            if (ahead_) ahead_->Release();
            platform::Ui().ProcessMessages();
            c_.FProcessed = Add32(c_.FProcessed, static_cast<int64_t>(n));
            Progress(c_.FCurrentFile, ProgressPercent(c_.FProcessed, c_.FTotalSize));
        }
        if (!lengthWritten) EndSection(volume_, lengthPosition, sectionLength);
        if (remaining_ > 0 && c_.FContinue) ChangeVolume();
    } catch (const EVolumeLimit&) {
        throw;
    } catch (const ESourceChanged&) {
        throw;
    } catch (...) {
        platform::RethrowAs(kCannotWrite, volume_.IsOpen() ? volume_.file().Path() : archivePath_);
    }
}

void BackupRun::ChangeVolume() {
    if (volumeNumber_ >= kMaxVolumes) throw EVolumeLimit(archivePath_);
    if (c_.FSaveFileID) {
        SaveFileIdList();
        BeginFileIdList(fileIdList_, volumeNumber_ + 1, platform::CurrentShortDateText(),
                        platform::CurrentLongTimeText());
    }
    ++volumeNumber_;
    WriteContinuation(volume_, volumeNumber_);
    volume_.Close();
    nameEnd_ = -1;
    knownFree_ = -1;  // the next volume may lie on another disk

    const auto disk = static_cast<uint16_t>(volumeNumber_);
    if (ahead_) ahead_->EventRaised();
    if (c_.FOnNeedDisk)
        c_.FOnNeedDisk(c_, disk, c_.FContinue);
    else
        c_.FContinue =
            platform::Ui().AskOkCancel("Por favor, insira o disco " + std::to_string(disk));

    if (ahead_) ahead_->EventRaised();  // and once it is over
    if (c_.FContinue) {
        volume_.Open(platform::File::Create(VolumePath(archivePath_, volumeNumber_)));
        volumeIds_.push_back(volume_.file().Identity());
    }
}

void BackupRun::SaveFileIdList() {
    // Into the current directory, which is the archive's folder; made
    // afresh, never written through a link or into another file's names.
    const std::string name = here_ + FileIdListName(volumeNumber_);
    const platform::EntryKind kind = platform::EntryKindOf(name);
    std::string reason;
    if ((kind == platform::EntryKind::File || kind == platform::EntryKind::Link) &&
        !platform::RemoveName(name, &reason))
        throw platform::EFCreateError(
            "Cannot create file \"" + platform::ExpandFileName(name) + "\". " + reason,
            platform::ExpandFileName(name), reason);
    platform::File list = platform::File::CreateNew(name);
    if (!fileIdList_.empty()) list.Write(fileIdList_.data(), fileIdList_.size());
    list.Close();
    fileIdList_.clear();
}

void BackupRun::Progress(const std::string& filename, TPercentage percent) {
    if (c_.FOnProgress) c_.FOnProgress(c_, filename, percent, c_.FContinue);
}

bool TBackupFile::Backup(const std::vector<std::string>& FileList, const std::string& ArchiveName) {
    BackupRun run(*this);
    return run.Run(FileList, ArchiveName);
}

}  // namespace archive
