// The Linux and the Windows quimbar-cli on the same release folder: the same
// update lists and list files, archives byte-identical but for the stored
// names (each system's full paths), and each one's archives restored by the
// other. The Windows program is named by QUIMBAR_WINDOWS_CLI and runs under
// Wine; ./test sets it after each Windows build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/inspect.h"
#include "platform/codepage.h"
#include "platform/dostime.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_program.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using clitest::Slurp;
using Output = clitest::Result;

std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A path of this system as the Windows program under Wine names it: the
// root of the Unix file system is drive Z:.
std::string WinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Release names beside the demo's: Portuguese, euro and Nordic letters,
// given as Windows-1252 bytes and created under their UTF-8 names.
const char* const kAnsiNames[] = {"a\xE7\xE3o.txt", "\x80uro.txt", "\xC5ngstr\xF6m.DLL"};

class CrossPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        const char* exe = std::getenv("QUIMBAR_WINDOWS_CLI");
        if (exe == nullptr || *exe == '\0')
            GTEST_SKIP() << "QUIMBAR_WINDOWS_CLI names no Windows quimbar-cli.exe to compare with "
                            "(./test sets it after the Windows builds)";
        windows_ = exe;
    }

    // A fresh release folder: the demo's files, the names above, and a
    // subfolder that neither build delivers. Every call writes the same
    // bytes and time stamps.
    std::string MakeRelease(const std::string& name) const {
        const std::string dir = root_ / name;
        const Output made = Run({FromTestFolder(QUIMBAR_DEMO_FROM_TEST), dir}, root_.path());
        EXPECT_EQ(made.code, 0) << made.err;
        const int32_t stamp = platform::EncodeDosDateTime({2024, 3, 18, 9, 30, 0});
        for (const char* ansi : kAnsiNames) {
            const std::string path = dir + "/" + platform::AnsiToNative(ansi);
            testsupport::WriteText(path, std::string("bytes of ") + ansi);
            EXPECT_TRUE(platform::FileSetDate(path, stamp));
        }
        fs::create_directory(dir + "/sub");
        testsupport::WriteText(dir + "/sub/inner.txt", "never delivered");
        return dir;
    }

    static std::string FromTestFolder(const std::string& relative) {
        return platform::ExtractFilePath(platform::ProgramFileName()) + relative;
    }

    Output Run(std::vector<std::string> argv, const std::string& cwd) const {
        return clitest::RunCapturing({.argv = std::move(argv),
                                      .cwd = cwd,
                                      .stdoutPath = root_ / ".stdout",
                                      .stderrPath = root_ / ".stderr"});
    }
    Output Linux(std::vector<std::string> args) const {
        args.insert(args.begin(), FromTestFolder(QUIMBAR_CLI_FROM_TEST));
        return Run(std::move(args), root_.path());
    }
    // Paths among `args` are given in Wine's form by the caller. The
    // program's text is Windows-1252 with CR LF; it comes back as UTF-8 with LF.
    Output Windows(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/env", "wine", windows_});
        Output o = Run(std::move(args), root_.path());
        o.out = platform::Cp1252ToUtf8(WithoutCr(o.out));
        o.err = platform::Cp1252ToUtf8(WithoutCr(o.err));
        return o;
    }

    testsupport::TempDir root_{"quimbar-cross"};
    std::string windows_;
};

// The upload folder of a program folder, whichever case its name was given.
std::string UploadFolder(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (e.is_directory() && name == "tempupload") return e.path().string();
    }
    ADD_FAILURE() << "no upload folder in " << dir;
    return dir;
}

std::map<std::string, std::string> FilesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        files[e.path().filename().string()] = Slurp(e.path().string());
    }
    return files;
}

// Archives of the two systems agree byte for byte once each stored name of
// the Linux one is replaced by the Windows one; the names themselves are
// each system's full path of the same file of the release folder.
void ExpectSameArchiveButNames(const std::string& linuxPath, const std::string& linuxFolder,
                               const std::string& windowsPath, const std::string& windowsFolder) {
    SCOPED_TRACE(fs::path(linuxPath).filename().string());
    const archive::ArchiveListing fromLinux = archive::ListArchive(linuxPath, {});
    const archive::ArchiveListing fromWindows = archive::ListArchive(windowsPath, {});
    ASSERT_EQ(fromLinux.Files.size(), fromWindows.Files.size());
    std::string expected = Slurp(linuxPath);
    const std::string linuxPrefix = *platform::NativeToAnsi(linuxFolder + "/");
    const std::string windowsPrefix = WinePath(windowsFolder) + "\\";
    for (size_t i = 0; i < fromLinux.Files.size(); ++i) {
        const std::string& l = fromLinux.Files[i].Name;
        const std::string& w = fromWindows.Files[i].Name;
        ASSERT_TRUE(l.starts_with(linuxPrefix)) << l;
        ASSERT_TRUE(w.starts_with(windowsPrefix)) << w;
        EXPECT_EQ(l.substr(linuxPrefix.size()), w.substr(windowsPrefix.size()));
        const std::string stored = Le32(static_cast<uint32_t>(l.size())) + l;
        const size_t at = expected.find(stored);
        ASSERT_NE(at, std::string::npos) << l;
        expected.replace(at, stored.size(), Le32(static_cast<uint32_t>(w.size())) + w);
    }
    EXPECT_TRUE(expected == Slurp(windowsPath)) << "bytes beside the names differ";
}

