/*
 * Adds DOS attribute bits to those a file already has.
 */
#include "app_fixture.h"
#include "tests/support/win32.h"

namespace apptest {

bool SetDosAttributes(const std::string& path, uint32_t bits) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A failed read stops here, as its all-ones value would otherwise be written back.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesA(path.c_str(), attributes | bits) != 0;
}

}  // namespace apptest
