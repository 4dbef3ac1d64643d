/*
 * Standard output text gathers in one process-wide buffer and goes out through write() at each
 * flush, while error text goes to std::cerr. The first error a flush meets stays in that buffer,
 * where WriteFailureReason finds it later. Text still pending at exit is written when the static
 * object is destroyed.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/gathering_buffer.h"
#include "platform/terminal.h"

namespace platform {

bool IsTerminal(StdStream stream) {
    const int fd = stream == StdStream::Input    ? STDIN_FILENO
                   : stream == StdStream::Output ? STDOUT_FILENO
                                                 : STDERR_FILENO;
    return isatty(fd) == 1;
}

// The test also covers argc 0, where argv + 1 would lie past argv + argc.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

namespace {

// Standard output's bytes as they are, written at each flush; the first
// failure's errno is kept for its reason.
class OutputBuffer final : public GatheringBuffer {
public:
    ~OutputBuffer() override { sync(); }
    int error() const { return error_; }

protected:
    int sync() override {
        size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t put =
                ::write(STDOUT_FILENO, pending_.data() + done, pending_.size() - done);
            // Interrupted before a byte was taken: the same position is tried again.
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write that takes nothing sets no errno, so ENOSPC stands for it.
                if (error_ == 0) error_ = put < 0 ? errno : ENOSPC;
                // The unwritten rest is dropped, so a later flush does not repeat it.
                pending_.clear();
                return -1;
            }
            done += static_cast<size_t>(put);
        }
        pending_.clear();
        return 0;
    }

private:
    int error_ = 0;
};

struct TextOutput {
    OutputBuffer buffer;
    // Declared after the buffer whose address it takes, and so destroyed before it.
    std::ostream stream{&buffer};
};

TextOutput& Output() {
    static TextOutput out;
    return out;
}

}  // namespace

std::ostream& TextStream(StdStream stream) {
    return stream == StdStream::Output ? Output().stream : std::cerr;
}

// Pending text has not been tried yet: flush the stream before asking.
std::string WriteFailureReason(StdStream stream) {
    if (stream != StdStream::Output || Output().buffer.error() == 0) return {};
    return std::strerror(Output().buffer.error());
}

}  // namespace platform
