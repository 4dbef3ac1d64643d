#pragma once
// The order in which NTFS lists a folder: names compared code unit by code
// unit in UTF-16 after upper-casing. Folder searches of every backend list
// in this order, so that one release folder gives the same update set on
// every machine and on both systems.
#include <string_view>

namespace platform {

// Strict weak order of two names of this system (native bytes).
bool NameOrderLess(std::string_view a, std::string_view b);

}  // namespace platform
