/*
 * Tells an interactive terminal from a file or pipe through isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(StdStream stream) {
    return isatty(stream == StdStream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

}  // namespace platform
