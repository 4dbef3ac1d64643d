#include "tests/support/pe_writer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kPeOffset = 0x80;
constexpr uint16_t kLanguage = 0x0416;  // Portuguese (Brazil)
constexpr uint16_t kCodePage = 1252;

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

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
    void Ascii(std::string_view s, size_t width) {
        for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void Wide(std::string_view s) {  // UTF-16LE of ASCII text, terminating zero included
        for (char c : s) U16(static_cast<uint8_t>(c));
        U16(0);
    }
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
    out.Align(4);
    const size_t start = out.Size();
    out.U16(0);  // length, patched below
    out.U16(static_cast<uint16_t>(b.isText ? (b.text.empty() ? 0 : b.text.size() + 1)
                                           : b.value.size()));
    out.U16(b.isText ? 1 : 0);
    out.Wide(b.key);
    out.Align(4);
    if (b.isText) {
        if (!b.text.empty()) out.Wide(b.text);
    } else {
        out.bytes.insert(out.bytes.end(), b.value.begin(), b.value.end());
    }
    for (const Block& child : b.children) Emit(out, child);
    out.Put16(start, static_cast<uint16_t>(out.Size() - start));
}

std::string VersionText(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

std::vector<uint8_t> VersionInfo(const PeOptions& o) {
    Out fixed;
    fixed.U32(0xFEEF04BD);
    fixed.U32(0x00010000);  // structure version 1.0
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
    table.key = "041604E4";
    table.isText = true;
    table.children = {text("FileVersion", VersionText(o.fileVersion)),
                      text("ProductVersion", VersionText(o.productVersion))};
    Block strings;
    strings.key = "StringFileInfo";
    strings.isText = true;
    strings.children = {table};

    Block translation;
    translation.key = "Translation";
    translation.value = {static_cast<uint8_t>(kLanguage), static_cast<uint8_t>(kLanguage >> 8),
                         static_cast<uint8_t>(kCodePage), static_cast<uint8_t>(kCodePage >> 8)};
    Block vars;
    vars.key = "VarFileInfo";
    vars.isText = true;
    vars.children = {translation};

    Block root;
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
    const std::vector<uint8_t> info = VersionInfo(o);
    Out out;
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
    directory(16, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    directory(kLanguage, 72);
    out.U32(sectionRva + 88);  // data entry: RVA, size, code page, reserved
    out.U32(static_cast<uint32_t>(info.size()));
    out.U32(kCodePage);
    out.U32(0);
    out.bytes.insert(out.bytes.end(), info.begin(), info.end());
    return out.bytes;
}

std::vector<uint8_t> Code(const PeOptions& o) {
    std::vector<uint8_t> code(o.codeSize);
    uint32_t x = o.seed ? o.seed : 1;
    for (size_t i = 0; i < code.size(); ++i) {
        // Instruction-like filler: runs of a few common opcodes mixed with
        // pseudo-random immediates, so the bytes compress like code does.
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 16;
        static const uint8_t kOps[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89,
                                       0x45, 0xE8, 0xC3, 0x90, 0x50, 0x6A};
        code[i] = (r & 3) ? kOps[r % sizeof kOps] : static_cast<uint8_t>(r >> 4);
    }
    return code;
}

}  // namespace

std::vector<uint8_t> MakePeImage(const PeOptions& o) {
    const std::vector<uint8_t> code = Code(o);
    const uint16_t sectionCount = o.withVersion ? 2 : 1;
    const uint16_t optionalSize = o.pe32plus ? 240 : 224;
    const uint32_t headersSize =
        AlignUp(kPeOffset + 24 + optionalSize + 40u * sectionCount, kFileAlignment);

    const uint32_t textRva = kSectionAlignment;
    const uint32_t textRaw = headersSize;
    const uint32_t textRawSize = AlignUp(static_cast<uint32_t>(code.size()), kFileAlignment);
    const uint32_t textVirtualSize = code.empty() ? 1 : static_cast<uint32_t>(code.size());
    const uint32_t rsrcRva = textRva + AlignUp(textVirtualSize, kSectionAlignment);
    const std::vector<uint8_t> rsrc =
        o.withVersion ? ResourceSection(o, rsrcRva) : std::vector<uint8_t>();
    const uint32_t rsrcRaw = textRaw + textRawSize;
    const uint32_t rsrcRawSize = AlignUp(static_cast<uint32_t>(rsrc.size()), kFileAlignment);
    const uint32_t imageSize =
        o.withVersion ? rsrcRva + AlignUp(static_cast<uint32_t>(rsrc.size()), kSectionAlignment)
                      : rsrcRva;

    Out out;
    // DOS header and a stub that only says what it is.
    out.U16(0x5A4D);
    out.PadTo(0x3C);
    out.U32(kPeOffset);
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
    out.U32(rsrcRawSize);  // initialised data
    out.U32(0);
    out.U32(textRva);  // entry point
    out.U32(textRva);  // base of code
    if (o.pe32plus) {
        out.U64(o.dll ? 0x180000000ull : 0x140000000ull);
    } else {
        out.U32(rsrcRva);  // base of data
        out.U32(o.dll ? 0x10000000u : 0x00400000u);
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
    for (int i = 0; i < 16; ++i) {
        const bool resource = i == 2 && o.withVersion;
        out.U32(resource ? rsrcRva : 0);
        out.U32(resource ? static_cast<uint32_t>(rsrc.size()) : 0);
    }
    if (out.Size() != optional + optionalSize) throw std::logic_error("optional header size");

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
    section(".text", textVirtualSize, textRva, textRawSize, textRaw, 0x60000020);
    if (o.withVersion) {
        section(".rsrc", static_cast<uint32_t>(rsrc.size()), rsrcRva, rsrcRawSize, rsrcRaw,
                0x40000040);
    }
    out.PadTo(headersSize);
    out.bytes.insert(out.bytes.end(), code.begin(), code.end());
    out.PadTo(rsrcRaw);
    out.bytes.insert(out.bytes.end(), rsrc.begin(), rsrc.end());
    out.PadTo(rsrcRaw + rsrcRawSize);
    return out.bytes;
}

void WritePeFile(const std::string& path, const PeOptions& options) {
    WriteBytes(path, MakePeImage(options));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace testsupport
