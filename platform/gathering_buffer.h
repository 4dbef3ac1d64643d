#pragma once
// A stream buffer that gathers what is written in pending_ and hands it on
// through sync() at each flush and whenever kFlushAt bytes wait. The
// derived class's sync() writes pending_ out (or what of it is whole) and
// returns -1 on a failure; its destructor calls sync().
#include <cstddef>
#include <streambuf>
#include <string>

namespace platform {

class GatheringBuffer : public std::streambuf {
protected:
    static constexpr size_t kFlushAt = 4096;

    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= kFlushAt && sync() != 0) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (pending_.size() >= kFlushAt && sync() != 0) return 0;
        return n;
    }

    std::string pending_;
};

}  // namespace platform
