#pragma once
// The build command (deliveries, rows, list file) and the delete command,
// without widgets: the window, the command-line tool and the tests call
// these with the program folder, the options and the update list.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/backup.h"
#include "platform/paths.h"
#include "updateset/update_list.h"

namespace quimbar {

// Why the build passes over a file of the program folder by its name.
enum class NameFault {
    LineBreak,              // a CR or LF would forge rows of the list file
    ControlCharacter,       // another of 01-1F, which no Windows name holds and which
                            // would reach terminals and logs as escape sequences
    OutsideCodePage,        // a character that Windows-1252, the rows' code page, cannot hold
    FolderOutsideCodePage,  // compressed: the archive stores the full path, and the
                            // program folder's holds such a character
    NotArchivable,          // compressed: "*", "?", "\\" or ":", which the archive
                            // component reads as a mask or a folder
    Semicolon,              // a ";" would split its row into more fields
    NameTaken,              // it maps to a name delivered before in this build
    ListFileName,           // it maps to the name of the list file the build saves
    Link,                   // a symbolic link (on Windows a reparse point): its target
                            // may lie anywhere, and be anyone's
};
// The reason in English, as the command-line tool prints it.
std::string_view NameFaultText(NameFault fault);

// Why the build passes over a file of the program folder for its name alone,
// before any name is claimed: in both modes (RowNameFault), and in the
// compressed mode besides (ArchiveNameFault, with the program folder the
// build was given). nullopt when the name is deliverable.
std::optional<NameFault> RowNameFault(std::string_view name);
std::optional<NameFault> ArchiveNameFault(const std::string& programFolder, std::string_view name);

// What the build reads from the window's controls. Each value is read where
// a step of the build needs it, not once at the start.
class BuildControls {
public:
    virtual ~BuildControls() = default;
    virtual int OptionIndex() const = 0;  // 0 copy ("Não Compactar"), 1 compress; other: pass over
    virtual bool JoinArchives() const = 0;   // "Juntar arquivos compactados, num só arquivo"
    virtual bool VersionFilter() const = 0;  // "Somente arquivos com controle de versão"
    virtual bool SaveListFile() const = 0;   // "Criar arquivo com a lista de atualização"
    virtual int SystemIndex() const = 0;     // item index of the systems list, -1 none
    // A file that the chosen mode would deliver and does not, for its name;
    // `name` as found in the program folder (this system's bytes). Raised in
    // scan order, during the build; the build goes on.
    virtual void NotDelivered(const std::string& /*name*/, NameFault /*fault*/) const {}
    // Asked before every file and every block a copy writes, and at every
    // progress event of a Backup: true ends the build as a cancel does.
    virtual bool Cancelled() const { return false; }
    // A leftover of a run killed outright that the build removed from the
    // upload folder at its start (RemoveLeftovers), as its full path.
    virtual void LeftoverRemoved(const std::string& /*path*/) const {}
};

// How a build ended when it raised nothing.
enum class BuildOutcome {
    Completed,
    Cancelled,  // a Backup was cancelled (a disk request answered Cancel, a handler),
                // or BuildControls::Cancelled answered true
};

// Controls with fixed values: the command-line tool and the tests.
struct FixedControls : BuildControls {
    int option = 1;
    bool join = false;
    bool versionFilter = true;
    bool saveList = false;
    int systemIndex = 0;
    std::function<void(const std::string& name, NameFault fault)> onNotDelivered;
    std::function<bool()> cancelled;
    std::function<void(const std::string& path)> onLeftoverRemoved;
    int OptionIndex() const override { return option; }
    bool JoinArchives() const override { return join; }
    bool VersionFilter() const override { return versionFilter; }
    bool SaveListFile() const override { return saveList; }
    int SystemIndex() const override { return systemIndex; }
    void NotDelivered(const std::string& name, NameFault fault) const override {
        if (onNotDelivered) onNotDelivered(name, fault);
    }
    bool Cancelled() const override { return cancelled && cancelled(); }
    void LeftoverRemoved(const std::string& path) const override {
        if (onLeftoverRemoved) onLeftoverRemoved(path);
    }
};

// The program file is passed over by its fixed name, compared in upper
// case, not by the name it actually runs under. A POSIX program file has no
// extension, so there the bare name counts too.
inline constexpr std::string_view kProgramFileName = "QUIMBAR.EXE";
inline constexpr std::string_view kProgramFileNameNoExt =
    platform::kProgramExtension.empty() ? std::string_view("QUIMBAR") : kProgramFileName;
bool IsProgramFile(std::string_view name);

// Every path names the upload folder kUploadFolderName. Windows compares
// names without regard to case, so there the folder is created as
// "TempUpLoad" and both spellings name it; a case-sensitive file system
// would make that a second folder, so there it is created under the name
// every path uses. The existence test is by exact name: on POSIX an
// existing "tempupload" is another folder, and "TempUpload" is created
// beside it.
inline constexpr std::string_view kUploadFolderName = "TempUpload";
inline constexpr std::string_view kCreatedUploadFolderName =
    platform::kNamesIgnoreCase ? std::string_view("TempUpLoad") : kUploadFolderName;

inline constexpr std::string_view kArchiveExt = ".bkp";  // compared byte for byte

// Per-file archive of a delivered file: the name less its extension, A..Z
// in lower case, + ".bkp" ("Setup.EXE" -> "setup.bkp", ".profile" -> ".bkp").
std::string PerFileArchiveName(std::string_view name);
// Joined archive: "arq" + the list-file name less its last four characters
// + ".bkp" ("list_atucarvelo.txt" -> "arqlist_atucarvelo.bkp", "" -> "arq.bkp").
std::string JoinedArchiveName(std::string_view listFileName);
// Saved list file: the list-file name less its last four characters + ".txt"
// ("" -> ".txt").
std::string SavedListName(std::string_view listFileName);

// The window's archive component as its definition stores it, in property
// order: Version "1.30", BackupMode bmAll, RestoreMode rmAll, MaxSize 0,
// SetArchiveFlag False, RestoreFullPath False, SaveFileID False; no title,
// no event handlers.
const std::vector<archive::TStoredProperty>& BackupFile1StoredSettings();

// Folder part of the program file's full path, with trailing separator.
std::string ProgramFolder();
// Upload folder path with trailing separator (FUploadDir).
std::string UploadDirOf(const std::string& programFolder);
// Creates programFolder + kCreatedUploadFolderName (one level) unless a
// folder programFolder + kUploadFolderName exists (a file of that name does
// not count), also one that another run made meanwhile; raises
// platform::EInOutError with the system's reason when the creation fails,
// and with kUploadFolderIsLink when the upload folder is a link (on Windows
// a reparse point), whose target the build would write into.
void EnsureUploadFolder(const std::string& programFolder);
inline constexpr const char* kUploadFolderIsLink = "It is a link";

// The build command on `programFolder`, delivering into `uploadDir`
// (relative ones are taken against the current directory at the call):
// empties `list` and writes the header, then delivers every plain file of
// the folder (hidden, system files and folders passed over, and the
// program file and ".bkp" files) in the order the folder yields them:
//   option 0: copied as the name with A..Z lower-cased, row "copy;version;;"
//             unless an equal line (regardless of case) is listed;
//   option 1: its own archive (PerFileArchiveName) and the row
//             "archive;.ext;version;;T" under the same look-up, no row when
//             it has no version and the version filter is on; with the join
//             option, one archive of all files after the scan (JoinedArchiveName),
//             its row last, without look-up and unfiltered;
//   other:    nothing is delivered.
// Rows hold the names as Windows-1252 bytes (platform::NativeToAnsi); files
// and archives in the upload folder keep this system's names.
//
// Every delivery is whole (app/delivery.h): copies, archives with their
// volumes and the list file are written in a fresh folder of the build
// inside the upload folder and renamed over their final names only once
// complete, replacing what stands there (a link too, never followed). A
// failure or a cancel leaves the delivery in progress under no final name,
// and the folder goes when the build ends. What runs killed outright left
// in the upload folder is removed first (RemoveLeftovers), each path
// reported through controls.LeftoverRemoved. An upload folder that is a
// link is refused as EnsureUploadFolder refuses it.
// A delivery is readable by no more people than its source: a copy takes
// its source's permission bits, an archive with its volumes and file-ID
// lists the bits all its sources share (bitwise AND); the owner keeps read
// and write, so that the next build can replace it (platform::PermissionBits).
// A copy is read with writers kept out, and one whose source changed while
// it was read all the same (archive::ESourceChanged) is not delivered.
//
// Names the build refuses, reported through controls.NotDelivered (no
// delivery, no row; NameFault says which): a link, in both modes; a name
// that no row or archive can carry; and a delivered name is claimed once per build, with letter
// case compared as Windows compares names (FoldCase of the row's bytes), so
// a later file whose copy maps to a copy or archive delivered before, or to
// the list file when the list is saved (as the option reads at the start),
// is not delivered. Files that map to one per-file archive name (setup.exe,
// setup.ini; and names that Windows takes for one, "Ação" and "AÇÃO") all
// go into that archive, in scan order, each keeping its own row: a row never
// names an archive that no longer holds its file.
// With the save option the list is saved as uploadDir + SavedListName.
// `component` runs with its own settings and whatever handler the caller set.
//
// A Backup that returns false, or controls.Cancelled answering true, ends
// the build there: Cancelled, the copy in progress removed, the list file
// not saved. Raises the first failure: the copy's open or create
// error, Backup's failures, the list file's create error (also when its
// name, or the joined archive's, was delivered in this build under the
// option as it read then), a final name that cannot be replaced. After a
// cancel or a failure the list holds the rows added before it, and the
// list file is not saved (the old one stays as it was).
[[nodiscard]] BuildOutcome BuildUpdateSet(const std::string& programFolder,
                                          const std::string& uploadDir,
                                          const BuildControls& controls, UpdateList& list,
                                          archive::TBackupFile& component);

// The delete command: deletes the plain files of the program folder whose
// extension is ".bkp" byte for byte (not .BKP, not hidden ones); files that
// cannot be deleted (read-only, held, gone) stay, and `notDeleted`, when
// given, hears of each with the system's reason (the window gives none: it
// says nothing of them). Never throws for a file.
using NotDeletedHandler = std::function<void(const std::string& name, const std::string& reason)>;
void DeleteBackups(const std::string& programFolder, const NotDeletedHandler& notDeleted = {});

}  // namespace quimbar
