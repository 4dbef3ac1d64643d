#include "archive/LZRW1KH.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "archive/LZRW1KH_steps.h"

namespace lzrw1kh {
namespace {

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

// Decoder fast path, checked once per group: 16 items of at most 4 bytes
// and a 16-byte literal read after the last; 16 items of at most 18 bytes
// (runs are checked apart) and a 16-byte literal write after the last.
constexpr uint32_t kGroupIn = 16 * 4 + 16;
constexpr uint32_t kGroupOut = 16 * kMaxMatch + 16;

std::unique_ptr<HashTable> AllocateTable() {
    try {
        return std::make_unique<HashTable>();
    } catch (const std::bad_alloc&) {
        throw ELzrw1KHCompressor("LZRW1KH : no memory for HASH table");
    }
}

// Process-wide table of the three-argument CompressBlock, allocated when the
// module is initialised.
const std::unique_ptr<HashTable> gTable = AllocateTable();

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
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

// Trailing zero bits of a non-zero word, without a test for zero.
inline uint32_t TrailingZeros(uint32_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<uint32_t>(__builtin_ctz(v));
#else
    return static_cast<uint32_t>(std::countr_zero(v));
#endif
}

// Bytes with their bits in reverse order.
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit) r |= ((b >> bit) & 1u) << (7 - bit);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}();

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

// First position from `from` on, in steps of 8, where nine equal bytes
// begin, or `end` when there is none. Every stretch of sixteen equal bytes
// in [from, end) holds such a position, so `end` proves that no run item can
// start there.
inline const uint8_t* NextRunCandidate(const uint8_t* from, const uint8_t* end) {
    for (const uint8_t* a = from; end - a >= 9; a += 8) {
        if (Load64(a) == Load64(a + 1)) return a;
    }
    return end;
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

// The stored block of the n bytes at source.
uint16_t StoreRaw(const uint8_t* source, uint8_t* dest, uint32_t n) {
    dest[0] = kFlagStored;
    if (n != 0) std::memmove(dest + 1, source, n);
    return static_cast<uint16_t>(n + 1);
}

}  // namespace

unsigned HashSlot(uint8_t b0, uint8_t b1, uint8_t b2) { return Slot(b0, b1, b2); }

bool FindMatch(const uint8_t* source, uint16_t pos, uint16_t length, HashTable& table,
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

uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length) {
    return CompressBlock(source, dest, length, *gTable);
}

uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length, HashTable& table) {
    const uint32_t n = length;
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
    // are below 32768, where a slot reads back as the position itself. An
    // empty slot holds fastEnd meanwhile, not -1: a position past every one
    // probed here, so pos - s wraps and rejects it, while source + s stays
    // readable without a clamp. The output check o <= n keeps writes below
    // n + 6, as in the checked loop.
    const uint32_t fastEnd = n > kEncodeTail ? std::min<uint32_t>(n - kEncodeTail, 32768) : 0;
    const auto emptyMark = static_cast<int16_t>(fastEnd);
    bool provenStored = false;
    std::fill(table.begin(), table.end(), fastEnd != 0 ? emptyMark : int16_t{-1});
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
        // A literal or a copy at p, where no run starts. pos - s, which
        // wraps for an empty slot, is below 4096 exactly when s is usable,
        // and (pos - s) >> 12 rejects the rest in the same test as a
        // mismatch. No branch but the one on the item: the chain that
        // decides it is kept short.
        const auto literalOrCopy = [&](uint64_t head) {
            const uint32_t pos = static_cast<uint32_t>(p - source);
            int16_t& slot = slots[windowSlots[p - window]];
            const uint32_t s = static_cast<uint16_t>(slot);
            slot = static_cast<int16_t>(pos);
            const uint32_t d = pos - s;
            const uint64_t candidate = Load64(source + s);
            if ((FirstThreeBytes(head ^ candidate) | (d >> 12)) == 0) {
                const uint32_t len = MatchLength18(head, candidate, p, source + s);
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
        // Whether a run may start at one of the sixteen positions from q: one
        // that starts below q + 8 covers q[7..15], one from q + 8 on
        // q[15..23]. Reads q[7..23].
        const auto mayHoldRun = [](const uint8_t* q) {
            return Load64(q + 7) == Load64(q + 8) || Load64(q + 15) == Load64(q + 16);
        };
        // Input and output a whole group may consume without a run.
        constexpr std::ptrdiff_t kGroupInput = 16 * kMaxMatch;
        constexpr std::ptrdiff_t kGroupOutput = 15 * 4;
        // Whether the last group held literals only. Groups are scanned for
        // literals while it does; elsewhere, where items mix, item by item.
        bool literalStretch = false;
        // Where the search for a run that the stored proof below needs may
        // begin: past the last candidate found.
        const uint8_t* proofFrom = source;
        while (p < pEnd && op <= opEnd) {
            if (c >= kGroupFull) {
                Put16(wp, c);
                wp = op;
                op += 2;
                c = 1;
            }
            if (c == 1 && pEnd - p >= kGroupInput && opEnd - op >= kGroupOutput) {
                // The block is stored for certain once the rest cannot fit in
                // the room left: without a run item, each item covers at most
                // 18 input bytes with 2 output bytes, so the rest takes at
                // least a ninth of its length. The result is the same as
                // compressing on until the output passes n.
                if (p >= proofFrom && source + n - p > 9 * (opEnd - op)) {
                    const uint8_t* const run = NextRunCandidate(p, source + n);
                    if (run == source + n) {
                        provenStored = true;
                        break;
                    }
                    proofFrom = run + 9;
                }
                // A whole group with no bounds checks: every item starts
                // below pEnd and at or below opEnd. A run leaves the group to
                // the item-by-item loop below, as it may jump far ahead.
                if (windowEnd - p < kGroupInput) fillWindow();
                if (literalStretch && !mayHoldRun(p)) {
                    // No run can start in the group: its items are literals
                    // up to the first position whose candidate holds, and
                    // only the probes decide. They are taken in order, each
                    // slot updated as the item-by-item step would, and the
                    // literals are copied at once.
                    const uint32_t base = static_cast<uint32_t>(p - source);
                    const uint16_t* const groupSlots = windowSlots + (p - window);
                    uint32_t s = 0;
                    int k = 0;
#pragma GCC unroll 16
                    for (; k < 16; ++k) {
                        const uint32_t pos = base + static_cast<uint32_t>(k);
                        int16_t& slot = slots[groupSlots[k]];
                        s = static_cast<uint16_t>(slot);
                        slot = static_cast<int16_t>(pos);
                        // Three equal bytes are rare here: the distance
                        // is only looked at then.
                        if (FirstThreeBytes(Load64(p + k) ^ Load64(source + s)) == 0 &&
                            pos - s <= kMaxDistance) [[unlikely]]
                            break;
                    }
                    std::memcpy(op, p, 16);
                    op += k;
                    p += k;
                    c <<= k;
                    if (k == 16) continue;
                    literalStretch = false;
                    // The candidate at p holds: a copy, its slot already set.
                    const uint32_t d = base + static_cast<uint32_t>(k) - s;
                    const uint32_t len =
                        MatchLength18(Load64(p), Load64(source + s), p, source + s);
                    Put16(op, (d << 4) | (len - kMinMatch));
                    op += 2;
                    p += len;
                    c = c << 1 | 1;
                    for (++k; k < 16; ++k) {
                        const uint64_t head = Load64(p);
                        if (isRun(p, head)) [[unlikely]] {
                            putRun();
                            break;
                        }
                        literalOrCopy(head);
                    }
                    continue;
                }
#pragma GCC unroll 16
                for (int k = 0; k < 16; ++k) {
                    const uint64_t head = Load64(p);
                    if (isRun(p, head)) [[unlikely]] {
                        putRun();
                        break;
                    }
                    literalOrCopy(head);
                }
                // A group of sixteen literals: the next may be one too.
                literalStretch = c == kGroupFull;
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
        if (provenStored) return StoreRaw(source, dest, n);
        // Unconditional stores, so that the loop vectorises.
        if (i < n && o <= n) {
            for (int16_t& v : table) v = v == emptyMark ? int16_t{-1} : v;
        }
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
    return StoreRaw(source, dest, n);
}

uint16_t DecompressBlock(const uint8_t* block, uint8_t* dest, uint16_t length,
                         std::size_t destCapacity, DecodeStatus* status) {
    const uint32_t m = length;
    const uint32_t cap = static_cast<uint32_t>(std::min<std::size_t>(destCapacity, 0xFFFF));
    uint8_t* op = dest;
    const auto finish = [&](DecodeStatus result) {
        if (status != nullptr) *status = result;
        return static_cast<uint16_t>(op - dest);
    };
    if (m == 0) return finish(DecodeStatus::Malformed);
    if (block[0] == kFlagStored) {
        const uint32_t n = m - 1;
        if (n > cap) return finish(DecodeStatus::Malformed);
        if (n != 0) std::memcpy(dest, block + 1, n);
        op += n;
        return finish(DecodeStatus::Ok);
    }
    if (m < 3) return finish(DecodeStatus::Malformed);

    // Item by item, the control bits of the group's remaining items stand at
    // the top of a 32-bit word, followed by a marker bit: the word equals
    // kGroupEnd once all sixteen items are taken.
    constexpr uint32_t kMarker = 0x8000u;
    constexpr uint32_t kGroupEnd = 0x80000000u;
    const auto control = [](const uint8_t* p) {
        return (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16) | kMarker;
    };
    uint32_t c = control(block + 1);
    const uint8_t* ip = block + 3;
    const uint8_t* const ipEnd = block + m;
    uint8_t* const opEnd = dest + cap;

    // Fast path, a group at a time: the group's 16 items lie inside the
    // block and fit in the destination with room for wide copies, so only
    // runs (up to 4111 bytes) need a check of their own. The copies and runs
    // of a group are taken from a bit-reversed control word, lowest bit
    // first, which keeps the loop's dependency chain short.
    if (m >= kGroupIn && cap >= kGroupOut) {
        const uint8_t* const ipLimit = ipEnd - kGroupIn;
        uint8_t* const opLimit = opEnd - kGroupOut;
        uint32_t ctrl = static_cast<uint32_t>(block[1]) << 8 | block[2];
        bool midGroup = false;
        while (ip <= ipLimit && op <= opLimit) {
            uint32_t bits = kReversed[ctrl >> 8] | static_cast<uint32_t>(kReversed[ctrl & 0xFF])
                                                       << 8;
            // Item j of the group is at ib + j and its output at ob + j, as
            // long as only literals lie before it; each copy or run moves
            // the two bases by its size less one.
            const uint8_t* ib = ip;
            uint8_t* ob = op;
            std::memcpy(ob, ib, 16);  // the literals before the first copy or run
            while (bits != 0) {
                const uint32_t pos = TrailingZeros(bits);
                bits &= bits - 1;
                const uint8_t* const item = ib + pos;
                uint8_t* const out = ob + pos;
                const uint32_t v = static_cast<uint32_t>(item[0]) << 8 | item[1];
                const uint32_t d = v >> 4;
                if (d != 0) {
                    if (d > static_cast<uint32_t>(out - dest)) {
                        op = out;
                        return finish(DecodeStatus::Malformed);
                    }
                    const uint8_t* const from = out - d;
                    const uint32_t len = (v & 0x0F) + kMinMatch;
                    if (d >= 8) {
                        // Each 8-byte step reads only bytes already final.
                        Copy8(out, from);
                        Copy8(out + 8, from + 8);
                        Copy8(out + 16, from + 16);
                    } else {
                        // Overlapping: the pattern of the last d bytes repeats.
                        for (uint32_t j = 0; j < len; ++j) out[j] = from[j];
                    }
                    ib += 1;
                    ob += len - 1;
                } else {
                    const uint32_t len = (v << 8 | item[2]) + kMinRun;
                    if (len + kGroupOut > static_cast<uint32_t>(opEnd - out)) {
                        // Too close to the end for the rest of the group:
                        // the checked loop takes over at this item.
                        c = ctrl << (16 + pos) | kMarker << pos;
                        ip = item;
                        op = out;
                        midGroup = true;
                        break;
                    }
                    std::memset(out, item[3], len);
                    ib += 3;
                    ob += len - 1;
                }
                std::memcpy(ob + pos + 1, ib + pos + 1, 16);  // the literals after it
            }
            if (midGroup) break;
            ip = ib + 16;
            op = ob + 16;
            ctrl = static_cast<uint32_t>(ip[0]) << 8 | ip[1];
            ip += 2;
        }
        if (!midGroup) c = ctrl << 16 | kMarker;
    }

    // Near the ends of the block or the destination: every item checked.
    while (ip < ipEnd) {
        if (c == kGroupEnd) {
            if (ipEnd - ip < 2) return finish(DecodeStatus::Malformed);
            c = control(ip);
            ip += 2;
            if (ip == ipEnd) return finish(DecodeStatus::Malformed);
        }
        if ((c & 0x80000000u) == 0) {
            if (op == opEnd) return finish(DecodeStatus::Malformed);
            *op++ = *ip++;
        } else {
            if (ipEnd - ip < 2) return finish(DecodeStatus::Malformed);
            const uint32_t v = static_cast<uint32_t>(ip[0]) << 8 | ip[1];
            const uint32_t d = v >> 4;
            if (d != 0) {
                const uint32_t len = (v & 0x0F) + kMinMatch;
                if (d > static_cast<uint32_t>(op - dest) || len > static_cast<uint32_t>(opEnd - op))
                    return finish(DecodeStatus::Malformed);
                const uint8_t* const from = op - d;
                for (uint32_t j = 0; j < len; ++j) op[j] = from[j];
                op += len;
                ip += 2;
            } else {
                if (ipEnd - ip < 4) return finish(DecodeStatus::Malformed);
                const uint32_t len = (v << 8 | ip[2]) + kMinRun;
                if (len > static_cast<uint32_t>(opEnd - op)) return finish(DecodeStatus::Malformed);
                std::memset(op, ip[3], len);
                op += len;
                ip += 4;
            }
        }
        c <<= 1;
    }
    return finish(DecodeStatus::Ok);
}

}  // namespace lzrw1kh
