#pragma once
// Test-side archive reader built on the format module: walks a chain of
// volumes, decodes every chunk and records the layout, so that tests can
// compare what Backup wrote with what the format demands.
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "archive/LZRW1KH.h"
#include "archive/format.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace backup_test {

struct SectionInfo {
    int volume = 0;
    int32_t length = 0;                 // as stored
    std::vector<int32_t> blockLengths;  // per chunk
    std::vector<int32_t> decodedLengths;
};

struct StoredEntry {
    std::string name;
    int32_t time = -1;
    int volume = 0;  // volume of its record
    std::string data;
    std::vector<SectionInfo> sections;
};

struct ReadResult {
    std::string title;
    int32_t totalSize = 0;
    int32_t fileCount = 0;
    std::vector<StoredEntry> files;
    std::vector<std::string> continuations;  // record texts in order
    int volumes = 0;
    bool endMarker = false;
    std::string stop;  // message of the read failure that ended an incomplete archive
};

using ScratchDir = testsupport::TempDir;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void ReadSectionInto(platform::File& f, int volume, StoredEntry& entry) {
    char magic[4];
    f.ReadExact(magic, 4);
    if (std::string(magic, 4) != std::string(archive::kSectionMagic, 4))
        throw platform::Exception("Invalid archive type");
    SectionInfo section;
    section.volume = volume;
    section.length = archive::ReadInt32(f);
    std::vector<uint8_t> block(archive::kBufferSize);
    std::vector<uint8_t> out(archive::kBufferSize);
    int32_t left = section.length;
    while (left > 0) {
        const int32_t c = archive::ReadInt32(f);
        if (c < 1 || c > archive::kMaxBlockLength) throw platform::Exception("bad chunk length");
        f.ReadExact(block.data(), static_cast<size_t>(c));
        lzrw1kh::DecodeStatus status = lzrw1kh::DecodeStatus::Ok;
        const uint16_t n = lzrw1kh::DecompressBlock(block.data(), out.data(),
                                                    static_cast<uint16_t>(c), out.size(), &status);
        if (status != lzrw1kh::DecodeStatus::Ok) throw platform::Exception("bad block");
        section.blockLengths.push_back(c);
        section.decodedLengths.push_back(n);
        entry.data.append(reinterpret_cast<const char*>(out.data()), n);
        left -= c + 4;
    }
    EXPECT_EQ(left, 0) << "section length is not the sum of its chunks";
    entry.sections.push_back(std::move(section));
}

// Reads the archive whose volume 1 is `path`. What ends an incomplete or
// broken archive (a missing volume, a short read, a bad length) is reported
// in `stop`; inconsistencies that a reader would not notice fail the test.
inline ReadResult ReadArchive(const std::string& path) {
    ReadResult r;
    int volume = 1;
    platform::File f = platform::File::OpenRead(path);
    r.volumes = 1;
    try {
        r.title = [&] {
            const int32_t n = archive::ReadInt32(f);
            std::string t(static_cast<size_t>(n), '\0');
            if (n > 0) f.ReadExact(t.data(), t.size());
            return t;
        }();
        r.totalSize = archive::ReadInt32(f);
        r.fileCount = archive::ReadInt32(f);
        for (;;) {
            const int32_t len = archive::ReadInt32(f);
            if (len == 0) {
                r.endMarker = true;
                EXPECT_EQ(f.Position(), f.Size()) << "bytes after the end marker";
                break;
            }
            if (len < 0 || len > 4096) throw platform::Exception("bad name length");
            std::string text(static_cast<size_t>(len), '\0');
            f.ReadExact(text.data(), text.size());
            if (archive::IsContinuation(text)) {
                EXPECT_EQ(len, archive::kContinuationLength);
                EXPECT_EQ(f.Position(), f.Size()) << "bytes after the continuation record";
                EXPECT_FALSE(r.files.empty()) << "continuation before any file";
                r.continuations.push_back(text);
                const int next = std::stoi(text.substr(archive::kContinuationPrefix.size()));
                EXPECT_EQ(next, volume + 1);
                volume = next;
                f = platform::File::OpenRead(archive::VolumePath(path, volume));
                ++r.volumes;
                if (r.files.empty()) break;
                ReadSectionInto(f, volume, r.files.back());
                continue;
            }
            StoredEntry e;
            e.name = text;
            e.volume = volume;
            e.time = archive::ReadInt32(f);
            r.files.push_back(std::move(e));
            ReadSectionInto(f, volume, r.files.back());
        }
    } catch (const platform::Exception& e) {
        // A missing volume, a volume that ends early, or a structural fault.
        r.stop = e.what();
    }
    // Every chunk but a file's last decodes to a full chunk.
    for (const StoredEntry& e : r.files) {
        std::vector<int32_t> decoded;
        for (const SectionInfo& s : e.sections)
            decoded.insert(decoded.end(), s.decodedLengths.begin(), s.decodedLengths.end());
        for (size_t i = 0; i + 1 < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], archive::kChunkSize) << e.name << " chunk " << i;
        if (!decoded.empty()) {
            EXPECT_GT(decoded.back(), 0);
        }
    }
    return r;
}

}  // namespace backup_test
