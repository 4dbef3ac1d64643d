// quimbar-cli verify: every row of a saved update list against the upload
// folder and the program folder, reading only.
#include "cli/verify.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "app/UFuncUtils.h"
#include "app/update_list.h"
#include "app/update_set.h"
#include "archive/format.h"
#include "archive/inspect.h"
#include "archive/reader.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace cli {

namespace {

constexpr size_t kCompareBlock = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";

// A file of the program folder that a build delivers.
struct SourceFile {
    std::string name;         // as found (this system's bytes)
    std::string ansi;         // the name as rows carry it
    std::string path;         // program folder + name
    bool archivable = false;  // the compressed mode delivers it too
};

// The program folder's files that a build delivers, in the scan's order.
std::vector<SourceFile> DeliveredSources(const std::string& programFolder) {
    std::vector<SourceFile> files;
    platform::FileSearch search(programFolder + "*.*", 0);
    platform::SearchRec found;
    while (search.Next(found)) {
        const std::string& name = found.Name;
        if (quimbar::IsProgramFile(name)) continue;
        if (platform::ExtractFileExt(name) == quimbar::kArchiveExt) continue;
        if (quimbar::RowNameFault(name)) continue;
        std::optional<std::string> ansi = platform::NativeToAnsi(name);
        std::string path = programFolder + name;
        const bool archivable = !quimbar::ArchiveNameFault(programFolder, name);
        files.push_back({name, *std::move(ansi), std::move(path), archivable});
    }
    return files;
}

enum class RowForm { Copy, PerFileArchive, JoinedArchive };

struct Row {
    std::string text;  // ANSI bytes, as the list holds it
    RowForm form = RowForm::Copy;
    std::string name, ext, version;
};

std::vector<std::string> Fields(std::string_view row) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        const size_t end = row.find(';', at);
        fields.emplace_back(row.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return fields;
        at = end + 1;
    }
}

// The row in one of its three forms, nullopt for any other line.
std::optional<Row> ParseRow(const std::string& text, const std::string& joinedName) {
    const std::vector<std::string> f = Fields(text);
    if (f[0].empty()) return std::nullopt;
    if (f.size() == 4 && f[2].empty() && f[3].empty())
        return Row{text, RowForm::Copy, f[0], "", f[1]};
    if (f.size() == 5 && f[3].empty() && f[4] == "T") {
        const bool joined = f[0] == joinedName && f[1].empty() && f[2].empty();
        return Row{text, joined ? RowForm::JoinedArchive : RowForm::PerFileArchive, f[0], f[1],
                   f[2]};
    }
    return std::nullopt;
}

// What stands at a delivered name instead of a file.
std::string_view NotADelivery(platform::EntryKind kind) {
    switch (kind) {
        case platform::EntryKind::Missing:
            return " is missing from the upload folder";
        case platform::EntryKind::Folder:
            return " in the upload folder is a folder";
        case platform::EntryKind::Link:
            return " in the upload folder is a link, not a delivered file";
        default:
            return " in the upload folder is not a regular file";
    }
}

std::string VersionText(const std::string& version) {
    return version.empty() ? "no version" : "version " + version;
}

// Index of the first byte where the two runs differ, n when they agree.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    return static_cast<size_t>(std::mismatch(a, a + n, b).first - a);
}

std::string FailureText(const platform::Exception& e) {
    return e.Reason().empty() ? e.Message() : e.Reason();
}

// A stored file compared, chunk by chunk, with its file in the program folder.
struct StoredComparison {
    const SourceFile* source = nullptr;
    platform::File file;
    int64_t fileSize = 0;
    int64_t stored = 0;                // decoded bytes so far
    std::optional<int64_t> differsAt;  // first byte that is not the file's
};

class Verifier {
public:
    Verifier(const std::string& programFolder, int systemNumber, const VerifyProgress& progress)
        : programFolder_(programFolder),
          uploadDir_(quimbar::UploadDirOf(programFolder)),
          listName_(quimbar::SavedListName(quimbar::SystemListFileName(systemNumber))),
          joinedName_(quimbar::JoinedArchiveName(quimbar::SystemListFileName(systemNumber))),
          progress_(progress) {}

