#pragma once
// LZRW1-KH block codec (contract; the codec's implementer refines the
// comments). One block stands alone: a flag byte (0x40 compressed, 0x80
// stored) and its items. Inputs are 0..32773 bytes.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"

namespace lzrw1kh {

inline constexpr std::size_t kMaxInput = 32773;    // largest input of one block
inline constexpr std::size_t kBufferSize = 32783;  // buffer size callers hold per side

// 4096 slots of signed 16-bit input positions; -1 is empty.
using HashTable = std::array<int16_t, 4096>;

class ELzrw1KHCompressor : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Compresses `length` bytes of `source` into `dest` and returns the block
// length (at most length for a compressed block, length + 1 for a stored
// one). `dest` must hold length + 6 bytes. Reads no byte past
// source[length - 1]. The first form uses the process-wide table and must
// not be called from two threads at once; the second uses the caller's.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length);
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length, HashTable& table);

enum class DecodeStatus {
    Ok,         // the block was well formed
    Malformed,  // cut-off item, copy before the output start, output overflow, length 0...
};

// Decodes a block of `length` bytes into `dest`, which holds `destCapacity`
// bytes, and returns the number of bytes written. Never reads outside
// block[0..length) nor writes outside dest[0..destCapacity), whatever the
// block holds; a malformed block stops decoding where the fault lies and
// reports it through `status` when given.
uint16_t DecompressBlock(const uint8_t* block, uint8_t* dest, uint16_t length,
                         std::size_t destCapacity = kMaxInput, DecodeStatus* status = nullptr);

// Match finder of CompressBlock: probes the slot of the three bytes at
// `pos`, reports a match of 3..18 bytes (source position and length), and
// sets the slot to `pos` in every case.
bool FindMatch(const uint8_t* source, uint16_t pos, uint16_t length, HashTable& table,
               uint16_t& matchPos, uint16_t& matchLength);

// Slot of the hash of three bytes (b0 * 256 ^ b1 * 16 ^ b2) * 40543 >> 4 & 0xFFF.
unsigned HashSlot(uint8_t b0, uint8_t b1, uint8_t b2);

}  // namespace lzrw1kh
