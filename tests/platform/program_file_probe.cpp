// Prints the program file as the platform layer gives it, at start and once
// more after the working folder has changed, one line each.
#include <unistd.h>

#include <cstdio>

#include "platform/filesystem.h"

int main() {
    std::printf("%s\n", platform::ProgramFileName().c_str());
    if (chdir("/") != 0) return 1;
    std::printf("%s\n", platform::ProgramFileName().c_str());
    return 0;
}
