#include "app/update_list.h"

#include <utility>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace quimbar {

std::string FoldCase(std::string_view line) {
    std::string folded(line);
    for (char& ch : folded) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned char lower = c;
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            lower = static_cast<unsigned char>(c + 0x20);  // × (D7) is no letter
        } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
            lower = static_cast<unsigned char>(c + 0x10);  // Š Œ Ž to š œ ž
        } else if (c == 0x9F) {
            lower = 0xFF;  // Ÿ to ÿ
        }
        ch = static_cast<char>(lower);
    }
    return folded;
}

void UpdateList::Clear() {
    lines_.clear();
    folded_.clear();
    if (OnCleared) OnCleared();
}

void UpdateList::Add(const std::string& line) {
    lines_.push_back(line);
    ++folded_[FoldCase(line)];
    if (OnAdded) OnAdded(line);
}

bool UpdateList::Contains(std::string_view line) const {
    return folded_.count(FoldCase(line)) != 0;
}

bool UpdateList::AddUnique(const std::string& line) {
    if (Contains(line)) return false;
    Add(line);
    return true;
}

void UpdateList::SetLines(std::vector<std::string> lines) {
    Clear();
    for (const std::string& line : lines) Add(line);
}

std::string CopiedRow(std::string_view copyName, std::string_view version) {
    std::string row(copyName);
    row += ';';
    row += version;
    row += ";;";
    return row;
}

std::string PerFileArchiveRow(std::string_view archiveName, std::string_view sourceExt,
                              std::string_view version) {
    std::string row(archiveName);
    row += ';';
    row += sourceExt;
    row += ';';
    row += version;
    row += ";;T";
    return row;
}

std::string JoinedArchiveRow(std::string_view archiveName) {
    std::string row(archiveName);
    row += ";;;;T";
    return row;
}

namespace {

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) platform::RemoveFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

[[noreturn]] void ThrowCreate(const std::string& path, const std::string& reason) {
    const std::string full = platform::ExpandFileName(path);
    throw platform::EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason);
}

}  // namespace

void SaveListFile(const UpdateList& list, const std::string& path) {
    // An existing list must be ours to replace: a read-only list file, or one
    // that another program holds, refuses as its creation would. The hold
    // also keeps other writers out until the new list is in place.
    platform::File existing;
    if (platform::FileExists(path)) {
        try {
            existing = platform::File::OpenWrite(path);
        } catch (const platform::EFOpenError& e) {
            ThrowCreate(path, e.Reason());
        }
    }

    std::string text;
    for (const std::string& line : list.Lines()) {
        text += line;
        text += "\r\n";
    }

    const std::string folder = platform::ExtractFilePath(path);
    TemporaryFile temp(folder + "." + platform::ExtractFileName(path) + ".tmp");
    {
        platform::File out;
        try {
            out = platform::File::Create(temp.Path());
        } catch (const platform::EFCreateError& e) {
            // The user asked for the list file; the message names it.
            ThrowCreate(path, e.Reason());
        }
        out.Write(text.data(), text.size());
        out.Close();
    }
    // Windows renames over a file only when no handle to it is open.
    existing.Close();
    std::string reason;
    if (!platform::RenameReplacing(temp.Path(), path, &reason)) ThrowCreate(path, reason);
    temp.Release();
}

}  // namespace quimbar
