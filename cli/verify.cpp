/*
 * Checks an upload folder by building the update set again in a scratch folder and comparing the
 * two. VerifyUpdateSet runs the build through RecordingControls, lists both folders with EntriesOf
 * and walks the two sorted maps side by side. When the names differ, ModeMismatch first looks for
 * build options that would explain it. Files of the same name go to FileDifference, and archives
 * whose bytes differ go on to ArchiveDifference, where an ArchiveComparison names the first record
 * or chunk that parts. Findings are collected as discrepancies, while failures on the build's side
 * mostly travel on as exceptions.
 */
#include "cli/verify.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/reader.h"
#include "archive/walk.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "updateset/UFuncUtils.h"
#include "updateset/update_list.h"

namespace cli {

namespace {

// A fresh folder in the system's temporary folder, removed with the files
// the build leaves in it (the build removes its own staging folder).
class ScratchFolder {
public:
    // The trailing delimiter is part of path_, because names are appended to Path() directly.
    ScratchFolder()
        : path_(platform::IncludeTrailingPathDelimiter(
              platform::CreateFreshFolder(platform::TempFolder(), "quimbar-rebuild-"))) {}
    ~ScratchFolder() {
        // The names go first, since the folder itself is removed as an empty one.
        for (const std::string& name : platform::FolderNames(path_))
            platform::RemoveName(path_ + name);
        platform::RemoveEmptyFolder(path_);
    }
    // A copy would remove the same folder a second time.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The caller's controls, with the files the build leaves out kept.
class RecordingControls : public quimbar::BuildControls {
public:
    // Keeps a reference only, so the caller's controls must outlive this object.
    explicit RecordingControls(const quimbar::BuildControls& inner) : inner_(inner) {}
    int OptionIndex() const override { return inner_.OptionIndex(); }
    bool JoinArchives() const override { return inner_.JoinArchives(); }
    bool VersionFilter() const override { return inner_.VersionFilter(); }
    bool SaveListFile() const override { return inner_.SaveListFile(); }
    int SystemIndex() const override { return inner_.SystemIndex(); }
    void NotDelivered(const std::string& name, quimbar::NameFault fault) const override {
        // Recorded here for the report and still passed on, so the caller's own controls hear of
        // the file during the build.
        left_out.push_back({name, fault});
        inner_.NotDelivered(name, fault);
    }
    bool Cancelled() const override { return inner_.Cancelled(); }
    // Mutable because NotDelivered is const in the interface and yet has to add to the list.
    mutable std::vector<std::pair<std::string, quimbar::NameFault>> left_out;

private:
    const quimbar::BuildControls& inner_;
};

// The entries of a folder by name, "." and ".." left out.
std::map<std::string, platform::EntryKind> EntriesOf(const std::string& folder) {
    std::map<std::string, platform::EntryKind> entries;
    for (std::string& name : platform::FolderNames(folder)) {
        // The kind is looked up before the name is moved into the map; folder must end with a
        // delimiter for the path to be right.
        const platform::EntryKind kind = platform::EntryKindOf(folder + name);
        entries.emplace(std::move(name), kind);
    }
    return entries;
}

std::string KindText(platform::EntryKind kind) {
    switch (kind) {
        case platform::EntryKind::Folder:
            return "a folder";
        case platform::EntryKind::Link:
            return "a link";
        case platform::EntryKind::File:
            return "a file";
        default:
            return "no regular file";
    }
}

std::string Quoted(std::string_view ansi) { return "\"" + platform::AnsiToNative(ansi) + "\""; }

// The comparison of two archives: a visitor of the walk over the archive
// found, with the build's read on a cursor of its own, record by record and
// chunk by chunk beside it. The first difference ends the walk.
class ArchiveComparison : public archive::WalkVisitor {
public:
    // Reads the build's header.
    explicit ArchiveComparison(const std::string& built) : expected_(built, {}) {
        // Takes the build's cursor past its header, so that the first Next in Record arrives at
        // the first record.
        expectedHeader_ = expected_.ReadHeader(true);
    }

    bool HeaderRead() const { return headerRead_; }
    const std::optional<std::string>& Difference() const { return difference_; }

