// Index key bytes of column values: byte-wise comparable, big-endian, text in the "General" sort codes.
#include "jet/JetInternal.h"

#include <cmath>

namespace orl::jet {

namespace {

// "General" (1033, version 0) sort codes of the characters this engine indexes, as found in files made by Access.
// Letters ignore case. The code of Z has not been seen in such a file, so a key with Z is refused rather than
// guessed (an index out of order would make Access repair the file).
bool textCode(char16_t ch, std::string& out)
{
    static const uint8_t letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
                                        0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x00};
    if (ch >= 'a' && ch <= 'z')
        ch = char16_t(ch - 'a' + 'A');
    if (ch >= 'A' && ch <= 'Z') {
        if (!letters[ch - 'A'])
            return false;
        out.push_back(char(letters[ch - 'A']));
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        out.push_back(char(0x36 + 2 * (ch - '0')));
        return true;
    }
    switch (ch) {
    case ' ': out.push_back(0x07); return true;
    case ',': out.push_back(0x1A); return true;
    case '/': out.push_back(0x1E); return true;
    case '_': out.push_back(0x2B); out.push_back(0x03); return true;
    default: return false;
    }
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
        const std::u16string u = utf8ToUtf16(v.text);
        for (char16_t ch : u)
            if (!textCode(ch, data))
                throw JetError("the index of column " + c.name + " cannot hold the text '" + v.text
                               + "' (this engine indexes letters A-Y, digits, space and _ , / only)");
        data.push_back(0x01);
        data.push_back(0x00);
        break;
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
