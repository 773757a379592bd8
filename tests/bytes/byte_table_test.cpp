// One table of inputs holding bytes of 0x80 and above, read by every place that turns bytes into
// characters or numbers: the text decoder, the lexer, the legacy record, the JSON records, the
// bundle header and frame table, and the fuzz targets' models. Plain char is signed on x86-64 and
// unsigned on arm64, so a byte that reaches arithmetic as a char reads differently on one of them;
// the same expected results on both say that none does.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/text/slice.h"
#include "brisk/text/utf.h"
#include "engine/desktop/bundle_format.h"
#include "installer/installer_state.h"
#include "installer/records_json.h"
#include "support/json_model.h"
#include "support/text_checks.h"

namespace {

using namespace std::literals;
using engine::desktop::BundleHeader;
using engine::desktop::FrameTable;
using engine::desktop::HeaderStatus;

// Printable ASCII as itself, every other value as <hex>, so that 0xE9 and 0xFFE9 differ visibly.
template <class Unit>
std::string shown(std::basic_string_view<Unit> units) {
    std::string out;
    for (const Unit unit : units) {
        const auto value =
            static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
        if (value > 0x20 && value < 0x7F) {
            out += static_cast<char>(value);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "<%02X>", value);
            out += hex;
        }
    }
    return out;
}

