#pragma once
// LZRW1-KH block codec.
//
// A block stands alone: it decodes without any other block. Byte 0 is the
// flag: 0x80 marks a stored block (the input follows unchanged), anything
// else a compressed one: groups of a 16-bit control word (high byte first,
// bit 15 for the group's first item) and up to sixteen items, each a
// literal byte (bit 0), a copy of 3..18 bytes from 1..4095 bytes back or a
// run of 16..4111 equal bytes (bit 1). A block does not record its length;
// the container stores it beside the block.
//
// Inputs are 0..32773 bytes in the archive; the functions accept any 16-bit
// length. Neither function allocates; both work in the caller's buffers.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"

namespace lzrw1kh {

inline constexpr std::size_t kMaxInput = 32773;    // largest input of one block
inline constexpr std::size_t kBufferSize = 32783;  // buffer size callers hold per side

// 4096 slots of signed 16-bit input positions; -1 is empty. CompressBlock
// resets the whole table itself, so a table needs no preparation and keeps
// nothing of interest between calls.
using HashTable = std::array<int16_t, 4096>;

// Raised only when the process-wide hash table cannot be allocated while the
// module is initialised at start-up, with the message
// "LZRW1KH : no memory for HASH table".
class ELzrw1KHCompressor : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Compresses `length` bytes of `source` into one block at the start of
// `dest` and returns the block length:
//   - at most `length` for a compressed block (flag 0x40);
//   - `length` + 1 for a stored block (flag 0x80), taken whenever the
//     compressed form would be longer than the input; an empty input gives
//     the single byte 0x80.
// `dest` must hold `length` + 6 bytes: before it falls back to a stored
// block the encoder may have written up to dest[length + 5]. Bytes of `dest` past
// the result have no meaning. Reads no byte of `source` past
// source[length - 1], and the block depends on those `length` bytes alone.
// Cannot fail. The output is fixed byte for byte by the format's encoding
// rules, so every implementation gives the same block for the same input.
//
// The first form uses the process-wide table, allocated when the module is
// initialised at start-up: its calls must not overlap. The second uses a
// table owned by the caller (one per thread); its content on entry does not
// matter.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length);
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length, HashTable& table);

enum class DecodeStatus {
    Ok,         // the block was well formed and decoded completely
    Malformed,  // decoding stopped at a fault; see DecompressBlock
};

// Decodes the block of `length` bytes at `block` into `dest`, which holds
// `destCapacity` bytes (default: the largest input, kMaxInput), and returns
// the number of bytes written. For a block made by CompressBlock, passed
// with its true length, this is exactly the input it was made from.
//
// Safe on any input: it never reads outside block[0, length) nor writes
// outside dest[0, min(destCapacity, 65535)), whatever the block holds.
// A block is malformed when it has no flag byte (length 0), a compressed
// block lacks its first control word (length 1 or 2), a control word or an
// item is cut off by the end of the block, a copy reaches before the start
// of the output, or the output would exceed the destination (or 65535
// bytes). Decoding then stops at the faulty item: the result counts the
// bytes of the items before it (0 for a stored block that does not fit) and
// `*status`, when given, is Malformed; otherwise it is Ok.
//
// Like any well-formed block, blocks that CompressBlock never makes decode
// as the format defines them: any flag other than 0x80 means compressed,
// control bits after the last item are ignored, a compressed block of just
// the flag and a control word yields 0 bytes, runs may be up to 4111 bytes.
//
// Bytes of `dest` past the result may have been overwritten; their content
// is unspecified. Uses no shared state: calls may run in parallel.
uint16_t DecompressBlock(const uint8_t* block, uint8_t* dest, uint16_t length,
                         std::size_t destCapacity = kMaxInput, DecodeStatus* status = nullptr);

}  // namespace lzrw1kh
