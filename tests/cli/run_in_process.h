#pragma once
// Runs a quimbar-cli command line in this process on string streams: no
// input and no terminal, the results and messages as text.
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace clitest {

struct Output {
    int code;
    std::string out, err;
};

inline Output RunInProcess(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int code = cli::Run(args, cli::Streams{in, out, err});
    return {code, out.str(), err.str()};
}

}  // namespace clitest
