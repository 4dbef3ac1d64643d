#include "archive/format.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace archive {

std::string VolumeDigits(int volume) {
    const std::string s = "00" + std::to_string(volume);
    return s.substr(s.size() - 3);
}

std::string VolumePath(const std::string& archivePath, int volume) {
    if (volume == 1) return archivePath;
    return platform::ChangeFileExt(archivePath, "." + VolumeDigits(volume));
}

std::string ContinuationText(int nextVolume) {
    return std::string(kContinuationPrefix) + VolumeDigits(nextVolume);
}

bool IsContinuation(std::string_view recordText) {
    return recordText.substr(0, kContinuationPrefix.size()) == kContinuationPrefix;
}

std::string FileIdListName(int volume) { return "FILE" + VolumeDigits(volume) + ".ID"; }

std::string FileIdLine(std::string_view name, int64_t size) {
    std::string line(name);
    if (line.size() < static_cast<size_t>(kFileIdNameWidth)) line.resize(kFileIdNameWidth, ' ');
    line += ' ';
    line += std::to_string(size);
    return line;
}

void WriteInt32(platform::File& f, int32_t v) {
    uint8_t b[4];
    PutInt32(b, v);
    f.Write(b, 4);
}

void WriteCountedText(platform::File& f, std::string_view text) {
    WriteInt32(f, static_cast<int32_t>(text.size()));
    if (!text.empty()) f.Write(text.data(), text.size());
}

int32_t ReadInt32(platform::File& f) {
    uint8_t b[4];
    f.ReadExact(b, 4);
    return GetInt32(b);
}

}  // namespace archive
