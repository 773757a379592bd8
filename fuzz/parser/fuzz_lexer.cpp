// Runs every lexer reader over arbitrary text, as a script and as a command line, and checks
// what must hold whatever the text: the cursor stays inside its line, a false result moves
// nothing, a true one stands at the next token, and every view lies inside the text.
// The checks trust fromUtf8 and the stream's state accessors; each bound is held against the
// text's own address and length, never against a figure the lexer computes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/parser/parse_errors.h"
#include "brisk/text/utf.h"

namespace {

using brisk::parser::Color;
using brisk::parser::Lexer;
using brisk::parser::TextStyle;
using brisk::parser::TokenStream;
using brisk::parser::TokenType;
using brisk::parser::Vector2Int;
using brisk::text::Name;
using brisk::text::QualifiedName;
using brisk::text::Slice;

// Aborts instead of throwing, so no catch block can swallow a broken invariant and libFuzzer sees
// a crash for the input.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The token is recorded by address and length, not by its characters. Moving to an identical word
// elsewhere in the text therefore still shows as a change.
struct Snapshot {
    std::int32_t line;
    std::int32_t position;
    TokenType type;
    const char16_t* tokenStart;
    std::int32_t tokenLength;
    size_t comments;

    // A lexer without a comment list counts as having 0 comments, so both kinds can be compared in
    // the same way.
    static Snapshot of(const Lexer& lexer) {
        const TokenStream::State& s = lexer.stream()->state();
        return {s.line,
                s.position,
                s.token.type,
                s.token.value.begin(),
                s.token.value.length(),
                lexer.comments() ? lexer.comments()->size() : 0U};
    }
    bool operator==(const Snapshot&) const = default;
};

class Checker {
public:
    // Only a reference is kept, so the text has to outlive the checker and must not be modified,
    // or the address bounds would no longer hold.
    explicit Checker(const std::u16string& text) : m_text(text) {}

    // An empty view is accepted wherever it points, as it reads no characters. For others the end
    // may equal one past the last character: in a text of 5, a view of the last two ends at offset
    // 5.
    void inside(const Slice& view) const {
        if (view.length() == 0) {
            return;
        }
        const char16_t* first = view.begin();
        require(first >= m_text.data() && view.end() <= m_text.data() + m_text.size(),
                "a view lies outside the text");
    }

    // The checks form one chain, 0 <= lineStart <= position <= next <= lineEnd <= text length, so
    // each offset is bounded by the text itself once all have passed.
    void cursor(const Lexer& lexer) const {
        const TokenStream& stream = *lexer.stream();
        const TokenStream::State& s = stream.state();
        const auto n = static_cast<std::int32_t>(m_text.size());
        require(0 <= s.lineStart && s.lineStart <= s.position, "lineStart <= position");
        require(s.position <= s.next, "position <= next");
        require(s.next <= s.lineEnd, "next <= lineEnd");
        require(s.lineEnd <= n, "lineEnd <= length");
        require(stream.lines().size() >= static_cast<size_t>(s.line) + 1, "lines recorded");
        inside(s.token.value);
        inside(stream.current());
        if (lexer.comments()) {
            for (const Slice& comment : *lexer.comments()) {
                inside(comment);
            }
        }
    }

