// The decoder at the end of its destination: hand-made blocks decoded into
// destinations whose capacity falls one before, at and one past the end of
// every item, with guard bytes around the destination that must stay as
// they were. Capacities from 304 bytes with blocks from 80 bytes go through
// the decoder's group-wise path first, smaller ones only through the
// item-by-item one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lzrw1kh::DecodeStatus;

struct Item {
    enum Kind { Literal, Copy, Run } kind;
    uint8_t value = 0;      // literal byte, run byte
    uint32_t distance = 0;  // copy
    uint32_t length = 1;    // output bytes
};

Item LiteralOf(uint8_t value) { return {Item::Literal, value, 0, 1}; }
Item CopyOf(uint32_t distance, uint32_t length) { return {Item::Copy, 0, distance, length}; }
Item RunOf(uint32_t length, uint8_t value) { return {Item::Run, value, 0, length}; }

std::vector<Item> Literals(std::size_t count, uint8_t first) {
    std::vector<Item> items;
    for (std::size_t j = 0; j < count; ++j)
        items.push_back(LiteralOf(static_cast<uint8_t>(first + j)));
    return items;
}

std::vector<Item> Join(std::initializer_list<std::vector<Item>> parts) {
    std::vector<Item> items;
    for (const auto& part : parts) items.insert(items.end(), part.begin(), part.end());
    return items;
}

