/*
 * One process-wide pointer names the current user interface: Ui() reads it at each call, ScopedUi
 * swaps it for a scope, and null selects the headless fallback. The pointer is neither owned nor
 * locked, so an installed object must outlive its ScopedUi.
 */
#include "platform/ui.h"

#include <cstdio>

namespace platform {

namespace {

// Nobody is there to answer: messages go to stderr, questions get Cancel.
class HeadlessUi final : public UiServices {
public:
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    bool AskOkCancel(const std::string& text) override {
        std::fprintf(stderr, "%s [Cancel]\n", text.c_str());
        return false;
    }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void ProcessMessages() override {}
};

UiServices*& Installed() {
    static UiServices* installed = nullptr;
    return installed;
}

}  // namespace

UiServices& Ui() {
    static HeadlessUi headless;
    UiServices* installed = Installed();
    return installed ? *installed : headless;
}

// The old pointer is saved before the new one replaces it; nested scopes must therefore end in
// reverse order.
ScopedUi::ScopedUi(UiServices& ui) : previous_(Installed()) { Installed() = &ui; }

ScopedUi::~ScopedUi() { Installed() = previous_; }

}  // namespace platform
