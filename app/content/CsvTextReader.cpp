#include "content/CsvTextReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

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
// of a chunk lists them, each with how many quotes and carriage returns (marks) come before
// it; the marks are listed too, so a cell that holds some is read without a second search.

struct BlockMasks {
    uint64_t marks = 0, ends = 0;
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
inline BlockMasks fromBytes(uint64_t quote, uint64_t cr, uint64_t ends, uint64_t parity, bool& insideQuotes) {
    uint64_t inside = parity ^ (insideQuotes ? ~uint64_t{0} : 0);
    insideQuotes = (inside >> 63) != 0;
    return {quote | cr, ends & ~inside};
}

struct PlainScan {
    BlockMasks operator()(const char* p, bool& insideQuotes) const {
        uint64_t quote = 0, cr = 0, ends = 0;
#ifdef __SSE2__
        const __m128i q = _mm_set1_epi8('"'), r = _mm_set1_epi8('\r'), c = _mm_set1_epi8(','), n = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            auto mask = [](__m128i m) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m))); };
            quote |= mask(_mm_cmpeq_epi8(v, q)) << (16 * k);
            cr |= mask(_mm_cmpeq_epi8(v, r)) << (16 * k);
            ends |= mask(_mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, n))) << (16 * k);
        }
#else
        for (int k = 0; k < 64; ++k) {
            uint64_t bit = uint64_t{1} << k;
            if (p[k] == '"') quote |= bit;
            if (p[k] == '\r') cr |= bit;
            if (p[k] == ',' || p[k] == '\n') ends |= bit;
        }
#endif
        return fromBytes(quote, cr, ends, prefixParity(quote), insideQuotes);
    }
};

#ifdef VIREO_CSV_X86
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
        uint64_t ends = mask(_mm256_or_si256(_mm256_cmpeq_epi8(lo, c), _mm256_cmpeq_epi8(lo, n)),
                             _mm256_or_si256(_mm256_cmpeq_epi8(hi, c), _mm256_cmpeq_epi8(hi, n)));
        // A carry-less product with all ones is the prefix parity, in one instruction.
        uint64_t parity = static_cast<uint64_t>(
            _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(quote)), _mm_set1_epi8(-1), 0)));
        return fromBytes(quote, cr, ends, parity, insideQuotes);
    }
};
#endif

// One cell end: where it is, and how many marks of the text come before it.
struct CellEnd {
    size_t at, marksBefore;
};

// The index of one chunk of the text.
struct ChunkIndex {
    std::vector<CellEnd> ends;
    std::vector<size_t> marks;  // places of the marks, the open cell's first
    size_t markCount = 0;
};

// Where the index of the chunk is written while its blocks are read.
struct IndexCursor {
    CellEnd* ends;
    size_t* marks;
    size_t markCount;
};

// The block's cell ends, each with the marks before it, and its marks.
inline __attribute__((always_inline)) void addBlock(const BlockMasks& b, size_t base, IndexCursor& c) {
    CellEnd* ends = c.ends;
    size_t* marks = c.marks;
    size_t markCount = c.markCount;
    for (uint64_t s = b.ends; s; s &= s - 1) {
        unsigned bit = static_cast<unsigned>(__builtin_ctzll(s));
        *ends++ = {base + bit, markCount + static_cast<size_t>(__builtin_popcountll(b.marks & ((uint64_t{1} << bit) - 1)))};
    }
    for (uint64_t m = b.marks; m; m &= m - 1) marks[markCount++] = base + static_cast<size_t>(__builtin_ctzll(m));
    c.ends = ends;
    c.markCount = markCount;
}

// Blocks [from, to) of p, whole ones.
void indexPlain(const char* p, size_t from, size_t to, bool& insideQuotes, IndexCursor& cursor) {
    IndexCursor c = cursor;
    bool inside = insideQuotes;
    for (size_t base = from; base < to; base += 64) addBlock(PlainScan{}(p + base, inside), base, c);
    cursor = c;
    insideQuotes = inside;
}

#ifdef VIREO_CSV_X86
VIREO_WIDE void indexWide(const char* p, size_t from, size_t to, bool& insideQuotes, IndexCursor& cursor) {
    IndexCursor c = cursor;
    bool inside = insideQuotes;
    for (size_t base = from; base < to; base += 64) addBlock(WideScan{}(p + base, inside), base, c);
    cursor = c;
    insideQuotes = inside;
}
#endif

using IndexFn = void (*)(const char*, size_t, size_t, bool&, IndexCursor&);

IndexFn chooseIndexer() {
#ifdef VIREO_CSV_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("pclmul"))
        return indexWide;
#endif
    return indexPlain;
}

// ---- cells second ---------------------------------------------------------------------

