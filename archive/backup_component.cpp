// TBackupFile: property rules, loading of stored settings.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/backup.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace archive {

// Switching to bmIncremental also turns FSetArchiveFlag on, but switching back leaves the flag as
// it is. Setting the mode already held returns first, so it cannot turn a cleared flag on again.
void TBackupFile::SetBackupMode(TBackupMode v) {
    if (v == FBackupMode) return;
    if (v == bmIncremental) FSetArchiveFlag = true;
    FBackupMode = v;
}

namespace {

[[noreturn]] void BadValue(const TStoredProperty& p) {
    throw platform::Exception("Invalid value \"" + p.Value + "\" for property " + p.Name);
}

bool ParseBool(const TStoredProperty& p) {
    if (platform::SameText(p.Value, "True")) return true;
    if (platform::SameText(p.Value, "False")) return false;
    BadValue(p);
}

// The whole text must be one decimal number that fits 32 bits: from_chars skips no blanks and
// takes no plus sign, so "-5" passes while "", "+5", "12x" and "2147483648" end in BadValue.
int32_t ParseInt(const TStoredProperty& p) {
    int32_t v = 0;
    const char* first = p.Value.data();
    const char* last = first + p.Value.size();
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last) BadValue(p);
    return v;
}

// The position of the matching name becomes the enum value, so each name table must keep the order
// of its enum's declaration: "bmIncremental" is found at 1 and gives the value 1.
template <class Enum, size_t N>
Enum ParseEnum(const TStoredProperty& p, const std::string_view (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (platform::SameText(p.Value, names[i])) return static_cast<Enum>(i);
    BadValue(p);
}

constexpr std::string_view kBackupModeNames[] = {"bmAll", "bmIncremental"};
constexpr std::string_view kRestoreModeNames[] = {"rmAll", "rmNoOverwrite", "rmNewer", "rmExisting",
                                                  "rmExistingNewer"};

}  // namespace

// Properties are applied in list order, straight to the component: a bad value or unknown name
// throws with the earlier ones already set. Order matters for linked settings, as a BackupMode
// that changes to bmIncremental overrides a SetArchiveFlag of False loaded before it.
void LoadStoredProperties(TBackupFile& c, const std::vector<TStoredProperty>& properties) {
    for (const TStoredProperty& p : properties) {
        if (p.Name == "Version") {
            c.SetVersion(p.Value);
        } else if (p.Name == "BackupTitle") {
            c.SetBackupTitle(p.Value);
        } else if (p.Name == "BackupMode") {
            c.SetBackupMode(ParseEnum<TBackupMode>(p, kBackupModeNames));
        } else if (p.Name == "RestoreMode") {
            c.SetRestoreMode(ParseEnum<TRestoreMode>(p, kRestoreModeNames));
        } else if (p.Name == "MaxSize") {
            c.SetMaxSize(ParseInt(p));
        } else if (p.Name == "SetArchiveFlag") {
            c.SetSetArchiveFlag(ParseBool(p));
        } else if (p.Name == "RestoreFullPath") {
            c.SetRestoreFullPath(ParseBool(p));
        } else if (p.Name == "SaveFileID") {
            c.SetSaveFileID(ParseBool(p));
        } else {
            // Event handlers are bound in code, never loaded by name.
            throw platform::Exception("Unknown property " + p.Name);
        }
    }
}

}  // namespace archive
