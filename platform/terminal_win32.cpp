// A console answers GetConsoleMode; a file, a pipe or NUL does not (the C
// library's _isatty says yes for NUL, a character device).
// clang-format off
#include "platform/handle_win32.h"
#include <shellapi.h>  // after windows.h, which it needs
// clang-format on

#include <memory>
#include <optional>
#include <streambuf>

#include "platform/codepage.h"
#include "platform/error_text_win32.h"
#include "platform/gathering_buffer.h"
#include "platform/terminal.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

HANDLE StdHandle(StdStream stream) {
    return GetStdHandle(stream == StdStream::Input    ? STD_INPUT_HANDLE
                        : stream == StdStream::Output ? STD_OUTPUT_HANDLE
                                                      : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The length of a UTF-8 sequence cut at the end of `text`, 0 when the text
// ends on a whole character.
size_t CutTail(std::string_view text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const size_t length = (byte & 0xE0) == 0xC0   ? 2
                              : (byte & 0xF0) == 0xE0 ? 3
                              : (byte & 0xF8) == 0xF0 ? 4
                                                      : 1;
        return length > back ? back : 0;
    }
    return 0;
}

void AppendEscape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    const int digits = cp > 0xFFFF ? 8 : 4;
    out += cp > 0xFFFF ? "\\U" : "\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// UTF-8 text as Windows-1252 bytes; bytes that are no UTF-8 pass as they are.
std::string Windows1252Bytes(std::string_view utf8) {
    std::string bytes;
    if (Utf8ToCp1252(utf8, bytes) == Utf8Conversion::Converted) return bytes;
    const std::optional<std::u16string> text = Utf8ToUtf16(utf8);
    if (!text) return std::string(utf8);
    bytes.clear();
    for (size_t i = 0; i < text->size(); ++i) {
        char32_t cp = (*text)[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text->size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((*text)[++i] - 0xDC00);
        }
        if (const std::optional<unsigned char> byte = UnicodeToCp1252(cp))
            bytes += static_cast<char>(*byte);
        else
            AppendEscape(bytes, cp);
    }
    return bytes;
}

// Each line break as CR LF, as the C library's text mode writes it.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Collects the text and hands whole characters to the handle at each flush.
class TextBuffer final : public GatheringBuffer {
public:
    explicit TextBuffer(HANDLE h) : handle_(h), console_(IsConsole(h)) {}
    ~TextBuffer() override { sync(); }
    // The first failed write's error code; 0 when none failed.
    DWORD error() const { return error_; }

protected:
    int sync() override {
        const size_t whole = pending_.size() - CutTail(pending_);
        if (whole == 0) return 0;
        const std::string text = WithCrLf(std::string_view(pending_.data(), whole));
        const bool written = console_ ? WriteConsole(text) : WriteBytes(Windows1252Bytes(text));
        if (!written && error_ == 0) error_ = GetLastError();
        pending_.erase(0, whole);
        return written ? 0 : -1;
    }

private:
    bool WriteConsole(std::string_view utf8) const {
        const std::wstring wide = win32::ToWide(utf8);
        size_t done = 0;
        while (done < wide.size()) {
            DWORD put = 0;
            if (!WriteConsoleW(handle_, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                               &put, nullptr))
                return false;
            if (put == 0) {
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            done += put;
        }
        return true;
    }
    bool WriteBytes(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD put = 0;
            if (!WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &put, nullptr))
                return false;
            if (put == 0) {
                SetLastError(ERROR_DISK_FULL);  // a write that takes nothing
                return false;
            }
            done += put;
        }
        return true;
    }

    HANDLE handle_;
    bool console_;
    DWORD error_ = 0;
};

struct TextOutput {
    explicit TextOutput(StdStream which) : buffer(StdHandle(which)), stream(&buffer) {
        if (which == StdStream::Error) stream.setf(std::ios::unitbuf);
    }
    TextBuffer buffer;
    std::ostream stream;
};

}  // namespace

bool IsTerminal(StdStream stream) { return IsConsole(StdHandle(stream)); }

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    struct LocalFreeFn {
        void operator()(LPWSTR* p) const { LocalFree(p); }
    };
    const std::unique_ptr<LPWSTR, LocalFreeFn> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(win32::ToUtf8(wide.get()[i]));
    return args;
}

TextOutput& Output(StdStream stream) {
    if (stream == StdStream::Output) {
        static TextOutput out(StdStream::Output);
        return out;
    }
    static TextOutput err(StdStream::Error);
    return err;
}

std::ostream& TextStream(StdStream stream) { return Output(stream).stream; }

std::string WriteFailureReason(StdStream stream) {
    const DWORD error = Output(stream).buffer.error();
    return error == 0 ? std::string() : win32::SystemMessage(error);
}

}  // namespace platform
