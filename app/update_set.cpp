#include "app/update_set.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "app/UFuncUtils.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace quimbar {

namespace {

constexpr std::string_view kAllFiles = "*.*";
constexpr const char* kNamesNotArchived = "*?\\:";  // wildcards and folder separators

std::string WithoutLastChars(std::string_view text, size_t count) {
    return std::string(text.substr(0, text.size() > count ? text.size() - count : 0));
}

// Full path with trailing separator: the archive component resolves
// relative names against its own folder, so it is handed full paths only.
std::string FullFolder(const std::string& folder) {
    return platform::IncludeTrailingPathDelimiter(
        platform::ExpandFileName(folder.empty() ? "." : folder));
}

// The per-file archives of one build, by their names as Windows compares
// them (FoldCase of the row's bytes): which delivered files each holds.
using ArchiveContents = std::unordered_map<std::string, std::vector<std::string>>;

// The name as the rows carry it, or nullopt after reporting why it cannot be
// delivered.
std::optional<std::string> RowName(const std::string& name, const BuildControls& controls) {
    // A line break in a name would forge rows of the list file.
    if (name.find_first_of("\r\n") != std::string::npos) {
        controls.NotDelivered(name, NameFault::LineBreak);
        return std::nullopt;
    }
    std::optional<std::string> ansi = platform::NativeToAnsi(name);
    if (!ansi) controls.NotDelivered(name, NameFault::OutsideCodePage);
    return ansi;
}

void DeliverCopy(const std::string& programFolder, const std::string& uploadDir,
                 const std::string& name, const BuildControls& controls, UpdateList& list) {
    const std::optional<std::string> ansi = RowName(name, controls);
    if (!ansi) return;
    const std::string source = programFolder + name;
    CopyFileTo(source, uploadDir + platform::AsciiLower(name));
    list.AddUnique(CopiedRow(platform::AsciiLower(*ansi), FileVersionString(source)));
}

void DeliverCompressed(const std::string& programFolder, const std::string& uploadDir,
                       const std::string& name, const BuildControls& controls,
                       std::vector<std::string>& paths, ArchiveContents& archives, UpdateList& list,
                       archive::TBackupFile& component) {
    const std::optional<std::string> ansi = RowName(name, controls);
    if (!ansi) return;
    // Backup reads every entry of the path list as a mask under a folder part
    // split at "/", "\\" and ":": such a name would draw other files (hidden
    // ones, the program, archives) into the archive, or name a file of
    // another folder, or none.
    if (name.find_first_of(kNamesNotArchived) != std::string::npos) {
        controls.NotDelivered(name, NameFault::NotArchivable);
        return;
    }
    const std::string source = programFolder + name;
    // The archive stores the full path, which Backup would refuse.
    if (!platform::NativeToAnsi(source)) {
        controls.NotDelivered(name, NameFault::FolderOutsideCodePage);
        return;
    }
    paths.push_back(source);
    if (controls.JoinArchives()) return;  // waits for the joined archive

    const std::string version = FileVersionString(source);
    const std::string archiveName = PerFileArchiveName(name);
    const std::string rowArchiveName = PerFileArchiveName(*ansi);
    std::vector<std::string>& held = archives[FoldCase(rowArchiveName)];
    held.push_back(source);
    // An archive name met before in this build is written again with all
    // its files, so the earlier rows stay true.
    component.Backup(held.size() == 1 ? paths : held, uploadDir + archiveName);

    if (version.empty() && controls.VersionFilter()) return;
    list.AddUnique(PerFileArchiveRow(rowArchiveName, platform::ExtractFileExt(*ansi), version));
}

}  // namespace

std::string_view NameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::LineBreak:
            return "the name holds a line break";
        case NameFault::OutsideCodePage:
            return "the name holds a character outside Windows-1252";
        case NameFault::FolderOutsideCodePage:
            return "the folder's path holds a character outside Windows-1252";
        case NameFault::NotArchivable:
            return "an archived name cannot hold *, ?, \\ or :";
    }
    return {};
}

