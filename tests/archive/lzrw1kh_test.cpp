/*
 * Checks the block encoder and decoder against a plain encoder written out here, fixed hexadecimal
 * blocks, and hand-built blocks both valid and malformed. RefCompress walks the input, takes runs
 * first and asks RefFindMatch, which hashes through RefSlot, about the rest; the codec must give
 * the same bytes. Compress and Decompress wrap the codec in buffers of exact size, and
 * VariedInputs feeds the broader tests. Within one block the match table carries state from item
 * to item, so positions must be probed in ascending order.
 */
#include "archive/LZRW1KH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/LZRW1KH_steps.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lzrw1kh::DecodeStatus;

// ---------------------------------------------------------------------------
// Straightforward transcription of the encoding rules, one byte at a time.
// The optimised codec must produce exactly its blocks.

unsigned RefSlot(unsigned b0, unsigned b1, unsigned b2) {
    // The three bytes overlap by four bits each, so v stays within 16 bits and the product below
    // fits in 32. For "abc" v is 0x6743, and bits 4 to 15 of the product give slot 0xABD.
    const uint32_t v = ((b0 << 4 ^ b1) << 4) ^ b2;
    return (v * 40543u >> 4) & 0x0FFF;
}

// Looks at the one earlier position kept for this three-byte hash; there is no chain of older
// candidates. s_out and len_out are set only when the result is true.
bool RefFindMatch(const uint8_t* src, uint32_t i, uint32_t n, int16_t* table, uint32_t& s_out,
                  uint32_t& len_out) {
    // Bytes past the end count as 0, so the last two positions hash the same whatever follows the
    // input in memory.
    const unsigned b1 = i + 1 < n ? src[i + 1] : 0;
    const unsigned b2 = i + 2 < n ? src[i + 2] : 0;
    const unsigned slot = RefSlot(src[i], b1, b2);
    const int32_t s = table[slot];
    bool found = false;
    // Empty needs its own test: with s = -1 and i = 200 the distance would come out as 201 and
    // pass. Positions from 32768 on read back negative, so their distance is far above 4095 and
    // the second test drops them: 32768 is stored as -32768, which seen from 32769 is 65537 back.
    if (s != -1 && static_cast<int32_t>(i) - s < 4096) {
        // The source may run into the bytes being matched, which is how a copy of distance 1
        // repeats one byte. As s lies before i, the bound on i + len also covers s + len.
        uint32_t len = 0;
        while (len < 18 && i + len < n && src[i + len] == src[s + len]) ++len;
        if (len >= 3) {
            found = true;
            s_out = static_cast<uint32_t>(s);
            len_out = len;
        }
    }
    // The slot is taken over whether or not a match was found, but only after the old position has
    // been read; storing first would make the position match itself.
    table[slot] = static_cast<int16_t>(i);
    return found;
}

// Returns the block; `maxWritten` receives one past the highest byte written.
Bytes RefCompress(const Bytes& src, uint32_t* maxWritten = nullptr) {
    const uint32_t n = static_cast<uint32_t>(src.size());
    int16_t table[4096];
    std::fill(std::begin(table), std::end(table), int16_t{-1});
    // An item starts only while o <= n, and it can add a control word (2 bytes) and a run (4
    // bytes), so the highest index written is n + 5. The checked at() in put throws if a change to
    // the rules breaks this bound.
    Bytes dst(n + 6, 0);
    uint32_t high = 1;
    auto put = [&](uint32_t at, uint8_t v) {
        dst.at(at) = v;
        high = std::max(high, at + 1);
    };
    dst[0] = 0x40;
    uint32_t o = 3, w = 1, k = 0, i = 0;
    uint16_t c = 0;
    while (i < n && o <= n) {
        // A full group is closed only when another item follows, so a block whose items end
        // exactly at a group's end carries no empty control word. The new word's two bytes are
        // reserved here and filled in later through w.
        if (k == 16) {
            put(w, c >> 8);
            put(w + 1, c & 0xFF);
            w = o;
            o += 2;
            k = 0;
        }
        uint32_t r = 1;
        while (r < 4095 && i + r < n && src[i + r] == src[i]) ++r;
        uint32_t s = 0, len = 0;
        // Runs are tried before matches, and their positions do not enter the table. With r at
        // most 4095 the stored length is at most 4079 (0x0FEF), so the second byte stays below
        // 0x10. A copy has a distance of at least 1 and therefore 0x10 or more there when its
        // first byte is 0, which tells the two apart.
        if (r >= 16) {
            put(o, 0);
            put(o + 1, (r - 16) >> 8);
            put(o + 2, (r - 16) & 0xFF);
            put(o + 3, src[i]);
            o += 4;
            i += r;
            c = static_cast<uint16_t>(c * 2 + 1);
        } else if (RefFindMatch(src.data(), i, n, table, s, len)) {
            // Distance in the upper twelve bits, length less 3 in the lower four: distance 3 and
            // length 9 give 0x0036.
            const uint32_t v = (i - s) * 16 + (len - 3);
            put(o, v >> 8);
            put(o + 1, v & 0xFF);
            o += 2;
            i += len;
            c = static_cast<uint16_t>(c * 2 + 1);
        } else {
            put(o, src[i]);
            o += 1;
            i += 1;
            c = static_cast<uint16_t>(c * 2);
        }
        ++k;
    }
    // Moves the bits of the last, possibly partial group to the top, where the first item belongs:
    // literal then copy is binary 01 with k = 2 and becomes 0x4000. For inputs under three bytes k
    // is 0 and c is 0, so the result is 0.
    c = static_cast<uint16_t>(c << (16 - k));
    put(w, c >> 8);
    put(w + 1, c & 0xFF);
    if (maxWritten != nullptr) *maxWritten = high;
    // The compressed form is kept only if it is no longer than the input. Six equal letters take 3
    // + 1 + 2 = 6 bytes and stay compressed; five also need 6 and are stored. If the loop stopped
    // early, o is already above n, so an unfinished block is not returned.
    if (o <= n) {
        dst.resize(o);
        return dst;
    }
    Bytes stored{0x80};
    stored.insert(stored.end(), src.begin(), src.end());
    return stored;
}

