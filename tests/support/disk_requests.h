#pragma once
// A disk-request handler for tests that answers OK, so that a run goes on
// from volume to volume, but gives up (Cancel, and a test failure) once the
// same volume has been asked for a few times in a row: a run that waits for
// a volume that is not there fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/backup.h"

namespace testsupport {

inline constexpr int kDiskRequestRepeats = 3;

// `asked`, when given, receives every requested volume number in order.
inline archive::TNeedDiskEvent AnswerDiskRequests(std::vector<int>* asked = nullptr,
                                                  int repeats = kDiskRequestRepeats) {
    struct Last {
        int disk = -1;
        int times = 0;
    };
    auto last = std::make_shared<Last>();
    return [asked, repeats, last](archive::TBackupFile&, uint16_t disk, bool& go) {
        if (asked != nullptr) asked->push_back(disk);
        last->times = last->disk == disk ? last->times + 1 : 1;
        last->disk = disk;
        if (last->times > repeats) {
            ADD_FAILURE() << "volume " << disk << " asked for " << last->times
                          << " times in a row: it is not there";
            go = false;
        }
    };
}

}  // namespace testsupport
