// The lexer's typed readers. Each scans from the token start, converts only after the token is
// recognised, and consumes nothing unless it answers true.
#include <algorithm>

#include "brisk/parser/lexer.h"

namespace brisk::parser {

namespace {

// Tries to read one typed token at the lexer's current position: a number, truth word, string,
// flag, dice roll, identifier, tag, size, colour, operator or keyword. The readers share the
// stream `s`. An attempt rewinds it with reset(), moves its cursor through the next... scanners,
// asks delim() where the token has to end, and calls accept() with the token's kind last, once
// nothing can fail any more. As an attempt starts by rewinding, a caller can try several readers
// in turn on the same text. Overloads that give strings or names go through the Slice or bool form
// and convert its result.
constexpr std::u16string_view kTrue = u"true";
constexpr std::u16string_view kFalse = u"false";

}  // namespace

const TokenList& Lexer::unaryList() {
    static const TokenList list({u"+", u"-", u"!"}, false);
    return list;
}

const TokenList& Lexer::binaryList() {
    // The written order does not matter: TokenList sorts so that `<=` is tried before its prefix
    // `<`. Being static, the list also keeps alive the views that binaryOp hands out.
    static const TokenList list(
        {u"+", u"-", u"*", u"/", u"%", u"&&", u"||", u"<", u">", u"<=", u">=", u"!=", u"=="},
        false);
    return list;
}

const TokenList& Lexer::assignList() {
    static const TokenList list({u"=", u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"$="},
                                false);
    return list;
}

// Common first half of the number readers. It leaves accept() to them, because a converting reader
// can still refuse the digits. Without isSigned a leading `-` fails; with isDecimal one point is
// taken, so `.5` and `5.` both pass.
bool Lexer::scanNumber(Slice& value, bool isDecimal, bool isSigned) {
    s->reset();
    return s->nextNumber(value, isDecimal, isSigned) && s->delim();
}

bool Lexer::intVal(std::u16string& value, bool isSigned) {
    Slice digits;
    if (!scanNumber(digits, false, isSigned)) {
        value.clear();
        return false;
    }
    value.assign(digits.view());
    return accept(TokenType::Number);
}

bool Lexer::intVal(std::int32_t& value, bool isSigned) {
    Slice digits;
    value = 0;
    if (!scanNumber(digits, false, isSigned) || !parseInt(digits.view(), value, isSigned)) {
        return false;
    }
    return accept(TokenType::Number);
}

bool Lexer::intVal(std::uint32_t& value) {
    Slice digits;
    value = 0;
    // Scanned with its sign, so that a negative number fails here instead of being cut.
    if (!scanNumber(digits, false, true) || !parseUInt(digits.view(), value)) {
        return false;
    }
    return accept(TokenType::Number);
}

bool Lexer::floatVal(std::u16string& value, bool isSigned) {
    Slice digits;
    if (!scanNumber(digits, true, isSigned)) {
        value.clear();
        return false;
    }
    value.assign(digits.view());
    return accept(TokenType::Number);
}

bool Lexer::floatVal(float& value, bool isSigned) {
    Slice digits;
    value = 0.0f;
    if (!scanNumber(digits, true, isSigned) || !parseFloat(digits.view(), value, isSigned)) {
        return false;
    }
    return accept(TokenType::Number);
}

bool Lexer::boolVal(bool& value) {
    return boolVal(value, kTrue, kFalse);
}

// The words match in any letter case. trueVal is tried first and the first match is final, so it
// must not be a prefix of falseVal, or falseVal could never be read.
bool Lexer::boolVal(bool& value, std::u16string_view trueVal, std::u16string_view falseVal) {
    s->reset();
    if (!s->nextBool(value, true, trueVal, falseVal) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Value);
}

bool Lexer::boolVal(std::u16string& value) {
    bool truth = false;
    if (!boolVal(truth)) {
        value.clear();
        return false;
    }
    // Gives the fixed spelling, not the text as written: `TRUE` becomes `true`.
    value = truth ? kTrue : kFalse;
    return true;
}

bool Lexer::stringVal(std::u16string& value, bool isRichText) {
    s->reset();
    if (!s->nextString(value, isRichText) || !s->delim()) {
        // nextString builds straight into the caller's string, so a closed string that fails
        // delim() has already left its text there.
        value.clear();
        return false;
    }
    return accept(TokenType::String);
}

bool Lexer::flag(Slice& value) {
    s->reset();
    Slice part;
    if (!s->nextIdentifier(part)) {
        value = Slice();
        return false;
    }
    // Each dot must be followed by another identifier, so `a.b` passes and `a.` fails. `part` only
    // moves the cursor on; the result is the whole sequence, dots included.
    while (s->nextToken(false, u".")) {
        if (!s->nextIdentifier(part)) {
            value = Slice();
            return false;
        }
    }
    value = s->sequence();
    if (!s->delim()) {
        return false;
    }
    return accept(TokenType::Symbol);
}

bool Lexer::flag(QualifiedName& value) {
    Slice text;
    if (!flag(text)) {
        value = QualifiedName();
        return false;
    }
    value = QualifiedName::create(text);
    return true;
}

// Reads rolls, `d`, sides and an optional H or L with a count: `4d6L2` gives 4, 6 and -2, `4d6H`
// gives 4, 6 and 1. `sides` must come in as 1, since it carries the sign until it is multiplied at
// the end. The outputs mean something only when the answer is true.
bool Lexer::scanDice(std::int32_t& rolls, std::int32_t& sides, std::int32_t& pick) {
    Slice rollDigits;
    Slice sideDigits;
    if (!s->nextNumber(rollDigits, false, false)) {
        return false;
    }
    char16_t ch = u'\0';
    if (!s->nextChar(ch) || (ch != u'd' && ch != u'D') || !s->nextChar(ch)) {
        return false;
    }
    if (ch == u'0') {
        sides = -1;  // a leading zero marks the sides negative: 1d010 has -10
    } else {
        // The character read to look for a zero is the first digit of the sides, so it goes back
        // for nextNumber. After a zero it stays consumed, and `1d0` fails for want of further
        // digits.
        s->back(1);
    }
    if (!s->nextNumber(sideDigits, false, false)) {
        return false;
    }
    if (!s->delim()) {
        s->nextChar(ch);
        if (ch == u'H' || ch == u'h') {
            pick = 1;
        } else if (ch == u'L' || ch == u'l') {
            pick = -1;
        } else {
            return false;
        }
        if (!s->delim()) {
            Slice countDigits;
            std::int32_t count = 0;
            if (!s->nextNumber(countDigits, false, false) || !s->delim() ||
                !parseInt(countDigits.view(), count, false) || count == 0) {
                return false;
            }
            // `pick` is still 1 or -1 here, so the product keeps the direction: positive for H,
            // negative for L.
            pick *= count;
        }
    }
    std::int32_t sideCount = 0;
    if (!parseInt(rollDigits.view(), rolls, false) ||
        !parseInt(sideDigits.view(), sideCount, false)) {
        return false;
    }
    sides *= sideCount;
    return true;
}

bool Lexer::dice(std::int32_t& rolls, std::int32_t& sides, std::int32_t& pick) {
    rolls = 0;
    sides = 1;
    pick = 0;
    s->reset();
    if (!scanDice(rolls, sides, pick)) {
        return false;
    }
    return accept(TokenType::Other);
}

bool Lexer::id(Slice& value) {
    s->reset();
    if (!s->nextIdentifier(value) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Identifier);
}

bool Lexer::id(std::u16string& value) {
    Slice found;
    if (!id(found)) {
        value.clear();
        return false;
    }
    // Copies the characters, so the result does not depend on the text being read, unlike the
    // Slice form.
    value.assign(found.view());
    return true;
}

bool Lexer::id(Name& value) {
    Slice found;
    if (!id(found)) {
        value = Name();
        return false;
    }
    value = Name::from(found);
    return true;
}

// The identifier must follow the prefix directly, and `value` leaves the prefix out: with prefix
// `#`, `#abc` gives `abc`.
bool Lexer::tag(char16_t prefix, Slice& value) {
    s->reset();
    char16_t ch = u'\0';
    if (!s->nextChar(ch) || ch != prefix) {
        value = Slice();
        return false;
    }
    if (!s->nextIdentifier(value) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Symbol);
}

bool Lexer::tag(char16_t prefix, std::u16string& value) {
    Slice found;
    if (!tag(prefix, found)) {
        value.clear();
        return false;
    }
    value.assign(found.view());
    return true;
}

bool Lexer::size(Vector2Int& value) {
    s->reset();
    Slice x;
    Slice y;
    value = {};
    if (!s->nextNumber(x, false, false) || !s->nextToken(true, u"x") ||
        !s->nextNumber(y, false, false) || !s->delim()) {
        return false;
    }
    // Both halves are parsed into a local first, so a failure in the second never leaves a
    // half-filled size. The `x` between them may be in either case.
    Vector2Int parsed;
    if (!parseInt(x.view(), parsed.x, false) || !parseInt(y.view(), parsed.y, false)) {
        return false;
    }
    value = parsed;
    return accept(TokenType::Value);
}

// Takes six digits, or eight with alpha; without alpha the fourth component stays 1. Call it right
// after reset(), because sequence() has to hold the colour's digits and nothing before them.
bool Lexer::scanColor(Color& value) {
    if (!s->nextSequence(6)) {
        return false;
    }
    if (!s->delim() && (!s->nextSequence(2) || !s->delim())) {
        return false;
    }
    const std::u16string_view digits = s->sequence().view();
    float components[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::int32_t byte = 0;
        // Both calls work on the same `byte`, high digit first: `80` makes 128, stored as about
        // 0.502. The length is 6 or 8, so `i + 1` stays inside the view.
        if (!parseHex(digits[i], byte) || !parseHex(digits[i + 1], byte)) {
            return false;
        }
        components[i / 2] = static_cast<float>(byte) / 255.0f;
    }
    value = {components[0], components[1], components[2], components[3]};
    return true;
}

bool Lexer::color(Color& value) {
    value = {};
    s->reset();
    if (!scanColor(value)) {
        return false;
    }
    return accept(TokenType::Value);
}

// Does not ask for delim(), so an operator may touch its operand, as in `a+b`.
bool Lexer::binaryOp(std::u16string_view& op) {
    s->reset();
    if (!s->nextToken(op, binaryList())) {
        return false;
    }
    return accept(TokenType::Operator);
}

// On `-5` this takes just the `-`, while a signed number reader takes both characters, so the
// order in which a caller tries them decides the result.
bool Lexer::unaryOp(std::u16string_view& op) {
    s->reset();
    if (!s->nextToken(op, unaryList())) {
        return false;
    }
    return accept(TokenType::Operator);
}

bool Lexer::assignOp(std::u16string_view& op) {
    s->reset();
    if (!s->nextToken(op, assignList())) {
        return false;
    }
    return accept(TokenType::Operator);
}

// Matches the given symbol even where a longer one stands: `<` succeeds on `<=` and takes one
// character. Try the longer symbol first.
bool Lexer::op(std::u16string_view op) {
    s->reset();
    if (!s->nextToken(false, op)) {
        return false;
    }
    return accept(TokenType::Operator);
}

bool Lexer::keyword(std::u16string_view kw) {
    s->reset();
    if (!s->nextToken(true, kw) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Keyword);
}

// Letter case follows the list's own rule. `kw` views the list's text, so the list must outlive
// it.
bool Lexer::keyword(std::u16string_view& kw, const TokenList& keywordList) {
    s->reset();
    if (!s->nextToken(kw, keywordList)) {
        return false;
    }
    return accept(TokenType::Keyword);
}

}  // namespace brisk::parser
