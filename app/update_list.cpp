#include "app/update_list.h"

#include <utility>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace quimbar {

std::string FoldCase(std::string_view line) {
    std::string folded(line);
    for (size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            folded[i] = static_cast<char>(c + ('a' - 'A'));
        } else if (c == 0xC3 && i + 1 < folded.size()) {
            // U+00C0..U+00DE is C3 80..C3 9E; U+00D7 (multiplication sign) is no letter.
            const auto next = static_cast<unsigned char>(folded[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                folded[i + 1] = static_cast<char>(next + 0x20);
            if (next >= 0x80 && next <= 0xBF) ++i;  // a lead byte stays a lead byte
        }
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