    VerifyResult Run();

private:
    void Report(const std::string& subject, std::string what) {
        result_.discrepancies.push_back({subject, std::move(what)});
    }
    void CheckList(const std::string& bytes);
    void CheckRow(const Row& row);
    void CheckCopy(const Row& row, const std::string& subject);
    void CheckPerFileArchive(const Row& row, const std::string& subject);
    void CheckJoinedArchive(const Row& row, const std::string& subject);
    std::optional<std::string> Delivered(const Row& row, const std::string& subject);
    void CheckArchive(const std::string& subject, const std::string& native,
                      const std::vector<const SourceFile*>& members);
    void CompareArchive(const std::string& subject, const std::string& path,
                        const std::vector<const SourceFile*>& members);
    void FinishStored(const std::string& subject, StoredComparison& c);
    void CompareCopy(const std::string& subject, const std::string& copy, const SourceFile& source);
    void CheckLeftovers();
    void Name(const std::string& native);
    bool IsNamed(const std::string& native) const;
    void Advance(int64_t bytes, const std::string& name) {
        done_ += bytes;
        if (progress_) progress_(done_, name);
    }

    const std::string programFolder_;
    const std::string uploadDir_;
    const std::string listName_;
    const std::string joinedName_;
    const VerifyProgress& progress_;
    std::vector<SourceFile> sources_;
    VerifyResult result_;
    std::set<std::string> archivesChecked_;  // native names
    std::set<std::string> named_;            // native names of the upload folder the list names
    std::multimap<std::string, std::string> namedFolded_;  // FoldCase key -> native name
    int64_t done_ = 0;
};

VerifyResult Verifier::Run() {
    result_.listPath = uploadDir_ + listName_;
    if (!platform::DirectoryExists(uploadDir_)) {
        Report(uploadDir_, "no upload folder");
        return result_;
    }
    if (platform::EntryKindOf(result_.listPath) != platform::EntryKind::File) {
        Report(listName_, "no list file of the system in the upload folder");
        return result_;
    }
    std::string bytes;
    try {
        platform::File list = platform::File::OpenRead(result_.listPath);
        bytes.resize(static_cast<size_t>(list.Size()));
        bytes.resize(list.Read(bytes.data(), bytes.size()));
    } catch (const platform::Exception& e) {
        Report(listName_, "cannot be read: " + FailureText(e));
        return result_;
    }
    Name(listName_);
    sources_ = DeliveredSources(programFolder_);
    CheckList(bytes);
    CheckLeftovers();
    return result_;
}

void Verifier::CheckList(const std::string& bytes) {
    if (bytes.empty()) {
        Report(listName_, "the list file is empty");
        return;
    }
    if (!std::string_view(bytes).ends_with(kLineEnd))
        Report(listName_, "its last line does not end with CR LF");
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = std::min(bytes.find(kLineEnd, at), bytes.size());
        lines.push_back(bytes.substr(at, end - at));
        at = end + kLineEnd.size();
    }
    if (lines[0] != quimbar::kUpdateListHeader)
        Report(listName_, "its first line is not the header " +
                              std::string(quimbar::kUpdateListHeader));
    for (size_t i = 1; i < lines.size(); ++i) {
        ++result_.rows;
        const std::optional<Row> row = ParseRow(lines[i], joinedName_);
        if (!row) {
            Report(lines[i].empty() ? listName_ + ", line " + std::to_string(i + 1)
                                    : platform::AnsiToNative(lines[i]),
                   "not a row of an update list");
            continue;
        }
        CheckRow(*row);
    }
}

void Verifier::CheckRow(const Row& row) {
    const std::string subject = platform::AnsiToNative(row.text);
    switch (row.form) {
        case RowForm::Copy:
            CheckCopy(row, subject);
            break;
        case RowForm::PerFileArchive:
            CheckPerFileArchive(row, subject);
            break;
        case RowForm::JoinedArchive:
            CheckJoinedArchive(row, subject);
            break;
    }
}

// The path of the delivery the row names, when a regular file is there.
std::optional<std::string> Verifier::Delivered(const Row& row, const std::string& subject) {
    const std::string native = platform::AnsiToNative(row.name);
    if (!platform::IsValidFileName(native)) {
        Report(subject, "names no file of the upload folder");
        return std::nullopt;
    }
    Name(native);
    const std::string path = uploadDir_ + native;
    const platform::EntryKind kind = platform::EntryKindOf(path);
    if (kind == platform::EntryKind::File) return path;
    Report(subject, native + std::string(NotADelivery(kind)));
    return std::nullopt;
}

void Verifier::CheckCopy(const Row& row, const std::string& subject) {
    const std::optional<std::string> copy = Delivered(row, subject);
    // The build copies the first file of the scan whose name is the copy's.
    const auto source = std::ranges::find_if(sources_, [&](const SourceFile& s) {
        return platform::AsciiLower(s.ansi) == row.name;
    });
    if (source == sources_.end()) {
        Report(subject, "no file of the program folder is copied as " +
                            platform::AnsiToNative(row.name));
        return;
    }
    if (copy) CompareCopy(subject, *copy, *source);
    const std::string version = quimbar::FileVersionString(source->path);
    if (version != row.version) {
        Report(subject, "the row says " + VersionText(row.version) + ", " + source->name +
                            " has " + VersionText(version));
    }
}