    // Runs one reader and checks the protocol around it.
    bool reader(Lexer& lexer, const std::function<bool()>& read) const {
        const Snapshot before = Snapshot::of(lexer);
        const bool ok = read();
        // The cursor is checked whatever the reader returned, because even a failed attempt must
        // leave valid offsets behind.
        cursor(lexer);
        if (!ok) {
            require(Snapshot::of(lexer) == before, "a false reader result moved the lexer");
        } else {
            const TokenStream::State& s = lexer.stream()->state();
            require(s.position == s.next, "a true reader result stands at the next token");
            // The count may rise on success, since moving on to the next token can pass comments.
            // On failure the snapshot comparison requires it to be unchanged.
            require(Snapshot::of(lexer).comments >= before.comments, "comments only grow");
        }
        return ok;
    }

private:
    const std::u16string& m_text;
};

// Every typed reader, each checked by the protocol. True when one of them read a token.
bool readOneToken(Lexer& lexer, const Checker& check, std::uint8_t salt) {
    // The results are shared by all the readers below, which capture them by reference. Their
    // values are not compared with anything; views are checked for bounds.
    Slice slice;
    std::u16string text;
    std::u16string_view op;
    std::int32_t i = 0;
    std::int32_t j = 0;
    std::int32_t k = 0;
    std::uint32_t u = 0;
    float f = 0.0f;
    bool b = false;
    Name name;
    QualifiedName qualified;
    Vector2Int size;
    Color color;
    static const brisk::parser::TokenList keywords({u"while", u"int", u"in", u"IF"}, true);

    // Where a reader yields a Slice, the comma expression checks the view only after a successful
    // read and then passes true on, so the reader's own result is kept.
    const std::vector<std::function<bool()>> readers = {
        [&] { return lexer.intVal(text, true); },
        [&] { return lexer.intVal(i, salt % 2 == 0); },
        [&] { return lexer.intVal(u); },
        [&] { return lexer.floatVal(text, salt % 3 == 0); },
        [&] { return lexer.floatVal(f, true); },
        [&] { return lexer.boolVal(b); },
        [&] { return lexer.boolVal(b, u"on", u"off"); },
        [&] { return lexer.boolVal(text); },
        [&] { return lexer.stringVal(text, salt % 2 == 1); },
        [&] { return lexer.flag(slice) && (check.inside(slice), true); },
        [&] { return lexer.flag(qualified); },
        [&] { return lexer.dice(i, j, k); },
        [&] { return lexer.id(slice) && (check.inside(slice), true); },
        [&] { return lexer.id(text); },
        [&] { return lexer.id(name); },
        [&] { return lexer.tag(u'@', slice) && (check.inside(slice), true); },
        [&] { return lexer.tag(u'$', text); },
        [&] { return lexer.size(size); },
        [&] { return lexer.color(color); },
        [&] { return lexer.binaryOp(op); },
        [&] { return lexer.unaryOp(op); },
        [&] { return lexer.assignOp(op); },
        [&] { return lexer.op(u"->"); },
        [&] { return lexer.keyword(u"if"); },
        [&] { return lexer.keyword(op, keywords); },
        [&] { return lexer.name(slice) && (check.inside(slice), true); },
        [&] { return lexer.name(text); },
        [&] { return lexer.name(name); },
    };
    const size_t count = readers.size();
    // The starting reader rotates with the salt because the first one to accept a token hides the
    // rest. With 28 readers, a salt of 30 starts at index 2, runs to 27, then tries 0 and 1.
    for (size_t n = 0; n < count; ++n) {
        if (check.reader(lexer, readers[(n + salt) % count])) {
            return true;
        }
    }
    return false;
}

// Runs the raw scanners on a token no reader accepted. Their return values are ignored; what
// counts is that they finish and that the caller's cursor check holds afterwards. The state saved
// first is matched by the restore at the end, so saved states do not pile up over the steps.
void exerciseScanners(TokenStream& stream, const Checker& check) {
    stream.saveState();
    std::u16string value;
    brisk::parser::RegexOptions options{};
    stream.reset();
    stream.nextRegex(value, options);
    stream.reset();
    std::u16string text;
    TextStyle style = TextStyle::Normal;
    stream.nextText(text, style);
    Lexer::textEnd(text, style);
    Slice seq;
    stream.reset();
    stream.nextSequence(-1, seq);
    check.inside(seq);
    stream.back(1);
    stream.find(u"#;");
    auto last = stream.lastState();
    require(last != nullptr, "a saved state is there");
    stream.replaceState();
    require(stream.restoreState(), "the saved state comes back");
}

// Tries the conversions on arbitrary token text, most of which need not be a number. The listed
// exceptions are accepted outcomes; any other one escapes and ends the run.
void conversions(const Slice& token) {
    const std::u16string_view text = token.view();
    try {
        (void)Lexer::parseInt(text, true);
    } catch (const brisk::parser::FormatError&) {
    } catch (const brisk::parser::OverflowError&) {
    }
    try {
        (void)Lexer::parseFloat(text, true);
    } catch (const brisk::parser::FormatError&) {
    } catch (const brisk::parser::OverflowError&) {
    }
    // Only a format error is accepted here, and the escape call below has no handler at all, so it
    // has to succeed for every token.
    try {
        (void)Lexer::parseBool(text);
    } catch (const brisk::parser::FormatError&) {
    }
    (void)Lexer::escape(text, u'"');
}

void run(const std::u16string& text, Lexer lexer, std::uint8_t salt) {
    const Checker check(text);
    check.cursor(lexer);
    // Bounds the loop in case a step makes no progress: a text of 10 characters gets at most 48
    // steps. Reaching the limit is not reported as a failure.
    const size_t limit = 4 * text.size() + 8;
    for (size_t step = 0; step < limit && !lexer.eos(); ++step) {
        const bool started = lexer.start();
        check.cursor(lexer);
        if (!started) {
            lexer.end();
            check.cursor(lexer);
            continue;
        }
        if (lexer.comment()) {
            lexer.skip();
            check.cursor(lexer);
            continue;
        }
        // The step is mixed into the salt so that successive tokens start with different readers.
        // The cast wraps at 256: salt 250 at step 10 gives 4.
        if (readOneToken(lexer, check, static_cast<std::uint8_t>(salt + step))) {
            // A successful reader already stands at the next token, so this converts the token
            // that follows the one just read.
            conversions(lexer.token().value);
            continue;
        }
        exerciseScanners(*lexer.stream(), check);
        check.cursor(lexer);
        Slice rest;
        // No typed reader took the token, so one of four ways to move past it is chosen. Salt 3 at
        // step 2 gives 5 % 4 = 1, the whole-line read.
        switch ((salt + step) % 4) {
            case 0: {
                std::u16string free;
                TextStyle style = TextStyle::Normal;
                lexer.text(free, style);
                break;
            }
            case 1:
                check.inside(lexer.line());
                break;
            case 2:
                check.reader(lexer, [&] { return lexer.line(u'>', rest); });
                check.inside(rest);
                break;
            default:
                lexer.next();
                break;
        }
        check.cursor(lexer);
        lexer.end();
        check.cursor(lexer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The first byte is needed as the salt, so an empty input has nothing to run. An input of one
    // byte still runs, on an empty text.
    if (size == 0) {
        return 0;
    }
    const std::uint8_t salt = data[0];
    const std::u16string text =
        brisk::text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // Both lexers work on views of this text, which stays alive through both runs. Using the same
    // salt makes the script and command runs start from the same reader order.
    run(text, Lexer::script(Slice(text)), salt);
    run(text, Lexer::command(Slice(text)), salt);
    return 0;
}
