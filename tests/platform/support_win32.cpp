#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

#include "support.h"

namespace platformtest {

std::string ReasonText(Reason reason) {
    DWORD code = 0;
    switch (reason) {
        case Reason::NoSuchFile:
            code = ERROR_FILE_NOT_FOUND;
            break;
        case Reason::NoSuchPath:
            code = ERROR_PATH_NOT_FOUND;
            break;
        case Reason::FolderAsFile:
            code = ERROR_ACCESS_DENIED;
            break;
        case Reason::InUse:
            code = ERROR_SHARING_VIOLATION;
            break;
        case Reason::AlreadyExists:
            code = ERROR_ALREADY_EXISTS;
            break;
    }
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return std::string(text, n);
}

void MarkHidden(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(path.c_str(), attr | FILE_ATTRIBUTE_HIDDEN))
        throw std::runtime_error("cannot mark " + path + " hidden");
}

}  // namespace platformtest
