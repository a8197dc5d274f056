// Index key bytes of column values: byte-wise comparable, big-endian, text in the "General" sort codes.
#include "jet/JetInternal.h"

#include <cmath>
#include <vector>

namespace orl::jet {

extern const uint8_t kSortCodeRecords[];
extern const size_t kSortCodeRecordsSize;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Text keys in the "General" sort order of Jet 4 (locale 1033, version 0).
//
// Every UTF-16 code unit has a class with its codes (a table measured from Access-made files):
//   simple         inline bytes only
//   international  inline bytes + an accent byte in the extra section
//   unprintable    no inline bytes; its position and code go to the unprintable section
//   modifier       no inline bytes; adds to the last accent byte (or starts the extra section)
//   intl extended  inline bytes, an optional accent byte and a 2-bit flag in the flag section
//   ignored        nothing at all
// A key is: inline bytes, 01, the extra section (accent bytes, 02 for a character without one; trailing 00-02
// dropped), and only when there are flags or unprintables: 01 01, the packed flags with their FF 02 80 FF 80
// suffix (plus FF when unprintables follow), 01 and the unprintable entries; then 00.

enum class CodeClass : uint8_t { Ignored, Simple, International, Unprintable, Modifier, IntlExtended, Surrogate };

struct SortCode {
    CodeClass cls = CodeClass::Ignored;
    uint8_t inlineLen = 0;
    uint8_t extraLen = 0;
    uint8_t flag = 0; ///< intl extended: 2 or 3
    uint8_t inlineBytes[4] = {};
    uint8_t extra[2] = {};
};

const std::vector<SortCode>& sortCodes()
{
    static const std::vector<SortCode> table = [] {
        std::vector<SortCode> t(0x10000);
        size_t pos = 0;
        auto next = [&]() -> uint8_t {
            if (pos >= kSortCodeRecordsSize)
                throw JetError("the sort-code table is damaged");
            return kSortCodeRecords[pos++];
        };
        auto take = [&](uint8_t* dst, uint8_t n, size_t cap) {
            if (n > cap)
                throw JetError("the sort-code table is damaged");
            for (uint8_t i = 0; i < n; ++i)
                dst[i] = next();
        };
        SortCode prevSimple;
        for (uint32_t ch = 0; ch < 0x10000; ++ch) {
            SortCode& c = t[ch];
            if (ch >= 0xD800 && ch <= 0xDFFF) {
                c.cls = CodeClass::Surrogate;
                continue;
            }
            const uint8_t head = next();
            const uint8_t n = head & 0x07;
            switch (head & 0xF0) {
            case 0x00: c.cls = CodeClass::Ignored; break;
            case 0x10: { // simple, previous simple code + delta
                c = prevSimple;
                uint32_t carry = head & 0x0F;
                for (int i = c.inlineLen - 1; i >= 0 && carry; --i) {
                    const uint32_t v = c.inlineBytes[i] + carry;
                    c.inlineBytes[i] = uint8_t(v);
                    carry = v >> 8;
                }
                prevSimple = c;
                break;
            }
            case 0x20:
                c.cls = CodeClass::Simple;
                c.inlineLen = n;
                take(c.inlineBytes, n, 4);
                prevSimple = c;
                break;
            case 0x30:
            case 0x60:
                c.cls = (head & 0xF0) == 0x30 ? CodeClass::International : CodeClass::IntlExtended;
                c.inlineLen = n;
                take(c.inlineBytes, n, 4);
                c.extraLen = next();
                take(c.extra, c.extraLen, 2);
                if (c.cls == CodeClass::IntlExtended)
                    c.flag = (head & 0x08) ? 2 : 3;
                break;
            case 0x40:
                c.cls = CodeClass::Unprintable;
                c.extraLen = n;
                take(c.extra, n, 2);
                break;
            case 0x50:
                c.cls = CodeClass::Modifier;
                c.extra[0] = next();
                c.extraLen = 1;
                break;
            default: throw JetError("the sort-code table is damaged");
            }
        }
        if (pos != kSortCodeRecordsSize)
            throw JetError("the sort-code table is damaged");
        return t;
    }();
    return table;
}

/// The ascending key bytes of one text (without the entry's flag byte).
std::string generalTextKey(std::u16string u, const std::string& column)
{
    // Access indexes at most 255 characters and ignores trailing spaces.
    if (u.size() > 255)
        u.resize(255);
    while (!u.empty() && u.back() == u' ')
        u.pop_back();
    const auto& codes = sortCodes();
    std::string out;
    std::string extra;       // accent section
    size_t extraChars = 0;   // characters the accent section accounts for
    size_t extraPrefix = 0;  // a modifier that opened the accent section does not count as a position
    bool extraStarted = false;
    std::string unprintable; // unprintable section
    std::string flags;       // 2-bit flags of the extended international characters
    size_t position = 0;     // characters with inline bytes so far
    for (char16_t ch : u) {
        const SortCode& c = codes[ch];
        if (c.cls == CodeClass::Surrogate)
            throw JetError("the index of column " + column
                           + " cannot hold characters outside the Basic Multilingual Plane (their Jet 4 sort codes"
                             " are not known)");
        const size_t here = position;
        if (c.inlineLen) {
            out.append(reinterpret_cast<const char*>(c.inlineBytes), c.inlineLen);
            ++position;
        }
        switch (c.cls) {
        case CodeClass::International:
        case CodeClass::IntlExtended:
        case CodeClass::Modifier:
            if (c.extraLen == 0)
                break;
            extraStarted = true;
            if (extraChars < here) {
                extra.append(here - extraChars, char(0x02));
                extraChars = here;
            }
            if (c.cls != CodeClass::Modifier) {
                extra.append(reinterpret_cast<const char*>(c.extra), c.extraLen);
                ++extraChars;
            } else if (!extra.empty()) {
                extra.back() = char(uint8_t(extra.back()) + c.extra[0]);
            } else {
                extra.push_back(char(c.extra[0]));
                extraPrefix = 1;
            }
            break;
        case CodeClass::Unprintable: {
            const size_t at = extraStarted ? extra.size() + (here - extraChars) - extraPrefix : here;
            const uint32_t v = (7 + 4 * uint32_t(at)) | 0x8000;
            unprintable.push_back(char((v >> 8) & 0xFF));
            unprintable.push_back(char(v & 0xFF));
            unprintable.push_back(0x06);
            unprintable.append(reinterpret_cast<const char*>(c.extra), c.extraLen);
            break;
        }
        default: break;
        }
        if (c.cls == CodeClass::IntlExtended)
            flags.push_back(char(c.flag));
    }
    out.push_back(0x01);
    while (!extra.empty() && uint8_t(extra.back()) <= 0x02)
        extra.pop_back();
    const bool hasFlags = !flags.empty();
    const bool hasUnprintable = !unprintable.empty();
    out += extra;
    if (hasFlags || hasUnprintable) {
        out.push_back(0x01);
        out.push_back(0x01);
        if (hasFlags) {
            while (!flags.empty() && flags.back() == 3)
                flags.pop_back();
            uint8_t cur = 0x80;
            int n = 0;
            for (char f : flags) {
                cur = uint8_t(cur | (uint8_t(f) << ((2 - n) * 2)));
                if (++n == 3) {
                    out.push_back(char(cur));
                    cur = 0x80;
                    n = 0;
                }
            }
            if (n)
                out.push_back(char(cur));
            out.append("\xFF\x02\x80\xFF\x80", 5);
            if (hasUnprintable)
                out.push_back(char(0xFF));
        }
        if (hasUnprintable) {
            out.push_back(0x01);
            out += unprintable;
        }
    }
    out.push_back(0x00);
    return out;
}

void bigEndian(std::string& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

std::string indexKeyPart(const Column& c, const Value& v, bool ascending)
{
    if (v.isNull())
        return std::string(1, char(ascending ? 0x00 : 0xFF));
    std::string data;
    switch (c.type) {
    case ColType::Byte:
        data.push_back(char(uint8_t(v.i)));
        break;
    case ColType::Int:
        bigEndian(data, uint16_t(int16_t(v.i)) ^ 0x8000u, 2);
        break;
    case ColType::Long:
        bigEndian(data, uint32_t(int32_t(v.i)) ^ 0x80000000u, 4);
        break;
    case ColType::Money:
        bigEndian(data, uint64_t(v.i) ^ 0x8000000000000000ull, 8);
        break;
    case ColType::Float: {
        const float f = float(v.d);
        uint32_t x;
        std::memcpy(&x, &f, 4);
        x = (x & 0x80000000u) ? ~x : x ^ 0x80000000u;
        bigEndian(data, x, 4);
        break;
    }
    case ColType::Double:
    case ColType::DateTime: {
        uint64_t x;
        std::memcpy(&x, &v.d, 8);
        x = (x & 0x8000000000000000ull) ? ~x : x ^ 0x8000000000000000ull;
        bigEndian(data, x, 8);
        break;
    }
    case ColType::Text:
    case ColType::Memo: {
        const unsigned sortOrder = unsigned(c.precision) | (unsigned(c.scale) << 8);
        if (sortOrder != 0x0409 && sortOrder != 0)
            throw JetError("the index of column " + c.name + " uses a sort order other than General");
        std::string key = generalTextKey(utf8ToUtf16(v.text), c.name);
        std::string out(1, char(ascending ? 0x7F : 0x80));
        if (ascending)
            return out + key;
        // Descending text: every byte inverted, then one more end byte.
        for (char ch : key)
            out.push_back(char(~ch));
        out.push_back(0x00);
        return out;
    }
    default:
        throw JetError("indexes on " + typeName(c.type) + " columns (" + c.name + ") are not supported");
    }
    std::string out(1, char(ascending ? 0x7F : 0x80));
    for (char ch : data)
        out.push_back(ascending ? ch : char(~ch));
    return out;
}

} // namespace orl::jet
