/*
 * Puts messages and questions on the error stream and turns the reply into go on or cancel.
 * AskOkCancel and the disk requests go through Ask, which sets cancelled_ when the reply is no; a
 * missing volume that cannot be asked for sets volumeMissing_ instead. The progress line is
 * cleared before text is written, since both share one row of the terminal.
 */
#include "cli/terminal_ui.h"

#include <istream>
#include <ostream>
#include <utility>

#include "cli/format.h"
#include "platform/filesystem.h"

namespace cli {

TerminalUi::TerminalUi(Answering answering, std::istream& in, std::ostream& err,
                       ProgressMeter& meter, std::string command)
    : answering_(answering), in_(in), err_(err), meter_(meter), command_(std::move(command)) {}

void TerminalUi::ShowMessage(const std::string& text) {
    meter_.Clear();
    err_ << text << '\n' << std::flush;
}

void TerminalUi::ShowError(const std::string& text) { ShowMessage(text); }

bool TerminalUi::Ask(const std::string& question) {
    if (answering_.yes) return true;
    meter_.Clear();
    if (!answering_.interactive) {
        err_ << "quimbar-cli: " << question
             << ": no terminal to ask, cancelled (--yes answers OK when all volumes lie side "
                "by side)\n"
             << std::flush;
        cancelled_ = true;
        return false;
    }
    err_ << question << " [Enter: go on, q: cancel] " << std::flush;
    std::string answer;
    // End of input or a failed read counts as cancel; the line feed closes the open prompt line.
    if (!std::getline(in_, answer)) {
        err_ << '\n';
        cancelled_ = true;
        return false;
    }
    // Only the first character after blanks decides: "  quit" cancels, while an empty line goes
    // on.
    const size_t first = answer.find_first_not_of(" \t\r");
    if (first != std::string::npos && (answer[first] == 'q' || answer[first] == 'Q')) {
        cancelled_ = true;
        return false;
    }
    return true;
}

bool TerminalUi::AskOkCancel(const std::string& text) { return Ask(text); }

bool TerminalUi::RequestVolumeToWrite(int volume, const std::string& path) {
    return Ask("Insert disk " + std::to_string(volume) + (path.empty() ? "" : " for " + path));
}

bool TerminalUi::RequestVolumeToRead(int volume, const std::string& path) {
    if (platform::FileExists(path)) return true;
    if (answering_.interactive && !answering_.yes) {
        // True here means that the user went on; the path is not looked up again.
        return Ask("Insert disk " + std::to_string(volume) + " with " + path);
    }
    meter_.Clear();
    err_ << "quimbar-cli: " << (command_.empty() ? "" : command_ + ": ")
         << PrintableText(path + ": volume " + std::to_string(volume) + " not found") << '\n'
         << std::flush;
    volumeMissing_ = true;
    return false;
}

}  // namespace cli