std::string hex(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string littleEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

std::string decoded(std::string_view bytes) {
    return shown<char16_t>(brisk::text::decodeText(bytes));
}

// The first name of a UTF-8 script and the rest of its line, or "-" when it opens with none.
std::string lexedName(std::string_view bytes) {
    const std::u16string text = brisk::text::fromUtf8(bytes);
    brisk::parser::Lexer lexer = brisk::parser::Lexer::script(brisk::text::Slice(text));
    std::u16string name;
    if (!lexer.start() || !lexer.name(name)) {
        return "-";
    }
    return shown<char16_t>(name) + "|" + shown<char16_t>(lexer.line().ToString());
}

std::string legacyRecord(std::string_view bytes) {
    installer::GameInfo record = installer::InstallerState::Parse(brisk::text::decodeText(bytes));
    std::string out;
    for (const installer::InstalledBundleInfo& bundle : record.Bundles()) {
        out += shown<char16_t>(bundle.Name()) + "=" +
               shown<char16_t>(bundle.Version().value_or(u"")) + ";";
    }
    return out;
}

// The record read and written back, as bytes.
std::string jsonRecord(std::string_view bytes) {
    try {
        return shown<char>(installer::toJson(installer::fromJson<installer::GameInfo>(bytes)));
    } catch (const installer::DocumentError&) {
        return "DocumentError";
    }
}

std::string bundleHeader(std::string_view bytes) {
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    BundleHeader header;
    switch (engine::desktop::decodeBundleHeader(file, header)) {
        case HeaderStatus::NotABundle:
            return "not a bundle";
        case HeaderStatus::UnsupportedVersion:
            return "unsupported";
        case HeaderStatus::Valid:
            break;
    }
    std::string out = "v" + hex(header.formatVersion) + " size=" + hex(header.uncompressedSize);
    if (header.tableBytes == 0) {
        return out;
    }
    FrameTable table;
    const std::span<const std::uint8_t> tableBytes(file.data() + engine::desktop::kBundleHeaderSize,
                                                   header.tableBytes);
    if (!engine::desktop::decodeFrameTable(tableBytes, header, file.size(), table)) {
        return out + " bad table";
    }
    out += " frame=" + hex(table.frameSize);
    for (const engine::desktop::FrameEntry& frame : table.frames) {
        out += " " + hex(frame.size) + "@" + hex(frame.offset) + "+" + hex(frame.compressedSize);
    }
    return out;
}

std::string modelUtf16Le(std::string_view bytes) {
    return shown<char>(fuzz::encodeUtf16(brisk::text::fromUtf8(bytes), false));
}

std::string modelUtf32Be(std::string_view bytes) {
    return shown<char>(fuzz::encodeUtf32(brisk::text::fromUtf8(bytes), true));
}

std::string modelJsonVersion(std::string_view bytes) {
    const auto json = fuzz::parseJson(bytes);
    if (!json) {
        return "not JSON";
    }
    return shown<char16_t>(fuzz::optionalText(*json, "m_version").value_or(u"-"));
}

struct Place {
    const char* name;
    std::string (*read)(std::string_view bytes);
};

const Place kText{"decodeText", decoded};
const Place kLexer{"Lexer::name", lexedName};
const Place kLegacy{"legacy record", legacyRecord};
const Place kJson{"GameInfo JSON", jsonRecord};
const Place kBundle{"bundle header", bundleHeader};
const Place kModelUtf16{"fuzz model UTF-16LE", modelUtf16Le};
const Place kModelUtf32{"fuzz model UTF-32BE", modelUtf32Be};
const Place kModelJson{"fuzz model JSON", modelJsonVersion};

std::string bundleStart(std::uint32_t payload, std::uint32_t version, std::uint64_t size) {
    return littleEndian(engine::desktop::kSkippableFrameMagic, 4) + littleEndian(payload, 4) +
           "GIBN" + littleEndian(version, 4) + littleEndian(size, 8);
}

// Two frames of 0xFF80 and 0xFF bytes, 0x81 and 0x82 bytes compressed, behind a 0x28-byte table.
std::string framedBundle() {
    return bundleStart(16 + 8 + 32, 2, 0xFF80 + 0xFF) + littleEndian(0xFF80, 4) +
           littleEndian(2, 4) + littleEndian(0x40, 8) + littleEndian(0x81, 4) +
           littleEndian(0xFF80, 4) + littleEndian(0xC1, 8) + littleEndian(0x82, 4) +
           littleEndian(0xFF, 4) + std::string(0x81 + 0x82, '\x80');
}

struct Case {
    const Place& place;
    std::string bytes;
    std::string expect;
};

TEST(ByteTable, BytesFrom0x80ReadTheSameOnEveryArchitecture) {
    const std::string longName = "abcdefghijklmnopqrst";  // past the lexer's 16-unit rounds
    const Case cases[] = {
        {kText, "caf\xC3\xA9", "caf<E9>"},
        {kText, "\xEF\xBB\xBF\xE2\x82\xAC", "<20AC>"},
        {kText, "caf\xE9", "caf<FFFD>"},
        {kText, "\xC0\xAF", "<FFFD><FFFD>"},
        {kText, "\xF0\x9F\x98\x80", "<D83D><DE00>"},
        {kText, "\xFF\xFE\xE9\x00\xAC\x20"s, "<E9><20AC>"},
        {kText, "\xFE\xFF\x00\xE9\x20\xAC"s, "<E9><20AC>"},
        {kText, "\xFF\xFE\x00\xD8"s, "<FFFD>"},
        {kText, "\xFF\xFE\x00\x00\x00\xF6\x01\x00"s, "<D83D><DE00>"},
        {kText, "\x00\x00\xFE\xFF\x00\x01\xF6\x00"s, "<D83D><DE00>"},
        {kText, "\xFF\xFE\x00\x00\xFF\xFF\xFF\xFF"s, "<FFFD>"},
        {kLexer, "core 1.\xC3\xA9", "core|1.<E9>"},
        {kLexer, "core\xC3\xA9 1", "-"},
        {kLexer, "\xC3\xA9 1", "-"},
        {kLexer, longName + " 1", longName + "|1"},
        {kLexer, longName + "\xC3\xA9 1", "-"},
        {kLexer, longName + "\xC5\x81 1", "-"},      // U+0141: 'A' in its low byte
        {kLexer, longName + "\xE8\x81\xA1 1", "-"},  // U+8061: 'a' in its low byte, sign bit set
        {kLegacy, "core 1.0\nm\xC3\xBCsic 2\nmusic 3.\xC3\xA9\n", "core=1.0;music=3.<E9>;"},
        {kLegacy,
         "\xFF\xFEm\0u\0s\0i\0c\0 \0"
         "1\0\xE9\0"s,
         "music=1<E9>;"},
        {kJson,
         R"({"m_version":"2.\u00e9","m_bundles":[{"m_version":")"
         "\xC3\xA9"
         R"(","m_name":"m)"
         "\xC3\xBC"
         R"(sic"}],"m_installing":false})",
         R"({"m_version":"2.<C3><A9>","m_bundles":[{"m_version":"<C3><A9>","m_name":"m<C3><BC>sic"}],"m_installing":false})"},
        {kJson, "{\"m_version\":\"\xE9\",\"m_bundles\":[],\"m_installing\":false}",
         "DocumentError"},
        {kBundle, bundleStart(16, 1, 0x123456789ABCDEF0), "v1 size=123456789ABCDEF0"},
        {kBundle, bundleStart(16, 0x80000001, 1), "unsupported"},
        {kBundle, bundleStart(0x90, 1, 1), "not a bundle"},
        {kBundle, bundleStart(0x80000010, 2, 1), "not a bundle"},
        {kBundle, framedBundle(), "v2 size=1007F frame=FF80 FF80@40+81 FF@C1+82"},
        {kModelUtf16, "\xC3\xA9\xE2\x82\xAC", "<E9><00><AC><20>"},
        {kModelUtf32, "\xC3\xA9\xF0\x9F\x98\x80", "<00><00><00><E9><00><01><F6><00>"},
        {kModelJson, "{\"m_version\":\"\xC3\xA9\xE2\x82\xAC\"}", "<E9><20AC>"},
        {kModelJson, "{\"m_version\":\"\xE9\"}", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.place.name) + " reading " + shown<char>(c.bytes));
        EXPECT_EQ(c.place.read(c.bytes), c.expect);
    }
}

}  // namespace