    bool Header(const archive::ArchiveHeader& ha, const Cursor&) {
        // Set before the comparisons: a header that was read but differs still counts as read when
        // ArchiveDifference sorts out an exception.
        headerRead_ = true;
        const archive::ArchiveHeader& he = expectedHeader_;
        if (ha.Title != he.Title)
            return Differ("the header's title is " + Quoted(ha.Title) + ", the build's " +
                          Quoted(he.Title));
        if (ha.TotalSize != he.TotalSize)
            return Differ("the header's total size is " + std::to_string(ha.TotalSize) +
                          ", the build's " + std::to_string(he.TotalSize));
        if (ha.FileCount != he.FileCount)
            return Differ("the header's file count is " + std::to_string(ha.FileCount) +
                          ", the build's " + std::to_string(he.FileCount));
        return true;
    }
    bool Record(const Cursor& at) {
        // Counted before the checks, so messages number the records from 1 and an archive that
        // stops early names the record it lacks.
        ++record_;
        if (at.AtVolumeEnd()) return Differ("it ends before record " + std::to_string(record_));
        // Moves the build's cursor one record on for each one the walk announces. The two are
        // compared afterwards, in File, Continuation or End, through SameRecord.
        expectedItem_ = expected_.Next();
        return true;
    }
    bool File(const Cursor& at) {
        if (!SameRecord(Item::File, at)) return false;
        // Compared after SameRecord, which has set name_ to this record for the message.
        if (at.Time() != expected_.Time()) return Differ(name_ + ": the stored time stamp differs");
        return true;
    }
    bool Continuation(const Cursor& at) {
        if (!SameRecord(Item::Continuation, at)) return false;
        // The build's cursor has to change volumes together with the walk; if its next volume is
        // not there, the comparison ends with that as the difference.
        return expected_.NextVolume() || Differ(VolumeMissing());
    }
    void VolumeRefused(const Cursor&) { Differ(VolumeMissing()); }
    bool Chunk(const archive::WalkChunk& chunk, const Cursor&) {
        ++chunk_;
        // The archive found has a chunk where the build's section is already over, so its section
        // is longer.
        if (!expected_.NextChunk()) return Differ(name_ + ": the stored size differs");
        // The lengths are compared first, so memcmp runs only on two blocks of the same length.
        if (chunk.BlockLength != expected_.BlockLength() ||
            std::memcmp(chunk.Block, expected_.Block(),
                        static_cast<size_t>(expected_.BlockLength())) != 0)
            return Differ(name_ + ": chunk " + std::to_string(chunk_) + " differs");
        return true;
    }
    bool SectionEnd(const Cursor&) {
        // The opposite case to the one in Chunk: a chunk left on the build's side means that the
        // section found is shorter.
        return !expected_.NextChunk() || Differ(name_ + ": the stored size differs");
    }
    void End(const Cursor& at) {
        // Bytes behind the marker are looked for only when both archives end at this record;
        // otherwise SameRecord has already noted a difference.
        if (SameRecord(Item::End, at) && at.Remaining() > 0) Differ("bytes follow the end marker");
    }

private:
    using Item = archive::ArchiveCursor::Item;

    // Returns false, which ends the walk, so a visitor method can note the difference and stop in
    // one return statement.
    bool Differ(std::string what) {
        difference_ = std::move(what);
        return false;
    }
    // Whether the record found is the build's; the name of its section then.
    bool SameRecord(Item found, const Cursor& at) {
        // Both the kind and the text must agree: a file record and a continuation record with the
        // same text still differ.
        if (found != expectedItem_ || at.RecordText() != expected_.RecordText()) {
            const std::string record = "record " + std::to_string(record_) + " is ";
            if (expectedItem_ == Item::End)
                return Differ(record + Quoted(at.RecordText()) + ", the build's ends the archive");
            return Differ(
                record +
                (found == Item::End ? std::string("the end marker") : Quoted(at.RecordText())) +
                ", the build's " + Quoted(expected_.RecordText()));
        }
        // Both archives agree on this record, so the messages about its section use this name, and
        // chunk numbers start again from 1.
        name_ = Quoted(expected_.RecordText());
        chunk_ = 0;
        return true;
    }
    std::string VolumeMissing() const {
        return "volume " + std::to_string(expected_.NextVolumeNumber()) + " is missing";
    }

