// The encoder against its previous, slower version, kept here verbatim as
// the reference: blocks are a contract with the reading side, so every
// input must give the same block byte for byte. The inputs aim at the
// paths that differ: incompressible data (the literal scan and the early
// proof that a block is stored), matches and runs scattered through it at
// every offset of a group, outcomes on the edge between stored and
// compressed, and the lengths where the paths hand over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"

namespace {

namespace previous {

constexpr uint32_t kMaxDistance = 4095;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinRun = 16;
constexpr uint32_t kMaxRun = 4095;
constexpr uint8_t kFlagCompressed = 0x40;
constexpr uint8_t kFlagStored = 0x80;

// Encoder fast path: at least this many input bytes remain from the current
// position, so run tests, hashing and an 18-byte match compare need no
// bounds checks.
constexpr uint32_t kEncodeTail = kMaxMatch;
// Positions whose slots the encoder computes ahead in one pass.
constexpr std::size_t kSlotWindow = 2048;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Number of equal leading bytes, in memory order, of two 8-byte words whose
// XOR is `diff` (non-zero): 0..7.
inline uint32_t EqualBytes(uint64_t diff) {
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<uint32_t>(__builtin_ctzll(diff)) / 8;
    } else {
        return static_cast<uint32_t>(__builtin_clzll(diff)) / 8;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<uint32_t>(std::countr_zero(diff)) / 8;
    } else {
        return static_cast<uint32_t>(std::countl_zero(diff)) / 8;
    }
#endif
}

inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline uint32_t Slot(uint32_t b0, uint32_t b1, uint32_t b2) {
    const uint32_t v = (b0 << 8) ^ (b1 << 4) ^ b2;
    return ((v * 40543u) >> 4) & 0x0FFFu;
}

// Length of the stretch of bytes equal to p[0], counting p[0], at most
// `limit` (>= 1) bytes.
inline uint32_t RunLength(const uint8_t* p, uint32_t limit) {
    const uint64_t pattern = p[0] * 0x0101010101010101ull;
    uint32_t r = 0;
    while (r + 8 <= limit) {
        const uint64_t diff = Load64(p + r) ^ pattern;
        if (diff != 0) return r + EqualBytes(diff);
        r += 8;
    }
    while (r < limit && p[r] == p[0]) ++r;
    return r;
}

// The bits of an 8-byte word that come from its first three bytes in memory.
inline uint64_t FirstThreeBytes(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return v << 40;
    } else {
        return v >> 40;
    }
}

// Common length of a and b, at most 18; both must have 18 readable bytes.
// `headA` and `headB` hold their first 8 bytes.
inline uint32_t MatchLength18(uint64_t headA, uint64_t headB, const uint8_t* a, const uint8_t* b) {
    uint64_t diff = headA ^ headB;
    if (diff != 0) return EqualBytes(diff);
    diff = Load64(a + 8) ^ Load64(b + 8);
    if (diff != 0) return 8 + EqualBytes(diff);
    // Bytes 10..17: 10..15 are known equal, so a difference lies at 16 or 17.
    diff = Load64(a + 10) ^ Load64(b + 10);
    if (diff != 0) return 10 + EqualBytes(diff);
    return kMaxMatch;
}

bool FindMatch(const uint8_t* source, uint16_t pos, uint16_t length, lzrw1kh::HashTable& table,
               uint16_t& matchPos, uint16_t& matchLength) {
    const uint32_t i = pos;
    const uint32_t n = length;
    const uint32_t b1 = i + 1 < n ? source[i + 1] : 0;
    const uint32_t b2 = i + 2 < n ? source[i + 2] : 0;
    int16_t& slot = table[Slot(source[i], b1, b2)];
    const int32_t s = slot;
    slot = static_cast<int16_t>(i);
    // A negative slot is empty or holds a position of 32768 or more, which
    // is always more than 4095 back.
    if (s < 0 || static_cast<int32_t>(i) - s > static_cast<int32_t>(kMaxDistance)) return false;
    const uint32_t limit = std::min(kMaxMatch, n - i);
    uint32_t len = 0;
    while (len < limit && source[i + len] == source[static_cast<uint32_t>(s) + len]) ++len;
    if (len < kMinMatch) return false;
    matchPos = static_cast<uint16_t>(s);
    matchLength = static_cast<uint16_t>(len);
    return true;
}

uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length,
                       lzrw1kh::HashTable& table) {
    const uint32_t n = length;
    std::memset(table.data(), 0xFF, sizeof(lzrw1kh::HashTable));
    int16_t* const slots = table.data();

    dest[0] = kFlagCompressed;
    uint32_t o = 3;  // output position
    uint32_t w = 1;  // position of the current control word
    uint32_t c = 1;  // the group's control bits behind a marker bit: 1 for none
    uint32_t i = 0;  // input position
    constexpr uint32_t kGroupFull = 1u << 16;
    const auto item = [&](uint32_t bit) { c = c << 1 | bit; };
    const auto startItem = [&] {
        if (c >= kGroupFull) {
            Put16(dest + w, c);
            w = o;
            o += 2;
            c = 1;
        }
    };
    const auto putRun = [&](uint32_t r, uint8_t value) {
        const uint32_t stored = r - kMinRun;
        dest[o] = 0;
        dest[o + 1] = static_cast<uint8_t>(stored >> 8);
        dest[o + 2] = static_cast<uint8_t>(stored);
        dest[o + 3] = value;
        o += 4;
        i += r;
        item(1);
    };

    // Fast path: every read stays below i + kEncodeTail <= n, and positions
    // are below 32768, where a slot reads back as the position itself
    // (0xFFFF when empty). The output check o <= n keeps writes below n + 6,
    // as in the checked loop.
    const uint32_t fastEnd = n > kEncodeTail ? std::min<uint32_t>(n - kEncodeTail, 32768) : 0;
    if (i < fastEnd && o <= n) {
        // Pointers in the inner loop; positions are taken from them.
        const uint8_t* p = source;
        const uint8_t* const pEnd = source + fastEnd;
        uint8_t* op = dest + o;
        uint8_t* const opEnd = dest + n;
        uint8_t* wp = dest + w;
        // Slots of a window of positions, computed ahead in one pass that
        // the compiler can vectorise.
        uint16_t windowSlots[kSlotWindow];
        const uint8_t* window = p;
        const uint8_t* windowEnd = p;
        const auto fillWindow = [&] {
            window = p;
            const std::size_t count =
                std::min<std::size_t>(kSlotWindow, static_cast<std::size_t>(pEnd - p));
            windowEnd = p + count;
            for (std::size_t j = 0; j < count; ++j) {
                const auto v = static_cast<uint16_t>((p[j] << 8) ^ (p[j + 1] << 4) ^ p[j + 2]);
                windowSlots[j] = static_cast<uint16_t>(static_cast<uint16_t>(v * 40543u) >> 4);
            }
        };
        // A literal or a copy at p, where no run starts. The slot's position
        // s is read from min(s, pos), so an empty slot (0xFFFF) reads at p
        // itself and stays in bounds; pos - s, which wraps for an empty slot,
        // is below 4096 exactly when s is usable, and (pos - s) >> 12 rejects
        // the rest in the same test as a mismatch. No branch but the one on
        // the item: the chain that decides it is kept short.
        const auto literalOrCopy = [&](uint64_t head) {
            const uint32_t pos = static_cast<uint32_t>(p - source);
            int16_t& slot = slots[windowSlots[p - window]];
            const uint32_t s = static_cast<uint16_t>(slot);
            slot = static_cast<int16_t>(pos);
            const uint32_t d = pos - s;
            const uint32_t from = std::min(s, pos);
            const uint64_t candidate = Load64(source + from);
            if ((FirstThreeBytes(head ^ candidate) | (d >> 12)) == 0) {
                const uint32_t len = MatchLength18(head, candidate, p, source + from);
                Put16(op, (d << 4) | (len - kMinMatch));
                op += 2;
                p += len;
                c = c << 1 | 1;
            } else {
                *op++ = static_cast<uint8_t>(head);
                ++p;
                c <<= 1;
            }
        };
        const auto putRun = [&] {
            const uint32_t r = RunLength(p, std::min<uint32_t>(kMaxRun, source + n - p));
            const uint32_t stored = r - kMinRun;
            op[0] = 0;
            op[1] = static_cast<uint8_t>(stored >> 8);
            op[2] = static_cast<uint8_t>(stored);
            op[3] = p[0];
            op += 4;
            p += r;
            c = c << 1 | 1;
        };
        // Sixteen equal bytes: p[0..8] and p[7..15] each equal their
        // neighbour.
        const auto isRun = [](const uint8_t* q, uint64_t head) {
            return head == Load64(q + 1) && Load64(q + 7) == Load64(q + 8);
        };
        // Input and output a whole group may consume without a run.
        constexpr std::ptrdiff_t kGroupInput = 16 * kMaxMatch;
        constexpr std::ptrdiff_t kGroupOutput = 15 * 4;
        while (p < pEnd && op <= opEnd) {
            if (c >= kGroupFull) {
                Put16(wp, c);
                wp = op;
                op += 2;
                c = 1;
            }
            if (c == 1 && pEnd - p >= kGroupInput && opEnd - op >= kGroupOutput) {
                // A whole group with no bounds checks: every item starts
                // below pEnd and at or below opEnd. A run leaves the group to
                // the item-by-item loop below, as it may jump far ahead.
                if (windowEnd - p < kGroupInput) fillWindow();
#pragma GCC unroll 16
                for (int k = 0; k < 16; ++k) {
                    const uint64_t head = Load64(p);
                    if (isRun(p, head)) [[unlikely]] {
                        putRun();
                        break;
                    }
                    literalOrCopy(head);
                }
                continue;
            }
            if (p >= windowEnd) fillWindow();
            const uint64_t head = Load64(p);
            if (isRun(p, head)) {
                putRun();
                continue;
            }
            literalOrCopy(head);
        }
        i = static_cast<uint32_t>(p - source);
        o = static_cast<uint32_t>(op - dest);
        w = static_cast<uint32_t>(wp - dest);
    }

    // Last bytes of the input and high positions, with every read bounded.
    while (i < n && o <= n) {
        startItem();
        const uint32_t r = RunLength(source + i, std::min(kMaxRun, n - i));
        if (r >= kMinRun) {
            putRun(r, source[i]);
            continue;
        }
        uint16_t matchPos = 0;
        uint16_t matchLength = 0;
        if (FindMatch(source, static_cast<uint16_t>(i), static_cast<uint16_t>(n), table, matchPos,
                      matchLength)) {
            Put16(dest + o, ((i - matchPos) << 4) | (matchLength - kMinMatch));
            o += 2;
            i += matchLength;
            item(1);
        } else {
            dest[o++] = source[i++];
            item(0);
        }
    }

    // The last group: its k items' bits move to the top of the word. k is 0
    // only for an empty input.
    const uint32_t k = static_cast<uint32_t>(std::bit_width(c)) - 1;
    Put16(dest + w, (c ^ (1u << k)) << (16 - k));
    if (o <= n) return static_cast<uint16_t>(o);
    dest[0] = kFlagStored;
    if (n != 0) std::memmove(dest + 1, source, n);
    return static_cast<uint16_t>(n + 1);
}

}  // namespace previous

