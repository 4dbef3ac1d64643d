/*
 * Builds Windows PE images in memory for tests and moves byte vectors and text between memory and
 * disk. MakePeImage places the sections first, then generates their content, since code, import
 * tables and resources embed the addresses they will have, and finally serialises headers and
 * sections through Out. In the realistic variant one random generator fills the read-only data and
 * then the code, which refers to the strings and import slots made before it; changing the number
 * or order of draws changes all the bytes after that point. Equal options give equal images. The
 * file helpers throw when a file cannot be opened or written.
 */
#include "tests/support/pe_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "tests/support/native_name.h"

namespace testsupport {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
// Leaves 0x40 bytes for the DOS header and 0x40 for the stub.
constexpr uint32_t kPeOffset = 0x80;
// The string table key in VersionInfo spells this value and the code page in hex, so all three
// change together.
constexpr uint16_t kLanguage = 0x0416;  // Portuguese (Brazil)
constexpr uint16_t kCodePage = 1252;

// Rounds v up to a multiple of a: 0x201 with 0x200 gives 0x400, and 0 stays 0. The sum wraps for v
// close to the 32-bit limit.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Append-only little-endian buffer whose size doubles as the current offset. Put16 and Put32
// overwrite bytes already written and do no bounds check, so a field must be reserved before it is
// patched.
class Out {
public:
    std::vector<uint8_t> bytes;
    size_t Size() const { return bytes.size(); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // Writes exactly width bytes, cutting a longer text and filling a shorter one with zeros.
    // Passing size() + 1 therefore yields a terminated string.
    void Ascii(std::string_view s, size_t width) {
        for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void Wide(std::string_view s) {  // UTF-16LE of ASCII text, terminating zero included
        for (char c : s) U16(static_cast<uint8_t>(c));
        U16(0);
    }
    // Grows with zeros up to n and never shrinks, so a target already passed is silently ignored.
    void PadTo(size_t n) { bytes.resize(n < bytes.size() ? bytes.size() : n, 0); }
    void Align(size_t a) { PadTo((bytes.size() + a - 1) / a * a); }
    void Put16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        Put16(at, static_cast<uint16_t>(v));
        Put16(at + 2, static_cast<uint16_t>(v >> 16));
    }
};

// One node of a version resource: length, value length, type, key, value,
// children, each part aligned to 32 bits from the block's start.
struct Block {
    std::string key;
    std::vector<uint8_t> value;  // binary value
    std::string text;            // text value (used when `isText`)
    bool isText = false;
    std::vector<Block> children;
};

void Emit(Out& out, const Block& b) {
    // Aligning before start is taken leaves the padding between siblings out of this block's
    // length; it counts towards the parent's only.
    out.Align(4);
    const size_t start = out.Size();
    out.U16(0);  // length, patched below
    out.U16(static_cast<uint16_t>(b.isText ? (b.text.empty() ? 0 : b.text.size() + 1)
                                           : b.value.size()));
    out.U16(b.isText ? 1 : 0);
    out.Wide(b.key);
    out.Align(4);
    if (b.isText) {
        // An empty text writes no terminator either, in agreement with the value length of 0
        // above.
        if (!b.text.empty()) out.Wide(b.text);
    } else {
        out.bytes.insert(out.bytes.end(), b.value.begin(), b.value.end());
    }
    for (const Block& child : b.children) Emit(out, child);
    // Known only once the children are out. The field has 16 bits, so a block has to stay below 64
    // KiB.
    out.Put16(start, static_cast<uint16_t>(out.Size() - start));
}

std::string VersionText(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

// Fills the fixed binary record of 13 32-bit fields, 52 bytes, and hangs it on the root block
// together with the string and translation subtrees.
std::vector<uint8_t> VersionInfo(const PeOptions& o) {
    Out fixed;
    // Signature by which readers recognise the fixed record.
    fixed.U32(0xFEEF04BD);
    fixed.U32(0x00010000);  // structure version 1.0
    // Two version parts share a field, the more significant in the high half: 1 and 2 give
    // 0x00010002.
    fixed.U32(uint32_t{o.fileVersion[0]} << 16 | o.fileVersion[1]);
    fixed.U32(uint32_t{o.fileVersion[2]} << 16 | o.fileVersion[3]);
    fixed.U32(uint32_t{o.productVersion[0]} << 16 | o.productVersion[1]);
    fixed.U32(uint32_t{o.productVersion[2]} << 16 | o.productVersion[3]);
    fixed.U32(0x3F);           // flags mask
    fixed.U32(0);              // flags
    fixed.U32(0x00040004);     // 32-bit Windows on NT
    fixed.U32(o.dll ? 2 : 1);  // DLL or application
    fixed.U32(0);              // subtype
    fixed.U32(0);              // date, high
    fixed.U32(0);              // date, low

    auto text = [](std::string key, std::string value) {
        Block b;
        b.key = std::move(key);
        b.text = std::move(value);
        b.isText = true;
        return b;
    };
    Block table;
    // Language 0x0416 followed by code page 0x04E4, which is 1252. Readers build this key from the
    // Translation value, so the two must agree.
    table.key = "041604E4";
    // Container blocks are marked as text but carry none, which gives them type 1 and a value
    // length of 0.
    table.isText = true;
    table.children = {text("FileVersion", VersionText(o.fileVersion)),
                      text("ProductVersion", VersionText(o.productVersion))};
    Block strings;
    strings.key = "StringFileInfo";
    strings.isText = true;
    strings.children = {table};

    Block translation;
    translation.key = "Translation";
    // Language first, then code page, both little-endian: the bytes 16 04 E4 04.
    translation.value = {static_cast<uint8_t>(kLanguage), static_cast<uint8_t>(kLanguage >> 8),
                         static_cast<uint8_t>(kCodePage), static_cast<uint8_t>(kCodePage >> 8)};
    Block vars;
    vars.key = "VarFileInfo";
    vars.isText = true;
    vars.children = {translation};

    Block root;
    // The 6 header bytes and the 32 bytes of this key end at 38, so Emit aligns the fixed record
    // to offset 40.
    root.key = "VS_VERSION_INFO";
    root.value = fixed.bytes;
    root.children = {strings, vars};
    Out out;
    Emit(out, root);
    return out.bytes;
}

// Resource section: type 16 -> name 1 -> one language -> data entry -> the
// version block. Offsets in the tree are relative to the section start.
std::vector<uint8_t> ResourceSection(const PeOptions& o, uint32_t sectionRva) {
    // Built in a buffer of its own, so its alignment counts from its own start; that still holds
    // after the copy to offset 88, a multiple of 4.
    const std::vector<uint8_t> info = VersionInfo(o);
    Out out;
    // Writes a 16-byte directory header and its single 8-byte entry. At 24 bytes each, the three
    // directories start at 0, 24 and 48, the data entry at 72 and the version block at 88.
    auto directory = [&out](uint32_t id, uint32_t target) {
        out.U32(0);  // characteristics
        out.U32(0);  // time stamp: none, images stay deterministic
        out.U16(0);
        out.U16(0);
        out.U16(0);  // named entries
        out.U16(1);  // ID entries
        out.U32(id);
        out.U32(target);
    };
    // The high bit says that the target is another directory; the last level leaves it clear
    // because it points at the data entry.
    directory(16, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    directory(kLanguage, 72);
    // The one address here that is an RVA rather than an offset in the section, which is why the
    // caller must have placed the section already.
    out.U32(sectionRva + 88);  // data entry: RVA, size, code page, reserved
    out.U32(static_cast<uint32_t>(info.size()));
    out.U32(kCodePage);
    out.U32(0);
    out.bytes.insert(out.bytes.end(), info.begin(), info.end());
    return out.bytes;
}

// Filler for images that are not realistic, driven by a linear congruential generator. Seed 0 is
// replaced by 1, so both give the same bytes.
std::vector<uint8_t> Code(const PeOptions& o) {
    std::vector<uint8_t> code(o.codeSize);
    uint32_t x = o.seed ? o.seed : 1;
    for (size_t i = 0; i < code.size(); ++i) {
        // Instruction-like filler: runs of a few common opcodes mixed with
        // pseudo-random immediates, so the bytes compress like code does.
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the upper half is used.
        const uint32_t r = x >> 16;
        static const uint8_t kOps[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89,
                                       0x45, 0xE8, 0xC3, 0x90, 0x50, 0x6A};
        // Three times in four the byte comes from the opcode table, otherwise it is bits 4 to 11
        // of r.
        code[i] = (r & 3) ? kOps[r % sizeof kOps] : static_cast<uint8_t>(r >> 4);
    }
    return code;
}

// Deterministic choices of the realistic content.
class Rng {
public:
    // An xorshift state of zero would stay zero forever. Seed 0 is therefore mapped to 1 and
    // yields the same sequence as seed 1.
    explicit Rng(uint32_t seed) : x_(seed != 0 ? seed : 1) {}
    uint32_t Next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    // Gives 0 to n - 1; n must not be 0, since it is the divisor.
    uint32_t Below(uint32_t n) { return Next() % n; }
    // Uses up one draw whatever the percentage, even for 0 or 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // Index drawn with the given weights.
    template <size_t N>
    size_t Pick(const std::array<uint8_t, N>& weights) {
        // Walks the weights, subtracting each one passed. With 10, 6, 5 and so on, a draw of 12
        // passes the 10, leaves 2, which is below 6, and gives index 1. A weight of 0 is never
        // chosen, and the sum must not be 0.
        uint32_t total = 0;
        for (uint8_t w : weights) total += w;
        uint32_t r = Below(total);
        for (size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        // Not reached, because r starts below the total; it only gives every path a return value.
        return N - 1;
    }
    template <typename T, size_t N>
    const T& Of(const std::array<T, N>& items) {
        return items[Below(N)];
    }

private:
    uint32_t x_;
};

constexpr std::array<const char*, 20> kVerbs = {
    "Get",   "Set",  "Create", "Open", "Close", "Read", "Write", "Find", "Load", "Free",
    "Query", "Enum", "Delete", "Copy", "Move",  "Send", "Post",  "Init", "Lock", "Register"};
constexpr std::array<const char*, 24> kNouns = {
    "File", "Window", "Module", "Process", "Thread",   "Handle",    "Message", "Value",
    "Key",  "Text",   "Rect",   "Object",  "Path",     "Directory", "Version", "Info",
    "Time", "Heap",   "Memory", "Library", "Resource", "Class",     "Menu",    "Cursor"};
constexpr std::array<const char*, 6> kSuffixes = {"", "A", "W", "Ex", "ExA", "ExW"};
constexpr std::array<const char*, 8> kDlls = {"KERNEL32.dll", "USER32.dll",  "GDI32.dll",
                                              "ADVAPI32.dll", "SHELL32.dll", "COMCTL32.dll",
                                              "ole32.dll",    "VERSION.dll"};
constexpr std::array<const char*, 40> kWords = {
    "file",   "error",  "cannot",   "open",    "the",    "not",     "found",  "invalid",
    "read",   "write",  "version",  "system",  "update", "archive", "folder", "value",
    "name",   "size",   "data",     "memory",  "out",    "of",      "access", "denied",
    "path",   "user",   "settings", "window",  "select", "item",    "list",   "copy",
    "delete", "create", "failed",   "unknown", "format", "disk",    "space",  "continue"};
constexpr std::array<const char*, 6> kFormats = {": %s", " %d", " (%u)", ": %s\r\n", "\r\n", ""};

// What the code generator and the headers need to know about .rdata. The default value, with no
// bytes, stands for an image without that section.
struct ReadOnlyData {
    std::vector<uint8_t> bytes;         // section content before padding
    std::vector<uint32_t> importSlots;  // RVAs of the import address slots
    std::vector<uint32_t> strings;      // RVAs of the strings
    uint32_t importDirectory = 0, importDirectorySize = 0;
    uint32_t importTable = 0, importTableSize = 0;
};

// One to seven words and a format tail that may be empty. At least one word is always there, so
// s[0] exists below.
std::string Sentence(Rng& rng) {
    std::string s;
    const uint32_t words = 1 + rng.Below(7);
    for (uint32_t w = 0; w < words; ++w) {
        if (w != 0) s += ' ';
        s += rng.Of(kWords);
    }
    // Works because every entry of kWords begins with a lowercase ASCII letter.
    if (rng.Chance(70)) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + rng.Of(kFormats);
}

// Import address table, strings, tables of code addresses, then the import
// directory with its lookup tables, hint/name entries and library names.
ReadOnlyData MakeReadOnlyData(const PeOptions& o, Rng& rng, uint32_t rva, uint64_t imageBase) {
    // Size of an import slot and of a code address: the pointer width of the image.
    const uint32_t ptr = o.pe32plus ? 8 : 4;
    // Limits the address table, strings and code address tables together. The import directory is
    // added afterwards, so the section ends up larger than this.
    const size_t budget = o.codeSize / 3 + 512;
    std::vector<std::vector<std::string>> imports;
    // Two libraries and one more per 32 KiB of code, at most eight: 100000 bytes give 2 + 3 = 5.
    // That is also the length of kDlls, so no library appears twice.
    const uint32_t dllCount = 2 + static_cast<uint32_t>(std::min<size_t>(6, o.codeSize >> 15));
    for (uint32_t d = 0; d < dllCount; ++d) {
        std::vector<std::string> names;
        // 4 to 63 functions for the first library, 4 to 28 for the others.
        const uint32_t count = 4 + rng.Below(d == 0 ? 60 : 25);
        for (uint32_t f = 0; f < count; ++f) {
            std::string name = std::string(rng.Of(kVerbs)) + rng.Of(kNouns);
            if (rng.Chance(40)) name += rng.Of(kNouns);
            name += rng.Of(kSuffixes);
            // A repeated name is dropped, so a library may get fewer than count names, but it has
            // at least one because the first is always kept.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        imports.push_back(std::move(names));
    }
    ReadOnlyData r;
    Out out;
    // Offsets in out, unlike importSlots, which holds RVAs of the same slots.
    std::vector<std::vector<size_t>> slotAt(imports.size());  // slots to patch with name RVAs
    for (size_t d = 0; d < imports.size(); ++d) {
        for (size_t f = 0; f < imports[d].size(); ++f) {
            r.importSlots.push_back(rva + static_cast<uint32_t>(out.Size()));
            slotAt[d].push_back(out.Size());
            // Reserved as zeros; the name RVAs are not known until the hint/name entries are
            // written.
            out.PadTo(out.Size() + ptr);
        }
        // An empty slot ends the table of each library.
        out.PadTo(out.Size() + ptr);
    }
    r.importTable = rva;
    r.importTableSize = static_cast<uint32_t>(out.Size());

    // The last item may run past the budget. For small code the address table alone can exceed it:
    // 93 slots of 8 bytes are 744 bytes against 512 plus a third of the code. Then no strings are
    // made.
    while (out.Size() < budget) {
        const uint32_t kind = rng.Below(10);
        if (kind < 5) {  // narrow string
            // Taken before the text is written, so that it addresses the first character.
            r.strings.push_back(rva + static_cast<uint32_t>(out.Size()));
            const std::string s = Sentence(rng);
            out.Ascii(s, s.size() + 1);
            out.Align(4);
        } else if (kind < 8) {  // wide string
            r.strings.push_back(rva + static_cast<uint32_t>(out.Size()));
            out.Wide(Sentence(rng));
            out.Align(4);
        } else if (kind < 9) {  // registry-like key
            r.strings.push_back(rva + static_cast<uint32_t>(out.Size()));
            const std::string key = std::string("Software\\") + rng.Of(kNouns) + rng.Of(kNouns) +
                                    "\\" + rng.Of(kNouns) + "\\" + rng.Of(kVerbs) + rng.Of(kNouns);
            out.Ascii(key, key.size() + 1);
            out.Align(4);
        } else {  // a table of function addresses, as method tables are
            const uint32_t entries = 3 + rng.Below(12);
            for (uint32_t e = 0; e < entries; ++e) {
                // An address within .text on a 16-byte boundary, where RealisticCode starts its
                // functions. For 0x1000 bytes of code there are 256 choices, from offset 0 to
                // 0xFF0. The max keeps Below from getting 0.
                const uint64_t target =
                    imageBase + kSectionAlignment +
                    16u * rng.Below(static_cast<uint32_t>(std::max<size_t>(1, o.codeSize / 16)));
                if (ptr == 8)
                    out.U64(target);
                else
                    out.U32(static_cast<uint32_t>(target));
            }
            out.PadTo(out.Size() + ptr);
        }
    }

    out.Align(4);
    r.importDirectory = rva + static_cast<uint32_t>(out.Size());
    const size_t descriptors = out.Size();
    // Reserves 20 bytes per library plus an all-zero descriptor that ends the list; the fields are
    // patched once the things they point to have a place.
    out.PadTo(out.Size() + 20 * (imports.size() + 1));
    r.importDirectorySize = static_cast<uint32_t>(20 * (imports.size() + 1));
    std::vector<size_t> lookupAt;
    for (size_t d = 0; d < imports.size(); ++d) {
        lookupAt.push_back(out.Size());
        // One lookup entry per function and a zero entry as terminator.
        out.PadTo(out.Size() + ptr * (imports[d].size() + 1));
    }
    for (size_t d = 0; d < imports.size(); ++d) {
        for (size_t f = 0; f < imports[d].size(); ++f) {
            const uint32_t nameRva = rva + static_cast<uint32_t>(out.Size());
            // A hint/name entry starts at an even offset; the alignment after each name keeps that
            // true for the next one.
            out.U16(static_cast<uint16_t>(rng.Below(0x400)));  // hint
            out.Ascii(imports[d][f], imports[d][f].size() + 1);
            out.Align(2);
            // On disk the address slot and the lookup entry hold the same name RVA; the loader
            // later overwrites the address slot. In 64-bit images only the low half is patched,
            // and the zero high half leaves the import-by-ordinal flag clear.
            out.Put32(slotAt[d][f], nameRva);
            out.Put32(lookupAt[d] + ptr * f, nameRva);
        }
    }
    for (size_t d = 0; d < imports.size(); ++d) {
        const size_t at = descriptors + 20 * d;
        // Descriptor fields: lookup table at 0, library name at 12, address table at 16. Time
        // stamp and forwarder chain stay zero.
        out.Put32(at, rva + static_cast<uint32_t>(lookupAt[d]));
        // Must come before the name is appended, as the current size is the name's offset.
        out.Put32(at + 12, rva + static_cast<uint32_t>(out.Size()));
        out.Put32(at + 16, rva + static_cast<uint32_t>(slotAt[d].empty() ? 0 : slotAt[d][0]));
        const std::string dll = kDlls[d % kDlls.size()];
        out.Ascii(dll, dll.size() + 1);
        out.Align(2);
    }
    r.bytes = std::move(out.bytes);
    return r;
}

// Instruction-like code: functions of a prologue, a body drawn from a
// weighted mix of common instruction forms and an epilogue, each padded
// with int3 to 16 bytes. Calls go to other functions (relative) and to the
// import slots; pushes and loads take string addresses.
std::vector<uint8_t> RealisticCode(const PeOptions& o, Rng& rng, uint32_t textRva,
                                   uint64_t imageBase, const ReadOnlyData& data) {
    // Branch distances are random and not tied to instruction starts, so the result has the
    // texture of code but is not a working program.
    const bool x64 = o.pe32plus;
    const size_t size = o.codeSize;
    Out out;
    // RVA of the next byte to be written.
    const auto ip = [&] { return textRva + static_cast<uint32_t>(out.Size()); };
    // Registers in the proportions compilers use them: eax, ecx, edx, esi,
    // edi, ebx most.
    static constexpr std::array<uint8_t, 8> kRegWeights = {10, 6, 5, 4, 0, 0, 4, 3};
    // The index is the x86 register number. Registers 4 and 5, the stack and frame pointers, have
    // weight 0 and so are never picked.
    const auto reg = [&] { return static_cast<uint8_t>(rng.Pick(kRegWeights)); };
    // Displacement as a signed byte: 0x20 to 0x58 above rsp in 64-bit code, or 0xFC down to 0xD0,
    // meaning -4 to -48 from ebp.
    const auto local = [&] {
        return static_cast<uint8_t>(x64 ? 0x20 + 8 * rng.Below(8)
                                        : 0x100 - 4 * (1 + rng.Below(12)));
    };
    // Arguments begin at ebp+8, above the saved ebp and the return address; this gives 8 to 24.
    const auto arg = [&] { return static_cast<uint8_t>(8 + 4 * rng.Below(5)); };
    // At most 4 * 23 = 92, which fits a positive signed byte.
    const auto field = [&] { return static_cast<uint8_t>(4 * rng.Below(rng.Chance(70) ? 6 : 24)); };
    // Distance from the end of the instruction; length counts the bytes from this field to that
    // end. A field at 0x1005 with target 0x1010 and length 4 gives 0x1010 - 0x1009 = 7. Backward
    // targets wrap to the two's complement value.
    const auto rel32 = [&](uint32_t target, uint32_t length) { out.U32(target - (ip() + length)); };
    // Used for 32-bit images only, whose addresses fit the cast.
    const auto absolute = [&](uint32_t targetRva) {
        out.U32(static_cast<uint32_t>(imageBase + targetRva));
    };
    // Falls back to RVA 0, the image base, when the read-only data holds no strings.
    const auto someString = [&] {
        return data.strings.empty()
                   ? 0
                   : data.strings[rng.Below(static_cast<uint32_t>(data.strings.size()))];
    };
    // Needs no check for empty: at least two libraries with at least one function each are always
    // made.
    const auto someImport = [&] {
        return data.importSlots[rng.Below(static_cast<uint32_t>(data.importSlots.size()))];
    };
    const auto someFunction = [&] {
        return textRva + 16u * rng.Below(static_cast<uint32_t>(std::max<size_t>(1, size / 16)));
    };
    // Emits the 64-bit operand prefix. Callers mostly draw the chance before the call, so 32-bit
    // images use up that draw too.
    const auto rex = [&](bool wide) {
        if (x64 && wide) out.U8(0x48);
    };
    // Load or store of a register at a frame slot: [ebp-x]/[ebp+x] or [rsp+x].
    const auto frame = [&](uint8_t op, uint8_t r, bool isArg) {
        // Picking ecx (r = 1) in 32-bit code turns 0x45 into 0x4D, so 8B 4D FC loads ecx from
        // ebp-4. In 64-bit code the address form needs the extra byte 0x24 to name rsp as base,
        // and isArg has no effect.
        rex(rng.Chance(60));
        out.U8(op);
        if (x64) {
            out.U8(static_cast<uint8_t>(0x44 | r << 3));
            out.U8(0x24);
            out.U8(local());
        } else {
            out.U8(static_cast<uint8_t>(0x45 | r << 3));
            out.U8(isArg ? arg() : local());
        }
    };
    // Weights of the switch cases below, by position; the twentieth belongs to default. Adding or
    // moving a case means changing this table as well.
    static constexpr std::array<uint8_t, 20> kForms = {14, 8, 10, 5, 6, 6, 4, 3, 3, 7,
                                                       4,  6, 4,  3, 3, 3, 3, 2, 3, 2};
    std::vector<size_t> starts;  // offsets of the instructions of the bodies
    // Each round writes a whole function; what runs past size is cut off after the loop.
    while (out.Size() < size) {
        // Prologue.
        if (x64) {
            // Optionally saves rbx and rsi in the caller's area and pushes rdi, then reserves 0x28
            // to 0x58 bytes of stack.
            if (rng.Chance(50)) out.Ascii("\x48\x89\x5C\x24\x08", 5);
            if (rng.Chance(30)) out.Ascii("\x48\x89\x74\x24\x10", 5);
            if (rng.Chance(40)) out.U8(0x57);
            out.Ascii("\x48\x83\xEC", 3);
            out.U8(static_cast<uint8_t>(0x28 + 0x10 * rng.Below(4)));
        } else {
            // push ebp and mov ebp, esp, then optional room for locals and optional pushes of ebx,
            // esi and edi.
            out.Ascii("\x55\x8B\xEC", 3);
            if (rng.Chance(70)) {
                out.Ascii("\x83\xEC", 2);
                out.U8(static_cast<uint8_t>(4 * (1 + rng.Below(16))));
            }
            if (rng.Chance(50)) out.U8(0x53);
            if (rng.Chance(60)) out.U8(0x56);
            if (rng.Chance(50)) out.U8(0x57);
        }
        // Usually 4 to 33 instructions, in one function out of five up to 153.
        const uint32_t instructions = 4 + rng.Below(rng.Chance(80) ? 30 : 150);
        for (uint32_t n = 0; n < instructions && out.Size() < size; ++n) {
            // Compilers repeat short sequences (argument set-up, checks,
            // inlined helpers): now and then a few recent instructions again.
            if (starts.size() > 8 && rng.Chance(15)) {
                const size_t count = 2 + rng.Below(4);
                // Picks the start of the run within the last 400 or so instructions. The newest
                // instruction is left out because its end is not recorded in starts. With more
                // than 8 starts and count at most 5, Below gets at least 3.
                const size_t first = starts.size() - 1 - count -
                                     rng.Below(static_cast<uint32_t>(
                                         std::min<size_t>(starts.size() - 1 - count, 400)));
                const size_t from = starts[first], to = starts[first + count];
                // Bytes are copied unchanged, so a repeated relative call leads elsewhere than the
                // first one. U8 takes its argument by value, which keeps this valid when the
                // vector reallocates.
                for (size_t b = from; b < to; ++b) out.U8(out.bytes[b]);
                // Records the copies as instructions too, at the same distance from the end: with
                // a source of 100 to 112 and a new size of 212, the one at 105 reappears at 212 -
                // 7 = 205.
                for (size_t k = 0; k < count; ++k)
                    starts.push_back(out.Size() - (to - starts[first + k]));
                continue;
            }
            starts.push_back(out.Size());
            const uint8_t r = reg();
            // esi, edi, ebx, eax or ecx. Number 4 must not appear here, since as a memory base it
            // would call for a further address byte.
            const uint8_t base =
                static_cast<uint8_t>(std::array<uint8_t, 5>{6, 7, 3, 0, 1}[rng.Below(5)]);
            switch (rng.Pick(kForms)) {
                case 0:
                    frame(0x8B, r, rng.Chance(40));
                    break;  // mov r, frame slot
                case 1:
                    frame(0x89, r, false);
                    break;  // mov frame slot, r
                case 2:     // mov r, [base+field]
                    rex(rng.Chance(50));
                    out.U8(0x8B);
                    // 0x40 selects a base register with an 8-bit displacement: r = 0 and base = 6
                    // give 0x46, eax and esi.
                    out.U8(static_cast<uint8_t>(0x40 | r << 3 | base));
                    out.U8(field());
                    break;
                case 3:  // mov [base+field], r
                    rex(rng.Chance(50));
                    out.U8(0x89);
                    out.U8(static_cast<uint8_t>(0x40 | r << 3 | base));
                    out.U8(field());
                    break;
                case 4:  // mov r, r
                    rex(rng.Chance(60));
                    out.U8(0x8B);
                    out.U8(static_cast<uint8_t>(0xC0 | r << 3 | base));
                    break;
                case 5:  // push / pop
                    out.U8(static_cast<uint8_t>((rng.Chance(60) ? 0x50 : 0x58) | r));
                    break;
                case 6:  // push frame slot / lea r, frame slot
                    if (x64) {
                        frame(0x8D, r, false);
                    } else {
                        out.U8(0xFF);
                        out.U8(0x75);
                        out.U8(arg());
                    }
                    break;
                case 7:  // push imm8 / mov ecx, imm32
                    if (x64) {
                        // The low three bits of the opcode are the register, so r = 1 gives B9,
                        // mov ecx.
                        out.U8(static_cast<uint8_t>(0xB8 | r));
                        out.U32(rng.Below(rng.Chance(80) ? 16 : 0x10000));
                    } else {
                        out.U8(0x6A);
                        out.U8(static_cast<uint8_t>(rng.Below(16)));
                    }
                    break;
                case 8:  // the address of a string
                    if (x64) {
                        out.Ascii("\x48\x8D", 2);
                        // 0x05 means relative to the next instruction in 64-bit code; the register
                        // is ecx, edx, eax or ebx in its 64-bit form.
                        out.U8(static_cast<uint8_t>(
                            0x05 | std::array<uint8_t, 4>{1, 2, 0, 3}[rng.Below(4)] << 3));
                        rel32(someString(), 4);
                    } else {
                        out.U8(0x68);
                        absolute(someString());
                    }
                    break;
                case 9:  // call a function, then (cdecl) drop its arguments
                    out.U8(0xE8);
                    rel32(someFunction(), 4);
                    if (!x64 && rng.Chance(40)) {
                        out.Ascii("\x83\xC4", 2);
                        out.U8(static_cast<uint8_t>(4 * (1 + rng.Below(4))));
                    }
                    break;
                case 10:  // call through the import table
                    // Same opcode in both modes, but the operand is an absolute slot address in
                    // 32-bit code and a relative distance in 64-bit code.
                    out.Ascii("\xFF\x15", 2);
                    if (x64)
                        rel32(someImport(), 4);
                    else
                        absolute(someImport());
                    break;
                case 11:  // test r, r; jz/jnz short
                    rex(x64 && rng.Chance(50));
                    out.U8(0x85);
                    out.U8(static_cast<uint8_t>(0xC0 | r << 3 | r));
                    out.U8(rng.Chance(50) ? 0x74 : 0x75);
                    out.U8(static_cast<uint8_t>(2 + rng.Below(0x30)));
                    break;
                case 12:  // cmp r, imm8; jcc short
                    rex(x64 && rng.Chance(30));
                    out.U8(0x83);
                    out.U8(static_cast<uint8_t>(0xF8 | r));
                    out.U8(static_cast<uint8_t>(rng.Below(rng.Chance(70) ? 4 : 64)));
                    // Condition codes 0x72 to 0x7D.
                    out.U8(static_cast<uint8_t>(0x72 + rng.Below(12)));
                    out.U8(static_cast<uint8_t>(2 + rng.Below(0x40)));
                    break;
                case 13:  // xor r, r
                    out.U8(0x33);
                    out.U8(static_cast<uint8_t>(0xC0 | r << 3 | r));
                    break;
                case 14:  // lea r, frame slot
                    frame(0x8D, r, false);
                    break;
                case 15:  // mov r, imm32
                    out.U8(static_cast<uint8_t>(0xB8 | r));
                    out.U32(rng.Chance(70) ? rng.Below(0x100)
                                           : std::array<uint32_t, 6>{0x80000000u, 0xFFFFFFFFu,
                                                                     0x1000u, 0x7FFFu, 0x104u,
                                                                     0xC0000000u}[rng.Below(6)]);
                    break;
                case 16:  // jmp short / jcc near
                    if (rng.Chance(60)) {
                        out.U8(0xEB);
                        // Jumps forward by 2 to 65 bytes, or backward by up to 63, where 0x100 - 1
                        // = 0xFF stands for -1.
                        out.U8(static_cast<uint8_t>(rng.Chance(70) ? 2 + rng.Below(0x40)
                                                                   : 0x100 - rng.Below(0x40)));
                    } else {
                        out.U8(0x0F);
                        out.U8(static_cast<uint8_t>(0x84 + rng.Below(2)));
                        // The unsigned subtraction wraps, giving the two's complement of a
                        // backward distance.
                        out.U32(rng.Chance(50) ? rng.Below(0x400) : 0u - rng.Below(0x400));
                    }
                    break;
                case 17:  // movzx r, byte [base+field]
                    out.U8(0x0F);
                    out.U8(rng.Chance(70) ? 0xB6 : 0xB7);
                    out.U8(static_cast<uint8_t>(0x40 | r << 3 | base));
                    out.U8(field());
                    break;
                case 18:  // add/sub/and/or r, r
                    rex(rng.Chance(40));
                    out.U8(std::array<uint8_t, 4>{0x03, 0x2B, 0x23, 0x0B}[rng.Below(4)]);
                    out.U8(static_cast<uint8_t>(0xC0 | r << 3 | base));
                    break;
                default:  // shift by a constant
                    rex(rng.Chance(40));
                    out.U8(0xC1);
                    // E0 shifts left, E8 shifts right without sign.
                    out.U8(static_cast<uint8_t>((rng.Chance(50) ? 0xE0 : 0xE8) | r));
                    out.U8(static_cast<uint8_t>(1 + rng.Below(8)));
                    break;
            }
        }
        // Epilogue and padding.
        if (x64) {
            out.Ascii("\x48\x83\xC4", 3);
            out.U8(static_cast<uint8_t>(0x28 + 0x10 * rng.Below(4)));
            if (rng.Chance(40)) out.U8(0x5F);
            out.U8(0xC3);
        } else {
            if (rng.Chance(50)) out.U8(0x5F);
            if (rng.Chance(60)) out.U8(0x5E);
            if (rng.Chance(50)) out.U8(0x5B);
            // mov esp, ebp and pop ebp undo the frame whatever was reserved for locals.
            out.Ascii("\x8B\xE5\x5D", 3);
            if (rng.Chance(60)) {
                out.U8(0xC3);
            } else {
                // A return that also removes 4 to 16 bytes of arguments.
                out.U8(0xC2);
                out.U16(static_cast<uint16_t>(4 * (1 + rng.Below(4))));
            }
        }
        while (out.Size() % 16 != 0) out.U8(0xCC);
    }
    // Cuts the last function so that the section has exactly the size the caller used for its
    // layout.
    out.bytes.resize(size, 0xCC);
    return out.bytes;
}
}  // namespace

// Addresses and file offsets are computed for all sections before a byte of the image is written.
// The section count, the section headers and the data directories each test realistic and
// withVersion, so a new section has to be added in all of these places.
std::vector<uint8_t> MakePeImage(const PeOptions& o) {
    const bool realistic = o.realistic;
    const uint16_t sectionCount =
        static_cast<uint16_t>(1 + (realistic ? 1 : 0) + (o.withVersion ? 1 : 0));
    // 112 or 96 bytes of fields plus 16 directories of 8 bytes.
    const uint16_t optionalSize = o.pe32plus ? 240 : 224;
    // With three sections in a 64-bit image, 128 + 24 + 240 + 120 = 512 fills one file alignment
    // unit exactly; a fourth section would need a second.
    const uint32_t headersSize =
        AlignUp(kPeOffset + 24 + optionalSize + 40u * sectionCount, kFileAlignment);
    const uint64_t imageBase = o.pe32plus ? (o.dll ? 0x180000000ull : 0x140000000ull)
                                          : (o.dll ? 0x10000000u : 0x00400000u);

    const uint32_t textRva = kSectionAlignment;
    const uint32_t textRaw = headersSize;
    const uint32_t textRawSize = AlignUp(static_cast<uint32_t>(o.codeSize), kFileAlignment);
    // Empty code still claims one byte, so that .text takes up a page and the next section gets a
    // different address.
    const uint32_t textVirtualSize = o.codeSize == 0 ? 1 : static_cast<uint32_t>(o.codeSize);

    // The realistic .rdata follows .text; the resources come last.
    Rng rng(o.seed);
    // For 0x1234 bytes of code, .text spans 0x2000 in memory and this is 0x3000, while in the file
    // it takes 0x1400 bytes.
    const uint32_t rdataRva = textRva + AlignUp(textVirtualSize, kSectionAlignment);
    const uint32_t rdataRaw = textRaw + textRawSize;
    // Has to run before RealisticCode, which uses its strings and import slots and continues the
    // same random sequence.
    const ReadOnlyData rdata =
        realistic ? MakeReadOnlyData(o, rng, rdataRva, imageBase) : ReadOnlyData();
    const uint32_t rdataSize = static_cast<uint32_t>(rdata.bytes.size());
    const uint32_t rdataRawSize = AlignUp(rdataSize, kFileAlignment);
    const std::vector<uint8_t> code =
        realistic ? RealisticCode(o, rng, textRva, imageBase, rdata) : Code(o);

    // Without .rdata the resources move up into its place.
    const uint32_t rsrcRva =
        realistic ? rdataRva + AlignUp(rdataSize, kSectionAlignment) : rdataRva;
    const std::vector<uint8_t> rsrc =
        o.withVersion ? ResourceSection(o, rsrcRva) : std::vector<uint8_t>();
    const uint32_t rsrcRaw = rdataRaw + (realistic ? rdataRawSize : 0);
    const uint32_t rsrcRawSize = AlignUp(static_cast<uint32_t>(rsrc.size()), kFileAlignment);
    // Memory size up to the end of the last section, a multiple of the section alignment.
    const uint32_t imageSize =
        o.withVersion ? rsrcRva + AlignUp(static_cast<uint32_t>(rsrc.size()), kSectionAlignment)
                      : rsrcRva;

    Out out;
    // DOS header and a stub that only says what it is.
    out.U16(0x5A4D);
    // The field at 0x3C tells the loader where the PE header is.
    out.PadTo(0x3C);
    out.U32(kPeOffset);
    // Text and zeros together fill the bytes from 0x40 to 0x80.
    out.Ascii("This program cannot be run in DOS mode.", 0x40);
    out.PadTo(kPeOffset);

    out.U32(0x00004550);
    out.U16(o.pe32plus ? 0x8664 : 0x014C);
    out.U16(sectionCount);
    out.U32(0);  // time stamp
    out.U32(0);  // symbol table
    out.U32(0);  // symbols
    out.U16(optionalSize);
    uint16_t characteristics = 0x0002;                // executable image
    characteristics |= o.pe32plus ? 0x0020 : 0x0100;  // large-address aware / 32-bit machine
    if (o.dll)
        characteristics |= 0x2000;
    else
        characteristics |= 0x0001;  // no relocations: loads at its preferred base only
    out.U16(characteristics);

    const size_t optional = out.Size();
    out.U16(o.pe32plus ? 0x20B : 0x10B);
    out.U8(14);  // linker version
    out.U8(0);
    out.U32(textRawSize);
    out.U32(rsrcRawSize + (realistic ? rdataRawSize : 0));  // initialised data
    out.U32(0);
    out.U32(textRva);  // entry point
    out.U32(textRva);  // base of code
    if (o.pe32plus) {
        out.U64(imageBase);
    } else {
        // Only 32-bit headers have this field; the 64-bit format uses its four bytes for the wider
        // image base.
        out.U32(realistic ? rdataRva : rsrcRva);  // base of data
        out.U32(static_cast<uint32_t>(imageBase));
    }
    out.U32(kSectionAlignment);
    out.U32(kFileAlignment);
    out.U16(6);  // OS version
    out.U16(0);
    out.U16(1);  // image version
    out.U16(0);
    out.U16(6);  // subsystem version
    out.U16(0);
    out.U32(0);  // Win32 version
    out.U32(imageSize);
    out.U32(headersSize);
    out.U32(0);       // checksum
    out.U16(2);       // Windows GUI
    out.U16(0x8100);  // NX compatible, terminal-server aware
    // Reserved and committed stack, then heap. These fields are pointer-sized, which accounts for
    // the 16 bytes between 240 and 224.
    if (o.pe32plus) {
        out.U64(0x100000);
        out.U64(0x1000);
        out.U64(0x100000);
        out.U64(0x1000);
    } else {
        out.U32(0x100000);
        out.U32(0x1000);
        out.U32(0x100000);
        out.U32(0x1000);
    }
    out.U32(0);   // loader flags
    out.U32(16);  // data directories
    // Entry 1 is the import directory, 2 the resources, 12 the import address table; the others
    // stay empty.
    for (int i = 0; i < 16; ++i) {
        if (i == 2 && o.withVersion) {
            out.U32(rsrcRva);
            out.U32(static_cast<uint32_t>(rsrc.size()));
        } else if (i == 1 && realistic) {
            out.U32(rdata.importDirectory);
            out.U32(rdata.importDirectorySize);
        } else if (i == 12 && realistic) {
            out.U32(rdata.importTable);
            out.U32(rdata.importTableSize);
        } else {
            out.U32(0);
            out.U32(0);
        }
    }
    // Catches a header field added or removed without adjusting optionalSize, which would shift
    // the section headers.
    if (out.Size() != optional + optionalSize) throw std::logic_error("optional header size");

    // Writes one 40-byte section header; relocation and line number fields stay zero.
    auto section = [&out](std::string_view name, uint32_t virtualSize, uint32_t rva,
                          uint32_t rawSize, uint32_t raw, uint32_t flags) {
        out.Ascii(name, 8);
        out.U32(virtualSize);
        out.U32(rva);
        out.U32(rawSize);
        out.U32(raw);
        out.U32(0);
        out.U32(0);
        out.U16(0);
        out.U16(0);
        out.U32(flags);
    };
    // Code that can be read and executed; the other sections are read-only initialised data.
    section(".text", textVirtualSize, textRva, textRawSize, textRaw, 0x60000020);
    if (realistic) section(".rdata", rdataSize, rdataRva, rdataRawSize, rdataRaw, 0x40000040);
    if (o.withVersion) {
        section(".rsrc", static_cast<uint32_t>(rsrc.size()), rsrcRva, rsrcRawSize, rsrcRaw,
                0x40000040);
    }
    // From here on the buffer offset is the file offset, and each PadTo brings it to the raw
    // address stated in the section header. For a section left out the padding and insertion add
    // nothing.
    out.PadTo(headersSize);
    out.bytes.insert(out.bytes.end(), code.begin(), code.end());
    out.PadTo(rdataRaw);
    out.bytes.insert(out.bytes.end(), rdata.bytes.begin(), rdata.bytes.end());
    out.PadTo(rsrcRaw);
    out.bytes.insert(out.bytes.end(), rsrc.begin(), rsrc.end());
    out.PadTo(rsrcRaw + rsrcRawSize);
    return out.bytes;
}

void WritePeFile(const std::string& path, const PeOptions& options) {
    WriteBytes(path, MakePeImage(options));
}

// Creates the file or replaces its content; binary mode keeps Windows from expanding line feeds.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also sees errors such as a full disk.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Line ends are written as given, without translation.
void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace testsupport