    archive::ArchiveCursor expected_;
    archive::ArchiveHeader expectedHeader_;
    Item expectedItem_ = Item::End;
    bool headerRead_ = false;
    int record_ = 0;
    int chunk_ = 0;
    std::string name_;  // of the record whose section is compared
    std::optional<std::string> difference_;
};

// Where two archives first part: the header, or a record (its text, its
// time stamp, its size) or a chunk of its section. nullopt when the walk
// finds them alike. A fault of the actual archive is the difference.
std::optional<std::string> ArchiveDifference(const std::string& built, const std::string& found) {
    // Made outside the try blocks: a failure to open the build's archive or read its header is no
    // finding about the other one and goes to the caller.
    ArchiveComparison comparison(built);
    archive::WalkOptions walk;
    walk.ArchivePath = found;
    walk.KeepTitle = true;
    walk.Chunks = archive::ChunkContent::Blocks;
    try {
        try {
            archive::Walk(walk, comparison);
        } catch (const platform::Exception& e) {
            // Until the header has been read, a library exception means that the file found is no
            // archive. After that it is thrown again from inside the outer try, whose handlers
            // turn an invalid archive or a short read into a difference and let other exceptions
            // pass.
            if (comparison.HeaderRead()) throw;
            return "no sound archive: it cannot be read as one" +
                   (e.Reason().empty() ? std::string() : ": " + e.Reason());
        }
    } catch (const archive::EInvalidArchive& e) {
        return "no sound archive: " + e.Detail();
    } catch (const platform::EReadError&) {
        return "no sound archive: it ends inside a record";
    }
    return comparison.Difference();
}

// The first difference of two files' bytes; nullopt when they are equal.
std::optional<std::string> FileDifference(const std::string& built, const std::string& found) {
    platform::File a = platform::File::OpenRead(built);
    platform::File b = platform::File::OpenRead(found, platform::ShareMode::DenyNone);
    // Equal sizes are also what the loop below relies on: for the n bytes read from one file,
    // ReadExact expects n in the other.
    if (a.Size() != b.Size())
        return "it has " + std::to_string(b.Size()) + " bytes, the build makes " +
               std::to_string(a.Size());
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    for (int64_t at = 0;;) {
        const size_t n = a.Read(bufA.data(), bufA.size());
        // Reading nothing means the end was reached without a difference; two empty files arrive
        // here at once.
        if (n == 0) return std::nullopt;
        b.ReadExact(bufB.data(), n);
        const auto diff =
            std::mismatch(bufA.begin(), bufA.begin() + static_cast<ptrdiff_t>(n), bufB.begin());
        // Positions count from 1: a difference at offset 4 of the second 65536-byte block is
        // reported as byte 65541.
        if (diff.first != bufA.begin() + static_cast<ptrdiff_t>(n))
            return "it differs from byte " + std::to_string(at + (diff.first - bufA.begin()) + 1);
        at += static_cast<int64_t>(n);
    }
}

bool IsArchiveName(std::string_view name) { return name.ends_with(quimbar::kArchiveExt); }

// What the upload folder shows of the options that made it, where they are
// not the ones given: "the set was built with --join --system 3"; nullopt
// when it shows none.
std::optional<std::string> ModeMismatch(const quimbar::BuildControls& controls,
                                        const std::map<std::string, platform::EntryKind>& built,
                                        const std::map<std::string, platform::EntryKind>& found) {
    std::optional<int> joinedSystem, listSystem;
    // Looks for the names that a joined archive or a saved list would have for each system. If
    // several are present, the last one in kSystems counts.
    for (const auto& system : quimbar::kSystems) {
        if (found.contains(quimbar::JoinedArchiveName(system.ListFileName)))
            joinedSystem = system.Number;
        if (found.contains(quimbar::SavedListName(system.ListFileName))) listSystem = system.Number;
    }
    if (found.empty()) return std::nullopt;  // an empty folder shows no mode
    // The index counts from 0 and the system numbers from 1, so index 2 is compared as system 3.
    const int system = controls.SystemIndex() + 1;
    const bool compress = controls.OptionIndex() == 1;
    // Joining counts only when compressing, so a join setting in copy mode is not taken for a
    // mismatch.
    const bool join = compress && controls.JoinArchives();
    const auto archives = [](const auto& entries) {
        return std::ranges::count_if(entries, [](const auto& e) { return IsArchiveName(e.first); });
    };
    std::vector<std::string> with, without;
    // A folder without archives points to copy mode only if the build made some; otherwise there
    // was nothing to compress on either side.
    if (compress && archives(found) == 0 && archives(built) > 0) with.push_back("--mode copy");
    if (!compress && archives(found) > 0) with.push_back("--mode compress");
    if (joinedSystem && !join) with.push_back("--join");
    // Asks for archives in the folder as well: without them the missing joined archive is no sign
    // of a build without --join.
    if (!joinedSystem && join && archives(found) > 0) without.push_back("--join");
    // A joined archive takes precedence over a saved list in showing the system.
    const std::optional<int> shownSystem = joinedSystem ? joinedSystem : listSystem;
    if (shownSystem && *shownSystem != system)
        with.push_back("--system " + std::to_string(*shownSystem));
    if (listSystem && !controls.SaveListFile()) with.push_back("--save-list");
    if (!listSystem && controls.SaveListFile()) without.push_back("--save-list");
    if (with.empty() && without.empty()) return std::nullopt;
    const auto words = [](const std::vector<std::string>& options) {
        std::string text;
        for (const std::string& option : options) text += " " + option;
        return text;
    };
    std::string text = "the set was built";
    if (!with.empty()) text += " with" + words(with);
    // With both kinds present the text reads, for example, "the set was built with --system 3,
    // without --save-list".
    if (!without.empty()) text += (with.empty() ? " without" : ", without") + words(without);
    return text;
}

}  // namespace

VerifyResult VerifyUpdateSet(const std::string& programFolder,
                             const quimbar::BuildControls& controls,
                             archive::TBackupFile& component) {
    VerifyResult result;
    result.uploadDir = quimbar::UploadDirOf(programFolder);
    const std::string uploadName(quimbar::kUploadFolderName);
    const platform::EntryKind uploadKind = platform::EntryKindOf(programFolder + uploadName);
    // Without a real upload folder there is nothing to compare, so this is the single finding and
    // no build is run.
    if (uploadKind != platform::EntryKind::Folder) {
        result.discrepancies.push_back(
            {uploadName, uploadKind == platform::EntryKind::Missing
                             ? "missing"
                             : "is " + KindText(uploadKind) + ", not a folder"});
        return result;
    }

    // Lives until the function is left, by return or by exception, and takes the rebuilt files
    // with it; paths into it must not be kept in the result.
    const ScratchFolder scratch;
    RecordingControls recording(controls);
    quimbar::UpdateList list;
    if (quimbar::BuildUpdateSet(programFolder, scratch.Path(), recording, list, component) ==
        quimbar::BuildOutcome::Cancelled) {
        // A cancelled build is incomplete, so it is not compared: the result carries the flag and
        // no discrepancies.
        result.cancelled = true;
        return result;
    }

    const auto built = EntriesOf(scratch.Path());
    const auto found = EntriesOf(result.uploadDir);
    result.files = built.size();
    std::vector<Discrepancy>& out = result.discrepancies;

    // These files are missing from the build itself, so comparing the folders could not show them;
    // they are reported even when both sides agree.
    for (const auto& [name, fault] : recording.left_out)
        out.push_back(
            {name, "left out by the build: " + std::string(quimbar::NameFaultText(fault))});

    // Looks at names alone; an entry of the right name but the wrong kind is left to the merge
    // below.
    const bool namesDiffer =
        built.size() != found.size() ||
        !std::ranges::equal(built, found, {},
                            &std::pair<const std::string, platform::EntryKind>::first,
                            &std::pair<const std::string, platform::EntryKind>::first);
    if (namesDiffer) {
        // One line about the options replaces a long list of missing and surplus names. Files left
        // out by the build have been added already and stay in the result.
        if (auto mismatch = ModeMismatch(controls, built, found)) {
            out.push_back({uploadName, std::move(*mismatch)});
            return result;
        }
    }

    // Both maps are in name order: one merge pass.
    auto b = built.begin();
    auto f = found.begin();
    while (b != built.end() || f != found.end()) {
        // The end tests come before the names are read. With a and c built, b and c found, the
        // passes report a as missing, then b as surplus, then compare c with c.
        if (f == found.end() || (b != built.end() && b->first < f->first)) {
            out.push_back({b->first, "missing from the upload folder"});
            ++b;
        } else if (b == built.end() || f->first < b->first) {
            out.push_back(
                {f->first, "lies in the upload folder, and the build makes no such " +
                               std::string(f->second == platform::EntryKind::File
                                               ? "file"
                                               : "file (it is " + KindText(f->second) + ")")});
            ++f;
        } else {
            // Only a regular file is opened; a folder or link under the right name is a finding by
            // itself.
            if (f->second != platform::EntryKind::File) {
                out.push_back({f->first, "is " + KindText(f->second) + ", not the build's file"});
            } else {
                const std::string builtPath = scratch.Path() + b->first;
                const std::string foundPath = result.uploadDir + f->first;
                try {
                    // The bytes decide whether there is a discrepancy. For archives the walk
                    // merely finds a better description, and if it sees no difference the byte
                    // position stays as the text.
                    if (auto diff = FileDifference(builtPath, foundPath)) {
                        if (IsArchiveName(b->first)) {
                            if (auto where = ArchiveDifference(builtPath, foundPath))
                                diff = std::move(where);
                        }
                        out.push_back({f->first, *diff});
                    }
                } catch (const platform::EFOpenError& e) {
                    // Only the file found may be unreadable and still be a finding; failing to
                    // open any other path is an error of the run and goes to the caller.
                    if (e.Path() != foundPath) throw;
                    out.push_back({f->first, "cannot be read: " + e.Reason()});
                }
            }
            // The names were equal, so both sides move on, whatever the comparison reported.
            ++b;
            ++f;
        }
    }
    return result;
}

}  // namespace cli
