/*
 * Looks up list-file names by system number, turns a file's version resource into text and copies
 * files in blocks. CopyFileTo opens both ends and hands them to CopyFileContent, which compares
 * the source's stamp before and after the reads and throws if it changed.
 */
#include "updateset/UFuncUtils.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "archive/backup.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/version.h"

namespace quimbar {

namespace {
constexpr int64_t kCopyBufferSize = 64 * 1024;
}  // namespace

const std::array<SystemRow, 6> kSystems = {{
    {1, "Carvelo", "list_atucarvelo.txt"},
    {2, "Dunesta", "list_atudunesta.txt"},
    {3, "Ombrin", "list_atuombrin.txt"},
    {4, "Talvek", "list_atutalvek.txt"},
    {5, "Brisoma", "list_atubrisoma.txt"},
    {6, "Ventuli", "list_atuventuli.txt"},
}};

std::string SystemListFileName(int32_t number) {
    std::string result;
    for (const SystemRow& row : kSystems) {
        if (row.Number == number) result = row.ListFileName;
    }
    return result;
}

std::string FileVersionString(const std::string& path) {
    const std::optional<platform::FixedFileInfo> info = platform::ReadFixedFileInfo(path);
    if (!info) return std::string();
    const uint32_t ms = info->FileVersionMS;
    const uint32_t ls = info->FileVersionLS;
    std::string text = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
                       std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
    if (text.size() > kMaxVersionTextLength) text.resize(kMaxVersionTextLength);
    return text;
}

bool CopyFileTo(const std::string& source, const std::string& dest) {
    // Declared in this order so that the destination is closed first.
    platform::File in = platform::File::OpenRead(source, platform::ShareMode::DenyWrite);
    platform::File out = platform::File::Create(dest);
    // The result can be ignored: without a cancel callback this returns true or throws.
    CopyFileContent(in, out);
    out.Close();
    in.Close();
    return true;
}

bool CopyFileContent(platform::File& source, platform::File& dest,
                     const std::function<bool()>& cancelled) {
    // Judged as Backup judges its sources: by the open file, so a new file
    // that took the name meanwhile does not count.
    const platform::File::Stamp before = source.CurrentStamp();
    const auto changed = [&source] {
        return archive::ESourceChanged(platform::ExpandFileName(source.Path()));
    };
    int64_t remaining = before.size;
    source.Seek(0);
    // Never larger than the file. An empty source gives an empty buffer and skips the loop, but
    // its stamp is still compared.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(remaining, kCopyBufferSize)));
    while (remaining > 0) {
        if (cancelled && cancelled()) return false;
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kCopyBufferSize));
        size_t got = 0;
        // A read may return fewer bytes than asked, so the block is filled before it is written. A
        // file of 100000 bytes goes out as 65536 and then 34464.
        while (got < want) {
            const size_t n = source.Read(buffer.data() + got, want - got);
            if (n == 0) throw changed();
            got += n;
        }
        dest.Write(buffer.data(), want);
        remaining -= static_cast<int64_t>(want);
    }
    if (source.CurrentStamp() != before) throw changed();
    return true;
}

}  // namespace quimbar
