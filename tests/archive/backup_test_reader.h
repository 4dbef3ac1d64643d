#pragma once
// Test-side archive reader on the archive cursor: walks a chain of volumes,
// decodes every chunk and records the layout, so that tests can compare
// what Backup wrote with what the format demands.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "platform/exception.h"
#include "tests/support/native_name.h"
#include "tests/support/temp_dir.h"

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
    std::ofstream out(testsupport::FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(testsupport::FsPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chunks of the cursor's current section, decoded and appended to `entry`.
inline void ReadSectionInto(archive::ArchiveCursor& cursor, StoredEntry& entry) {
    SectionInfo section;
    section.volume = cursor.Volume();
    while (cursor.NextChunk()) {
        const int32_t c = cursor.BlockLength();
        if (c < 1 || c > archive::kMaxBlockLength) throw platform::Exception("bad chunk length");
        int32_t n = 0;
        bool malformed = false;
        const uint8_t* data = cursor.Decode(n, malformed);
        if (malformed) throw platform::Exception("bad block");
        section.blockLengths.push_back(c);
        section.decodedLengths.push_back(n);
        entry.data.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    section.length = cursor.SectionLength();
    entry.sections.push_back(std::move(section));
}

// Reads the archive whose volume 1 is `path` on the archive cursor. What
// ends an incomplete or broken archive (a missing volume, a short read, a
// structural fault: the cursor's detail) is reported in `stop`;
// inconsistencies that a reader would not notice fail the test.
inline ReadResult ReadArchive(const std::string& path) {
    ReadResult r;
    archive::ArchiveCursor cursor(path, {});
    try {
        const archive::ArchiveHeader header = cursor.ReadHeader(true);
        r.volumes = 1;
        r.title = header.Title;
        r.totalSize = header.TotalSize;
        r.fileCount = header.FileCount;
        for (bool more = true; more;) {
            switch (cursor.Next()) {
                case archive::ArchiveCursor::Item::End:
                    r.endMarker = true;
                    EXPECT_EQ(cursor.Remaining(), 0) << "bytes after the end marker";
                    more = false;
                    break;
                case archive::ArchiveCursor::Item::Continuation:
                    EXPECT_EQ(cursor.RecordText().size(), size_t(archive::kContinuationLength));
                    EXPECT_EQ(cursor.Remaining(), 0) << "bytes after the continuation record";
                    EXPECT_TRUE(cursor.HasFile()) << "continuation before any file";
                    EXPECT_EQ(cursor.NextVolumeNumber(), cursor.Volume() + 1);
                    r.continuations.push_back(cursor.RecordText());
                    if (!cursor.NextVolume()) {
                        r.stop = "missing volume " +
                                 archive::VolumePath(path, cursor.NextVolumeNumber());
                        more = false;
                        break;
                    }
                    ++r.volumes;
                    if (!cursor.HasFile()) {
                        more = false;
                        break;
                    }
                    ReadSectionInto(cursor, r.files.back());
                    break;
                case archive::ArchiveCursor::Item::File: {
                    StoredEntry e;
                    e.name = cursor.Name();
                    e.volume = cursor.Volume();
                    e.time = cursor.Time();
                    r.files.push_back(std::move(e));
                    ReadSectionInto(cursor, r.files.back());
                    break;
                }
            }
        }
    } catch (const archive::EInvalidArchive& e) {
        r.stop = e.Detail();
    } catch (const platform::Exception& e) {
        // A volume that ends early, or a fault this reader finds itself.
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
