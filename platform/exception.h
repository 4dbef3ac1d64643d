#pragma once
// Base of every exception the system raises. The message is the text the
// user sees in the standard error box, unchanged.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // True when the message itself names the file and the reason.
    virtual bool MessageNamesFile() const { return false; }

private:
    std::string path_;
    std::string reason_;
};

// File-layer failures. The messages name the file's full path and the
// system's reason, e.g. `Cannot open file "/r/a.exe". Permission denied`.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }
};
// A write to a named file that failed, e.g. a full disk:
// `Cannot write file "<full path>". <reason>`.
class EFWriteError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }
};
class EReadError : public Exception { using Exception::Exception; };   // short read: "Stream read error"
class EWriteError : public Exception { using Exception::Exception; };  // short write: "Stream write error"
class EInOutError : public Exception { using Exception::Exception; };  // folder creation and similar

// Raises `message` for the exception being handled, with the cause's file
// (else `path`) and reason (else its text), the cause nested inside.
[[noreturn]] inline void RethrowAs(const std::string& message, const std::string& path = {}) {
    try {
        throw;
    } catch (const Exception& e) {
        std::throw_with_nested(Exception(message, e.Path().empty() ? path : e.Path(),
                                         e.Reason().empty() ? std::string(e.what()) : e.Reason()));
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(message, path, e.what()));
    } catch (...) {
        throw Exception(message, path);
    }
}

// The message, then the file and the reason that it does not name itself:
// "<message><separator><path>: <reason>".
inline std::string MessageWithDetail(const std::exception& e, std::string_view separator) {
    std::string text = e.what();
    const auto* failure = dynamic_cast<const Exception*>(&e);
    if (failure == nullptr || failure->MessageNamesFile()) return text;
    std::string detail = failure->Path();
    if (!failure->Reason().empty())
        detail += (detail.empty() ? "" : ": ") + failure->Reason();
    if (!detail.empty()) text += std::string(separator) + detail;
    return text;
}

}  // namespace platform
