#pragma once
// Backup's sources and their chunks, read and compressed ahead on worker
// threads while the run writes them in archive order on its own thread.
//
// A file of one chunk (by the size counted before the run) is opened by the
// worker that reads and compresses it, so that the opens of many small files
// spread over the workers like the chunks of a big one; larger files are
// opened by the writer's thread, ahead, before their chunks are handed out.
// A worker that has read such a file whole also takes its stamp after the
// read and closes it, so that the writer's thread makes no call for it
// but the look at its name when the run reaches it; where the run's
// progress events do not change sources, the worker makes that look too,
// and the run takes it unless a disk request came since.
//
// A file's chunks are fixed by the file alone (each is the next 32773 bytes
// of it, the last one the rest), so they can be made before the run knows
// where they go: the sections, volume changes, free-space and size-limit
// decisions stay with the writer, which takes the chunks one by one. Files
// are opened ahead in list order; a file that is gone, cannot be opened,
// or might be a volume of this very archive stops the look-ahead until the
// run reaches it and opens it itself, as the one-thread run does. When the
// run reaches a file opened ahead, the name must still lead to that file,
// unchanged in size and last-write time; otherwise it is opened again then
// and everything made ahead is dropped, so the archive holds what the
// one-thread run would store. Likewise a file that changes while it is
// stored: before each chunk is taken the file's size and last-write time
// are compared with those at its opening, and once they differ the rest of
// it is read when due, as the one-thread run reads it.
//
// Memory is fixed: a ring of four chunks per thread (two 32783-byte buffers
// each) and one hash table per thread; files open ahead are bounded by the
// ring's size.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/ordered_work.h"
#include "platform/files.h"
#include "platform/filesystem.h"

namespace archive {

// A source as it was when opened: the run stores the time stamp taken then,
// reads no more than that size and compares the size and last-write time
// again once it has read the file.
struct OpenedSource {
    platform::File file;
    platform::FileIdentity identity;
    int32_t dosTime = -1;
    platform::File::Stamp stamp;  // size and last-write time
    // A file whose reads are over may be closed already (one chunk, read
    // whole by a worker); this holds its stamp taken right after them.
    std::optional<platform::File::Stamp> afterReads;

    // The stamp to compare with `stamp` once the reads are over.
    platform::File::Stamp StampAfterReads() const {
        return afterReads ? *afterReads : file.CurrentStamp();
    }
};
// Opens `entry` for reading with writers kept out (ShareMode::DenyWrite: a
// file held open for writing fails) and takes those figures; failures are
// the file layer's exceptions.
OpenedSource OpenSource(const std::string& entry);

// One chunk made ahead. `sourceBytes` below what the writer expects means
// the file ended early; 0 that it had nothing more.
struct MadeChunk {
    const uint8_t* block = nullptr;
    uint16_t blockLength = 0;
    size_t sourceBytes = 0;
};

class ChunksAhead {
public:
    // `entries` are the run's files in archive order and `sizes` their
    // sizes when counted (-1: not there then); `openLater(entry)` true
    // keeps a file from being opened before the run reaches it. `threads`
    // >= 2: threads - 1 workers plus the writer's thread. A file of one
    // chunk is opened by the worker that reads it; the run takes it only
    // when it still has the size counted.
    // `lookUpAhead`: the run's events other than disk requests change no
    // source (TBackupFile::ProgressMayChangeSources off).
    ChunksAhead(int threads, bool lookUpAhead, const std::vector<std::string>& entries,
                const std::vector<int64_t>& sizes,
                std::function<bool(const std::string&)> openLater);
    ChunksAhead(const ChunksAhead&) = delete;
    ChunksAhead& operator=(const ChunksAhead&) = delete;
    ~ChunksAhead();

