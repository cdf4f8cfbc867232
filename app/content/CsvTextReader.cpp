#include "content/CsvTextReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VIREO_CSV_X86 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vireo {

namespace {

// ---- structure first ------------------------------------------------------------------
//
// The text is indexed in chunks, 64 bytes at a time. For each block, bit masks say where
// the quotes, commas, line feeds and carriage returns are; a running parity of the quotes
// says which bytes are inside quotes. That parity is exactly the dialect's inside-quotes
// state: a doubled quote inside quotes leaves and enters again, which changes nothing about
// where cells end. So the cell ends are the commas and line feeds outside quotes. The index
// of a chunk lists them, each with whether it ends a line and how many quotes and carriage
// returns (marks) its cell holds: none, or two around it, is most cells, read where they
// stand; any other cell is read again by the dialect's rules.

struct BlockMasks {
    uint64_t marks = 0, ends = 0, lineEnds = 0;
};

// Bit i set when an odd number of quotes stand at or before i in the block.
inline uint64_t prefixParity(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// `parity` is the quotes' prefix parity; the block starts inside quotes when insideQuotes is.
inline BlockMasks fromBytes(uint64_t quote, uint64_t cr, uint64_t ends, uint64_t lineFeeds, uint64_t parity,
                            bool& insideQuotes) {
    uint64_t inside = parity ^ (insideQuotes ? ~uint64_t{0} : 0);
    insideQuotes = (inside >> 63) != 0;
    return {quote | cr, ends & ~inside, lineFeeds & ~inside};
}

struct PlainScan {
    BlockMasks operator()(const char* p, bool& insideQuotes) const {
        uint64_t quote = 0, cr = 0, comma = 0, lf = 0;
#ifdef __SSE2__
        const __m128i q = _mm_set1_epi8('"'), r = _mm_set1_epi8('\r'), c = _mm_set1_epi8(','), n = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            auto mask = [](__m128i m) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m))); };
            quote |= mask(_mm_cmpeq_epi8(v, q)) << (16 * k);
            cr |= mask(_mm_cmpeq_epi8(v, r)) << (16 * k);
            comma |= mask(_mm_cmpeq_epi8(v, c)) << (16 * k);
            lf |= mask(_mm_cmpeq_epi8(v, n)) << (16 * k);
        }
#else
        for (int k = 0; k < 64; ++k) {
            uint64_t bit = uint64_t{1} << k;
            if (p[k] == '"') quote |= bit;
            if (p[k] == '\r') cr |= bit;
            if (p[k] == ',') comma |= bit;
            if (p[k] == '\n') lf |= bit;
        }
#endif
        return fromBytes(quote, cr, comma | lf, lf, prefixParity(quote), insideQuotes);
    }
};

#ifdef VIREO_CSV_X86
// A carry-less product with all ones is the prefix parity, in one instruction.
#define VIREO_CLMUL_PARITY(quote)                                                                                  \
    static_cast<uint64_t>(_mm_cvtsi128_si64(                                                                       \
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(quote)), _mm_set1_epi8(-1), 0)))

// The same masks 32 bytes at a time, for processors that have the instructions: the
// build itself targets the plain instruction set.
#define VIREO_WIDE __attribute__((target("avx2,bmi,popcnt,pclmul")))
struct WideScan {
    VIREO_WIDE inline __attribute__((always_inline)) BlockMasks operator()(const char* p, bool& insideQuotes) const {
        const __m256i q = _mm256_set1_epi8('"'), r = _mm256_set1_epi8('\r'), c = _mm256_set1_epi8(','),
                      n = _mm256_set1_epi8('\n');
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        auto mask = [](__m256i a, __m256i b) VIREO_WIDE {
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(a))) |
                   static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
        };
        uint64_t quote = mask(_mm256_cmpeq_epi8(lo, q), _mm256_cmpeq_epi8(hi, q));
        uint64_t cr = mask(_mm256_cmpeq_epi8(lo, r), _mm256_cmpeq_epi8(hi, r));
        uint64_t comma = mask(_mm256_cmpeq_epi8(lo, c), _mm256_cmpeq_epi8(hi, c));
        uint64_t lf = mask(_mm256_cmpeq_epi8(lo, n), _mm256_cmpeq_epi8(hi, n));
        return fromBytes(quote, cr, comma | lf, lf, VIREO_CLMUL_PARITY(quote), insideQuotes);
    }
};
#endif

