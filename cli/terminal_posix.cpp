/*
 * Asks isatty whether standard input or standard error is a terminal.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace cli {

bool IsTerminal(StdStream stream) {
    return isatty(stream == StdStream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

}  // namespace cli
