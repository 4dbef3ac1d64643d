#pragma once
// One progress line on stderr, rewritten in place with "\r": percent (when
// the total is known), bytes done, rate and the current file. Redrawn at
// most every 150 ms so that a fast run does not spend its time printing;
// a disabled meter (no terminal, --quiet) prints nothing at all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace cli {

class ProgressMeter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRefresh{150};
    static constexpr size_t kWidth = 79;  // the line never wraps on an 80-column terminal

    explicit ProgressMeter(std::ostream& out, bool enabled, Clock clock = DefaultClock);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // `total` <= 0: unknown, no percent shown. Draws when the refresh
    // interval has passed since the last draw (or since Start).
    void Update(int64_t done, int64_t total, const std::string& name);
    // Whether Update would draw now: a caller whose name costs work to make
    // (one call per chunk) asks first.
    bool Due() const { return enabled_ && clock_() - lastDraw_ >= kRefresh; }
    // Starts timing a new run (rate and refresh count from here).
    void Start();
    // Removes the line, so that a message or prompt starts on a clean line.
    void Clear();

    // The text of one line, without "\r" or padding.
    static std::string Line(int64_t done, int64_t total, double seconds, const std::string& name);

private:
    static std::chrono::steady_clock::time_point DefaultClock() {
        return std::chrono::steady_clock::now();
    }
    std::ostream& out_;
    bool enabled_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    size_t shown_ = 0;  // length of the line on screen, 0 when none
};

}  // namespace cli
