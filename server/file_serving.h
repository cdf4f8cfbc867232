// Opening files below a served folder without ever leaving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vireo::server::detail {

struct OpenedFile {
    enum class Status { Ok, BadPath, NotFound };
    Status status = Status::NotFound;
    int fd = -1;          // owned by the caller when status is Ok
    uint64_t size = 0;
    int64_t mtimeNs = 0;  // last change, for validators
};

class FileRoot {
public:
    FileRoot() = default;
    // root must already be canonical (no symlinks, absolute).
    explicit FileRoot(std::filesystem::path root) : root_(std::move(root)) {}
    bool empty() const { return root_.empty(); }
    const std::filesystem::path& path() const { return root_; }

    // rel must pass isSafeRelativePath (BadPath otherwise). Symlinks are
    // followed, but the resolved file must be a regular file inside root.
    OpenedFile open(std::string_view rel) const;

private:
    std::filesystem::path root_;
};

// Opens a file directly in dir (dir canonical, name a single component)
// without following a symlink at the last step; regular files only.
OpenedFile openPlainFile(const std::filesystem::path& dir, std::string_view name);

}  // namespace vireo::server::detail
