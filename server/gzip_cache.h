// Gzip copies of served files, made on first request and kept in memory
// while the file is unchanged, so a large file is compressed once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vireo::server::detail {

// Gzip (RFC 1952) of bytes; empty on failure.
std::string gzipBytes(const std::string& bytes, int level);

class GzipCache {
public:
    // Files outside [minBytes, maxFileBytes] are never compressed; the kept
    // copies add up to at most maxTotalBytes (least recently used go first).
    GzipCache(size_t minBytes = 256, size_t maxFileBytes = size_t(64) << 20, size_t maxTotalBytes = size_t(160) << 20)
        : minBytes_(minBytes), maxFileBytes_(maxFileBytes), maxTotalBytes_(maxTotalBytes) {}

    // The gzip copy of the open file fd (size and mtime as it was opened),
    // keyed by its resolved path; null when it would not be smaller, the file
    // is outside the size bounds or cannot be read, or while that file or
    // two others are being compressed (the caller sends it plain meanwhile, so
    // a burst of first requests cannot pile up copies in memory). The fd's
    // offset is not used.
    std::shared_ptr<const std::string> get(const std::string& key, int fd, uint64_t size, int64_t mtimeNs);

private:
    struct Entry {
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        std::shared_ptr<const std::string> gz;  // null: not worth it
        std::list<std::string>::iterator lru;
    };
    void insertLocked(const std::string& key, Entry e);

    size_t minBytes_, maxFileBytes_, maxTotalBytes_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> lru_;  // front: most recent
    std::unordered_map<std::string, bool> compressing_;
    size_t total_ = 0;
};

}  // namespace vireo::server::detail
