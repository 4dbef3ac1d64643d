#pragma once
// Volume requests for tests: they answer OK, so that a run goes on from
// volume to volume, but give up (Cancel, and a test failure) once the same
// volume has been asked for a few times in a row while it is not there: a
// run that waits for a volume that never comes fails the test instead of
// hanging it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/reader.h"
#include "platform/filesystem.h"

namespace testsupport {

inline constexpr int kMissingVolumeRequests = 3;

namespace detail {

// Counts the requests in a row for one missing volume; false once they are
// too many.
class MissingVolumeCount {
public:
    bool Allows(int volume, bool missing) {
        times_ = missing && volume == volume_ ? times_ + 1 : (missing ? 1 : 0);
        volume_ = volume;
        if (times_ <= kMissingVolumeRequests) return true;
        ADD_FAILURE() << "volume " << volume << " asked for " << times_
                      << " times in a row: it is not there";
        return false;
    }

private:
    int volume_ = -1;
    int times_ = 0;
};

}  // namespace detail

// The component's OnNeedDisk. It cannot see which file the run looks for,
// so every request counts as one for a missing volume: a run asks for each
// volume once when it is there (Restore) or about to be written (Backup).
// `asked`, when given, receives every requested volume number in order.
inline archive::TNeedDiskEvent AnswerDiskRequests(std::vector<int>* asked = nullptr) {
    auto count = std::make_shared<detail::MissingVolumeCount>();
    return [asked, count](archive::TBackupFile&, uint16_t disk, bool& go) {
        if (asked != nullptr) asked->push_back(disk);
        if (!count->Allows(disk, true)) go = false;
    };
}

// The archive cursor's request, for listing and testing.
inline archive::VolumeRequest AnswerVolumeRequests(std::vector<int>* asked = nullptr) {
    auto count = std::make_shared<detail::MissingVolumeCount>();
    return [asked, count](int volume, const std::string& path) {
        if (asked != nullptr) asked->push_back(volume);
        return count->Allows(volume, !platform::FileExists(path));
    };
}

}  // namespace testsupport
