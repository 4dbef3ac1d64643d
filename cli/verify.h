#pragma once
// The release gate of quimbar-cli verify: an update set checked against its
// program folder before it is published. The distribution program fetches
// every file a row of the list names and trusts what it finds, so each row
// must be true now:
//   - the list file of the system lies in the upload folder, header first,
//     every line ended by CR LF, every row one of the three row forms;
//   - a row names a regular file in the upload folder (a copy, or an
//     archive with its continuation volumes);
//   - a copy equals, byte for byte, the file of the program folder it was
//     made from (the first in the scan's order whose name, A..Z made lower
//     case, is the copy's);
//   - an archive passes the structural test (archive/inspect.h) and holds,
//     decoded, exactly the files of the program folder that map to it,
//     matched by file name: for a per-file archive the files whose
//     per-file archive name is its name (letter case as Windows compares
//     names), for the system's joined archive every file the compressed
//     build delivers;
//   - the version in a row is the file's version now (for a per-file row,
//     that of the file with the row's extension);
//   - nothing lies in the upload folder that no row names, besides the list
//     file: a leftover would be published with the set.
// Which files a build delivers: plain files (not hidden, not system), not
// the program file, not ".bkp" archives, whose names a row can carry (no
// line break, no ";", every character in Windows-1252); for archives also
// no "*", "?", "\\" or ":" in the name and a folder whose path Windows-1252
// can hold.
// Nothing is written; the folders and files are only read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// One thing about the update set that is not as its list says.
struct Discrepancy {
    std::string subject;  // the row, or a file's name in the upload folder (this system's text)
    std::string what;     // what differs
};

struct VerifyResult {
    std::string listPath;  // the list file read
    size_t rows = 0;       // rows below the header
    std::vector<Discrepancy> discrepancies;  // empty: the set is true
};

// Bytes of the program folder and the archives compared so far, and the
// name of the file at hand.
using VerifyProgress = std::function<void(int64_t bytesDone, const std::string& name)>;

// Verifies the update set of system `systemNumber` (1..6) built from
// `programFolder` (full path with trailing separator) into its upload
// folder. Files that cannot be read are discrepancies, not failures.
VerifyResult VerifyUpdateSet(const std::string& programFolder, int systemNumber,
                             const VerifyProgress& progress = {});

}  // namespace cli