using Bytes = std::vector<uint8_t>;

// Both encoders on `input`, each from a source buffer of exactly its size
// into a destination of exactly n + 6 bytes; their blocks must be equal.
void ExpectSameBlock(const Bytes& input, const std::string& what) {
    const auto n = static_cast<uint16_t>(input.size());
    const Bytes source(input);
    Bytes expected(input.size() + 6), actual(input.size() + 6), fromShared(input.size() + 6);
    lzrw1kh::HashTable table;
    table.fill(0x1234);
    expected.resize(previous::CompressBlock(source.data(), expected.data(), n, table));
    table.fill(0x1234);  // stale content must not matter
    actual.resize(lzrw1kh::CompressBlock(source.data(), actual.data(), n, table));
    fromShared.resize(lzrw1kh::CompressBlock(source.data(), fromShared.data(), n));
    ASSERT_EQ(actual, expected) << what << ", length " << input.size();
    ASSERT_EQ(fromShared, expected) << what << ", length " << input.size() << ", shared table";
}

Bytes Random(std::mt19937& rng, std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Random bytes with `count` copies of 3..`longest` earlier bytes (at most
// 4200 back, so some lie out of reach) put in at random places.
Bytes RandomWithRepeats(std::mt19937& rng, std::size_t n, std::size_t count, unsigned longest) {
    Bytes out = Random(rng, n);
    if (n < 64) return out;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t len = 3 + rng() % (longest - 2);
        const std::size_t at = 32 + rng() % (n - 32 - std::min<std::size_t>(len, n - 32));
        const std::size_t back = 1 + rng() % std::min<std::size_t>(at, 4200);
        for (std::size_t k = 0; k < len && at + k < n; ++k) out[at + k] = out[at + k - back];
    }
    return out;
}

// Puts `count` stretches of equal bytes, `shortest`..`longest` long, into
// `bytes` at random places.
void AddStretches(std::mt19937& rng, Bytes& bytes, std::size_t count, unsigned shortest,
                  unsigned longest) {
    const std::size_t n = bytes.size();
    for (std::size_t j = 0; j < count && n > 0; ++j) {
        const std::size_t len = shortest + rng() % (longest - shortest + 1);
        const std::size_t at = rng() % n;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, at + len)),
                  static_cast<uint8_t>(rng()));
    }
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `count` bytes repeating a pattern of `period` distinct bytes: copies of
// 18 bytes once the pattern has been seen, and no run for a period above 1.
Bytes Periodic(std::size_t count, unsigned period) {
    Bytes out(count);
    for (std::size_t j = 0; j < count; ++j) out[j] = static_cast<uint8_t>(0xA0 + j % period);
    return out;
}

