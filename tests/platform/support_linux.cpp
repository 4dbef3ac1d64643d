#include <cerrno>
#include <cstring>

#include "support.h"

namespace platformtest {

std::string ReasonText(Reason reason) {
    switch (reason) {
        case Reason::NoSuchFile:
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

void MarkHidden(const std::string&) {}

}  // namespace platformtest