// ---------------------------------------------------------------------------
// Helpers around the codec under test, with buffers of exactly the sizes the
// contract allows so the sanitizer sees every stray access.

Bytes Compress(const Bytes& input) {
    // A copy of exactly the input's size: reading past it is caught.
    const Bytes src(input.begin(), input.end());
    Bytes dst(input.size() + 6);
    const uint16_t m =
        lzrw1kh::CompressBlock(src.data(), dst.data(), static_cast<uint16_t>(src.size()));
    dst.resize(m);
    return dst;
}

// Returns what was decoded even when the status is Malformed, so tests can check how far the
// decoder got. A count above the capacity would show as a result larger than the capacity.
Bytes Decompress(const Bytes& block, std::size_t capacity, DecodeStatus* status) {
    Bytes out(capacity);
    const uint16_t n = lzrw1kh::DecompressBlock(
        block.data(), out.data(), static_cast<uint16_t>(block.size()), capacity, status);
    out.resize(n);
    return out;
}

// Reads digit pairs and skips spaces between them; a single digit left at the end is dropped, and
// a pair that does not start with a hex digit makes stoul throw.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t p = 0; p + 1 < hex.size();) {
        if (hex[p] == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes Repeat(uint8_t value, std::size_t count) { return Bytes(count, value); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Deterministic inputs of several kinds.
Bytes RandomBytes(std::mt19937& rng, std::size_t n, unsigned alphabet) {
    Bytes out(n);
    // The generator's sequence is fixed by the standard but the distribution's mapping is not, so
    // the bytes can differ between standard libraries. Expected blocks for such inputs must
    // therefore be computed, not written down.
    std::uniform_int_distribution<unsigned> pick(0, alphabet - 1);
    for (auto& b : out) b = static_cast<uint8_t>(pick(rng));
    return out;
}

// Appends whole words until there is enough and then cuts, so the last word may be incomplete.
Bytes TextLike(std::mt19937& rng, std::size_t n) {
    static const char* const words[] = {"the ",    "block ",  "archive ", "of ",    "and ",
                                        "return ", "static ", "int ",     "const ", "uint8_t* ",
                                        "{\n",     "}\n",     "    ",     "if (",   ") ",
                                        "// ",     "data",    "=",        ";\n"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string s;
    while (s.size() < n) s += words[pick(rng)];
    s.resize(n);
    return Text(s);
}

Bytes BinaryLike(std::mt19937& rng, std::size_t n) {
    // Code-like bytes, zero padding of varying width and repeated records.
    Bytes out;
    std::uniform_int_distribution<unsigned> kind(0, 9), width(1, 40), byte(0, 255);
    while (out.size() < n) {
        const unsigned k = kind(rng);
        if (k < 5) {
            // The mask clears bits 4 to 6 and leaves 32 possible values, so short repeats turn up
            // more often than among random bytes.
            for (unsigned j = width(rng); j > 0; --j) out.push_back(byte(rng) & 0x8F);
        } else if (k < 7) {
            // Kind 5 gives 1 to 40 zeros; kind 6 gives 120 to 4800, which can exceed the longest
            // run of 4095 and force a split.
            out.insert(out.end(), width(rng) * (k == 6 ? 120 : 1), uint8_t{0});
        } else if (out.size() > 64) {
            // The record starts 1 to 256 bytes back, as the drawn byte is at most 255. When the
            // length exceeds that distance, the loop below reads bytes it has just appended and so
            // makes overlapping repeats. Until 64 bytes are exceeded this kind adds nothing and
            // another is drawn.
            const std::size_t from =
                out.size() - 1 - byte(rng) % std::min<std::size_t>(out.size() - 1, 4200);
            const std::size_t len = width(rng);
            for (std::size_t j = 0; j < len; ++j) out.push_back(out[from + j]);
        }
    }
    out.resize(n);
    return out;
}

// Inputs compared against the reference and round-tripped.
std::vector<Bytes> VariedInputs() {
    std::vector<Bytes> inputs;
    // One generator serves all the random inputs, so adding a random one in the middle changes
    // those after it.
    std::mt19937 rng(20261222);
    for (std::size_t n = 0; n <= 64; ++n) {
        inputs.push_back(RandomBytes(rng, n, 256));
        inputs.push_back(RandomBytes(rng, n, 2));
        inputs.push_back(Repeat('a', n));
        inputs.push_back(TextLike(rng, n));
    }
    const std::size_t sizes[] = {100,
                                 1000,
                                 4095,
                                 4096,
                                 4097,
                                 4111,
                                 4112,
                                 8191,
                                 20000,
                                 32767,
                                 32768,
                                 32769,
                                 lzrw1kh::kMaxInput};
    for (const std::size_t n : sizes) {
        inputs.push_back(RandomBytes(rng, n, 256));
        inputs.push_back(RandomBytes(rng, n, 4));
        inputs.push_back(TextLike(rng, n));
        inputs.push_back(BinaryLike(rng, n));
        inputs.push_back(Repeat(0, n));
    }
    // Mixed: compressible, then incompressible, then runs, cut at many lengths
    // so the stored fallback happens at every stage of a group.
    const Bytes mixed = Concat(Concat(TextLike(rng, 3000), RandomBytes(rng, 3000, 256)),
                               Concat(Repeat(7, 5000), BinaryLike(rng, 6000)));
    // Lengths grow by about a quarter: 1, 2, 3, 4, 6, 8, 11. Without the + 1 the loop would stay
    // at 1, since 1 * 5 / 4 is 1.
    for (std::size_t n = 1; n < mixed.size(); n = n * 5 / 4 + 1)
        inputs.push_back(Bytes(mixed.begin(), mixed.begin() + n));
    // Runs of every length around the limits, between other bytes.
    for (const std::size_t run : {14, 15, 16, 17, 18, 19, 4094, 4095, 4096, 4110, 4111, 8190, 8191})
        inputs.push_back(Concat(Concat(Text("xyz"), Repeat(0xEE, run)), Text("xyzxyzab")));
    // 128 literals bring the output level with the input at a group's end;
    // the run after them is written past n before the stored fallback.
    Bytes level(128);
    // Distinct values allow no match or run. Flag, eight control words and the literals take 1 +
    // 16 + 128 = 145 bytes, equal to the input length 128 + 17, so one more item is started: its
    // control word goes to 145 and 146 and the run to 147 to 150, the last byte of n + 6.
    for (std::size_t j = 0; j < level.size(); ++j) level[j] = static_cast<uint8_t>(j);
    inputs.push_back(Concat(level, Repeat(0xEE, 17)));
    // Long inputs with positions beyond 32767 in the hash table.
    for (int seed = 0; seed < 4; ++seed) {
        Bytes full = BinaryLike(rng, lzrw1kh::kMaxInput);
        const Bytes tail = TextLike(rng, 64);
        std::copy(tail.begin(), tail.end(), full.end() - 64);
        // The two copies of the tail lie 4032 + seed bytes apart, within the 4095 a copy can reach
        // back. The loop variable only shifts this distance; it does not reseed the generator.
        std::copy(tail.begin(), tail.end(), full.end() - 4096 - seed);
        inputs.push_back(full);
    }
    // Longer than the archive's chunks, up to the largest 16-bit length:
    // positions from 32768 on never serve as a source.
    for (const std::size_t n : {40000, 65535}) {
        Bytes text = TextLike(rng, n);
        const Bytes tail = TextLike(rng, 300);
        // The first copy of the tail straddles 32768 and the second follows 300 bytes later.
        // Matches into the first may start only at its positions below 32768, although the
        // distance would allow the others too.
        std::copy(tail.begin(), tail.end(), text.begin() + 32700);
        std::copy(tail.begin(), tail.end(), text.begin() + 33000);
        inputs.push_back(text);
    }
    return inputs;
}

// ---------------------------------------------------------------------------

TEST(Lzrw1khHash, SlotsOfKnownTriples) {
    EXPECT_EQ(lzrw1kh::HashSlot('a', 'b', 'c'), 0xABDu);
    EXPECT_EQ(lzrw1kh::HashSlot(0, 0, 0), 0u);
    EXPECT_EQ(lzrw1kh::HashSlot('a', 'a', 'a'), 0x20Eu);
    std::mt19937 rng(7);
    for (int t = 0; t < 10000; ++t) {
        const unsigned b0 = rng() & 0xFF, b1 = rng() & 0xFF, b2 = rng() & 0xFF;
        ASSERT_EQ(lzrw1kh::HashSlot(b0, b1, b2), RefSlot(b0, b1, b2));
    }
}

// One expected block serves both directions: the encoders must produce it and the decoder must
// turn it back into the input.
struct BlockCase {
    const char* name;
    Bytes input;
    std::string block;  // hexadecimal
};

// In the "second group" case a to p fill the first group. The next control word 0x6000 has bits 0,
// 1, 1 for the literal q, the copy of "abc" from 17 back (17 * 16 + 0 = 0x0110) and the run of 16
// x, whose stored length is 0.
TEST(Lzrw1khCompress, KnownBlocks) {
    const BlockCase cases[] = {
        {"empty", {}, "80"},
        {"abc", Text("abc"), "80 61 62 63"},
        {"5 x a", Repeat('a', 5), "80 61 61 61 61 61"},
        {"6 x a", Repeat('a', 6), "40 40 00 61 00 12"},
        {"15 x a", Repeat('a', 15), "40 40 00 61 00 1B"},
        {"16 x a", Repeat('a', 16), "40 80 00 00 00 00 61"},
        {"20 x a", Repeat('a', 20), "40 80 00 00 00 04 61"},
        {"abc x 4", Text("abcabcabcabc"), "40 10 00 61 62 63 00 36"},
        {"4096 x a", Repeat('a', 4096), "40 80 00 00 0F EF 61 61"},
        {"4111 x a", Repeat('a', 4111), "40 C0 00 00 0F EF 61 00 00 00 61"},
        {"second group", Concat(Text("abcdefghijklmnopqabc"), Repeat('x', 16)),
         "40 00 00 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 60 00 71 01 10 00 00 00 78"},
        {"20 distinct", Text("ABCDEFGHIJKLMNOPQRST"),
         "80 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes expected = FromHex(tc.block);
        EXPECT_EQ(Compress(tc.input), expected);
        EXPECT_EQ(RefCompress(tc.input), expected);
        // Starts as the opposite of the expected value, so a decoder that leaves the status unset
        // fails the check.
        DecodeStatus status = DecodeStatus::Malformed;
        EXPECT_EQ(Decompress(expected, lzrw1kh::kMaxInput, &status), tc.input);
        EXPECT_EQ(status, DecodeStatus::Ok);
    }
}

TEST(Lzrw1khCompress, MatchesReferenceAndRoundTrips) {
    bool sawLongOvershoot = false;
    for (const Bytes& input : VariedInputs()) {
        SCOPED_TRACE("length " + std::to_string(input.size()));
        uint32_t maxWritten = 0;
        const Bytes expected = RefCompress(input, &maxWritten);
        // Reaching n + 6 takes an item that starts with the output exactly level with the input
        // length, opens a new group and is a run. Random inputs may not hit this, so it is
        // recorded and required at the end.
        sawLongOvershoot |= maxWritten == input.size() + 6;
        const Bytes block = Compress(input);
        ASSERT_EQ(block, expected);
        ASSERT_LE(block.size(), input.size() + 1);
        DecodeStatus status = DecodeStatus::Malformed;
        ASSERT_EQ(Decompress(block, input.size(), &status), input);
        ASSERT_EQ(status, DecodeStatus::Ok);
    }
    // The inputs include one that uses all n + 6 bytes of the destination.
    EXPECT_TRUE(sawLongOvershoot);
}

TEST(Lzrw1khCompress, WritesNothingPastNPlusSix) {
    for (const Bytes& input : VariedInputs()) {
        // Sixteen fill bytes behind the allowed n + 6 make a stray write visible even in a build
        // without a sanitizer.
        Bytes dst(input.size() + 6 + 16, 0xA5);
        lzrw1kh::CompressBlock(input.data(), dst.data(), static_cast<uint16_t>(input.size()));
        ASSERT_TRUE(std::all_of(dst.end() - 16, dst.end(), [](uint8_t b) { return b == 0xA5; }))
            << "length " << input.size();
    }
}

TEST(Lzrw1khCompress, IgnoresBytesAfterTheInput) {
    std::mt19937 rng(5);
    for (const std::size_t n : {0, 1, 2, 3, 6, 17, 18, 19, 40, 1000}) {
        Bytes buffer = TextLike(rng, n + 2);
        Bytes dst1(n + 6), dst2(n + 6);
        const uint16_t m1 =
            lzrw1kh::CompressBlock(buffer.data(), dst1.data(), static_cast<uint16_t>(n));
        // Hashing the last position without a bounds check would read exactly these two bytes.
        // They are inside the buffer, so a sanitizer would not object; only a changed block can
        // reveal that they were used.
        buffer[n] ^= 0xFF;
        buffer[n + 1] ^= 0x5A;
        const uint16_t m2 =
            lzrw1kh::CompressBlock(buffer.data(), dst2.data(), static_cast<uint16_t>(n));
        ASSERT_EQ(m1, m2);
        ASSERT_TRUE(std::equal(dst1.begin(), dst1.begin() + m1, dst2.begin()));
    }
}

TEST(Lzrw1khCompress, CallerTablesGiveTheSameBlocksInParallel) {
    const std::vector<Bytes> inputs = VariedInputs();
    std::vector<Bytes> expected;
    for (const Bytes& in : inputs) expected.push_back(Compress(in));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread reuses its own table for all inputs without clearing it in between, and
        // counts in its own vector element, so the threads share only data they read. t is
        // captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            lzrw1kh::HashTable table;
            table.fill(1234);  // stale content must not matter
            for (std::size_t j = 0; j < inputs.size(); ++j) {
                Bytes dst(inputs[j].size() + 6);
                const uint16_t m = lzrw1kh::CompressBlock(
                    inputs[j].data(), dst.data(), static_cast<uint16_t>(inputs[j].size()), table);
                dst.resize(m);
                mismatches[t] += dst != expected[j];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Lzrw1khFindMatch, ProbesOneSlotAndAlwaysTakesIt) {
    const Bytes src = Text("abcXabcabcabcabcabcabcabc");
    // The probes below build on each other: each leaves its position in the slot that the next one
    // reads, so their order matters.
    lzrw1kh::HashTable table;
    table.fill(-1);
    uint16_t pos = 0, len = 0;
    const unsigned abc = lzrw1kh::HashSlot('a', 'b', 'c');
    EXPECT_FALSE(lzrw1kh::FindMatch(src.data(), 0, 25, table, pos, len));
    EXPECT_EQ(table[abc], 0);
    ASSERT_TRUE(lzrw1kh::FindMatch(src.data(), 4, 25, table, pos, len));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 3);  // stops at X
    EXPECT_EQ(table[abc], 4);
    ASSERT_TRUE(lzrw1kh::FindMatch(src.data(), 7, 25, table, pos, len));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(len, 18);  // overlapping its own bytes, capped at 18
    // The slot holds 7 rather than the nearer 16, because only probed positions are entered.
    ASSERT_TRUE(lzrw1kh::FindMatch(src.data(), 19, 25, table, pos, len));
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(len, 6);  // capped by the input length
    EXPECT_FALSE(lzrw1kh::FindMatch(src.data(), 24, 25, table, pos, len));  // one byte left
}

TEST(Lzrw1khFindMatch, HonoursDistanceAndHighPositions) {
    Bytes src(40000, 0);
    const Bytes abc = Text("abcdef");
    for (const std::size_t at : {100, 200, 4195, 4296, 32768, 32780})
        std::copy(abc.begin(), abc.end(), src.begin() + at);
    const unsigned slot = lzrw1kh::HashSlot('a', 'b', 'c');
    struct Probe {
        int16_t stored;
        uint16_t at;
        bool match;
    };
    // In the two middle rows the bytes at both positions agree for at least three bytes, so only
    // the distance or the sign can reject them; 32768 is merely 12 back from 32780. The last row
    // needs the test for empty, since 200 - (-1) is within reach.
    const Probe probes[] = {
        {100, 4195, true},                                    // 4095 back
        {200, 4296, false},                                   // 4096 back
        {static_cast<int16_t>(32768 - 65536), 32780, false},  // 32768 reads negative
        {-1, 200, false},                                     // empty
    };
    lzrw1kh::HashTable table;
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.at);
        table.fill(-1);
        table[slot] = p.stored;
        uint16_t pos = 0, len = 0;
        EXPECT_EQ(lzrw1kh::FindMatch(src.data(), p.at, 40000, table, pos, len), p.match);
        if (p.match) {
            EXPECT_EQ(pos, p.stored);
            EXPECT_EQ(len, 18);
        }
        // Rejected probes also leave their position behind; 32780 is stored as the negative number
        // it wraps to.
        EXPECT_EQ(table[slot], static_cast<int16_t>(p.at));
    }
}

TEST(Lzrw1khCompress, FullBlockNeverCopiesFromHighPositions) {
    // Compressible text without 'a' and 'b', then "ababa" at 32768: the
    // copy of "aba" from 32768 to 32770 is not taken, as the slot of 32768
    // reads negative, so the block ends with five literals.
    std::mt19937 rng(3);
    Bytes input = TextLike(rng, 32768);
    std::replace(input.begin(), input.end(), uint8_t{'a'}, uint8_t{'c'});
    std::replace(input.begin(), input.end(), uint8_t{'b'}, uint8_t{'d'});
    input = Concat(input, Text("ababa"));
    ASSERT_EQ(input.size(), lzrw1kh::kMaxInput);
    const Bytes block = Compress(input);
    EXPECT_EQ(block, RefCompress(input));
    ASSERT_EQ(block[0], 0x40);
    // Walk the items to the end: the last five must be literals.
    std::vector<char> kinds;
    // Starts behind the flag and the first control word; k counts the items taken from the current
    // word, and the next word is read only when a further item exists, as the encoder writes it.
    for (std::size_t at = 3, k = 0, c = (block[1] << 8) | block[2]; at < block.size(); ++k) {
        if (k == 16) {
            c = (block[at] << 8) | block[at + 1];
            at += 2;
            k = 0;
        }
        const bool literal = ((c << k) & 0x8000) == 0;
        // With a first byte of 0, a second byte below 0x10 means distance 0, which marks a run: 00
        // 0F EF 61 is a run, 00 1F a copy of distance 1 and length 18.
        kinds.push_back(literal ? 'L' : block[at] == 0 && block[at + 1] < 0x10 ? 'R' : 'C');
        at += literal ? 1 : kinds.back() == 'R' ? 4 : 2;
    }
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(std::string(kinds.end() - 5, kinds.end()), "LLLLL");
    DecodeStatus status = DecodeStatus::Malformed;
    EXPECT_EQ(Decompress(block, lzrw1kh::kMaxInput, &status), input);
    EXPECT_EQ(status, DecodeStatus::Ok);
}

TEST(Lzrw1khDecompress, AcceptsWhatTheFormatAllows) {
    const Bytes abc = Text("abcabcabcabc");
    const Bytes compressed = FromHex("40 10 00 61 62 63 00 36");
    struct Case {
        const char* name;
        Bytes block;
        Bytes output;
    };
    Bytes otherFlag = compressed;
    otherFlag[0] = 0x00;
    Bytes flagFF = compressed;
    flagFF[0] = 0xFF;
    // Flags 0x00 and 0xFF decode like 0x40. Control bits beyond the last item are ignored once the
    // block ends, so 1F FF works like 10 00. A stored run length of 0x0FFF gives 4095 + 16 = 4111
    // bytes, more than the 4095 the reference encoder puts in one run.
    const Case cases[] = {
        {"flag alone", FromHex("80"), {}},
        {"flag 00", otherFlag, abc},
        {"flag FF", flagFF, abc},
        {"control word only", FromHex("40 00 00"), {}},
        {"trailing control bits", FromHex("40 1F FF 61 62 63 00 36"), abc},
        {"longest run", FromHex("40 80 00 00 0F FF 7A"), Repeat('z', 4111)},
        {"run 0x0FEF", FromHex("40 80 00 00 0F EF 61 61"), Repeat('a', 4096)},
        {"overlapping copy", FromHex("40 40 00 61 00 1B"), Repeat('a', 15)},
        {"copy of distance 7", FromHex("40 01 00 61 62 63 64 65 66 67 00 7F"),
         Text("abcdefgabcdefgabcdefgabcd")},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        DecodeStatus status = DecodeStatus::Malformed;
        EXPECT_EQ(Decompress(tc.block, 5000, &status), tc.output);
        EXPECT_EQ(status, DecodeStatus::Ok);
    }
}

TEST(Lzrw1khDecompress, CopiesOfEveryDistanceAndLength) {
    // 40 literals, one copy, then 23 literals: the copy decodes in the wide
    // path when the destination has room and byte by byte near its end; both
    // must repeat overlapping patterns exactly.
    for (unsigned d = 1; d <= 40; ++d) {
        for (unsigned len = 3; len <= 18; ++len) {
            Bytes block = {0x40};
            Bytes expected;
            auto literals = [&](unsigned count, uint8_t first) {
                for (unsigned j = 0; j < count; ++j) {
                    block.push_back(static_cast<uint8_t>(first + j));
                    expected.push_back(static_cast<uint8_t>(first + j));
                }
            };
            block.insert(block.end(), {0x00, 0x00});
            literals(16, 1);
            block.insert(block.end(), {0x00, 0x00});
            literals(16, 17);
            block.insert(block.end(), {0x00, 0x80});  // ninth item of the group is a copy
            literals(8, 0xA0);
            const unsigned v = d * 16 + (len - 3);
            block.push_back(static_cast<uint8_t>(v >> 8));
            block.push_back(static_cast<uint8_t>(v));
            // The size grows with each byte, so the source moves along and a length above d
            // repeats the last d bytes. The largest d, 40, reaches the very first literal.
            for (unsigned j = 0; j < len; ++j) expected.push_back(expected[expected.size() - d]);
            literals(7, 0xC0);
            block.insert(block.end(), {0x00, 0x00});
            literals(16, 0xD0);
            // The exact size puts the copy within 23 bytes of the end of the destination, while
            // 5000 leaves ample room behind it.
            for (const std::size_t cap : {expected.size(), std::size_t{5000}}) {
                DecodeStatus status = DecodeStatus::Malformed;
                ASSERT_EQ(Decompress(block, cap, &status), expected) << d << " " << len;
                ASSERT_EQ(status, DecodeStatus::Ok);
            }
        }
    }
}

TEST(Lzrw1khDecompress, FullGroupsOfLongItemsAtTheEdges) {
    // Groups whose items are all copies of 18 bytes, all runs or all
    // literals (after one literal to copy from), decoded into destinations
    // of exactly the output size: wide reads and writes must stay inside
    // near both ends.
    struct Kind {
        const char* name;
        Bytes item;
        Bytes output;
    };
    const Kind kinds[] = {
        {"copies", {0x00, 0x1F}, Repeat(0x55, 18)},  // distance 1, length 18
        {"runs", {0x00, 0x00, 0x00, 0x55}, Repeat(0x55, 16)},
        {"literals", {0x33}, {0x33}},
    };
    for (const Kind& kind : kinds) {
        const bool literals = kind.item.size() == 1;
        for (int groups = 1; groups <= 12; ++groups) {
            SCOPED_TRACE(std::string(kind.name) + " x" + std::to_string(groups));
            Bytes block = {0x40};
            Bytes expected;
            for (int g = 0; g < groups; ++g) {
                // The first group of copies or runs begins with a clear bit for the literal 0x55,
                // as a copy needs an earlier byte; hence 0x7FFF there and 0xFFFF afterwards.
                // Twelve groups of copies give 1 + 191 * 18 = 3439 bytes.
                const uint16_t control = literals ? 0x0000 : g == 0 ? 0x7FFF : 0xFFFF;
                block.push_back(static_cast<uint8_t>(control >> 8));
                block.push_back(static_cast<uint8_t>(control));
                for (int j = 0; j < 16; ++j) {
                    if (g == 0 && j == 0) {
                        block.push_back(0x55);
                        expected.push_back(0x55);
                    } else {
                        block.insert(block.end(), kind.item.begin(), kind.item.end());
                        expected.insert(expected.end(), kind.output.begin(), kind.output.end());
                    }
                }
            }
            DecodeStatus status = DecodeStatus::Malformed;
            EXPECT_EQ(Decompress(block, expected.size(), &status), expected);
            EXPECT_EQ(status, DecodeStatus::Ok);
        }
    }
}

struct MalformedCase {
    const char* name;
    Bytes block;
    std::size_t capacity;
    std::size_t written;  // bytes decoded before the fault
};

// A faulty item contributes nothing, while the items before it count. A literal and a copy of 14
// into 14 bytes leave 1 byte, and a stored block of 100 into 99 leaves none, whereas literals fill
// the destination up to the one that does not fit. A further control word with no item behind it
// is a fault, though a lone first one is accepted as empty output.
TEST(Lzrw1khDecompress, StopsAtTheFaultOfAMalformedBlock) {
    Bytes longStored = Concat(Bytes{0x80}, Repeat('s', 100));
    Bytes manyLiterals = {0x40};
    for (int g = 0; g < 7; ++g) {  // 112 literals
        manyLiterals.insert(manyLiterals.end(), {0x00, 0x00});
        for (int j = 0; j < 16; ++j) manyLiterals.push_back('a' + j);
    }
    const MalformedCase cases[] = {
        {"length 0", {}, 100, 0},
        {"flag only, compressed", FromHex("40"), 100, 0},
        {"control word cut off", FromHex("40 00"), 100, 0},
        {"copy cut off", FromHex("40 40 00 61 00"), 100, 1},
        {"run cut off", FromHex("40 40 00 61 00 00 00"), 100, 1},
        {"second control word cut off",
         Concat(FromHex("40 00 00"), Concat(Repeat('q', 16), {0x00})), 100, 16},
        {"control word ends the block",
         Concat(FromHex("40 00 00"), Concat(Repeat('q', 16), {0x00, 0x00})), 100, 16},
        {"copy before the start", FromHex("40 40 00 61 00 20"), 100, 1},
        {"first item a copy", FromHex("40 80 00 00 10"), 100, 0},
        {"literal overflows", FromHex("40 00 00 61 62 63"), 2, 2},
        {"copy overflows", FromHex("40 40 00 61 00 1B"), 14, 1},
        {"run overflows", FromHex("40 40 00 61 00 00 00 62"), 16, 1},
        {"longest run overflows", FromHex("40 80 00 00 0F FF 7A 40 00 00 00 00 00"), 4110, 0},
        {"stored too long", longStored, 99, 0},
        {"literals overflow", manyLiterals, 60, 60},
    };
    for (const MalformedCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        DecodeStatus status = DecodeStatus::Ok;
        const Bytes out = Decompress(tc.block, tc.capacity, &status);
        EXPECT_EQ(out.size(), tc.written);
        EXPECT_EQ(status, DecodeStatus::Malformed);
    }
}

TEST(Lzrw1khDecompress, OutputNeverPasses64KiB) {
    // Sixteen runs of 4111 bytes per group: more than 65535 bytes in all.
    Bytes block = {0x40, 0xFF, 0xFF};
    for (int j = 0; j < 16; ++j) block.insert(block.end(), {0x00, 0x0F, 0xFF, 0x01});
    block.insert(block.end(), {0xFF, 0xFF});
    for (int j = 0; j < 16; ++j) block.insert(block.end(), {0x00, 0x0F, 0xFF, 0x02});
    DecodeStatus status = DecodeStatus::Ok;
    const Bytes out = Decompress(block, 100000, &status);
    // Fifteen runs make 61665 bytes; the sixteenth would make 65776, past what the 16-bit count
    // can return, so decoding stops there although the destination has room for it.
    EXPECT_EQ(out.size(), 15u * 4111u);
    EXPECT_EQ(status, DecodeStatus::Malformed);
}

TEST(Lzrw1khDecompress, RandomBlocksStayInBounds) {
    // Mutated real blocks and random bytes; ASan checks the bounds, this
    // checks that a faulty block is reported and a result never exceeds
    // the destination.
    std::mt19937 rng(11);
    const std::vector<Bytes> inputs = VariedInputs();
    for (int t = 0; t < 3000; ++t) {
        Bytes block = Compress(inputs[rng() % inputs.size()]);
        // The edits below take a remainder by the block's size, which must not be 0.
        if (block.empty()) continue;
        const int edits = 1 + rng() % 4;
        for (int e = 0; e < edits; ++e) block[rng() % block.size()] = static_cast<uint8_t>(rng());
        // A third of the blocks are cut to a random length, possibly 0 or unchanged.
        if (rng() % 3 == 0) block.resize(rng() % (block.size() + 1));
        // Half the trials get fewer than 200 bytes of room, so that intact items overflow too.
        const std::size_t capacity = rng() % 2 ? lzrw1kh::kMaxInput : rng() % 200;
        DecodeStatus status{};
        const Bytes out = Decompress(block, capacity, &status);
        ASSERT_LE(out.size(), capacity);
    }
}

}  // namespace
