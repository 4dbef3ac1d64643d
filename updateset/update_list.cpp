/*
 * Keeps the update list in two forms, the lines in order and a count of each folded line, and
 * turns it into the text of the list file. Add and Clear change both forms together and call the
 * handler last, so a handler sees them in step. AddUnique and SetLines go through these two.
 */
#include "updateset/update_list.h"

#include "platform/files.h"
#include "updateset/delivery.h"

namespace quimbar {

std::string FoldCase(std::string_view line) {
    std::string folded(line);
    for (char& ch : folded) {
        // Unsigned, since a plain char may be negative and would then fail the range tests from
        // 0x80 up.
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
    // The parameter is a separate vector, so even a call with Lines() survives this emptying.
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
    // An empty version still keeps its separators, so "T" stays the fifth field: "a.bkp;.EXE;;;T".
    row += ";;T";
    return row;
}

std::string JoinedArchiveRow(std::string_view archiveName) {
    std::string row(archiveName);
    row += ";;;;T";
    return row;
}

void SaveListFile(const UpdateList& list, const std::string& path) {
    std::string text;
    for (const std::string& line : list.Lines()) {
        text += line;
        text += "\r\n";
    }
    // Capturing by reference is enough: WriteFileWhole runs the writer before it returns.
    WriteFileWhole(path, [&text](platform::File& out) { out.Write(text.data(), text.size()); });
}

}  // namespace quimbar
