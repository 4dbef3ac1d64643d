#pragma once
// A user interface for tests: records what it is shown, answers questions
// from a script (then with `answer`, Cancel by default) and counts pumps of
// the event loop.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace testsupport {

class FakeUi : public platform::UiServices {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskOkCancel(const std::string& text) override {
        const size_t i = questions.size();
        questions.push_back(text);
        return i < answers.size() ? answers[i] : answer;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ProcessMessages() override {
        ++pumps;
        if (onPump) onPump();
    }

    std::vector<bool> answers;  // answers to the first questions, in order
    bool answer = false;        // answer once the script has run out
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    int pumps = 0;
    std::function<void()> onPump;
};

}  // namespace testsupport
