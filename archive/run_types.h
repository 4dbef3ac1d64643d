#pragma once
// The types that TBackupFile's two operations share with their machinery:
// modes, the reasons Restore passes over a name, the event slots, the
// thread count and the percentage. Backup's side and Restore's side
// (reader, walk, restore) include this, not each other.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace archive {

using TPercentage = uint8_t;  // 0..100

enum TBackupMode : uint8_t { bmAll = 0, bmIncremental = 1 };
enum TRestoreMode : uint8_t {
    rmAll = 0,
    rmNoOverwrite = 1,
    rmNewer = 2,
    rmExisting = 3,
    rmExistingNewer = 4,
};

class TBackupFile;

// Why Restore passed over a stored name that it would have written: the
// name cannot be placed below the target folder, or the run ended first.
enum TSkipReason : uint8_t {
    srFolderIsLink = 0,   // a folder on the way is a link (on Windows a reparse point)
    srFolderIsFile = 1,   // a folder on the way is a file, also one this run restored
    srTooDeep = 2,        // the path is longer than the system takes
    srFolderNotMade = 3,  // a folder on the way could not be made
    srNotAFile = 4,       // a folder, FIFO, socket or device stands at the name itself
    srCancelled = 5,      // the run was cancelled before all the file's data was read
    srNameTooLong = 6,    // a name on the path is longer than the system takes
};
struct TSkippedName {
    std::string Name;  // as stored (ANSI bytes)
    TSkipReason Reason = srFolderNotMade;
    std::string Detail;  // the system's reason for srFolderNotMade, when it gave one
};
// A short English text of the reason ("a folder on the way is a link").
std::string SkipReasonText(TSkipReason reason);

// Event slots. A slot is raised only when assigned; Sender is the component;
// Continue refers to the run's own continue flag: clearing it stops the run.
using TProgressEvent = std::function<void(TBackupFile& Sender, const std::string& Filename,
                                          TPercentage Percent, bool& Continue)>;
using TNeedDiskEvent = std::function<void(TBackupFile& Sender, uint16_t DiskID, bool& Continue)>;
using TRestoreFileEvent =
    std::function<void(TBackupFile& Sender, std::string& Filename, bool& DoRestore)>;

// Binds a member function of `obj` to an event slot.
template <class T, class R, class... A>
std::function<R(A...)> Bind(T* obj, R (T::*method)(A...)) {
    return [obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); };
}

// Threads of the machine (std::thread::hardware_concurrency), at least 1.
int HardwareThreads();
// Most threads a run uses, whatever Threads() says: beyond this the chunks
// in flight cost memory (64 KiB each) for no more speed.
inline constexpr int kMaxRunThreads = 64;

// FProcessed * 100 / FTotalSize in 64 bits, clamped to 0..100 (0 when the
// total is 0 or negative).
TPercentage ProgressPercent(int64_t processed, int64_t total);

}  // namespace archive