const std::vector<archive::TStoredProperty>& BackupFile1StoredSettings() {
    static const std::vector<archive::TStoredProperty> settings = {
        {"Version", "1.30"},     {"BackupMode", "bmAll"},     {"RestoreMode", "rmAll"},
        {"MaxSize", "0"},        {"SetArchiveFlag", "False"}, {"RestoreFullPath", "False"},
        {"SaveFileID", "False"},
    };
    return settings;
}

bool IsProgramFile(std::string_view name) {
    const std::string upper = platform::AsciiUpper(name);
    return upper == kProgramFileName || upper == kProgramFileNameNoExt;
}

std::string PerFileArchiveName(std::string_view name) {
    const std::string ext = platform::ExtractFileExt(name);
    return platform::AsciiLower(WithoutLastChars(name, ext.size())) + std::string(kArchiveExt);
}

std::string JoinedArchiveName(std::string_view listFileName) {
    return "arq" + WithoutLastChars(listFileName, 4) + std::string(kArchiveExt);
}

std::string SavedListName(std::string_view listFileName) {
    return WithoutLastChars(listFileName, 4) + ".txt";
}

std::string ProgramFolder() { return platform::ExtractFilePath(platform::ProgramFileName()); }

std::string UploadDirOf(const std::string& programFolder) {
    return programFolder + std::string(kUploadFolderName) + platform::kPathDelim;
}

void EnsureUploadFolder(const std::string& programFolder) {
    if (platform::DirectoryExists(programFolder + std::string(kUploadFolderName))) return;
    platform::MkDir(programFolder + std::string(kCreatedUploadFolderName));
}

void BuildUpdateSet(const std::string& programFolderAsGiven, const std::string& uploadDirAsGiven,
                    const BuildControls& controls, UpdateList& list,
                    archive::TBackupFile& component) {
    const std::string programFolder = FullFolder(programFolderAsGiven);
    const std::string uploadDir = FullFolder(uploadDirAsGiven);
    std::vector<std::string> paths;  // the path list handed to Backup
    ArchiveContents archives;

    list.Clear();
    list.Add(std::string(kUpdateListHeader));

    {
        platform::FileSearch search(programFolder + std::string(kAllFiles), 0);
        platform::SearchRec found;
        while (search.Next(found)) {
            if (!controls.JoinArchives()) paths.clear();
            if (IsProgramFile(found.Name)) continue;
            if (platform::ExtractFileExt(found.Name) == kArchiveExt) continue;
            switch (controls.OptionIndex()) {
                case 0:
                    DeliverCopy(programFolder, uploadDir, found.Name, controls, list);
                    break;
                case 1:
                    DeliverCompressed(programFolder, uploadDir, found.Name, controls, paths,
                                      archives, list, component);
                    break;
                default:
                    break;
            }
        }
    }

    if (controls.OptionIndex() == 1 && controls.JoinArchives()) {
        const std::string archiveName =
            JoinedArchiveName(SystemListFileName(controls.SystemIndex() + 1));
        component.Backup(paths, uploadDir + archiveName);
        list.Add(JoinedArchiveRow(archiveName));
    }

    if (controls.SaveListFile()) {
        SaveListFile(list,
                     uploadDir + SavedListName(SystemListFileName(controls.SystemIndex() + 1)));
    }
}

void DeleteBackups(const std::string& programFolder) {
    platform::FileSearch search(programFolder + std::string(kAllFiles), 0);
    platform::SearchRec found;
    while (search.Next(found)) {
        // A file that cannot be deleted stays; the command reports nothing.
        if (platform::ExtractFileExt(found.Name) == kArchiveExt)
            platform::RemoveFile(programFolder + found.Name);
    }
}

}  // namespace quimbar
