// The tool replaces an archive only with a whole one, and names on stderr
// the files a build does not deliver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "run_in_process.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Terminal input that runs `onRead` when the run asks for the next disk,
// then answers with `answer`.
class AnsweringInput : public std::streambuf {
public:
    AnsweringInput(std::function<void()> onRead, std::string answer)
        : onRead_(std::move(onRead)), answer_(std::move(answer)) {}

protected:
    int_type underflow() override {
        if (answered_) return traits_type::eof();
        answered_ = true;
        onRead_();
        setg(answer_.data(), answer_.data(), answer_.data() + answer_.size());
        return traits_type::to_int_type(answer_[0]);
    }

private:
    std::function<void()> onRead_;
    std::string answer_;
    bool answered_ = false;
};

TEST(CliAtomicBackup, ARunThatDoesNotCompleteLeavesTheOldArchive) {
    const struct {
        const char* what;
        bool changeSource;  // while the run waits for disk 2
        const char* answer;
        int code;
    } cases[] = {
        {"cancelled at disk 2", false, "q\n", 3},
        {"failing in its source", true, "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // Windows keeps every writer out of a source while Backup reads it.
        if (c.changeSource) continue;
#endif
        testsupport::TempDir dir("quimbar-atomic");
        const std::string source = dir / "src.bin";
        testsupport::WriteText(source, testsupport::NoiseBytes(3 * 32773, 2));
        testsupport::WriteText(dir / "set.bkp", "the old archive");
        testsupport::WriteText(dir / "set.002", "its second volume");

        AnsweringInput input(
            [&] {
                // Volume 1 is complete by now, under a name of its own.
                EXPECT_EQ(testsupport::ReadBytes(dir / "set.bkp").size(), 15u);
                if (c.changeSource) fs::resize_file(source, 10);
            },
            c.answer);
        std::istream in(&input);
        std::ostringstream out, err;
        const std::vector<std::string> args = {"backup",     dir / "set.bkp", source,
                                               "--max-size", "40000",         "--quiet"};
        EXPECT_EQ(cli::Run(args, cli::Streams{in, out, err, true, true}), c.code) << err.str();
        EXPECT_EQ(out.str(), "");  // no summary of an archive that is not there

        const std::vector<uint8_t> old = testsupport::ReadBytes(dir / "set.bkp");
        EXPECT_EQ(std::string(old.begin(), old.end()), "the old archive");
        const std::vector<uint8_t> second = testsupport::ReadBytes(dir / "set.002");
        EXPECT_EQ(std::string(second.begin(), second.end()), "its second volume");
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"set.002", "set.bkp", "src.bin"}));
    }
}

TEST(CliAtomicBackup, AMaskThatTakesInTheArchiveItselfEndsTheRunBeforeItStarts) {
    // Written aside, the new archive would hold the old one.
    testsupport::TempDir dir("quimbar-atomic");
    testsupport::WriteText(dir / "a.txt", "a");
    const std::vector<std::string> args = {"backup", dir / "set.bkp", dir / "*"};
    ASSERT_EQ(clitest::RunInProcess(args).code, 0);  // no archive there yet
    const std::vector<uint8_t> first = testsupport::ReadBytes(dir / "set.bkp");
    const clitest::Output r = clitest::RunInProcess(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "quimbar-cli: backup: " + (dir / "set.bkp") + ": the archive cannot store itself\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testsupport::ReadBytes(dir / "set.bkp"), first);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.txt", "set.bkp"}));

    // Under other names too (links to it): the first in name order is named.
    fs::create_hard_link(dir / "set.bkp", dir / "z.old");
    fs::create_hard_link(dir / "set.bkp", dir / "b.old");
    const clitest::Output linked = clitest::RunInProcess(args);
    EXPECT_EQ(linked.code, 1);
    EXPECT_EQ(linked.err,
              "quimbar-cli: backup: " + (dir / "b.old") + ": the archive cannot store itself\n");
    EXPECT_EQ(testsupport::ReadBytes(dir / "set.bkp"), first);
}

