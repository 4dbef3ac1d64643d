#pragma once
// The update list: the header row and one row per delivered file or joined
// archive, as the window's memo shows it and the list file stores it.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quimbar {

inline constexpr std::string_view kUpdateListHeader =
    "Arquivo;Extensao;Versao;subpasta;ArqCompactado";

class UpdateList {
public:
    void Clear();
    // Appends a line, without look-up.
    void Add(const std::string& line);
    // Whole-line look-up without regard to letter case, in constant time.
    bool Contains(std::string_view line) const;
    // Appends the line unless an equal one is there; true when added.
    bool AddUnique(const std::string& line);
    // Replaces all lines (the user edited the memo).
    void SetLines(std::vector<std::string> lines);
    const std::vector<std::string>& Lines() const { return lines_; }

    // Called after every change: the window mirrors the list in its memo.
    std::function<void()> OnCleared;
    std::function<void(const std::string& line)> OnAdded;

private:
    std::vector<std::string> lines_;
    std::unordered_map<std::string, int> folded_;  // case-folded line -> occurrences
};

// Row forms.
std::string CopiedRow(std::string_view copyName, std::string_view version);
std::string PerFileArchiveRow(std::string_view archiveName, std::string_view sourceExt,
                              std::string_view version);
std::string JoinedArchiveRow(std::string_view archiveName);

// Writes every line followed by CR LF to `path`, through a temporary file
// renamed into place, so a reader never sees half a list. Raises the
// file layer's create or write error.
void SaveListFile(const UpdateList& list, const std::string& path);

}  // namespace quimbar
