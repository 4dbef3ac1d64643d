#pragma once
// The process's arguments and standard streams: whether a stream is an
// interactive terminal (the command-line tool prompts and draws progress
// only then), and the output streams that take this system's text.
#include <ostream>
#include <string>
#include <vector>

namespace platform {

enum class StdStream { Input, Output, Error };

bool IsTerminal(StdStream stream);

// The arguments after the program's name as this system's names. Linux:
// argv as it is. Windows: the wide command line in UTF-8 (argv holds the
// ANSI code page's best fit, which can name another file).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The standard output or error stream (Input is no output: gives Error)
// for this system's text. Linux: std::cout and std::cerr, bytes as they
// are. Windows: a console gets the text through WriteConsoleW, so any name
// shows right; a file or a pipe gets Windows-1252 bytes, as scripts read
// them, and a character the code page lacks there as "\u" and four hex
// digits ("\U" and eight above U+FFFF), never as a look-alike.
std::ostream& TextStream(StdStream stream);

// The system's reason for the first write to TextStream(stream) that
// failed (a full disk, a closed pipe); "" when none failed or the stream
// keeps no reason (Linux: standard error).
std::string WriteFailureReason(StdStream stream);

}  // namespace platform
