#include "platform/attributes_linux.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/filesearch.h"

namespace platform::posix {

namespace {

constexpr const char* kDosAttrib = "user.DOSATTRIB";
constexpr const char* kArchiveCleared = "user.quimbar.archive-cleared";

uint32_t Le16(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8;
}
uint32_t Le32(std::span<const uint8_t> b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// Change times later than the one seen when the record was written by more
// than this mean a change: the record's own writing moves the change time
// too, by the time between two system calls.
constexpr int64_t kChangeSlackNs = 100'000'000;

int64_t Ns(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The cleared record: what identifies the file's content from outside.
// Identity, size and modification time catch writes; the change time also
// catches a rewrite whose modification time was put back afterwards.
struct ArchiveStamp {
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeNs = 0, ctimeNs = 0;

    static ArchiveStamp Of(const struct stat& st) {
        return ArchiveStamp{static_cast<unsigned long long>(st.st_dev),
                            static_cast<unsigned long long>(st.st_ino),
                            static_cast<long long>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)};
    }
    std::string Text() const {
        char text[160];
        const int n = std::snprintf(text, sizeof text, "1 %llu %llu %lld %lld %lld", device, inode,
                                    size, mtimeNs, ctimeNs);
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // Strict: the version 1 and five decimal fields, one space apart.
    static std::optional<ArchiveStamp> Parse(const std::string& text) {
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        auto field = [&](auto& value, bool first) {
            if (!first) {
                if (at == end || *at != ' ') return false;
                ++at;
            }
            const auto [next, error] = std::from_chars(at, end, value);
            at = next;
            return error == std::errc();
        };
        int version = 0;
        ArchiveStamp s;
        if (!field(version, true) || version != 1 || !field(s.device, false) ||
            !field(s.inode, false) || !field(s.size, false) || !field(s.mtimeNs, false) ||
            !field(s.ctimeNs, false) || at != end) {
            return std::nullopt;
        }
        return s;
    }
    // True when `now` is the file this record was written for, unchanged.
    bool Matches(const ArchiveStamp& now) const {
        return device == now.device && inode == now.inode && size == now.size &&
               mtimeNs == now.mtimeNs && now.ctimeNs >= ctimeNs &&
               now.ctimeNs - ctimeNs <= kChangeSlackNs;
    }
};

// File systems that answered that they keep no extended attributes: their
// files are not asked again, so a look-up costs one failing call per file
// system, not one per file and attribute.
class NoXattrDevices {
public:
    bool Has(dev_t device) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
    }
    void Add(dev_t device) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(devices_.begin(), devices_.end(), device) == devices_.end())
            devices_.push_back(device);
    }

private:
    std::mutex mutex_;
    std::vector<dev_t> devices_;
};

NoXattrDevices& NoXattr() {
    static NoXattrDevices devices;
    return devices;
}

// getxattr for the file `st` describes; -1 (errno ENOTSUP) without asking
// on a file system known to keep none.
ssize_t GetXattr(const std::string& path, const struct stat& st, const char* name, void* out,
                 size_t size) {
    if (NoXattr().Has(st.st_dev)) {
        errno = ENOTSUP;
        return -1;
    }
    const ssize_t n = getxattr(path.c_str(), name, out, size);
    if (n < 0 && errno == ENOTSUP) NoXattr().Add(st.st_dev);
    return n;
}

std::optional<std::string> ReadXattr(const std::string& path, const struct stat& st,
                                     const char* name) {
    std::array<char, 256> buffer{};
    const ssize_t n = GetXattr(path, st, name, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

std::optional<uint32_t> ParseDosAttribXattr(std::span<const uint8_t> value) {
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        uint32_t bits = 0;
        size_t digits = 0;
        for (size_t i = 2; i < value.size() && digits < 8; ++i, ++digits) {
            const uint8_t c = value[i];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            bits = bits << 4 | d;
        }
        if (digits == 0) return std::nullopt;
        return bits;
    }
    // Binary: version, the union's copy of it, then the fields.
    if (value.size() < 4) return std::nullopt;
    const uint32_t version = Le16(value, 0);
    if (Le16(value, 2) != version) return std::nullopt;
    size_t at;
    switch (version) {
        case 0xFFFF:
        case 1:
            at = 4;
            break;  // attribute word first
        case 2:     // flags, then attribute
        case 3:
        case 4:
        case 5:
            at = 8;
            break;  // valid-flags, then attribute
        default:
            return std::nullopt;
    }
    if (value.size() < at + 4) return std::nullopt;
    return Le32(value, at);
}

bool IsArchiveMarked(const std::string& path, const struct stat& st) {
    const std::optional<std::string> text = ReadXattr(path, st, kArchiveCleared);
    if (!text) return true;
    const std::optional<ArchiveStamp> record = ArchiveStamp::Parse(*text);
    return !record || !record->Matches(ArchiveStamp::Of(st));
}

namespace {

// Writes the record in two steps: the first moves the change time, the
// second records the change time the first one left.
bool WriteRecord(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    std::string text = ArchiveStamp::Of(st).Text();
    if (setxattr(path.c_str(), kArchiveCleared, text.data(), text.size(), 0) != 0) return false;
    if (stat(path.c_str(), &st) != 0) return false;
    text = ArchiveStamp::Of(st).Text();
    return setxattr(path.c_str(), kArchiveCleared, text.data(), text.size(), 0) == 0;
}

}  // namespace

bool ClearArchive(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!IsArchiveMarked(path, st)) return false;
    if (WriteRecord(path)) return true;
    if (errno != EACCES && errno != EPERM) return false;
    // A read-only file of our own: the record needs write permission for a
    // moment. Only the mode changes (and the change time); content, size
    // and modification time stay.
    if (st.st_uid != geteuid() || (st.st_mode & S_IWUSR)) return false;
    if (chmod(path.c_str(), (st.st_mode | S_IWUSR) & 07777) != 0) return false;
    const bool ok = WriteRecord(path);
    const int saved = errno;
    chmod(path.c_str(), st.st_mode & 07777);
    errno = saved;
    return ok;
}

void MarkArchive(int fd) {
    // Missing record or no xattr support: nothing to drop, nothing to report.
    fremovexattr(fd, kArchiveCleared);
}

uint32_t DosAttributesOfStat(const std::string& name, const struct stat& st) {
    uint32_t attr = 0;
    const bool dots = name == "." || name == "..";
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
    if (!name.empty() && name[0] == '.' && !dots) attr |= faHidden;
    return attr;
}

uint32_t DosAttributes(const std::string& path, const std::string& name, const struct stat& st) {
    uint32_t attr = DosAttributesOfStat(name, st);
    // Most files carry no extended attribute at all: one call that lists
    // none stands for the two look-ups (no DOS bits, no cleared record).
    if (!NoXattr().Has(st.st_dev) && listxattr(path.c_str(), nullptr, 0) == 0) {
        if (S_ISREG(st.st_mode)) attr |= faArchive;
        return attr;
    }
    std::array<uint8_t, 256> blob{};
    const ssize_t n = GetXattr(path, st, kDosAttrib, blob.data(), blob.size());
    if (n > 0) {
        if (const auto bits = ParseDosAttribXattr(
                std::span<const uint8_t>(blob.data(), static_cast<size_t>(n)))) {
            attr |= *bits & (faHidden | faSysFile);
        }
    }
    if (S_ISREG(st.st_mode) && IsArchiveMarked(path, st)) attr |= faArchive;
    return attr;
}

}  // namespace platform::posix
