#pragma once
// Base of every exception the system raises. The message is the text the
// user sees in the standard error box, unchanged.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What a failure was doing to its file, for the one-line reports.
enum class Action { None, Open, Read, Write, Create, CreateFolder, Delete, Rename, StoreName };

inline std::string_view ActionText(Action action) {
    switch (action) {
        case Action::Open:
            return "cannot open";
        case Action::Read:
            return "cannot read";
        case Action::Write:
            return "cannot write";
        case Action::Create:
            return "cannot create";
        case Action::CreateFolder:
            return "cannot create the folder";
        case Action::Delete:
            return "cannot delete";
        case Action::Rename:
            return "cannot rename";
        case Action::StoreName:
            return "cannot store the name";
        case Action::None:
            break;
    }
    return {};
}

// Where a file is involved, the exception also carries its full path, the
// system's reason and its error code (errno, or GetLastError on Windows; 0
// when the system gave none) as fields, so that callers decide on those,
// never on the text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, std::string path = {}, std::string reason = {},
                       int code = 0, Action action = Action::None)
        : std::runtime_error(message),
          path_(std::move(path)),
          reason_(std::move(reason)),
          code_(code),
          action_(action) {}
    std::string Message() const { return what(); }
    const std::string& Path() const { return path_; }      // "" when no file is involved
    const std::string& Reason() const { return reason_; }  // the system's text, or ""
    int Code() const { return code_; }
    Action Failed() const { return action_ != Action::None ? action_ : ImpliedAction(); }
    // The same failure named by `path` (the final name of a temporary).
    Exception WithPath(std::string path) const {
        return Exception(what(), std::move(path), reason_, code_, Failed());
    }
    // True when the message itself names the file and the reason.
    virtual bool MessageNamesFile() const { return false; }

protected:
    // The action of the class, when the raise names none.
    virtual Action ImpliedAction() const { return Action::None; }

private:
    std::string path_;
    std::string reason_;
    int code_;
    Action action_;
};

// File-layer failures. The messages name the file's full path and the
// system's reason, e.g. `Cannot open file "/r/a.exe". Permission denied`.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }

protected:
    Action ImpliedAction() const override { return Action::Open; }
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }

protected:
    Action ImpliedAction() const override { return Action::Create; }
};
// A write to a named file that failed, e.g. a full disk:
// `Cannot write file "<full path>". <reason>`.
class EFWriteError : public Exception {
public:
    using Exception::Exception;
    bool MessageNamesFile() const override { return true; }

protected:
    Action ImpliedAction() const override { return Action::Write; }
};
// A read that failed or came short: "Stream read error".
class EReadError : public Exception {
public:
    using Exception::Exception;

protected:
    Action ImpliedAction() const override { return Action::Read; }
};
// A write that failed: "Stream write error".
class EWriteError : public Exception {
public:
    using Exception::Exception;

protected:
    Action ImpliedAction() const override { return Action::Write; }
};
// Folder creation and similar; the message is the system's reason.
class EInOutError : public Exception {
public:
    using Exception::Exception;

protected:
    Action ImpliedAction() const override { return Action::CreateFolder; }
};

// Raises `message` for the exception being handled, with the cause's file
// (else `path`), reason (else its text) and code, the cause nested inside.
[[noreturn]] inline void RethrowAs(const std::string& message, const std::string& path = {}) {
    try {
        throw;
    } catch (const Exception& e) {
        std::throw_with_nested(Exception(message, e.Path().empty() ? path : e.Path(),
                                         e.Reason().empty() ? std::string(e.what()) : e.Reason(),
                                         e.Code()));
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(message, path, e.what()));
    } catch (...) {
        throw Exception(message, path);
    }
}

// Calls `visit` with `e`, then with each cause nested in it, outermost first.
inline void ForEachCause(const std::exception& e,
                         const std::function<void(const std::exception&)>& visit) {
    visit(e);
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        ForEachCause(cause, visit);
    } catch (...) {
        // A cause that is no std::exception carries nothing to report.
    }
}

// The facts of a failure and its causes, for a one-line report
// "<path>: <failed>: <reason> (<context>)". The file is the innermost one
// named (the most precise: the archive volume under a restored file); an
// outer file that differs from it is the context. What failed is the first
// action from that level inwards, else that level's message; the reason is
// the innermost one given.
struct FailureFacts {
    std::string path;
    std::string failed;
    std::string reason;
    std::string context;  // an outer file the failure happened for, or ""
};

// `shown` maps a path as raised to the one the user knows (a temporary to
// its final name); identity when empty.
inline FailureFacts FactsOf(const std::exception& e,
                            const std::function<std::string(const std::string&)>& shown = {}) {
    std::vector<const std::exception*> chain;
    ForEachCause(e, [&](const std::exception& cause) { chain.push_back(&cause); });
    auto failure = [&](size_t i) { return dynamic_cast<const Exception*>(chain[i]); };
    auto path = [&](size_t i) {
        const Exception* f = failure(i);
        if (f == nullptr || f->Path().empty()) return std::string();
        return shown ? shown(f->Path()) : f->Path();
    };

    FailureFacts facts;
    size_t subject = 0;
    for (size_t i = 0; i < chain.size(); ++i)
        if (!path(i).empty()) subject = i;
    facts.path = path(subject);
    for (size_t i = 0; i < subject && facts.context.empty(); ++i)
        if (!path(i).empty() && path(i) != facts.path) facts.context = path(i);
    for (size_t i = subject; i < chain.size() && facts.failed.empty(); ++i)
        if (const Exception* f = failure(i)) facts.failed = ActionText(f->Failed());
    if (facts.failed.empty()) facts.failed = chain[subject]->what();
    for (size_t i = chain.size(); i-- > subject && facts.reason.empty();) {
        const Exception* f = failure(i);
        if (f != nullptr && !f->Reason().empty())
            facts.reason = f->Reason();
        else if (i > subject && chain[i]->what() != facts.failed)
            facts.reason = chain[i]->what();
    }
    if (facts.reason == facts.failed) facts.reason.clear();
    return facts;
}

// The facts on one line, "<path>: <failed>: <reason> (for <context>)",
// each name passed through `name` (the caller's escaping).
inline std::string FactsLine(const FailureFacts& facts,
                             const std::function<std::string(const std::string&)>& name = {}) {
    std::string line;
    auto add = [&line](const std::string& part) {
        if (part.empty()) return;
        line += (line.empty() ? "" : ": ") + part;
    };
    auto shown = [&name](const std::string& path) { return name ? name(path) : path; };
    add(shown(facts.path));
    add(facts.failed);
    add(facts.reason);
    if (!facts.context.empty()) line += " (for " + shown(facts.context) + ")";
    return line;
}

}  // namespace platform
