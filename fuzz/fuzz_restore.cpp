// Restores arbitrary bytes as an archive into a fresh folder and aborts
// when anything appears outside the target folder, or when the restore with
// chunks read ahead (two threads) shows anything else than the one-thread
// restore: its result or failure, the names it passed over, the bytes read
// and the files it wrote; also when a run leaves a temporary behind.
//
// Input: byte 0 chooses the run (bit 0: the bytes are volume 2 behind a
// fixed, valid volume 1 that ends with NEXT:DISK002, else they are volume 1;
// bit 1: RestoreFullPath; the rest: the restore mode). The target folder
// lies three levels below the scratch root, so a name climbing out of it
// lands where the check sees it.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/restore_target.h"
#include "platform/exception.h"
#include "platform/filesystem.h"

namespace {

namespace fs = std::filesystem;

void Put32(std::string& s, int32_t v) {
    uint8_t b[4];
    archive::PutInt32(b, v);
    s.append(reinterpret_cast<const char*>(b), 4);
}

// Header, one file "C:\dir\f.txt" with the stored block "abc", NEXT:DISK002.
// The header's total is that of a large file, so that the two-thread run
// reads volume 2 ahead (an archive of small files is walked on one thread).
std::string FirstVolume() {
    std::string v;
    Put32(v, 0);
    Put32(v, 0x7000000);
    Put32(v, 1);
    const std::string name = "C:\\dir\\f.txt";
    Put32(v, static_cast<int32_t>(name.size()));
    v += name;
    Put32(v, 0x586F53C0);
    v.append("ECS\0", 4);
    Put32(v, 8);
    Put32(v, 4);
    v += "\x80"
         "abc";
    const std::string next = archive::ContinuationText(2);
    Put32(v, static_cast<int32_t>(next.size()));
    v += next;
    return v;
}

void Save(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) abort();
}

[[noreturn]] void Escaped(const fs::path& p) {
    std::fprintf(stderr, "written outside the target folder: %s\n", p.c_str());
    abort();
}

struct Outcome {
    std::string result;
    int32_t processed = 0;
    std::vector<std::string> passedOver;
    std::vector<std::pair<std::string, std::string>> files;  // below the target, with their bytes
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome Restore(uint8_t choice, const std::string& volume1, const fs::path& target, int threads) {
    archive::TBackupFile component;
    component.SetThreads(threads);
    component.SetRestoreFullPath((choice & 2) != 0);
    component.SetRestoreMode(static_cast<archive::TRestoreMode>((choice >> 2) % 5));
    int requests = 0;
    component.SetOnNeedDisk([&](archive::TBackupFile&, uint16_t disk, bool& go) {
        // Never wait for a volume that is not there.
        if (++requests > 1000) abort();
        if (!platform::FileExists(archive::VolumePath(volume1, disk))) go = false;
    });
    Outcome out;
    try {
        out.result = std::to_string(component.Restore(volume1, target.string()));
    } catch (const platform::Exception& e) {
        // Expected for hostile input; every failure of the archive is one.
        out.result = std::string(e.what()) + " " + e.Path() + " " + e.Reason();
    }
    if (component.Busy()) abort();
    out.processed = component.Processed();
    out.passedOver = component.RefusedNames();
    for (const archive::TSkippedName& n : component.SkippedNames())
        out.passedOver.push_back(n.Name + " " + std::to_string(int(n.Reason)));
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
        if (!entry.is_regular_file()) continue;
        // Whatever ends the run, a file not finished goes with its temporary.
        if (archive::IsTemporaryName(entry.path().filename().string())) {
            std::fprintf(stderr, "temporary left: %s\n", entry.path().c_str());
            abort();
        }
        std::ifstream in(entry.path(), std::ios::binary);
        out.files.emplace_back(fs::relative(entry.path(), target).string(),
                               std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(out.files.begin(), out.files.end());
    return out;
}

// Only the target's own tree and the volumes may exist.
void CheckNothingEscaped(const fs::path& root, const std::string& volume1, bool twoVolumes) {
    const std::string volume2 = archive::VolumePath(volume1, 2);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        const std::string rel = fs::relative(p, root).string();
        if (rel == "x" || rel == "x/y" || rel == "archive") continue;
        if (rel == "x/y/target" || rel.rfind("x/y/target/", 0) == 0) continue;
        if (p == volume1 || (twoVolumes && p == volume2)) continue;
        Escaped(p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string tmpl = (fs::temp_directory_path() / "fuzz_restore_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    const fs::path root = tmpl;
    const fs::path target = root / "x" / "y" / "target";
    const fs::path archiveDir = root / "archive";
    fs::create_directories(target);
    fs::create_directories(archiveDir);
    const std::string volume1 = (archiveDir / "a.bkp").string();
    const std::string volume2 = archive::VolumePath(volume1, 2);
    if (choice & 1) {
        Save(volume1, FirstVolume());
        Save(volume2, input);
    } else {
        Save(volume1, input);
    }

    const Outcome one = Restore(choice, volume1, target, 1);
    CheckNothingEscaped(root, volume1, choice & 1);
    fs::remove_all(target);
    fs::create_directories(target);
    const Outcome ahead = Restore(choice, volume1, target, 2);
    CheckNothingEscaped(root, volume1, choice & 1);
    if (!(ahead == one)) {
        std::fprintf(stderr,
                     "read ahead: %s, %d bytes, %zu files; one thread: %s, %d bytes, %zu files\n",
                     ahead.result.c_str(), ahead.processed, ahead.files.size(), one.result.c_str(),
                     one.processed, one.files.size());
        abort();
    }
    fs::remove_all(root);
    return 0;
}
