/*
 * Settles, before any window exists, what a start of the program leads to: a window on some
 * folder, a printed text, a failure or a quiet end. DecideWindowStart reads the words first, then
 * checks a named folder, and asks through chooseFolder only when an installed program was given
 * none. Its context carries the installed flag, which IsInstalledProgram derives from a marker
 * file. Folders are compared by identity, not by spelling.
 */
#include "app/window_start.h"

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"

// QUIMBAR_VERSION, QUIMBAR_INSTALLED_MARKER and QUIMBAR_PROGRAMS_FROM_MARKER
// come from the build: the project's version and the install layout.

namespace quimbar {

namespace {

constexpr std::string_view kUsage = "Usage: quimbar [FOLDER]";

WindowStart Usage(const std::string& problem) {
    return {
        WindowStart::Action::Usage,
        {},
        "quimbar: " + problem + "\n" + std::string(kUsage) + "\nTry 'quimbar --help' for more."};
}

std::string HelpText() {
    return std::string(kUsage) +
           "\n\n"
           "Shows the window that delivers the files of a release folder into its\n"
           "upload folder TempUpload, copied or compressed, and builds the update list.\n"
           "\n"
           "The release folder is FOLDER; without it, the folder that holds the program\n"
           "file, so a copy or a link of the program dropped into a release folder\n"
           "works there. An installed program asks for the folder instead.\n"
           "\n"
           "  -h, --help     this help\n"
           "  -V, --version  print the version";
}

std::string FullFolder(const std::string& folder) {
    return platform::IncludeTrailingPathDelimiter(platform::ExpandFileName(folder));
}

// Whether `folder` is the one that holds the program file, through any
// link or spelling.
bool IsProgramFolder(const std::string& folder, const std::string& programFile) {
    const auto identity = platform::IdentityOf(folder);
    // The first test matters when neither lookup finds anything: two empty results would compare
    // equal and pass for the same folder.
    return identity && identity == platform::IdentityOf(platform::ExtractFilePath(programFile));
}

}  // namespace

std::string_view InstalledMarker() { return QUIMBAR_INSTALLED_MARKER; }

bool IsInstalledProgram(const std::string& programFile) {
    const std::string folder = platform::ExtractFilePath(programFile);
    const std::string marker = folder + std::string(InstalledMarker());
    // A program file without a folder part would make the marker path relative to the working
    // folder, so it counts as not installed.
    if (folder.empty() || !platform::FileExists(marker)) return false;
    // The marker's way back must lead to this folder: a release folder
    // beside the programs' folder (/usr/rel beside /usr/bin) reaches the
    // marker too, but is no programs' folder.
    const auto programs =
        platform::IdentityOf(platform::ExtractFilePath(marker) + QUIMBAR_PROGRAMS_FROM_MARKER);
    // For /usr/bin/quimbar the marker is /usr/bin/../share/quimbar/installed; its folder plus
    // ../../bin leads back to /usr/bin, which matches.
    return programs && programs == platform::IdentityOf(folder);
}

WindowStart DecideWindowStart(std::span<const std::string> arguments,
                              const WindowStartContext& context) {
    // Optional rather than an empty string, so that an empty word still counts as the one folder.
    std::optional<std::string> folderArgument;
    bool optionsEnded = false;
    // The first deciding word wins: "-x --help" gives the usage error, "--help -x" the help. After
    // "--", a word such as "-rel" is taken as the folder.
    for (const std::string& word : arguments) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (word == "--help" || word == "-h")) {
            return {WindowStart::Action::Print, {}, HelpText()};
        } else if (!optionsEnded && (word == "--version" || word == "-V")) {
            return {WindowStart::Action::Print, {}, "quimbar " QUIMBAR_VERSION};
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            return Usage("unknown option '" + word + "'");
        } else if (folderArgument) {
            return Usage("unexpected argument '" + word + "'");
        } else {
            folderArgument = word;
        }
    }

    if (folderArgument) {
        const std::string folder = FullFolder(*folderArgument);
        if (!platform::DirectoryExists(folder))
            return {WindowStart::Action::Fail, {}, "quimbar: no such folder: " + folder};
        if (context.installed && IsProgramFolder(folder, context.programFile)) {
            return {
                WindowStart::Action::Fail,
                {},
                "quimbar: " + folder + ": the installed program's own folder is no release folder"};
        }
        return {WindowStart::Action::Show, folder, {}};
    }
    if (!context.installed) return {WindowStart::Action::Show, {}, {}};

    for (;;) {
        // The one place that calls chooseFolder, so a context for an installed program needs it
        // set; calling an empty std::function throws. After a refusal the dialog opens at the
        // working folder again.
        const std::optional<std::string> chosen = context.chooseFolder(platform::GetCurrentDir());
        if (!chosen || chosen->empty()) return {WindowStart::Action::Quit, {}, {}};
        const std::string folder = FullFolder(*chosen);
        if (!IsProgramFolder(folder, context.programFile))
            return {WindowStart::Action::Show, folder, {}};
        platform::Ui().ShowError(std::string(kProgramFolderRefused));
    }
}

}  // namespace quimbar