// One cell end in the index: its place, then how many marks its cell holds (three for
// three or more) and whether it ends a line.
constexpr unsigned kPlaceShift = 3, kCountShift = 1;
constexpr uint64_t kLineEnd = 1, kCountBits = 3;

inline uint64_t cellEnd(size_t at, size_t marks, bool lineEnd) {
    return static_cast<uint64_t>(at) << kPlaceShift | std::min<uint64_t>(marks, kCountBits) << kCountShift |
           (lineEnd ? kLineEnd : 0);
}

// What the index carries from one block to the next.
struct IndexState {
    bool insideQuotes = false;
    size_t marks = 0;           // marks of the text so far
    size_t marksAtCellEnd = 0;  // marks before the last cell end
};

// The block's cell ends, written from `out` on; returns where the list ends.
inline __attribute__((always_inline)) uint64_t* addBlock(const BlockMasks& b, size_t base, IndexState& state,
                                                         uint64_t* out) {
    size_t before = state.marksAtCellEnd;
    for (uint64_t s = b.ends; s; s &= s - 1) {
        unsigned bit = static_cast<unsigned>(__builtin_ctzll(s));
        size_t marks = state.marks + static_cast<size_t>(__builtin_popcountll(b.marks & ((uint64_t{1} << bit) - 1)));
        *out++ = cellEnd(base + bit, marks - before, (b.lineEnds >> bit) & 1);
        before = marks;
    }
    state.marksAtCellEnd = before;
    state.marks += static_cast<size_t>(__builtin_popcountll(b.marks));
    return out;
}

// Blocks [from, to) of the text, whole ones.
uint64_t* indexPlain(std::string_view text, size_t from, size_t to, IndexState& state, uint64_t* out) {
    const char* p = text.data();
    IndexState s = state;
    for (size_t base = from; base < to; base += 64) out = addBlock(PlainScan{}(p + base, s.insideQuotes), base, s, out);
    state = s;
    return out;
}

#ifdef VIREO_CSV_X86
// The reading of a chunk's cells leaves the memory idle, and the processor's own
// prefetching stops with it: the next chunk is asked for while this one is indexed.
constexpr size_t kPrefetchAhead = size_t{1} << 14;

VIREO_WIDE uint64_t* indexWide(std::string_view text, size_t from, size_t to, IndexState& state, uint64_t* out) {
    const char* p = text.data();
    IndexState s = state;
    for (size_t base = from; base < to; base += 64) {
        _mm_prefetch(p + std::min(base + kPrefetchAhead, text.size() - 1), _MM_HINT_T0);
        out = addBlock(WideScan{}(p + base, s.insideQuotes), base, s, out);
    }
    state = s;
    return out;
}

// The whole block in one register, and its cell ends listed eight at a time from the byte
// places its mask selects: no branch per set bit, whose exit a loop over the bits
// mispredicts in almost every block. The index keeps room for the entries written past
// the block's own.
#define VIREO_WIDEST __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx512vpopcntdq,bmi,bmi2,popcnt,pclmul")))
// GCC 12 takes the intrinsics' deliberately undefined starting registers for forgotten ones.
#if defined(__GNUC__) && !defined(__clang__)
#define VIREO_WIDEST_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VIREO_WIDEST_END _Pragma("GCC diagnostic pop")
#else
#define VIREO_WIDEST_BEGIN
#define VIREO_WIDEST_END
#endif

VIREO_WIDEST_BEGIN