void Verifier::CheckPerFileArchive(const Row& row, const std::string& subject) {
    const std::optional<std::string> archive = Delivered(row, subject);
    // Every file whose per-file archive name Windows takes for this one.
    const std::string key = quimbar::FoldCase(row.name);
    std::vector<const SourceFile*> members;
    for (const SourceFile& s : sources_)
        if (s.archivable && quimbar::FoldCase(quimbar::PerFileArchiveName(s.ansi)) == key)
            members.push_back(&s);
    if (members.empty()) {
        Report(subject, "no file of the program folder maps to " +
                            platform::AnsiToNative(row.name));
        return;
    }
    // The row stands for the member with its extension; files that differ
    // only in letter case share the extension, and the row is true for one.
    const SourceFile* withExt = nullptr;
    std::string versionFound;
    for (const SourceFile* m : members) {
        if (platform::ExtractFileExt(m->ansi) != row.ext) continue;
        const std::string version = quimbar::FileVersionString(m->path);
        if (withExt == nullptr || version == row.version) {
            withExt = m;
            versionFound = version;
        }
        if (version == row.version) break;
    }
    if (withExt == nullptr) {
        Report(subject, "no file with the extension " + platform::AnsiToNative(row.ext) +
                            " maps to " + platform::AnsiToNative(row.name));
    } else if (versionFound != row.version) {
        Report(subject, "the row says " + VersionText(row.version) + ", " + withExt->name +
                            " has " + VersionText(versionFound));
    }
    if (archive) CheckArchive(subject, platform::AnsiToNative(row.name), members);
}

void Verifier::CheckJoinedArchive(const Row& row, const std::string& subject) {
    const std::optional<std::string> archive = Delivered(row, subject);
    std::vector<const SourceFile*> members;
    for (const SourceFile& s : sources_)
        if (s.archivable) members.push_back(&s);
    if (archive) CheckArchive(subject, platform::AnsiToNative(row.name), members);
}

void Verifier::CheckArchive(const std::string& subject, const std::string& native,
                            const std::vector<const SourceFile*>& members) {
    // Several rows name one per-file archive: it is read once.
    if (!archivesChecked_.insert(native).second) return;
    const std::string path = uploadDir_ + native;
    // The set must be whole in the upload folder: a volume that is not
    // there is a fault, nobody is asked for it.
    const archive::VolumeRequest present = [](int, const std::string& volume) {
        return platform::FileExists(volume);
    };
    // Its volumes are the archive's, named by its row too, as far as they
    // follow each other; a sound archive reads them all.
    for (int v = 2; v <= archive::kMaxVolumes; ++v) {
        const std::string volume = archive::VolumePath(path, v);
        if (!platform::FileExists(volume)) break;
        Name(platform::ExtractFileName(volume));
    }
    if (const auto fault = archive::TestArchive(path, present)) {
        Report(subject, "the archive fails its test: " + archive::DescribeFault(*fault));
        return;
    }
    try {
        CompareArchive(subject, path, members);
    } catch (const platform::Exception& e) {
        Report(subject, "the archive cannot be read: " + FailureText(e));
    }
}

void Verifier::CompareArchive(const std::string& subject, const std::string& path,
                              const std::vector<const SourceFile*>& members) {
    std::map<std::string, const SourceFile*> byName;
    for (const SourceFile* m : members) byName.emplace(m->name, m);
    std::set<const SourceFile*> seen;
    auto buffer = std::make_unique<uint8_t[]>(archive::kBufferSize);
    std::optional<StoredComparison> current;

    archive::ArchiveCursor cursor(path, {});
    cursor.ReadHeader(false);
    for (;;) {
        const archive::ArchiveCursor::Item item = cursor.Next();
        if (item == archive::ArchiveCursor::Item::End) break;
        if (item == archive::ArchiveCursor::Item::Continuation) {
            if (!cursor.NextVolume()) break;  // the test found it there
        } else {
            if (current) FinishStored(subject, *current);
            current.reset();
            // Matched by file name: the folder is where the build ran.
            const std::string stored = platform::AnsiToNative(cursor.Name());
            const std::string name = platform::ExtractFileName(stored);
            const auto it = byName.find(name);
            if (it == byName.end()) {
                Report(subject, "the archive holds " + stored +
                                    ", which is no file of the program folder that belongs in it");
            } else if (!seen.insert(it->second).second) {
                Report(subject, "the archive holds " + name + " twice");
            } else {
                current.emplace();
                current->source = it->second;
                try {
                    current->file = platform::File::OpenRead(it->second->path);
                    current->fileSize = current->file.Size();
                } catch (const platform::Exception& e) {
                    Report(subject, it->second->name + " cannot be read: " + FailureText(e));
                    current.reset();
                }
            }
        }
        while (cursor.NextChunk()) {
            if (!current) continue;
            int32_t size = 0;
            bool malformed = false;
            const uint8_t* data = cursor.Decode(size, malformed);
            const auto n = static_cast<size_t>(size);
            const size_t got = current->file.Read(buffer.get(), n);
            const size_t same = FirstDifference(data, buffer.get(), got);
            if (!current->differsAt && (same < got || got < n))
                current->differsAt = current->stored + static_cast<int64_t>(same);
            current->stored += size;
            Advance(size, current->source->name);
        }
    }
    if (current) FinishStored(subject, *current);
    for (const SourceFile* m : members)
        if (!seen.contains(m)) Report(subject, "the archive does not hold " + m->name);
}

