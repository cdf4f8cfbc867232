#include "file_serving.h"

#include "request_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace vireo::server::detail {

namespace fs = std::filesystem;

namespace {

OpenedFile openRegular(const fs::path& p, int extraFlags) {
    OpenedFile out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return out;
    }
    // O_NONBLOCK only guards against opening a FIFO; regular reads ignore it,
    // but clear it anyway so the fd behaves plainly for the sender.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out.status = OpenedFile::Status::Ok;
    out.fd = fd;
    out.size = static_cast<uint64_t>(st.st_size);
    out.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return out;
}

bool isInside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *r != *q) return false;
    return q != p.end();  // strictly below root
}

}  // namespace

OpenedFile FileRoot::open(std::string_view rel) const {
    OpenedFile out;
    if (!isSafeRelativePath(rel)) {
        out.status = OpenedFile::Status::BadPath;
        return out;
    }
    if (root_.empty()) return out;
    std::error_code ec;
    const fs::path resolved = fs::canonical(root_ / fs::path(std::string(rel)), ec);
    if (ec || !isInside(root_, resolved)) return out;
    // The resolved path has no symlinks left; refusing one at the last step
    // narrows the window for a swap between resolving and opening.
    return openRegular(resolved, O_NOFOLLOW);
}

OpenedFile openPlainFile(const fs::path& dir, std::string_view name) {
    OpenedFile out;
    if (dir.empty() || name.empty() || name.find('/') != std::string_view::npos) return out;
    return openRegular(dir / fs::path(std::string(name)), O_NOFOLLOW);
}

}  // namespace vireo::server::detail
