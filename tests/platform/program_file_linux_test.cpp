// The program file is the path the program was started by: a program
// linked into a folder belongs to that folder, whatever the working folder
// was then or is now.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe =
    platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_PROBE_FROM_TEST;

// Runs the probe from `cwd` by `path` (by `fd` with fexecve when `path` is
// empty) and gives its two lines: the program file at start and after it
// changed its working folder.
std::vector<std::string> Probe(const std::string& cwd, const std::string& path, int fd = -1) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        char name[] = "probe";  // argv[0] says nothing about the file
        char* argv[] = {name, nullptr};
        if (chdir(cwd.c_str()) != 0 || dup2(out[1], 1) < 0) _exit(127);
        if (path.empty()) {
            fexecve(fd, argv, environ);
        } else {
            execv(path.c_str(), argv);
        }
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(ProgramFile, IsThePathItWasStartedByMadeAbsoluteNotResolved) {
    platformtest::TempDir scratch("quimbar-program");
    const std::string real = scratch / "bin/probe";
    fs::create_directories(scratch / "bin");
    fs::create_directories(scratch / "rel");
    fs::create_directories(scratch / "work");
    fs::copy_file(kProbe, real);
    fs::create_symlink(real, scratch / "rel/probe");
    fs::create_directory_symlink(scratch / "rel", scratch / "rel-link");

    const struct {
        std::string cwd, started, expected;
    } cases[] = {
        {scratch / "work", "../rel/probe", scratch / "rel/probe"},
        {scratch / "work", scratch / "rel/probe", scratch / "rel/probe"},
        {scratch / "rel", "./probe", scratch / "rel/probe"},
        {scratch / "work", "../rel-link/probe", scratch / "rel-link/probe"},
        {scratch / "work", real, real},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd + " $ " + c.started);
        EXPECT_EQ(Probe(c.cwd, c.started), (std::vector<std::string>{c.expected, c.expected}));
    }
}

TEST(ProgramFile, IsTheRunningFileWhenTheStartPathIsNoName) {
    platformtest::TempDir scratch("quimbar-program");
    const std::string real = scratch / "probe";
    fs::copy_file(kProbe, real);
    fs::create_symlink(real, scratch / "link");
    // Started through a descriptor closed at the start: no name leads back.
    const int fd = open((scratch / "link").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Probe("/", "", fd), (std::vector<std::string>{real, real}));
    close(fd);
}

}  // namespace
