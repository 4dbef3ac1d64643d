/*
 * Stores DOS attribute bits as hexadecimal text in an extended attribute.
 */
#include <sys/xattr.h>

#include <cstdio>

#include "app_fixture.h"

namespace apptest {

bool SetDosAttributes(const std::string& path, uint32_t bits) {
    char value[16];
    const int n = std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(bits));
    // The length n leaves out the terminating NUL: bits 2 store "0x2", three bytes.
    return setxattr(path.c_str(), "user.DOSATTRIB", value, static_cast<size_t>(n), 0) == 0;
}

}  // namespace apptest
