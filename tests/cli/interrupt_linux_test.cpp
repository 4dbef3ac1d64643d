// Runs of the tool stopped from outside. A signal ends a run as a cancel
// does: its temporaries go, what stood at the final names stays, exit 130.
// A run killed outright leaves no partial file under a final name, and the
// next run over that folder removes what it left and gives the right result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_program.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSourceSize = 16 << 20;  // long enough to be caught in the middle
constexpr int32_t kOldTime = 0x5A210000;  // 2025-01-01

std::string Cli() {
    return platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
}

// The tool started in the background, its streams on files.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& errPath) {
        std::vector<std::string> argv = {Cli()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open("/dev/null", O_WRONLY);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() {
        if (reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        Reaped(status);
        return false;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // The exit code, or 128 + the signal that ended it.
    int Wait() {
        if (!reaped_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            Reaped(status);
        }
        return code_;
    }

private:
    void Reaped(int status) {
        reaped_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid_ = -1;
    bool reaped_ = false;
    int code_ = -1;
};

// Waits until `ready` holds while the child runs; false when it ended first.
bool WaitWhileRunning(Child& child, const std::function<bool()>& ready) {
    while (child.Running()) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Names in `folder` that start with a dot: the temporaries of a run (the
// fixtures hold no such file of their own).
std::vector<std::string> DotNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

std::vector<uint8_t> Bytes(const std::string& path) { return testsupport::ReadBytes(path); }

std::vector<uint8_t> AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

// One command over a fixture: the file it replaces, where its temporaries
// lie, and that file's bytes once a run has completed.
struct Scenario {
    std::string name;
    std::vector<std::string> args;
    std::string final;       // the file the run delivers or restores
    std::string tempFolder;  // where its temporaries lie
    std::vector<uint8_t> complete;
};

// The old content of the final file, with an old time stamp.
void PutOld(const Scenario& s) {
    testsupport::WriteText(s.final, "the old file");
    ASSERT_TRUE(platform::FileSetDate(s.final, kOldTime));
}

bool IsOld(const Scenario& s) {
    return Bytes(s.final) == AsBytes("the old file") && platform::FileAge(s.final) == kOldTime;
}

void RunToCompletion(const std::vector<std::string>& args, const std::string& folder) {
    const clitest::Result r =
        clitest::RunCapturing({.argv =
                                   [&] {
                                       std::vector<std::string> argv = {Cli()};
                                       argv.insert(argv.end(), args.begin(), args.end());
                                       return argv;
                                   }(),
                               .cwd = folder,
                               .stdoutPath = folder + "/run.out",
                               .stderrPath = folder + "/run.err"});
    ASSERT_EQ(r.code, 0) << r.err;
}

// The scenarios over one fixture folder; each `complete` is taken from a
// first run that completes.
std::vector<Scenario> Scenarios(const testsupport::TempDir& dir) {
    const std::string rel = dir / "rel";
    fs::create_directories(rel);
    testsupport::WriteText(rel + "/big.dll", testsupport::NoiseBytes(kSourceSize, 7));
    testsupport::WriteText(rel + "/small.txt", "small");
    const std::string up = rel + "/TempUpload";
    const std::string store = dir / "store";
    const std::string out = dir / "out";
    fs::create_directories(store);
    fs::create_directories(out);

    std::vector<Scenario> scenarios = {
        {"backup",
         {"backup", store + "/set.bkp", rel + "/big.dll", "--threads", "1", "-q"},
         store + "/set.bkp",
         store,
         {}},
        {"build per file", {"build", rel, "--threads", "1", "-q"}, up + "/big.bkp", up, {}},
        {"build joined",
         {"build", rel, "--join", "--threads", "1", "-q"},
         up + "/arqlist_atucarvelo.bkp",
         up,
         {}},
        {"restore",
         {"restore", store + "/set.bkp", out, "--threads", "1", "-q"},
         out + "/big.dll",
         out,
         {}},
    };
    for (Scenario& s : scenarios) {
        RunToCompletion(s.args, dir.path());
        s.complete = Bytes(s.final);
        EXPECT_EQ(s.complete.size() > kSourceSize / 2, true) << s.name;
    }
    // The restore reads the archive the backup scenario writes: keep it.
    fs::copy_file(store + "/set.bkp", dir / "archive.bkp");
    for (Scenario& s : scenarios)
        if (s.name == "restore") s.args[1] = dir / "archive.bkp";
    return scenarios;
}

TEST(CliInterrupt, ASignalEndsTheRunAndLeavesTheOldFile) {
    testsupport::TempDir dir("quimbar-interrupt");
    const std::vector<Scenario> scenarios = Scenarios(dir);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int n = 0;
    for (const Scenario& s : scenarios) {
        const int signal = signals[n++ % 3];
        SCOPED_TRACE(s.name + ", signal " + std::to_string(signal));
        PutOld(s);
        const std::string err = dir / "child.err";
        Child child(s.args, err);
        // In the middle of the run: its temporaries are there.
        if (!WaitWhileRunning(child, [&] { return !DotNames(s.tempFolder).empty(); })) {
            ADD_FAILURE() << "the run ended before it could be interrupted: "
                          << clitest::Slurp(err);
            continue;
        }
        child.Signal(signal);
        EXPECT_EQ(child.Wait(), 130) << clitest::Slurp(err);
        EXPECT_TRUE(clitest::Slurp(err).ends_with("quimbar-cli: interrupted\n"))
            << clitest::Slurp(err);
        EXPECT_TRUE(IsOld(s));
        EXPECT_EQ(DotNames(s.tempFolder), std::vector<std::string>{});
    }
}

TEST(CliInterrupt, ARunKilledOutrightLeavesNoPartialFileAndTheNextRunCleansUp) {
    testsupport::TempDir dir("quimbar-killed");
    const std::vector<Scenario> scenarios = Scenarios(dir);
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        PutOld(s);
        // A dozen moments: at the start, then ever later in the run.
        for (int point = 0; point < 12; ++point) {
            SCOPED_TRACE("kill point " + std::to_string(point));
            Child child(s.args, dir / "child.err");
            if (point > 0 &&
                WaitWhileRunning(child, [&] { return !DotNames(s.tempFolder).empty(); }))
                std::this_thread::sleep_for(std::chrono::milliseconds(3 * (point - 1)));
            child.Signal(SIGKILL);
            child.Wait();
            EXPECT_TRUE(IsOld(s) || Bytes(s.final) == s.complete);
        }
        // What the last killed run left, if anything (a later run removes
        // what an earlier one left before it writes).
        const bool leftovers = !DotNames(s.tempFolder).empty();
        const std::string folder = dir.path();
        const clitest::Result r =
            clitest::RunCapturing({.argv =
                                       [&] {
                                           std::vector<std::string> argv = {Cli()};
                                           argv.insert(argv.end(), s.args.begin(), s.args.end());
                                           return argv;
                                       }(),
                                   .cwd = folder,
                                   .stdoutPath = folder + "/run.out",
                                   .stderrPath = folder + "/run.err"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Bytes(s.final), s.complete);
        EXPECT_EQ(DotNames(s.tempFolder), std::vector<std::string>{});
        if (leftovers) {
            EXPECT_NE(r.err.find("leftover"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
