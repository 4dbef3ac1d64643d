#pragma once
// The encoder's steps, which CompressBlock runs and the tests check one by
// one; not part of the codec's interface.
#include <cstdint>

#include "archive/LZRW1KH.h"

namespace lzrw1kh {

// The encoder's match step at input position `pos` of the `length`-byte
// input: probes the slot of the three bytes at `pos` (bytes past the input
// taken as 0) and reports whether the position it holds starts a match of
// 3..18 bytes that lies at most 4095 bytes back; if so it sets `matchPos`
// and `matchLength`. Sets the slot to `pos` in every case. Requires
// pos < length.
bool FindMatch(const uint8_t* source, uint16_t pos, uint16_t length, HashTable& table,
               uint16_t& matchPos, uint16_t& matchLength);

// Slot of three input bytes: bits 4..15 of (b0 * 256 ^ b1 * 16 ^ b2) * 40543.
// For example "abc" gives 0xABD, three zero bytes 0 and "aaa" 0x20E.
unsigned HashSlot(uint8_t b0, uint8_t b1, uint8_t b2);

}  // namespace lzrw1kh