TEST_F(CrossPlatform, SameReleaseFolderGivesTheSameUpdateSet) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        size_t delivered;  // files in the upload folder, the list file included
    } cases[] = {
        {"copies", {"--mode", "copy", "--system", "1"}, 11},
        {"per-file archives", {"--mode", "compress", "--system", "2", "--no-version-filter"}, 11},
        {"joined archive", {"--mode", "compress", "--join", "--system", "6"}, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string onLinux = MakeRelease("linux" + std::to_string(++n));
        const std::string onWindows = MakeRelease("windows" + std::to_string(n));
        std::vector<std::string> args = {"build", "--save-list", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> linuxArgs = args, windowsArgs = args;
        linuxArgs.push_back(onLinux);
        windowsArgs.push_back(WinePath(onWindows));
        const Output l = Linux(linuxArgs);
        const Output w = Windows(windowsArgs);
        ASSERT_EQ(l.code, 0) << l.err;
        ASSERT_EQ(w.code, 0) << w.err;
        EXPECT_EQ(w.out, l.out) << "the printed update lists differ";

        const std::map<std::string, std::string> linuxSet = FilesIn(UploadFolder(onLinux));
        const std::map<std::string, std::string> windowsSet = FilesIn(UploadFolder(onWindows));
        std::vector<std::string> linuxNames, windowsNames;
        for (const auto& [name, bytes] : linuxSet) linuxNames.push_back(name);
        for (const auto& [name, bytes] : windowsSet) windowsNames.push_back(name);
        ASSERT_EQ(windowsNames, linuxNames);
        EXPECT_EQ(linuxNames.size(), c.delivered);
        for (const auto& [name, bytes] : linuxSet) {
            if (name.ends_with(".bkp")) {
                ExpectSameArchiveButNames(UploadFolder(onLinux) + "/" + name, onLinux,
                                          UploadFolder(onWindows) + "/" + name, onWindows);
            } else {
                EXPECT_TRUE(windowsSet.at(name) == bytes) << name;  // list file and copies
            }
        }
    }
}

TEST_F(CrossPlatform, ArchivesOfEitherSystemRestoreOnTheOther) {
    const std::string onLinux = MakeRelease("linux");
    const std::string onWindows = MakeRelease("windows");
    const std::vector<std::string> args = {"build", "-q", "--mode", "compress", "--join"};
    std::vector<std::string> linuxArgs = args, windowsArgs = args;
    linuxArgs.push_back(onLinux);
    windowsArgs.push_back(WinePath(onWindows));
    ASSERT_EQ(Linux(linuxArgs).code, 0);
    ASSERT_EQ(Windows(windowsArgs).code, 0);
    const std::string fromLinux = UploadFolder(onLinux) + "/arqlist_atucarvelo.bkp";
    const std::string fromWindows = UploadFolder(onWindows) + "/arqlist_atucarvelo.bkp";

    // What the joined archive holds: the release's plain files.
    std::map<std::string, std::string> release;
    for (const auto& e : fs::directory_iterator(onLinux)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !name.ends_with(".bkp")) release[name] = Slurp(e.path().string());
    }
    ASSERT_EQ(release.size(), 10u);
    const int32_t stamp = platform::FileAge(onLinux + "/Setup.EXE");

    struct Restore {
        const char* what;
        bool onWindows;
        std::string archive;
        bool fullPath;
        std::string below;  // where the files land below the target
    };
    const Restore restores[] = {
        {"Linux archive on Windows", true, fromLinux, false, ""},
        {"Windows archive on Linux", false, fromWindows, false, ""},
        {"Linux archive on Windows, full paths", true, fromLinux, true, onLinux},
        {"Windows archive on Linux, full paths", false, fromWindows, true, onWindows},
    };
    int n = 0;
    for (const Restore& r : restores) {
        SCOPED_TRACE(r.what);
        const std::string target = root_ / ("restored" + std::to_string(++n));
        fs::create_directory(target);
        std::vector<std::string> restore = {"restore", "-q"};
        if (r.fullPath) restore.push_back("--full-path");
        restore.push_back(r.onWindows ? WinePath(r.archive) : r.archive);
        restore.push_back(r.onWindows ? WinePath(target) : target);
        const Output o = r.onWindows ? Windows(restore) : Linux(restore);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, "restored: 10\n");
        const std::string folder = target + r.below;
        EXPECT_EQ(FilesIn(folder), release);
        for (const auto& [name, bytes] : release)
            EXPECT_EQ(platform::FileAge(folder + "/" + name), stamp) << name;
    }
}

}  // namespace
