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

// The key of the whole-line look-up. Rows are Windows-1252 bytes on every
// system, so the letters of that code page fold on their bytes: A..Z,
// À..Þ (not ×) and Š Œ Ž Ÿ to their small letters; every other byte is
// kept. Two names are one row exactly when Windows takes them for one file
// name. Names elsewhere change case over A..Z only; this fold is for
// comparison alone.
std::string FoldCase(std::string_view line);

// The lines with a hash of their folded forms, so that looking a row up
// costs the same for the ten-thousandth file as for the first.
class UpdateList {
public:
    void Clear();
    // Appends a line, without look-up.
    void Add(const std::string& line);
    // Whole-line look-up without regard to letter case, in constant time.
    bool Contains(std::string_view line) const;
    // Appends the line unless an equal one is there; true when added.
    bool AddUnique(const std::string& line);
    // Replaces all lines (the user edited the memo); raises OnCleared, then
    // OnAdded for each line.
    void SetLines(std::vector<std::string> lines);
    const std::vector<std::string>& Lines() const { return lines_; }

    // Called after every change: the window mirrors the list in its memo.
    std::function<void()> OnCleared;
    std::function<void(const std::string& line)> OnAdded;

private:
    std::vector<std::string> lines_;
    std::unordered_map<std::string, int> folded_;  // case-folded line -> occurrences
};

// Row forms. Fields are neither quoted nor escaped: a ";" in a name makes
// more fields.
//   copied file:      "setup.exe;1.0.3.12;;"  (the version under "Extensao")
std::string CopiedRow(std::string_view copyName, std::string_view version);
//   per-file archive: "setup.bkp;.EXE;1.0.3.12;;T"
//   joined archive:   "arqlist_atucarvelo.bkp;;;;T"
std::string PerFileArchiveRow(std::string_view archiveName, std::string_view sourceExt,
                              std::string_view version);
std::string JoinedArchiveRow(std::string_view archiveName);

// Writes every line, the last included, followed by CR LF, bytes as they
// are, no byte-order mark, to `path`, whole (app/delivery.h): in a file
// made exclusively in a fresh folder beside it, then renamed over `path`,
// so a reader never sees half a list and a link at `path` is replaced, not
// followed. Raises the file layer's create error naming `path` (missing
// folder, read-only or held list file; the old list then stays as it was)
// or its write error; nothing temporary outlives the call.
void SaveListFile(const UpdateList& list, const std::string& path);

}  // namespace quimbar
