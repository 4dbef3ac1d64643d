#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
// Paths are std::string with the system's own separator, the form the
// product's interfaces take.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

class TempDir {
public:
    // A new folder named `prefix` plus a random suffix under `parent`
    // (default: the system's temporary folder).
    explicit TempDir(std::string_view prefix = "quimbar-test",
                     const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::mt19937_64 random(std::random_device{}() ^
                               static_cast<uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                parent / (std::string(prefix) + "-" + std::to_string(random() % 1000000000u));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate.string();
                return;
            }
            if (ec) break;
        }
        throw std::runtime_error("cannot create a temporary folder under " + parent.string());
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only entries are made writable first: removing them fails on
        // Windows, and on POSIX a read-only folder keeps its entries.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

    // The folder, without a trailing separator.
    const std::string& path() const { return path_; }

    // `relative` inside the folder, its '/' written as the system's separator;
    // "" gives the folder with a trailing separator.
    std::string operator/(std::string_view relative) const {
        std::string joined = path_ + kSeparator;
        for (const char c : relative) joined += c == '/' ? kSeparator : c;
        return joined;
    }

private:
    std::string path_;
};

}  // namespace testsupport
