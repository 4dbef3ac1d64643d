#pragma once
// Base of every exception the system raises. The message is the text the
// user sees in the standard error box, unchanged.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// File-layer failures. The messages name the file's full path and the
// system's reason, e.g. `Cannot open file "/r/a.exe". Permission denied`.
class EFOpenError : public Exception { using Exception::Exception; };
class EFCreateError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };   // short read: "Stream read error"
class EWriteError : public Exception { using Exception::Exception; };  // short write: "Stream write error"
class EInOutError : public Exception { using Exception::Exception; };  // folder creation and similar

}  // namespace platform
