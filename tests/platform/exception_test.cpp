// The facts of a failure for its one-line report: the innermost file, the
// first action from there inwards, the innermost reason, and an outer file
// that differs as the context.
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

using platform::Action;
using platform::Exception;
using platform::FailureFacts;

// Raises `outer` with `inner` nested in it, and gives the facts.
FailureFacts FactsOfNested(const Exception& outer, const Exception& inner) {
    try {
        try {
            throw inner;
        } catch (...) {
            std::throw_with_nested(outer);
        }
    } catch (const std::exception& e) {
        return platform::FactsOf(e);
    }
    return {};
}

TEST(FailureFacts, TheInnermostFileWithItsActionReasonAndContext) {
    // (Plain Exceptions: a case copies them, so the action is given.)
    const struct {
        const char* what;
        Exception outer, inner;
        std::string line;
    } cases[] = {
        {"a fault in an archive while a file is restored",
         Exception("Cannot read file", "/t/a.txt", "Invalid archive type"),
         Exception("Invalid archive type", "/a/x.bkp", "volume 1, offset 36: malformed block"),
         "/a/x.bkp: Invalid archive type: volume 1, offset 36: malformed block (for /t/a.txt)"},
        {"the cause's action and reason under a message without either",
         Exception("Cannot write to archive", "/a/x.bkp", "No space left on device"),
         Exception("Stream write error", "/a/x.bkp", "No space left on device", 28, Action::Write),
         "/a/x.bkp: cannot write: No space left on device"},
        {"a cause that names no file",
         Exception("Cannot read file", "/r/a.dll", "Stream read error"),
         Exception("Stream read error", "", "", 0, Action::Read),
         "/r/a.dll: cannot read: Stream read error"},
        {"no file at all", Exception("Unknown property X"), Exception("Unknown property X"),
         "Unknown property X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::FactsLine(FactsOfNested(c.outer, c.inner)), c.line);
    }
}

TEST(FailureFacts, TheClassGivesTheActionAndTheRaiseMayNameAnother) {
    EXPECT_EQ(platform::EFOpenError("m", "p", "r", 2).Failed(), Action::Open);
    EXPECT_EQ(platform::EFCreateError("m").Failed(), Action::Create);
    EXPECT_EQ(platform::EInOutError("m").Failed(), Action::CreateFolder);
    EXPECT_EQ(Exception("m").Failed(), Action::None);
    EXPECT_EQ(Exception("m", "p", "r", 5, Action::Rename).Failed(), Action::Rename);
    // A temporary named by its final name keeps everything else.
    const Exception renamed =
        platform::EWriteError("Stream write error", "/t/.x.part", "r", 28).WithPath("/t/x");
    EXPECT_EQ(renamed.Path(), "/t/x");
    EXPECT_EQ(renamed.Code(), 28);
    EXPECT_EQ(renamed.Failed(), Action::Write);
    EXPECT_EQ(renamed.Message(), "Stream write error");
}

}  // namespace
