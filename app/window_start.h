#pragma once
// The release folder of the window, decided before the window is made.
//
// The window works on the folder that holds its program file. A program
// installed as a package lies in a folder of programs (/usr/bin), which is
// no release folder: there the window asks for the folder instead, and a
// folder named on the command line (`quimbar FOLDER`) wins in either case.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quimbar {

// The file that `cmake --install` and the package put beside the installed
// programs, relative to the folder of the program file
// ("../share/quimbar/installed"). A program is installed when that file is
// there and its folder is the one the layout leads back to from the marker
// ("../../bin"); a program copied or linked into a release folder is not.
std::string_view InstalledMarker();
bool IsInstalledProgram(const std::string& programFile);

// Asks the user for a folder, opening at `startFolder`; nullopt when the
// user chose none.
using FolderChooser = std::function<std::optional<std::string>(const std::string& startFolder)>;

struct WindowStartContext {
    std::string programFile;  // platform::ProgramFileName()
    bool installed = false;   // IsInstalledProgram(programFile)
    FolderChooser chooseFolder;
};

struct WindowStart {
    enum class Action {
        Show,   // show the window on `folder`
        Quit,   // end quietly, exit 0: the user chose no folder
        Print,  // print `text` on stdout and exit 0 (--help, --version)
        Usage,  // print `text` on stderr and exit 2
        Fail,   // FOLDER names no folder, or the installed program's own: `text`, exit 1
    };
    Action action = Action::Show;
    // Show: full path with trailing separator, or "" for the folder of the
    // program file (taken afresh by each command, as the window does).
    std::string folder;
    std::string text;  // UTF-8, without trailing line break
};

// `arguments` are the words after the program name (the toolkit's own
// options already taken out): none, or one FOLDER (relative to the working
// folder), or --help, or --version; "--" ends the options.
//  - FOLDER given: that folder, which must exist; for an installed program
//    not its own folder.
//  - otherwise, not installed: the folder of the program file.
//  - otherwise: the folder chosen with `chooseFolder`, opening at the
//    working folder; the program's own folder is refused with an error box
//    (platform::Ui().ShowError) and asked for again; none chosen: Quit.
WindowStart DecideWindowStart(std::span<const std::string> arguments,
                              const WindowStartContext& context);

// The caption of the folder dialog.
inline constexpr std::string_view kChooseFolderCaption = "Escolha a pasta da versão";
// The error box when the installed program's own folder is chosen.
inline constexpr std::string_view kProgramFolderRefused =
    "Esta é a pasta do programa instalado, não a de uma versão. Escolha a pasta da versão.";

}  // namespace quimbar
