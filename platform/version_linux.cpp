// Linux has no version service of its own: the own PE reader is it.
#include "platform/version.h"

namespace platform {

std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path) {
    return ReadPeFileFixedFileInfo(path);
}

}  // namespace platform
