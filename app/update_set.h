#pragma once
// The build command (deliveries, rows, list file) and the delete command,
// without widgets: the window, the command-line tool and the tests call
// these with the program folder, the options and the update list.
#include <functional>
#include <string>

#include "app/update_list.h"
#include "archive/backup.h"

namespace quimbar {

// What the build reads from the window's controls. Each value is read where
// a step of the build needs it, not once at the start.
class BuildControls {
public:
    virtual ~BuildControls() = default;
    virtual int OptionIndex() const = 0;     // 0 copy ("Não Compactar"), 1 compress; other: pass over
    virtual bool JoinArchives() const = 0;   // "Juntar arquivos compactados, num só arquivo"
    virtual bool VersionFilter() const = 0;  // "Somente arquivos com controle de versão"
    virtual bool SaveListFile() const = 0;   // "Criar arquivo com a lista de atualização"
    virtual int SystemIndex() const = 0;     // item index of the systems list, -1 none
};

// Controls with fixed values: the command-line tool and the tests.
struct FixedControls : BuildControls {
    int option = 1;
    bool join = false;
    bool versionFilter = true;
    bool saveList = false;
    int systemIndex = 0;
    int OptionIndex() const override { return option; }
    bool JoinArchives() const override { return join; }
    bool VersionFilter() const override { return versionFilter; }
    bool SaveListFile() const override { return saveList; }
    int SystemIndex() const override { return systemIndex; }
};

inline constexpr std::string_view kProgramFileName = "QUIMBAR.EXE";
inline constexpr std::string_view kUploadFolderName = "TempUpload";

// Folder part of the program file's full path, with trailing separator.
std::string ProgramFolder();
// Upload folder path with trailing separator (FUploadDir).
std::string UploadDirOf(const std::string& programFolder);
// Creates programFolder + "TempUpLoad" (one level) unless a folder of the
// upload folder's name exists; raises platform::EInOutError when it fails.
void EnsureUploadFolder(const std::string& programFolder);

// The build command on `programFolder`, delivering into `uploadDir`.
// Raises the first failure; the list then holds the rows added before it.
void BuildUpdateSet(const std::string& programFolder, const std::string& uploadDir,
                    const BuildControls& controls, UpdateList& list,
                    archive::TBackupFile& component);

// The delete command: deletes the ".bkp" files (exact case) of the program
// folder; files that cannot be deleted stay, silently.
void DeleteBackups(const std::string& programFolder);

}  // namespace quimbar
