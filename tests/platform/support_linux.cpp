/*
 * Supplies the POSIX texts and codes of the failures that the platform tests compare. The two
 * functions must be kept in step case by case: a file in use has the backend's own sentence as its
 * text but EAGAIN as its code, so the text cannot be derived from the code.
 */
#include <cerrno>
#include <cstring>

#include "support.h"

namespace platformtest {

std::string ReasonText(Reason reason) {
    switch (reason) {
        case Reason::NoSuchFile:
        // POSIX has one error for a missing file and for a missing folder on the way to it.
        case Reason::NoSuchPath:
            return std::strerror(ENOENT);
        case Reason::FolderAsFile:
            return std::strerror(EISDIR);
        case Reason::InUse:
            // The backend's own text: POSIX has no sharing conflicts.
            return "The process cannot access the file because it is being used by another "
                   "process.";
        case Reason::AlreadyExists:
        case Reason::FileExists:
            return std::strerror(EEXIST);
    }
    return std::string();
}

int ReasonCode(Reason reason) {
    switch (reason) {
        case Reason::NoSuchFile:
        case Reason::NoSuchPath:
            return ENOENT;
        case Reason::FolderAsFile:
            return EISDIR;
        case Reason::InUse:
            return EAGAIN;  // the lock another description holds
        case Reason::AlreadyExists:
        case Reason::FileExists:
            return EEXIST;
    }
    return 0;
}

void MarkHidden(const std::string&) {}

}  // namespace platformtest
