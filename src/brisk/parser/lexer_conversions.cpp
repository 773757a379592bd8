// The lexer's conversions of token texts into numbers and truth values, and the escaping of a
// text for writing it back between quotes. None of them depends on the process locale.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "brisk/parser/lexer.h"
#include "brisk/parser/parse_errors.h"
#include "brisk/text/utf.h"

namespace brisk::parser {

namespace {

enum class NumberResult { Ok, Format, Overflow };

constexpr const char* kFormatMessage = "Input string was not in a correct format.";

// Accumulates decimal digits into an unsigned magnitude, stopping short of `limit`.
NumberResult parseMagnitude(std::u16string_view digits, std::uint64_t limit,
                            std::uint64_t& magnitude) {
    if (digits.empty()) {
        return NumberResult::Format;
    }
    magnitude = 0;
    bool overflow = false;
    for (const char16_t ch : digits) {
        if (!TokenStream::isDigit(ch)) {
            return NumberResult::Format;
        }
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(ch - u'0');
            overflow = magnitude > limit;
        }
    }
    return overflow ? NumberResult::Overflow : NumberResult::Ok;
}

NumberResult parseInt32(std::u16string_view token, bool isSigned, std::int32_t& value) {
    bool negative = false;
    if (isSigned && !token.empty() && (token.front() == u'-' || token.front() == u'+')) {
        negative = token.front() == u'-';
        token.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : INT32_MAX;
    std::uint64_t magnitude = 0;
    const NumberResult result = parseMagnitude(token, limit, magnitude);
    if (result == NumberResult::Ok) {
        const auto wide = static_cast<std::int64_t>(magnitude);
        value = static_cast<std::int32_t>(negative ? -wide : wide);
    }
    return result;
}

// Checks the shape (sign, digits, one optional point) and copies it as ASCII for from_chars.
NumberResult floatText(std::u16string_view token, bool isSigned, std::string& ascii,
                       bool& nonZeroWhole) {
    ascii.clear();
    nonZeroWhole = false;
    if (isSigned && !token.empty() && (token.front() == u'-' || token.front() == u'+')) {
        if (token.front() == u'-') {
            ascii.push_back('-');
        }
        token.remove_prefix(1);
    }
    bool point = false;
    bool digit = false;
    for (const char16_t ch : token) {
        if (ch == u'.' && !point) {
            point = true;
        } else if (TokenStream::isDigit(ch)) {
            digit = true;
            nonZeroWhole = nonZeroWhole || (!point && ch != u'0');
        } else {
            return NumberResult::Format;
        }
        ascii.push_back(static_cast<char>(ch));
    }
    return digit ? NumberResult::Ok : NumberResult::Format;
}

// Most numbers in scripts are short, and two cases need no decimal conversion: a whole number
// below 10^18 converts to the nearest float in one rounding, and so does a fraction whose digits,
// read as one whole number, and whose power of ten are both exact in single precision (one
// division of exact values; Clinger's fast path). False leaves the number, whatever it is, to
// from_chars.
bool exactFloat(std::u16string_view token, bool isSigned, float& value) {
    constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    constexpr std::uint64_t kExactSignificand = std::uint64_t{1} << 24;
    constexpr std::size_t kWholeDigits = 18;
    bool negative = false;
    if (isSigned && !token.empty() && (token.front() == u'-' || token.front() == u'+')) {
        negative = token.front() == u'-';
        token.remove_prefix(1);
    }
    std::uint64_t digits = 0;
    std::size_t count = 0;
    int fraction = -1;  // digits after the point; -1 while there is none
    for (const char16_t ch : token) {
        if (ch == u'.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (!TokenStream::isDigit(ch) || ++count > kWholeDigits) {
            return false;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(ch - u'0');
        fraction += fraction >= 0 ? 1 : 0;
    }
    float magnitude = 0.0f;
    if (count == 0) {
        return false;
    }
    if (fraction <= 0) {
        magnitude = static_cast<float>(static_cast<std::int64_t>(digits));
    } else if (digits <= kExactSignificand && fraction <= 10) {
        magnitude = static_cast<float>(digits) / kPowersOfTen[fraction];
    } else {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

NumberResult parseFloat32(std::u16string_view token, bool isSigned, float& value) {
    if (exactFloat(token, isSigned, value)) {
        return NumberResult::Ok;
    }
    std::string ascii;
    bool nonZeroWhole = false;
    if (const NumberResult shape = floatText(token, isSigned, ascii, nonZeroWhole);
        shape != NumberResult::Ok) {
        return shape;
    }
    float parsed = 0.0f;
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // A value of 1 or more can only be too large; below 1 it can only be too small for
        // single precision, and then it is zero.
        if (nonZeroWhole) {
            return NumberResult::Overflow;
        }
        parsed = ascii.front() == '-' ? -0.0f : 0.0f;
    } else if (error != std::errc() || end != last) {
        return NumberResult::Format;
    }
    value = parsed;
    return NumberResult::Ok;
}

[[noreturn]] void throwFor(NumberResult result, const char* typeName) {
    if (result == NumberResult::Overflow) {
        throw OverflowError(std::string("Value was either too large or too small for ") + typeName +
                            ".");
    }
    throw FormatError(kFormatMessage);
}

}  // namespace

bool Lexer::parseInt(std::u16string_view token, std::int32_t& value, bool isSigned) {
    value = 0;
    return parseInt32(token, isSigned, value) == NumberResult::Ok;
}

std::int32_t Lexer::parseInt(std::u16string_view token, bool isSigned) {
    std::int32_t value = 0;
    if (const NumberResult result = parseInt32(token, isSigned, value);
        result != NumberResult::Ok) {
        throwFor(result, "an Int32");
    }
    return value;
}

bool Lexer::parseUInt(std::u16string_view token, std::uint32_t& value) {
    value = 0;
    std::uint64_t magnitude = 0;
    if (parseMagnitude(token, UINT32_MAX, magnitude) != NumberResult::Ok) {
        return false;
    }
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

std::uint32_t Lexer::parseUInt(std::u16string_view token) {
    std::uint64_t magnitude = 0;
    if (const NumberResult result = parseMagnitude(token, UINT32_MAX, magnitude);
        result != NumberResult::Ok) {
        throwFor(result, "a UInt32");
    }
    return static_cast<std::uint32_t>(magnitude);
}

bool Lexer::parseFloat(std::u16string_view token, float& value, bool isSigned) {
    value = 0.0f;
    return parseFloat32(token, isSigned, value) == NumberResult::Ok;
}

float Lexer::parseFloat(std::u16string_view token, bool isSigned) {
    float value = 0.0f;
    if (const NumberResult result = parseFloat32(token, isSigned, value);
        result != NumberResult::Ok) {
        throwFor(result, "a Single");
    }
    return value;
}

bool Lexer::parseBool(std::u16string_view token, bool& value) {
    value = Slice::equals(Slice(token), u"true", true);
    return value || Slice::equals(Slice(token), u"false", true);
}

bool Lexer::parseBool(std::u16string_view token) {
    bool value = false;
    if (!parseBool(token, value)) {
        throw FormatError("Invalid boolean value format " + brisk::text::toUtf8(token));
    }
    return value;
}

bool Lexer::parseHex(char16_t c, std::int32_t& value) {
    std::int32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
    } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
    } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
    } else {
        return false;
    }
    // Wraps instead of overflowing when a caller folds in more than eight digits.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * 16U +
                                      static_cast<std::uint32_t>(digit));
    return true;
}

std::u16string Lexer::escape(std::u16string_view value, char16_t quote) {
    std::u16string text;
    text.reserve(value.size() + 16);
    for (const char16_t ch : value) {
        if (ch == quote) {
            text.push_back(u'\\');
            text.push_back(ch);
            continue;
        }
        switch (ch) {
            case u'\0':
                text.append(u"\\0");
                break;
            case u'\t':
                text.append(u"\\t");
                break;
            case u'\n':
                text.append(u"\\n");
                break;
            case u'\r':
                text.append(u"\\r");
                break;
            default:
                text.push_back(ch);
        }
    }
    return text;
}

}  // namespace brisk::parser
