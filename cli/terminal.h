#pragma once
// The one operating-system question the command line asks itself: whether
// a standard stream is attached to a terminal. Everything else the tool
// does goes through the libraries.
namespace cli {

enum class StdStream { Input, Error };

// True when the stream is an interactive terminal.
bool IsTerminal(StdStream stream);

}  // namespace cli
