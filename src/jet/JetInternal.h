// Shared helpers of the Jet engine's sources (not part of its interface).
#pragma once
#include "jet/JetDatabase.h"

#include <cstring>
#include <stdexcept>

namespace orl::jet {

/// Raised inside the engine for a damaged file or an impossible request; caught at every public method.
struct JetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline void wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void wr32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
inline uint32_t rd24be(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

constexpr uint32_t kPage = 4096;
constexpr uint16_t kRowDeleted = 0x8000;
constexpr uint16_t kRowLookup = 0x4000;
constexpr uint16_t kRowOffsetMask = 0x1FFF;

// Text conversions.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
/// Decodes a stored text value (UTF-16LE or the "compressed" FF FE form).
std::string decodeText(const uint8_t* p, size_t n);
/// Encodes text for storage; compressed form when allowed and every character fits in one byte.
std::string encodeText(std::string_view utf8, bool compress);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

/// An exact decimal number: digits (no leading zeros; empty for zero) × 10^-scale.
struct ExactDecimal {
    bool negative = false;
    std::string digits;
    int scale = 0;
    std::string toString() const;
};
/// Reads plain decimal text ([+-]digits[.digits][e[+-]digits], spaces around); false for anything else
/// (hexadecimal, inf, nan, thousands separators).
bool parseExactDecimal(std::string_view text, ExactDecimal& out);
/// Rounds to `scale` decimals, halves to the even neighbour (as Access rounds Currency, Decimal and whole numbers).
ExactDecimal roundHalfEven(const ExactDecimal& d, int scale);
/// Reads "YYYY-MM-DD[ hh:mm[:ss]]" (or with "/"); false for impossible dates such as 2024-02-30.
bool parseDateTimeText(std::string_view text, double& ole);
/// The value as the column stores it, rounded as Access rounds; throws JetError naming the column when the column
/// cannot hold it.
Value coerceValue(const Column& c, const Value& v);

/// Index key of one column value (sort-ordered bytes, flag byte included). Throws JetError for values
/// whose key this engine cannot form (text outside the characters it knows the sort codes of).
std::string indexKeyPart(const Column& c, const Value& v, bool ascending);

} // namespace orl::jet
