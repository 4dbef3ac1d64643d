#pragma once
// The release gate of quimbar-cli verify. A build is reproducible: the same
// release folder gives the same bytes (archives store the sources' full
// paths and time stamps, which are the same). So the set is verified by
// building it again with the build's own code (quimbar::BuildUpdateSet)
// into a scratch folder in the system's temporary folder, and comparing
// that with the upload folder: the same names, letter case included, the
// same bytes in every file, nothing else there (a stray file, a folder, a
// link, a leftover of a killed run). A file that the build leaves out is a
// discrepancy too: the set would be published without it.
// The upload folder is only read; the scratch folder goes afterwards.
#include <cstddef>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "updateset/update_set.h"

namespace cli {

// One thing about the update set that is not as the build makes it.
struct Discrepancy {
    std::string subject;  // a name in the upload folder, or of a file the build leaves out
    std::string what;     // what differs
};

struct VerifyResult {
    std::string uploadDir;                   // with trailing separator
    size_t files = 0;                        // files the build made, all compared
    std::vector<Discrepancy> discrepancies;  // empty: the set is true
    bool cancelled = false;                  // the build again was cancelled
};

// Builds the set of `programFolder` (full path with trailing separator) as
// `controls` ask, with `component` (its handlers the caller's), and
// compares it with the upload folder. Where the upload folder shows that
// another mode made it (a joined archive, copies instead of archives,
// another system's list file) and the controls disagree, the one
// discrepancy says so ("the set was built with --join"). Raises what the
// build again raises; files of the upload folder that cannot be read are
// discrepancies.
VerifyResult VerifyUpdateSet(const std::string& programFolder,
                             const quimbar::BuildControls& controls,
                             archive::TBackupFile& component);

}  // namespace cli
