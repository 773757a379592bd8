// Reads arbitrary bytes as a legacy version.dat, decoded as the installer decodes the file, and
// checks the record against a second, independent reading of the line format: the same bundles,
// in the same order, with the same versions. The reader must never fail, whatever the text.
// The model trusts the text decoding, which support/text_checks.h checks against each
// byte-order mark; the line format is read here from its description, with nothing of the lexer
// that the installer's reader uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "installer/installer_state.h"
#include "support/fuzz_check.h"
#include "support/text_checks.h"

namespace {

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool isNameChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'-' || c == u'_';
}

// The characters that may end a name: blanks, line breaks and the parser's delimiter set.
bool isDelimiter(char16_t c) {
    constexpr std::u16string_view kDelimiters = u" \t\n\r!~-+*/\\#%=&|><^()[]{},?:;$@.'\"`";
    return kDelimiters.find(c) != std::u16string_view::npos;
}

// Lines end at LF, CR, or CR LF (one break); a text ending in a break has an empty last line.
std::vector<std::u16string_view> splitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') {
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::size_t skipBlanks(std::u16string_view line, std::size_t from) {
    while (from < line.size() && isBlank(line[from])) {
        ++from;
    }
    return from;
}

// The format as its description gives it, one line (and its continuations) at a time.
class ModelReader {
public:
    explicit ModelReader(std::u16string_view text) : m_lines(splitLines(text)) {}

    Entries read() {
        while (m_line < m_lines.size()) {
            readRecordLine();
            ++m_line;
        }
        return m_entries;
    }

private:
    std::u16string_view current() const { return m_lines[m_line]; }
    bool onLastLine() const { return m_line + 1 == m_lines.size(); }

    // Leading blanks, and lines that hold only a backslash and blanks, are passed. Gives the
    // position of the first character of the line's token, or nothing when the line (or the text)
    // has none.
    std::optional<std::size_t> lineStart() {
        for (;;) {
            std::size_t at = skipBlanks(current(), 0);
            if (at == current().size()) {
                return std::nullopt;
            }
            if (current()[at] != u'\\' || skipBlanks(current(), at + 1) != current().size()) {
                return at;
            }
            if (onLastLine()) {
                return std::nullopt;
            }
            ++m_line;
        }
    }

    // After a name: blanks are passed; a backslash followed by blanks, or by blanks and a
    // comment, continues on the next line; a comment or the end of the line gives no version.
    std::u16string_view versionFrom(std::size_t at) {
        for (;;) {
            at = skipBlanks(current(), at);
            if (at == current().size() || current()[at] == u'#') {
                return {};
            }
            if (current()[at] == u'\\') {
                const std::size_t after = skipBlanks(current(), at + 1);
                if (after < current().size() && current()[after] != u'#') {
                    return current().substr(at);
                }
                if (onLastLine()) {
                    return {};
                }
                ++m_line;
                at = 0;
                continue;
            }
            return current().substr(at);
        }
    }

    void readRecordLine() {
        const std::optional<std::size_t> start = lineStart();
        if (!start || current()[*start] == u'#') {
            return;
        }
        std::size_t end = *start;
        while (end < current().size() && isNameChar(current()[end])) {
            ++end;
        }
        if (end == *start || (end < current().size() && !isDelimiter(current()[end]))) {
            return;
        }
        std::u16string name(current().substr(*start, end - *start));
        std::u16string_view version = versionFrom(end);
        if (!version.empty()) {
            record(std::move(name), std::u16string(version));
        }
    }

    // A later line for a name replaces its version and keeps its first position.
    void record(std::u16string name, std::u16string version) {
        auto [found, added] = m_positions.try_emplace(name, m_entries.size());
        if (added) {
            m_entries.emplace_back(std::move(name), std::move(version));
        } else {
            m_entries[found->second].second = std::move(version);
        }
    }

    std::vector<std::u16string_view> m_lines;
    std::size_t m_line = 0;
    Entries m_entries;
    std::unordered_map<std::u16string, std::size_t> m_positions;
};

std::string describe(const Entries& entries) {
    std::string text;
    for (const auto& [name, version] : entries) {
        text += fuzz::quoted(name) + "=" + fuzz::quoted(version) + " ";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::checkByteOrderMarks(bytes);
    const std::u16string text = brisk::text::decodeText(bytes);

    installer::GameInfo record = installer::InstallerState::Parse(text);
    fuzz::require(record.Version() == std::optional<std::u16string>(u""),
                  "the record carries the empty game version");
    fuzz::require(!record.Installing(), "the record is not installing");

    Entries read;
    for (const installer::InstalledBundleInfo& bundle : record.Bundles()) {
        fuzz::require(bundle.Version().has_value(), "every bundle has a version");
        read.emplace_back(bundle.Name(), *bundle.Version());
    }
    const Entries expected = ModelReader(text).read();
    if (read != expected) {
        fuzz::fail("read " + describe(read) + "expected " + describe(expected));
    }
    return 0;
}