bool StoredByPrevious(const Bytes& input) {
    Bytes block(input.size() + 6);
    lzrw1kh::HashTable table;
    previous::CompressBlock(input.data(), block.data(), static_cast<uint16_t>(input.size()), table);
    return block[0] == 0x80;
}

const std::size_t kEdgeLengths[] = {
    0,    1,    5,     6,     17,    18,    19,    20,    35,    36,
    37,   100,  287,   288,   289,   306,   307,   4095,  4096,  4097,
    8191, 8192, 16384, 32767, 32768, 32769, 32786, 32787, 32790, lzrw1kh::kMaxInput};

TEST(Lzrw1khPrevious, IncompressibleInputs) {
    std::mt19937 rng(1);
    for (std::size_t n = 0; n <= 400; ++n) ExpectSameBlock(Random(rng, n), "random");
    for (const std::size_t n : kEdgeLengths) ExpectSameBlock(Random(rng, n), "random");
    for (const std::size_t n : {40000, 65535}) ExpectSameBlock(Random(rng, n), "random");
    for (int t = 0; t < 40; ++t) ExpectSameBlock(Random(rng, lzrw1kh::kMaxInput), "random");
}

TEST(Lzrw1khPrevious, MatchesAndRunsScatteredThroughRandomBytes) {
    struct Mix {
        const char* name;
        std::size_t repeats;  // per block
        unsigned longest;
        std::size_t stretches;
        unsigned shortest, longestStretch;
    };
    const Mix mixes[] = {
        {"rare short repeats", 20, 4, 0, 0, 0},
        {"repeats", 300, 18, 0, 0, 0},
        {"dense repeats", 3000, 30, 0, 0, 0},
        {"stretches below a run", 0, 0, 200, 8, 15},
        {"runs", 0, 0, 40, 14, 40},
        {"long runs", 0, 0, 3, 4000, 5000},
        {"repeats and runs", 500, 18, 30, 9, 20},
    };
    std::mt19937 rng(2);
    for (const Mix& mix : mixes) {
        for (const std::size_t n : kEdgeLengths) {
            const std::size_t scale = std::max<std::size_t>(1, lzrw1kh::kMaxInput / (n + 1));
            Bytes input = RandomWithRepeats(rng, n, mix.repeats / scale, mix.longest);
            AddStretches(rng, input, (mix.stretches + scale - 1) / scale, mix.shortest,
                         mix.longestStretch);
            ExpectSameBlock(input, mix.name);
        }
        for (int t = 0; t < 8; ++t) {
            Bytes input = RandomWithRepeats(rng, lzrw1kh::kMaxInput, mix.repeats, mix.longest);
            AddStretches(rng, input, mix.stretches, mix.shortest, mix.longestStretch);
            ExpectSameBlock(input, mix.name);
        }
    }
}

