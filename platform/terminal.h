#pragma once
// Whether a standard stream is attached to an interactive terminal: the
// command-line tool prompts and draws progress only then.
namespace platform {

enum class StdStream { Input, Error };

bool IsTerminal(StdStream stream);

}  // namespace platform