VIREO_WIDEST uint64_t* indexWidest(std::string_view text, size_t from, size_t to, IndexState& state, uint64_t* out) {
    const char* p = text.data();
    const __m512i q = _mm512_set1_epi8('"'), r = _mm512_set1_epi8('\r'), c = _mm512_set1_epi8(','),
                  n = _mm512_set1_epi8('\n');
    alignas(64) static constexpr uint8_t kPlaces[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                        32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                        48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i places = _mm512_load_si512(kPlaces);
    const __m512i sixtyFour = _mm512_set1_epi64(64), mostMarks = _mm512_set1_epi64(kCountBits);
    IndexState s = state;
    for (size_t base = from; base < to; base += 64) {
        _mm_prefetch(p + std::min(base + kPrefetchAhead, text.size() - 1), _MM_HINT_T0);
        __m512i v = _mm512_loadu_si512(p + base);
        uint64_t quote = _mm512_cmpeq_epi8_mask(v, q), lf = _mm512_cmpeq_epi8_mask(v, n);
        BlockMasks b = fromBytes(quote, _mm512_cmpeq_epi8_mask(v, r), _mm512_cmpeq_epi8_mask(v, c) | lf, lf,
                                 VIREO_CLMUL_PARITY(quote), s.insideQuotes);
        const size_t endCount = static_cast<size_t>(__builtin_popcountll(b.ends));
        const uint64_t lineEnds = _pext_u64(b.lineEnds, b.ends);  // bit i: the i-th end ends a line
        const __m512i endPlaces = _mm512_maskz_compress_epi8(b.ends, places);
        const __m512i blockMarks = _mm512_set1_epi64(static_cast<long long>(b.marks));
        const __m512i marksSeen = _mm512_set1_epi64(static_cast<long long>(s.marks));
        const __m512i at = _mm512_set1_epi64(static_cast<long long>(base << kPlaceShift));
        __m512i previous = _mm512_set1_epi64(static_cast<long long>(s.marksAtCellEnd));
        size_t k = 0;
        do {
            // Eight places from the k-th on; the block's marks below a place are those a
            // left shift by 64 - place keeps.
            __m512i eight = _mm512_permutexvar_epi64(_mm512_set1_epi64(static_cast<long long>(k / 8)), endPlaces);
            __m512i place = _mm512_cvtepu8_epi64(_mm512_castsi512_si128(eight));
            __m512i before = _mm512_add_epi64(
                marksSeen, _mm512_popcnt_epi64(_mm512_sllv_epi64(blockMarks, _mm512_sub_epi64(sixtyFour, place))));
            __m512i held = _mm512_min_epu64(_mm512_sub_epi64(before, _mm512_alignr_epi64(before, previous, 7)), mostMarks);
            __m512i entry = _mm512_or_si512(_mm512_add_epi64(_mm512_slli_epi64(place, kPlaceShift), at),
                                            _mm512_slli_epi64(held, kCountShift));
            entry = _mm512_mask_or_epi64(entry, static_cast<__mmask8>(lineEnds >> k), entry, _mm512_set1_epi64(kLineEnd));
            _mm512_storeu_si512(out + k, entry);
            previous = before;
        } while ((k += 8) < endCount);
        if (b.ends) {
            unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(b.ends));
            s.marksAtCellEnd = s.marks + static_cast<size_t>(__builtin_popcountll(b.marks & ((uint64_t{1} << last) - 1)));
        }
        s.marks += static_cast<size_t>(__builtin_popcountll(b.marks));
        out += endCount;
    }
    state = s;
    return out;
}
VIREO_WIDEST_END
#endif

using IndexFn = uint64_t* (*)(std::string_view, size_t, size_t, IndexState&, uint64_t*);

// ---- cells second ---------------------------------------------------------------------

// Room a cell read into a buffer may write past its own bytes.
constexpr size_t kUnescapeSlack = 64;

// A cell with quotes or carriage returns, read as the dialect reads it, into `out`, which
// has room for the cell and kUnescapeSlack more; returns the size read. The plain bytes
// go over sixteen at a time up to the next mark, where the text has sixteen bytes left
// (`textEnd`). A cell always begins outside quotes, and its end is a separator or the end
// of the text, never a quote, so a quote inside quotes can look at the byte after it.
size_t unescapeCell(const char* p, size_t begin, size_t end, [[maybe_unused]] size_t textEnd, char* out) {
    char* o = out;
    bool inQuotes = false;
    for (size_t i = begin; i < end;) {
#ifdef __SSE2__
        if (i + 16 <= textEnd) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            unsigned stops = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
            if (end - i < 16) stops |= 1u << (end - i);
            if (!stops) {
                i += 16;
                o += 16;
                continue;
            }
            unsigned run = static_cast<unsigned>(__builtin_ctz(stops));
            i += run;
            o += run;
        }
#endif
        for (; i < end && p[i] != '"' && p[i] != '\r'; ++i) *o++ = p[i];
        if (i == end) break;
        if (p[i++] != '"') continue;
        if (inQuotes && i < end && p[i] == '"') {
            *o++ = '"';
            ++i;
        } else {
            inQuotes = !inQuotes;
        }
    }
    return static_cast<size_t>(o - out);
}