// The compressed block of `items`: groups of sixteen behind their control
// words, the bits below the last item 0.
Bytes Encode(const std::vector<Item>& items) {
    Bytes block = {0x40};
    for (std::size_t g = 0; g < items.size() || g == 0; g += 16) {
        const std::size_t controlAt = block.size();
        block.insert(block.end(), {0, 0});
        uint32_t control = 0;
        for (std::size_t j = g; j < std::min(items.size(), g + 16); ++j) {
            const Item& it = items[j];
            if (it.kind == Item::Literal) {
                block.push_back(it.value);
                continue;
            }
            control |= 0x8000u >> (j - g);
            if (it.kind == Item::Copy) {
                const uint32_t v = it.distance << 4 | (it.length - 3);
                block.insert(block.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            } else {
                const uint32_t stored = it.length - 16;
                block.insert(block.end(), {0, static_cast<uint8_t>(stored >> 8),
                                           static_cast<uint8_t>(stored), it.value});
            }
        }
        block[controlAt] = static_cast<uint8_t>(control >> 8);
        block[controlAt + 1] = static_cast<uint8_t>(control);
    }
    return block;
}

// What the items decode to, item by item.
Bytes Output(const std::vector<Item>& items) {
    Bytes out;
    for (const Item& it : items) {
        if (it.kind == Item::Literal) {
            out.push_back(it.value);
        } else if (it.kind == Item::Run) {
            out.insert(out.end(), it.length, it.value);
        } else {
            for (uint32_t j = 0; j < it.length; ++j) out.push_back(out[out.size() - it.distance]);
        }
    }
    return out;
}

// Output length after each item.
std::vector<std::size_t> ItemEnds(const std::vector<Item>& items) {
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    for (const Item& it : items) ends.push_back(at += it.length);
    return ends;
}

struct Expected {
    std::size_t written;
    DecodeStatus status;
};

// The contract: decoding stops at the first item that does not fit,
// counting the bytes of the items before it.
Expected Contract(const std::vector<std::size_t>& ends, std::size_t capacity) {
    std::size_t written = 0;
    for (const std::size_t end : ends) {
        if (end > capacity) return {written, DecodeStatus::Malformed};
        written = end;
    }
    return {written, DecodeStatus::Ok};
}

// Guard bytes before the destination and after its capacity: after it, more
// than the decoder may write at all (65535 bytes), so that a stray write
// shows as changed guard bytes, not as a corrupted heap.
constexpr std::size_t kGuardBefore = 64;
constexpr std::size_t kGuardAfter = 65536 + 64;

struct Decoded {
    Bytes out;
    DecodeStatus status = DecodeStatus::Ok;
    bool guardsIntact = true;
};

// Decodes into a destination of exactly `capacity` bytes inside guards
// filled with `fill`.
Decoded DecodeGuarded(const Bytes& block, std::size_t capacity, uint8_t fill) {
    Bytes buffer(kGuardBefore + capacity + kGuardAfter, fill);
    uint8_t* const dest = buffer.data() + kGuardBefore;
    Decoded d;
    const uint16_t n = lzrw1kh::DecompressBlock(
        block.data(), dest, static_cast<uint16_t>(block.size()), capacity, &d.status);
    d.out.assign(dest, dest + std::min<std::size_t>(n, capacity));
    const auto untouched = [fill](uint8_t b) { return b == fill; };
    d.guardsIntact = n <= capacity &&
                     std::all_of(buffer.begin(), buffer.begin() + kGuardBefore, untouched) &&
                     std::all_of(buffer.end() - kGuardAfter, buffer.end(), untouched);
    return d;
}

// Decodes at every capacity and checks the result, the bytes and both guards;
// two fills, so that a stray write of either value shows.
void CheckAtCapacities(const std::string& name, const Bytes& block, const Bytes& output,
                       const std::vector<std::size_t>& ends,
                       const std::set<std::size_t>& capacities) {
    for (const std::size_t capacity : capacities) {
        SCOPED_TRACE(name + ", capacity " + std::to_string(capacity));
        const Expected expected = Contract(ends, capacity);
        for (const uint8_t fill : {uint8_t{0xA5}, uint8_t{0x5A}}) {
            const Decoded d = DecodeGuarded(block, capacity, fill);
            ASSERT_TRUE(d.guardsIntact) << "written outside the destination";
            ASSERT_EQ(d.status, expected.status);
            ASSERT_EQ(d.out.size(), expected.written);
            ASSERT_TRUE(std::equal(d.out.begin(), d.out.end(), output.begin()));
        }
    }
}

// One before, at and one past the end of each item.
std::set<std::size_t> AroundEachEnd(const std::vector<std::size_t>& ends) {
    std::set<std::size_t> capacities;
    for (const std::size_t end : ends)
        for (const std::size_t c : {end - 1, end, end + 1}) capacities.insert(c);
    return capacities;
}

struct Shape {
    const char* name;
    std::vector<Item> items;
};

TEST(Lzrw1khDecodeBounds, ItemsEndingAroundTheEndOfAnExactDestination) {
    const std::vector<Item> runsOfEveryKind = [] {
        std::vector<Item> items = {LiteralOf('a')};
        for (int k = 0; k < 8; ++k)
            for (const uint32_t len : {16u, 17u, 300u, 4111u, 97u})
                items.push_back(RunOf(len, static_cast<uint8_t>(0xE0 + k)));
        for (const Item& it : Literals(40, 'A')) items.push_back(it);
        return items;
    }();
    const std::vector<Item> copies = [] {
        std::vector<Item> items = Literals(8, 'a');
        for (int k = 0; k < 12; ++k) {
            for (const Item& it :
                 {CopyOf(8, 18), CopyOf(3, 3), CopyOf(1, 18), CopyOf(7, 11), CopyOf(40, 18)})
                items.push_back(it);
        }
        for (const Item& it : Literals(40, 'A')) items.push_back(it);
        return items;
    }();
    const Shape shapes[] = {
        // A long run first, then literals: the run ends near the end while
        // the rest of its group still has to be written.
        {"run of 390, then literals", Join({{RunOf(390, 0xEE)}, Literals(100, 'a')})},
        {"literals, run, literals",
         Join({Literals(40, 'a'), {RunOf(300, 0xEE)}, Literals(60, 'A')})},
        {"runs of 16 to 4111 bytes", runsOfEveryKind},
        {"copies of 3 to 18 bytes", copies},
        // Whole groups of the longest copies, wide (distance 8) and
        // overlapping (distance 1).
        {"copies of 18 bytes",
         Join({Literals(8, 'a'), std::vector<Item>(80, CopyOf(8, 18)), Literals(20, 'A')})},
        {"overlapping copies of 18 bytes",
         Join({Literals(1, 'a'), std::vector<Item>(80, CopyOf(1, 18)), Literals(20, 'A')})},
        {"literals only", Literals(420, 0)},
        {"groups of runs",
         Join({{LiteralOf('r')}, std::vector<Item>(63, RunOf(16, 'r')), Literals(20, 'a')})},
    };
    for (const Shape& shape : shapes) {
        const Bytes block = Encode(shape.items);
        const std::vector<std::size_t> ends = ItemEnds(shape.items);
        CheckAtCapacities(shape.name, block, Output(shape.items), ends, AroundEachEnd(ends));
    }
}

TEST(Lzrw1khDecodeBounds, StoredBlocksAroundTheEndOfAnExactDestination) {
    for (const std::size_t n :
         {std::size_t{1}, std::size_t{100}, std::size_t{400}, lzrw1kh::kMaxInput}) {
        Bytes block = {0x80};
        for (std::size_t j = 0; j < n; ++j) block.push_back(static_cast<uint8_t>(j * 7));
        const Bytes output(block.begin() + 1, block.end());
        // A stored block is one item: all of it or nothing.
        CheckAtCapacities("stored " + std::to_string(n), block, output, {n}, {n - 1, n, n + 1});
    }
}

}  // namespace
