// The shared run types' few functions.
#include "archive/run_types.h"

#include <cstdint>
#include <string>
#include <thread>

namespace archive {

int HardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

TPercentage ProgressPercent(int64_t processed, int64_t total) {
    if (total <= 0 || processed <= 0) return 0;
    if (processed >= total) return 100;  // files that grew after they were counted
    // The fields are 32-bit, so the product fits; scale down anything larger.
    while (total > INT64_MAX / 100) {
        total /= 128;
        processed /= 128;
    }
    return static_cast<TPercentage>(processed * 100 / total);
}

std::string SkipReasonText(TSkipReason reason) {
    switch (reason) {
        case srFolderIsLink:
            return "a folder on the way is a link";
        case srFolderIsFile:
            return "a folder on the way is a file";
        case srTooDeep:
            return "the path is longer than the system takes";
        case srNotAFile:
            return "something other than a file stands at the name";
        case srCancelled:
            return "the run was cancelled before the file was complete";
        case srNameTooLong:
            return "a name on the path is longer than the system takes";
        case srFolderNotMade:
            break;
    }
    return "a folder on the way cannot be made";
}

}  // namespace archive
