#pragma once
// The command line's answers to the libraries' questions: messages and
// errors on stderr, OK/Cancel questions and disk requests asked on the
// terminal (Enter goes on, "q" cancels), answered OK with --yes, and
// answered Cancel with a message when nobody is there to ask. A volume to
// read is asked for only when it is missing.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "cli/progress.h"
#include "platform/ui.h"

namespace cli {

struct Answering {
    bool interactive = false;  // stdin and stderr are terminals
    bool yes = false;          // --yes: every request answered OK
};

class TerminalUi final : public platform::UiServices {
public:
    // `command` names the subcommand in the failure lines.
    TerminalUi(Answering answering, std::istream& in, std::ostream& err, ProgressMeter& meter,
               std::string command = {});

    void ShowMessage(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ProcessMessages() override {}

    // A volume the run is about to write (Backup's OnNeedDisk); `path` may
    // be empty when the caller does not know it.
    bool RequestVolumeToWrite(int volume, const std::string& path);
    // A volume the run is about to read, at `path`: one that is there is
    // read without asking. A missing one is asked for on a terminal; without
    // one, or with --yes (answering OK again could not make it appear), it
    // ends the run with a message naming the file (VolumeMissing).
    bool RequestVolumeToRead(int volume, const std::string& path);

    // Some request was answered Cancel (by the user or for want of one).
    bool Cancelled() const { return cancelled_; }
    // A volume to read was missing and nobody could be asked for it.
    bool VolumeMissing() const { return volumeMissing_; }

private:
    bool Ask(const std::string& question);

    Answering answering_;
    std::istream& in_;
    std::ostream& err_;
    ProgressMeter& meter_;
    std::string command_;
    bool cancelled_ = false;
    bool volumeMissing_ = false;
};

}  // namespace cli