#ifdef VIREO_CSV_X86
// The same reading by one compress per 64 bytes: every mark goes, except a quote inside
// quotes that a quote follows, which stands for the pair. Which quotes are inside is the
// quotes' prefix parity from the cell's start, as when indexing. Reads only the cell's
// bytes; `out` has room for 64 past them.
VIREO_WIDEST_BEGIN
VIREO_WIDEST size_t unescapeWidest(const char* p, size_t begin, size_t end, size_t, char* out) {
    const __m512i q = _mm512_set1_epi8('"'), r = _mm512_set1_epi8('\r');
    char* o = out;
    bool inside = false;
    for (size_t i = begin; i < end; i += 64) {
        size_t left = end - i;
        uint64_t valid = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
        __m512i v = _mm512_maskz_loadu_epi8(valid, p + i);
        uint64_t quote = _mm512_mask_cmpeq_epi8_mask(valid, v, q), cr = _mm512_mask_cmpeq_epi8_mask(valid, v, r);
        uint64_t after = VIREO_CLMUL_PARITY(quote) ^ (inside ? ~uint64_t{0} : 0);  // bit j: inside after byte j
        uint64_t before = after << 1 | (inside ? 1 : 0);
        uint64_t quoteNext = quote >> 1 | static_cast<uint64_t>(left > 64 && p[i + 64] == '"') << 63;
        uint64_t kept = (valid & ~(quote | cr)) | (quote & before & quoteNext);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, v));
        o += __builtin_popcountll(kept);
        inside = (after >> 63) != 0;
    }
    return static_cast<size_t>(o - out);
}
VIREO_WIDEST_END
#endif

// Ways of indexing and of reading a cell with marks, by the instructions they need.
using UnescapeFn = size_t (*)(const char*, size_t, size_t, size_t, char*);
struct Kernels {
    const char* name;
    IndexFn index;
    UnescapeFn unescape;
};

// Those this processor has, fastest first.
std::vector<Kernels> availableKernels() {
    std::vector<Kernels> found;
#ifdef VIREO_CSV_X86
    __builtin_cpu_init();
    auto has = [](std::initializer_list<int> features) {
        return std::all_of(features.begin(), features.end(), [](int f) { return f != 0; });
    };
    if (has({__builtin_cpu_supports("avx512f"), __builtin_cpu_supports("avx512bw"), __builtin_cpu_supports("avx512vbmi2"),
             __builtin_cpu_supports("avx512vpopcntdq"), __builtin_cpu_supports("bmi"), __builtin_cpu_supports("bmi2"),
             __builtin_cpu_supports("popcnt"), __builtin_cpu_supports("pclmul")}))
        found.push_back({"avx512", indexWidest, unescapeWidest});
    if (has({__builtin_cpu_supports("avx2"), __builtin_cpu_supports("bmi"), __builtin_cpu_supports("popcnt"),
             __builtin_cpu_supports("pclmul")}))
        found.push_back({"avx2", indexWide, unescapeCell});
#endif
    found.push_back({"baseline", indexPlain, unescapeCell});
    return found;
}

Kernels& kernels() {
    static Kernels chosen = availableKernels().front();
    return chosen;
}

// The cells of the line being read: views into the text, or into the line's own buffer for
// the cells whose quotes or carriage returns had to be taken out.
class LineBuilder {
public:
    LineBuilder(const ReadLineDelegate& reader, UnescapeFn unescape) : reader_(reader), unescape_(unescape) {}

    // Room for `more` cells, so that adding one checks nothing.
    void reserve(size_t more) {
        if (cells_.size() < count_ + more) cells_.resize(count_ + more);
    }

    void addView(const char* p, size_t size) { cells_[count_++] = {p, size}; }

    void addUnescaped(const char* p, size_t begin, size_t end, size_t textEnd) {
        size_t room = used_ + (end - begin) + kUnescapeSlack;
        if (unescaped_.size() < room) unescaped_.resize(std::max(room, 2 * unescaped_.size()));
        size_t size = unescape_(p, begin, end, textEnd, unescaped_.data() + used_);
        moved_.push_back({count_++, used_, size});
        used_ += size;
    }

