/*
 * Checks that the user interface in force at first answers Cancel, that nested scopes replace it
 * in turn, and that leaving a scope brings back the one before it.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

namespace {

// A single log keeps the order of the calls. Answering true sets the recorder apart from the
// default, which answers false.
class Recorder : public platform::UiServices {
public:
    void ShowMessage(const std::string& text) override { log += "msg:" + text + ";"; }
    bool AskOkCancel(const std::string& text) override {
        log += "ask:" + text + ";";
        return true;
    }
    void ShowError(const std::string& text) override { log += "err:" + text + ";"; }
    void ProcessMessages() override { log += "pump;"; }
    std::string log;
};

TEST(Ui, HeadlessDefaultCancelsAndScopedUiNests) {
    EXPECT_FALSE(platform::Ui().AskOkCancel("Please insert disk 2"));
    Recorder outer, inner;
    {
        platform::ScopedUi a(outer);
        EXPECT_TRUE(platform::Ui().AskOkCancel("q"));
        {
            platform::ScopedUi b(inner);
            platform::Ui().ShowMessage("m");
            platform::Ui().ProcessMessages();
        }
        // The inner scope has ended, so this must reach outer again.
        platform::Ui().ShowError("e");
    }
    EXPECT_EQ(outer.log, "ask:q;err:e;");
    EXPECT_EQ(inner.log, "msg:m;pump;");
    EXPECT_FALSE(platform::Ui().AskOkCancel("again"));
}

}  // namespace
