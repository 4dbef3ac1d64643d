/*
 * Supplies the Windows error codes and system messages of the failures that the platform tests
 * compare, and sets the hidden attribute. The texts are fetched at run time through SystemText, so
 * they follow the system's language instead of being fixed here.
 */
#include <stdexcept>

#include "support.h"
#include "tests/support/win32.h"

namespace platformtest {

namespace {

std::string SystemText(DWORD code) {
    char text[512];
    // No arguments are passed, so placeholders such as %1 must be left in the text. The count
    // excludes the final zero; on failure it is 0 and the result is an empty string.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return std::string(text, n);
}

}  // namespace

int ReasonCode(Reason reason) {
    switch (reason) {
        case Reason::NoSuchFile:
            return ERROR_FILE_NOT_FOUND;
        case Reason::NoSuchPath:
            return ERROR_PATH_NOT_FOUND;
        case Reason::FolderAsFile:
            return ERROR_ACCESS_DENIED;
        case Reason::InUse:
            return ERROR_SHARING_VIOLATION;
        case Reason::AlreadyExists:
            // Windows tells these two apart: CreateDirectory reports this one, CreateFile with
            // CREATE_NEW the next.
            return ERROR_ALREADY_EXISTS;
        case Reason::FileExists:
            return ERROR_FILE_EXISTS;
    }
    return 0;
}

std::string ReasonText(Reason reason) {
    switch (reason) {
        case Reason::NoSuchFile:
            return SystemText(ERROR_FILE_NOT_FOUND);
        case Reason::NoSuchPath:
            return SystemText(ERROR_PATH_NOT_FOUND);
        case Reason::FolderAsFile:
            return SystemText(ERROR_ACCESS_DENIED);
        case Reason::InUse:
            return SystemText(ERROR_SHARING_VIOLATION);
        case Reason::AlreadyExists:
            return SystemText(ERROR_ALREADY_EXISTS);
        case Reason::FileExists:
            return SystemText(ERROR_FILE_EXISTS);
    }
    return std::string();
}

void MarkHidden(const std::string& path) {
    // The attributes already set are kept. The failure value has every bit set, so it must be
    // caught before it is combined with the hidden bit.
    const DWORD attr = GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(path.c_str(), attr | FILE_ATTRIBUTE_HIDDEN))
        throw std::runtime_error("cannot mark " + path + " hidden");
}

}  // namespace platformtest
