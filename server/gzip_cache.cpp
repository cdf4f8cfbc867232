#include "gzip_cache.h"

#include <unistd.h>
#include <zlib.h>

#include <new>

namespace vireo::server::detail {

namespace {
constexpr size_t kMaxCompressing = 3;
}

std::string gzipBytes(const std::string& bytes, int level) {
    z_stream z{};
    // 15 window bits plus 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    try {
        out.resize(deflateBound(&z, bytes.size()));
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

std::shared_ptr<const std::string> GzipCache::get(const std::string& key, int fd, uint64_t size, int64_t mtimeNs) {
    if (size < minBytes_ || size > maxFileBytes_) return nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.size == size && it->second.mtimeNs == mtimeNs) {
            lru_.splice(lru_.begin(), lru_, it->second.lru);
            return it->second.gz;
        }
        if (compressing_.count(key) || compressing_.size() >= kMaxCompressing) return nullptr;
        compressing_.emplace(key, true);
    }
    struct Release {
        GzipCache& cache;
        const std::string& key;
        ~Release() {
            std::lock_guard lock(cache.mutex_);
            cache.compressing_.erase(key);
        }
    } release{*this, key};

    // Compressed outside the lock: other files are served meanwhile.
    Entry e;
    e.size = size;
    e.mtimeNs = mtimeNs;
    try {
        std::string raw(size, '\0');
        size_t got = 0;
        while (got < raw.size()) {
            const ssize_t n = ::pread(fd, raw.data() + got, raw.size() - got, static_cast<off_t>(got));
            if (n <= 0) return nullptr;  // shrank or unreadable: send it plain
            got += size_t(n);
        }
        std::string gz = gzipBytes(raw, 6);
        // Under a tenth smaller is not worth the client's decompression.
        if (!gz.empty() && gz.size() < raw.size() - raw.size() / 10)
            e.gz = std::make_shared<const std::string>(std::move(gz));
    } catch (const std::bad_alloc&) {
        return nullptr;  // no memory for a copy now: plain this time, try again later
    }
    auto result = e.gz;
    std::lock_guard lock(mutex_);
    insertLocked(key, std::move(e));
    return result;
}

void GzipCache::insertLocked(const std::string& key, Entry e) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        total_ -= it->second.gz ? it->second.gz->size() : 0;
        lru_.erase(it->second.lru);
        entries_.erase(it);
    }
    const size_t bytes = e.gz ? e.gz->size() : 0;
    if (bytes > maxTotalBytes_) return;
    while (total_ + bytes > maxTotalBytes_ && !lru_.empty()) {
        auto old = entries_.find(lru_.back());
        total_ -= old->second.gz ? old->second.gz->size() : 0;
        entries_.erase(old);
        lru_.pop_back();
    }
    lru_.push_front(key);
    e.lru = lru_.begin();
    total_ += bytes;
    entries_.emplace(key, std::move(e));
}

}  // namespace vireo::server::detail