    void deliver() {
        // The buffer may have moved while it grew: its cells are pointed at only now.
        for (const Moved& m : moved_) cells_[m.cell] = {unescaped_.data() + m.at, m.size};
        reader_(index_++, CsvLine(cells_.data(), count_));
        count_ = 0;
        moved_.clear();
        used_ = 0;
    }

private:
    struct Moved {
        size_t cell, at, size;
    };
    const ReadLineDelegate& reader_;
    const UnescapeFn unescape_;
    std::vector<std::string_view> cells_;  // its first count_ are the line's
    size_t count_ = 0;
    std::vector<Moved> moved_;
    std::vector<char> unescaped_;  // its first used_ bytes are the line's
    size_t used_ = 0;
    int index_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, const ReadLineDelegate& reader, const Kernels& kernels)
        : p_(text.data()), n_(text.size()), index_(kernels.index), line_(reader, kernels.unescape) {}

    void run() {
        constexpr size_t kChunk = size_t{1} << 14;
        IndexState state;
        // A chunk holds at most one cell end per byte, and the widest indexer writes up to
        // eight past the last; a small file must not pay for clearing a whole chunk's index.
        ends_.resize(std::min(n_, kChunk) + 64);
        for (size_t chunk = 0; chunk < n_; chunk += kChunk) {
            size_t end = std::min(n_, chunk + kChunk), full = chunk + (end - chunk) / 64 * 64;
            uint64_t* out = index_({p_, n_}, chunk, full, state, ends_.data());
            if (full < end) out = indexTail(full, state, out);
            size_t count = static_cast<size_t>(out - ends_.data());
            // The last character of the text closing a cell ends the line too.
            if (end == n_ && count > 0 && ends_[count - 1] >> kPlaceShift == n_ - 1) ends_[count - 1] |= kLineEnd;
            readCells(count);
        }
        // A closing quote as the very last byte ends the cell and the line.
        if (n_ > 0 && p_[n_ - 1] == '"' && !state.insideQuotes) {
            line_.reserve(1);
            line_.addUnescaped(p_, cellStart_, n_, n_);
            line_.deliver();
        }
    }

private:
    // The last bytes are copied into a block of bytes that mean nothing to the dialect.
    uint64_t* indexTail(size_t base, IndexState& state, uint64_t* out) {
        char padded[64];
        for (size_t k = 0; k < 64; ++k) padded[k] = base + k < n_ ? p_[base + k] : 'x';
        return addBlock(PlainScan{}(padded, state.insideQuotes), base, state, out);
    }

    // Most cells hold no marks, or just the two quotes around them, and are read where
    // they stand.
    void readCells(size_t count) {
        line_.reserve(count);
        size_t begin = cellStart_;
        for (const uint64_t* e = ends_.data(); e != ends_.data() + count; ++e) {
            size_t at = static_cast<size_t>(*e >> kPlaceShift), marks = (*e >> kCountShift) & kCountBits;
            // The byte before an empty cell's end is no part of it: its end is read instead.
            bool quoted = (marks == 2) & (p_[begin] == '"') & (p_[at - (at > begin)] == '"');
            if (marks == 0 || quoted) line_.addView(p_ + begin + quoted, at - begin - 2 * quoted);
            else line_.addUnescaped(p_, begin, at, n_);
            begin = at + 1;
            if (*e & kLineEnd) line_.deliver();
        }
        cellStart_ = begin;
    }

    const char* p_;
    size_t n_;
    const IndexFn index_;
    LineBuilder line_;
    std::vector<uint64_t> ends_;
    size_t cellStart_ = 0;
};

}  // namespace

void CsvTextReader::LoadFromString(std::string_view text, const ReadLineDelegate& line_reader) {
    // A file saved by a text editor may open with a UTF-8 byte order mark: it is no part
    // of the first cell (a note key behind it could not be found again).
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parser(text, line_reader, kernels()).run();
}

std::vector<std::string> CsvTextReader::instructionSets() {
    std::vector<std::string> names;
    for (const Kernels& k : availableKernels()) names.emplace_back(k.name);
    return names;
}

void CsvTextReader::useInstructionSet(const std::string& name) {
    for (const Kernels& k : availableKernels())
        if (name == k.name) kernels() = k;
}

void CsvTextReader::WriteToFile(const std::string& file_name, const std::string& csvtext) {
    Engine::current().writeTextFile(file_name, csvtext);
}

bool CsvTextReader::parseNumber(std::string_view cell, float& out) {
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
    auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), out, std::chars_format::fixed);
    return ec == std::errc() && end == cell.data() + cell.size() && !cell.empty() && std::isfinite(out);
}

}  // namespace vireo
