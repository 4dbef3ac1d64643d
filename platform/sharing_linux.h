#pragma once
// Internal to the Linux backend: the reason a sharing conflict gives, in the
// words Windows uses for it.
namespace platform::posix {

inline constexpr const char* kSharingViolation =
    "The process cannot access the file because it is being used by another process.";

}  // namespace platform::posix