TEST(CliAtomicBackup, AnOperandThatNamesNoFileEndsTheRunBeforeItStarts) {
    // A typo must not replace a good archive by an empty one.
    const struct {
        const char* what;
        std::vector<std::string> operands;  // below the test folder
        std::string message;                // after "quimbar-cli: backup: ", "%" the test folder
    } cases[] = {
        {"a typo", {"LEAIME.txt"}, "%/LEAIME.txt: no such file"},
        {"a missing file among good ones", {"a.txt", "nosuch.txt"}, "%/nosuch.txt: no such file"},
        {"a folder", {"sub"}, "%/sub: a folder, not a file (its files: '%/sub/*')"},
        {"a mask that matches no file", {"sub/*.exe"}, "%/sub/*.exe: no file matches"},
        {"a mask that matches folders only", {"su*"}, "%/su*: no file matches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("quimbar-operands");
        testsupport::WriteText(dir / "a.txt", "a");
        fs::create_directory(dir / "sub");
        testsupport::WriteText(dir / "set.bkp", "the old archive");
        std::vector<std::string> args = {"backup", dir / "set.bkp"};
        for (const std::string& operand : c.operands) args.push_back(dir / operand);
        const clitest::Output r = clitest::RunInProcess(args);
        std::string message = c.message;
        std::replace(message.begin(), message.end(), '/', testsupport::TempDir::kSeparator);
        for (size_t at; (at = message.find('%')) != std::string::npos;)
            message.replace(at, 1, dir.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "quimbar-cli: backup: " + message + "\n");
        EXPECT_EQ(r.out, "");
        const std::vector<uint8_t> old = testsupport::ReadBytes(dir / "set.bkp");
        EXPECT_EQ(std::string(old.begin(), old.end()), "the old archive");
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.txt", "set.bkp", "sub"}));
    }
}

TEST(CliAtomicBackup, FoldersAMaskTakesInAreSaidNotStored) {
    testsupport::TempDir dir("quimbar-operands");
    testsupport::WriteText(dir / "a.txt", "a");
    // Made in byte order; said in the order of the search (upper-cased).
    for (const char* folder : {"B", "Zeta", "_end", "a_b"}) fs::create_directory(dir / folder);
    const clitest::Output r = clitest::RunInProcess({"backup", dir / "set.bkp", dir / "*"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string said;
    for (const char* folder : {"a_b", "B", "Zeta", "_end"})
        said += "quimbar-cli: backup: " + (dir / folder) + ": not stored: not a file\n";
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.out, (dir / "set.bkp") + ": 1 entry, 1 bytes, 1 volume\n");
}

TEST(CliAtomicBuild, FilesNotDeliveredForTheirNamesAreNamedOnStderr) {
    testsupport::TempDir dir("quimbar-atomic");
    testsupport::WriteText(dir / "a;b.txt", "a ; would split its row");
    testsupport::WriteText(dir / "LIST_ATUCARVELO.TXT", "named like the list");
    testsupport::WriteText(dir / "ok.txt", "ok");
    const clitest::Output r =
        clitest::RunInProcess({"build", dir.path(), "--mode", "copy", "--save-list"});
    // Delivered all the others, and failed: a release with files left out
    // is not whole.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "Arquivo;Extensao;Versao;subpasta;ArqCompactado\nok.txt;;;\n");
    EXPECT_EQ(r.err,
              "quimbar-cli: build: a;b.txt: not delivered: the name holds a ;, which would split "
              "its row\n"
              "quimbar-cli: build: LIST_ATUCARVELO.TXT: not delivered: its delivered name is that "
              "of the list file\n"
              "quimbar-cli: build: 2 files were not delivered\n");
    EXPECT_EQ(Entries(dir / "TempUpload"),
              (std::vector<std::string>{"list_atucarvelo.txt", "ok.txt"}));
}

}  // namespace