void Verifier::FinishStored(const std::string& subject, StoredComparison& c) {
    const std::string& name = c.source->name;
    if (c.stored != c.fileSize) {
        Report(subject, "the archive holds " + std::to_string(c.stored) + " bytes of " + name +
                            ", the file has " + std::to_string(c.fileSize));
    } else if (c.differsAt) {
        Report(subject, "the archive holds other bytes of " + name + " than the file, from byte " +
                            std::to_string(*c.differsAt));
    }
}

void Verifier::CompareCopy(const std::string& subject, const std::string& copy,
                           const SourceFile& source) {
    try {
        platform::File a = platform::File::OpenRead(copy);
        platform::File b = platform::File::OpenRead(source.path);
        const int64_t sizeA = a.Size();
        const int64_t sizeB = b.Size();
        if (sizeA != sizeB) {
            Report(subject, "the copy has " + std::to_string(sizeA) + " bytes, " + source.name +
                                " of the program folder " + std::to_string(sizeB));
            return;
        }
        auto bufferA = std::make_unique<uint8_t[]>(kCompareBlock);
        auto bufferB = std::make_unique<uint8_t[]>(kCompareBlock);
        for (int64_t offset = 0;;) {
            const size_t gotA = a.Read(bufferA.get(), kCompareBlock);
            const size_t gotB = b.Read(bufferB.get(), kCompareBlock);
            const size_t same = FirstDifference(bufferA.get(), bufferB.get(), std::min(gotA, gotB));
            if (same < gotA || gotA != gotB) {
                Report(subject, "the copy differs from " + source.name +
                                    " of the program folder from byte " +
                                    std::to_string(offset + static_cast<int64_t>(same)));
                return;
            }
            if (gotA == 0) return;
            offset += static_cast<int64_t>(gotA);
            Advance(static_cast<int64_t>(gotA), source.name);
        }
    } catch (const platform::Exception& e) {
        Report(subject, "cannot compare the copy with " + source.name + ": " + FailureText(e));
    }
}

// Names compare as the upload folder's file system does: the same bytes,
// or, where it takes names for one without regard to letter case, the same
// entry under a spelling that differs only in case.
void Verifier::Name(const std::string& native) {
    if (named_.insert(native).second)
        namedFolded_.emplace(quimbar::FoldCase(platform::NativeToAnsi(native).value_or(native)),
                             native);
}

bool Verifier::IsNamed(const std::string& native) const {
    if (named_.contains(native)) return true;
    const auto [first, last] =
        namedFolded_.equal_range(quimbar::FoldCase(platform::NativeToAnsi(native).value_or(native)));
    const auto identity = platform::IdentityOf(uploadDir_ + native);
    return identity && std::any_of(first, last, [&](const auto& entry) {
               return platform::IdentityOf(uploadDir_ + entry.second) == identity;
           });
}

void Verifier::CheckLeftovers() {
    platform::FileSearch search(uploadDir_ + "*.*", platform::faAnyFile);
    platform::SearchRec found;
    while (search.Next(found)) {
        if (found.Name == "." || found.Name == "..") continue;
        if (!IsNamed(found.Name)) Report(found.Name, "lies in the upload folder, and no row names it");
    }
}

}  // namespace

VerifyResult VerifyUpdateSet(const std::string& programFolder, int systemNumber,
                             const VerifyProgress& progress) {
    return Verifier(programFolder, systemNumber, progress).Run();
}

}  // namespace cli