TEST(Lzrw1khPrevious, RandomThenCompressibleOnTheEdgeOfStored) {
    // A random head, then a tail that compresses well without any run (or
    // with one run, a fiftieth of the input, at the very end): as the head
    // grows the block turns from compressed to stored. The lengths around the turn give blocks that
    // just fit, exactly fit and just fail, which is where an early proof of
    // "stored" must not misjudge the rest.
    std::mt19937 rng(3);
    struct Tail {
        unsigned period;
        bool runAtEnd;
    };
    const Tail tails[] = {{2, false},  {3, false},   {7, false}, {18, false},
                          {19, false}, {250, false}, {5, true},  {18, true}};
    for (const std::size_t n : {std::size_t{1000}, std::size_t{20000}, lzrw1kh::kMaxInput}) {
        const Bytes head = Random(rng, n);
        for (const Tail& tail : tails) {
            const std::size_t run = tail.runAtEnd ? n / 50 : 0;
            const auto input = [&](std::size_t headLength) {
                Bytes in(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(headLength));
                in = Join(in, Periodic(n - headLength - run, tail.period));
                return Join(in, Bytes(run, 0x5A));
            };
            const std::size_t longestHead = n - run - tail.period;
            SCOPED_TRACE("period " + std::to_string(tail.period) + ", run " + std::to_string(run) +
                         ", length " + std::to_string(n));
            std::size_t lo = 0, hi = longestHead;  // compressed at lo, stored at hi
            ASSERT_TRUE(StoredByPrevious(input(hi)) && !StoredByPrevious(input(lo)));
            while (hi - lo > 1) {
                const std::size_t mid = (lo + hi) / 2;
                (StoredByPrevious(input(mid)) ? hi : lo) = mid;
            }
            const std::string what = "period " + std::to_string(tail.period) + ", turn at " +
                                     std::to_string(hi) + " of " + std::to_string(n);
            for (std::size_t h = hi > 40 ? hi - 40 : 0; h <= std::min(longestHead, hi + 40); ++h)
                ExpectSameBlock(input(h), what);
        }
    }
}

TEST(Lzrw1khPrevious, StructuredInputs) {
    std::mt19937 rng(4);
    const auto textLike = [&](std::size_t n) {
        static const char* const words[] = {"the ", "block ", "of ", "int ", "{\n", "}\n",
                                            "    ", "if (",   ") ",  "// ",  ";\n", "return "};
        std::string s;
        while (s.size() < n) s += words[rng() % std::size(words)];
        s.resize(n);
        return Bytes(s.begin(), s.end());
    };
    for (const std::size_t n : kEdgeLengths) {
        ExpectSameBlock(textLike(n), "text");
        ExpectSameBlock(Bytes(n, 0), "zeros");
        ExpectSameBlock(Periodic(n, 2), "period 2");
        ExpectSameBlock(Periodic(n, 16), "period 16");
    }
    // Text and random bytes in alternation, cut at many lengths.
    Bytes mixed;
    for (int part = 0; part < 12; ++part)
        mixed = Join(mixed, part % 2 == 0 ? textLike(1000 + 300 * part) : Random(rng, 2500));
    for (std::size_t n = 1; n <= mixed.size(); n = n * 9 / 8 + 1)
        ExpectSameBlock(Bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(n)),
                        "text and random");
}

}  // namespace
