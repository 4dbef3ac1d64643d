#pragma once
// Base of every exception the system raises. The message is the text the
// user sees in the standard error box, unchanged.
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// Where a file is involved, the exception also carries its full path and the
// system's reason as fields, so that callers decide on those, never on the
// text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, std::string path = {},
                       std::string reason = {})
        : std::runtime_error(message), path_(std::move(path)), reason_(std::move(reason)) {}
    std::string Message() const { return what(); }
    const std::string& Path() const { return path_; }      // "" when no file is involved
    const std::string& Reason() const { return reason_; }  // the system's text, or ""

private:
    std::string path_;
    std::string reason_;
};

// File-layer failures. The messages name the file's full path and the
// system's reason, e.g. `Cannot open file "/r/a.exe". Permission denied`.
class EFOpenError : public Exception { using Exception::Exception; };
class EFCreateError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };   // short read: "Stream read error"
class EWriteError : public Exception { using Exception::Exception; };  // short write: "Stream write error"
class EInOutError : public Exception { using Exception::Exception; };  // folder creation and similar

}  // namespace platform
