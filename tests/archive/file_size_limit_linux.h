#pragma once
// A disk that is full at a given size, for the tests of write failures.
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace backup_test {

// While it lives, writes of this process stop `limit` bytes into any file,
// as on a disk that is full there: the write that reaches the limit is cut
// short and the next one fails. Root is held to it too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
        rlimit limited = saved_;
        limited.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace backup_test