    // Whether a file is at entries[i] when the run reaches it (as
    // platform::FileExists); Begin(i) right after takes what this looked up.
    bool Present(size_t i);
    // The run stores entries[i] now (every earlier one is ended or passed):
    // its source, opened ahead or else now, with OpenSource's failures.
    OpenedSource& Begin(size_t i);
    // The next chunk of the current file; raises the read failure of that
    // chunk. After a chunk shorter than its share of the size opened, the
    // file has nothing more: 0 bytes, as a read at its end gives.
    MadeChunk Take();
    // The run raises an event (a disk request): called as it begins and
    // again once it is over. The next Take compares the file with its
    // opening again, and the look-ups made ahead before it are made anew.
    void EventRaised();
    // The chunk Take gave has been written.
    void Release();
    // The run passes over entries[i] (no longer there): what was made of it
    // ahead is dropped.
    void Pass(size_t i);
    // entries[i] is done with (stored, cancelled or failed): its source is
    // closed, once no worker reads it.
    void End(size_t i) noexcept;

private:
    struct Source {
        size_t index = 0;
        OpenedSource opened;
        int64_t size = 0;       // the size its chunks are handed out for
        int64_t scheduled = 0;  // offset of the next chunk to hand out
        int64_t taken = 0;      // offset of the next chunk the writer takes
        bool endedShort = false;
        bool readNow = false;  // changed since it was opened: no more of it ahead
        // Opened by the worker of its one chunk: `opened` belongs to that
        // worker until the writer has taken the chunk back.
        bool byWorker = false;
        bool openFailed = false;
        bool checked = false;  // found unchanged by Begin, no chunk taken since
        // The look at its name by the worker of its chunk, and events_ then
        // (-1: none made; odd: during an event).
        std::optional<platform::FileStatus> atName;
        int64_t lookedAt = -1;
    };
    // The sources in list order in a fixed ring: none is allocated per
    // file, and each keeps its place (chunks point at it) until it leaves
    // the front, which closes it.
    class SourceRing {
    public:
        explicit SourceRing(size_t capacity) : ring_(capacity) {}
        bool empty() const { return size_ == 0; }
        size_t size() const { return size_; }
        Source& operator[](size_t k) { return ring_[(first_ + k) % ring_.size()]; }
        Source& front() { return (*this)[0]; }
        void push_back(Source&& source) { (*this)[size_++] = std::move(source); }
        void pop_front() noexcept {
            ring_[first_] = Source();
            first_ = (first_ + 1) % ring_.size();
            --size_;
        }
        void clear() noexcept {
            while (!empty()) pop_front();
        }

    private:
        std::vector<Source> ring_;
        size_t first_ = 0;
        size_t size_ = 0;
    };
    struct Slot {
        Source* source = nullptr;
        int64_t offset = 0;
        uint32_t want = 0;
        uint32_t got = 0;
        uint16_t blockLength = 0;
        uint8_t* data = nullptr;
        uint8_t* block = nullptr;
        std::exception_ptr readError;  // of a chunk whose worker opened the file
    };

    void MakeChunk(int slot, int worker);
    // The front source's one chunk, made by the worker that opened it, is
    // taken back (taken_), once.
    void TakeWorkersChunk();
    bool StillCurrent(const Source& source);
    bool Changed(Source& source);
    void Fill();
    bool OpenNext();
    // Drops every chunk made ahead; the sources open ahead start over.
    void DropAhead() noexcept;
    // The front source is done with: closed, and out of the ring.
    void PopFront() noexcept;

    const std::vector<std::string>& entries_;
    const std::vector<int64_t>& sizes_;
    const std::function<bool(const std::string&)> openLater_;
    const bool lookUpAhead_;
    std::atomic<int64_t> events_{0};  // EventRaised calls
    SourceRing sources_;              // front: the file being stored (or the next)
    size_t fillFrom_ = 0;             // sources_[0, fillFrom_) are handed out whole
    size_t nextEntry_ = 0;            // the next entry to open ahead
    bool stalled_ = false;            // the look-ahead waits for the run at nextEntry_
    size_t presentIndex_ = SIZE_MAX;  // the entry Present looked up last
    std::optional<platform::FileStatus> present_;
    std::vector<Slot> slots_;
    std::unique_ptr<uint8_t[]> buffers_;
    std::vector<lzrw1kh::HashTable> tables_;
    Slot ownChunk_;     // a chunk read and compressed on the writer's thread
    int taken_ = -1;    // slot given by Take and not yet released
    OrderedWork work_;  // last: its workers stop before the rest goes
};

}  // namespace archive
