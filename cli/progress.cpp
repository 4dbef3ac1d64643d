/*
 * Draws the progress line, spaces out the redraws and wipes the line again. Update composes the
 * text with Line and records its length in shown_, which the next Update needs for padding and
 * Clear for blanking. The destructor calls Clear, so the stream must outlive the meter.
 */
#include "cli/progress.h"

#include "archive/backup.h"
#include "cli/format.h"

namespace cli {

ProgressMeter::ProgressMeter(std::ostream& out, bool enabled, Clock clock)
    : out_(out), enabled_(enabled), clock_(std::move(clock)) {
    Start();
}

ProgressMeter::~ProgressMeter() { Clear(); }

void ProgressMeter::Start() {
    start_ = clock_();
    lastDraw_ = start_;
}

std::string ProgressMeter::Line(int64_t done, int64_t total, double seconds,
                                const std::string& name) {
    std::string line;
    if (total > 0) {
        const std::string percent = std::to_string(archive::ProgressPercent(done, total));
        // Pads to three places, so "7" gets two blanks and the columns stay put.
        line += std::string(3 - std::min<size_t>(3, percent.size()), ' ') + percent + "%  ";
    }
    line += HumanBytes(done);
    if (total > 0) line += " / " + HumanBytes(total);
    // No rate at zero seconds, which would divide by zero.
    if (seconds > 0) line += "  " + HumanBytes(static_cast<int64_t>(done / seconds)) + "/s";
    if (!name.empty()) {
        line += "  ";
        const size_t room = kWidth > line.size() ? kWidth - line.size() : 0;
        // Keep the end of a long path: the file name matters most.
        if (name.size() <= room) {
            line += name;
        } else if (room > 3) {
            // With room for 10, three go to the dots and the last 7 bytes of the name follow.
            line += "..." + name.substr(name.size() - (room - 3));
        }
    }
    return line.substr(0, kWidth);
}

void ProgressMeter::Update(int64_t done, int64_t total, const std::string& name) {
    if (!enabled_) return;
    const auto now = clock_();
    if (now - lastDraw_ < kRefresh) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = Line(done, total, seconds, name);
    // Blanks overwrite what is left of a longer previous line.
    out_ << '\r' << line << std::string(shown_ > line.size() ? shown_ - line.size() : 0, ' ')
         << std::flush;
    shown_ = line.size();
}

void ProgressMeter::Clear() {
    if (shown_ == 0) return;
    // The second "\r" lets the next text begin in the first column.
    out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
}

}  // namespace cli
