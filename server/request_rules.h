// Pure checks and conversions on request data, kept apart from the HTTP glue
// so they can be reasoned about (and tested) on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireo::server::detail {

// A notes file name: [A-Za-z0-9@_+-]* ".csv", at most 255 bytes.
bool isValidNotesName(std::string_view name);

// Decodes %XX (either case) in a URI path. '+' stays '+' (it means a space
// only in query values). Fails on a malformed escape or a decoded NUL.
std::optional<std::string> decodePath(std::string_view raw);

// A path relative to a served folder: components separated by '/', none
// empty, none starting with '.' (covers "." and ".."), no backslash, no NUL.
bool isSafeRelativePath(std::string_view rel);

// Content-Type for a served file, chosen by its extension.
std::string_view contentTypeFor(std::string_view fileName);

// True if an Accept-Encoding header value accepts gzip ("gzip", "x-gzip" or
// "*", with a q-value above 0).
bool acceptsGzip(const char* header);

// Types worth compressing: text, scripts, JSON, WebAssembly and packed data;
// pictures and sounds are compressed already.
bool isCompressibleType(std::string_view contentType);

// True if an If-None-Match header value names etag (or is "*"). Weak and
// strong forms compare equal, as the header asks for a weak comparison.
bool etagListMatches(const char* header, std::string_view etag);

// Compares without an early exit, so the time does not tell how many leading
// bytes of a guess were right.
bool constantTimeEquals(std::string_view a, std::string_view b);

// True if the Authorization header value is "Bearer <token>".
bool bearerMatches(const char* header, std::string_view token);

// Printable ASCII only (others as \xNN), cut at maxLen bytes, so a request
// path cannot forge or flood log lines.
std::string sanitizeForLog(std::string_view text, size_t maxLen = 200);

}  // namespace vireo::server::detail