// A cell with quotes or carriage returns, read as the dialect reads it, in runs of plain
// bytes between its marks. A cell always begins outside quotes, and its end is a
// separator, never a quote, so a quote inside quotes can look at the byte after it.
void appendMarkedCell(const char* p, size_t begin, size_t end, const size_t* marks, size_t count, std::string& out) {
    bool inQuotes = false;
    size_t i = begin;
    for (const size_t* m = marks; m != marks + count; ++m) {
        if (*m < i) continue;  // the second quote of a pair, already stored
        out.append(p + i, *m - i);
        i = *m + 1;
        if (p[*m] != '"') continue;
        if (inQuotes && i < end && p[i] == '"') {
            out.push_back('"');
            ++i;
        } else {
            inQuotes = !inQuotes;
        }
    }
    out.append(p + i, end - i);
}

// The cells of the line being read: views into the text, or into the line's own buffer for
// the cells whose quotes or carriage returns had to be taken out.
class LineBuilder {
public:
    explicit LineBuilder(const ReadLineDelegate& reader) : reader_(reader) {}

    void addView(const char* p, size_t size) { cells_.emplace_back(p, size); }

    void addUnescaped(const char* p, size_t begin, size_t end, const size_t* marks, size_t count) {
        size_t at = unescaped_.size();
        appendMarkedCell(p, begin, end, marks, count, unescaped_);
        moved_.push_back({cells_.size(), at, unescaped_.size() - at});
        cells_.emplace_back();
    }

    void deliver() {
        // The buffer may have moved while it grew: its cells are pointed at only now.
        for (const Moved& m : moved_) cells_[m.cell] = {unescaped_.data() + m.at, m.size};
        reader_(index_++, CsvLine(cells_));
        cells_.clear();
        moved_.clear();
        unescaped_.clear();
    }

private:
    struct Moved {
        size_t cell, at, size;
    };
    const ReadLineDelegate& reader_;
    std::vector<std::string_view> cells_;
    std::vector<Moved> moved_;
    std::string unescaped_;
    int index_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, const ReadLineDelegate& reader) : p_(text.data()), n_(text.size()), line_(reader) {}

    void run() {
        static const IndexFn indexer = chooseIndexer();
        constexpr size_t kChunk = size_t{1} << 14;
        bool insideQuotes = false;
        // A chunk holds at most one cell end and one mark per byte; a small file must not
        // pay for clearing a whole chunk's index.
        const size_t room = std::min(n_, kChunk) + 64;
        index_.ends.resize(room);
        for (size_t chunk = 0; chunk < n_; chunk += kChunk) {
            size_t end = std::min(n_, chunk + kChunk), full = chunk + (end - chunk) / 64 * 64;
            if (index_.marks.size() < index_.markCount + room) index_.marks.resize(index_.markCount + room);
            IndexCursor c{index_.ends.data(), index_.marks.data(), index_.markCount};
            indexer(p_, chunk, full, insideQuotes, c);
            if (full < end) indexTail(full, insideQuotes, c);
            index_.markCount = c.markCount;
            readCells(static_cast<size_t>(c.ends - index_.ends.data()));
        }
        // A closing quote as the very last byte ends the cell and the line.
        if (n_ > 0 && p_[n_ - 1] == '"' && !insideQuotes) endCell(n_, index_.marks.data(), index_.markCount, true);
    }

private:
    // The last bytes are copied into a block of bytes that mean nothing to the dialect.
    void indexTail(size_t base, bool& insideQuotes, IndexCursor& c) {
        char padded[64];
        for (size_t k = 0; k < 64; ++k) padded[k] = base + k < n_ ? p_[base + k] : 'x';
        addBlock(PlainScan{}(padded, insideQuotes), base, c);
    }

    void readCells(size_t endCount) {
        size_t first = 0;
        for (const CellEnd* e = index_.ends.data(); e != index_.ends.data() + endCount; ++e) {
            endCell(e->at, index_.marks.data() + first, e->marksBefore - first);
            first = e->marksBefore;
        }
        // The open cell's marks move to the front.
        std::copy(index_.marks.begin() + static_cast<ptrdiff_t>(first),
                  index_.marks.begin() + static_cast<ptrdiff_t>(index_.markCount), index_.marks.begin());
        index_.markCount -= first;
    }

    // `count` marks in the cell. Most cells have none, or just the two quotes around them,
    // and are read where they stand.
    void endCell(size_t at, const size_t* marks, size_t count, bool lastQuote = false) {
        size_t begin = cellStart_;
        if (count == 0) {
            line_.addView(p_ + begin, at - begin);
        } else if (count == 2 && p_[begin] == '"' && p_[at - 1] == '"') {
            line_.addView(p_ + begin + 1, at - begin - 2);
        } else {
            line_.addUnescaped(p_, begin, at, marks, count);
        }
        cellStart_ = at + 1;
        if (lastQuote || p_[at] == '\n' || at == n_ - 1) line_.deliver();
    }

    const char* p_;
    size_t n_;
    LineBuilder line_;
    ChunkIndex index_;
    size_t cellStart_ = 0;
};

}  // namespace

void CsvTextReader::LoadFromString(std::string_view text, const ReadLineDelegate& line_reader) {
    // A file saved by a text editor may open with a UTF-8 byte order mark: it is no part
    // of the first cell (a note key behind it could not be found again).
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parser(text, line_reader).run();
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
