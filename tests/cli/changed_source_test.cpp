// A source that changes while the tool reads it: the run fails with exit 1
// and names the file, never reports success.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Terminal input whose first read runs `onRead`, then answers Enter: the
// change happens while the run waits for the next disk, between two chunks.
class ChangingInput : public std::streambuf {
public:
    explicit ChangingInput(std::function<void()> onRead) : onRead_(std::move(onRead)) {}

protected:
    int_type underflow() override {
        if (answered_) return traits_type::eof();
        answered_ = true;
        onRead_();
        setg(&enter_, &enter_, &enter_ + 1);
        return traits_type::to_int_type(enter_);
    }

private:
    std::function<void()> onRead_;
    char enter_ = '\n';
    bool answered_ = false;
};

TEST(CliChangedSource, BackupFailsNamingTheFileThatChanged) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps every writer out of a source while Backup reads it";
#endif
    testsupport::TempDir dir("quimbar-changed");
    const std::string source = dir / "moving.bin";
    testsupport::WriteText(source, testsupport::NoiseBytes(3 * 32773, 1));

    ChangingInput input([&] { fs::resize_file(source, 10); });
    std::istream in(&input);
    std::ostringstream out, err;
    // The first chunk fills volume 1, so the second waits for disk 2.
    const std::vector<std::string> args = {"backup", dir / "out.bkp", source, "--max-size",
                                           "40000", "--quiet"};
    const int code = cli::Run(args, cli::Streams{in, out, err, true, true});

    EXPECT_EQ(code, 1) << err.str();
    EXPECT_TRUE(err.str().ends_with("quimbar-cli: backup: " + source +
                                    ": cannot read: The file changed while it was read\n"))
        << err.str();
    EXPECT_EQ(out.str(), "") << err.str();  // no summary of a run that failed
}

}  // namespace
