/*
 * Turns the JSON text of a game description into a GameDescription and refuses, with a PackError,
 * one that cannot be packed. Work goes in two stages: parsing checks the shape (known keys, value
 * types) and resolves paths without touching the disk, then validate() checks the values against
 * each other and against the files they name. readGameDescription runs both and puts the file's
 * path in front of their messages. The helpers pass along a text that says which entry is being
 * read, so that a message can name the exact package or bundle.
 */
#include "tools/game_description.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "brisk/text/unicode.h"
#include "brisk/text/utf.h"
#include "brisk/text/version.h"
#include "engine/desktop/delta_packer.h"
#include "installer/bundle_name.h"

namespace tools {
namespace {

using nlohmann::json;

// Covers the controls below 0x20, DEL and the range 0x80 to 0x9F. All fit in one byte, so inQuotes
// can write the first two hex digits as a fixed 00; a wider range here would need a longer escape
// there.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Control characters are shown as escapes, so that a message never carries one to the terminal.
std::string inQuotes(std::string_view text) {
    std::string shown = "'";
    for (const char16_t c : brisk::text::fromUtf8(text)) {
        if (isControl(c)) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\u00";
            shown += kHex[c >> 4];
            shown += kHex[c & 0xF];
        } else {
            shown += brisk::text::toUtf8(std::u16string_view(&c, 1));
        }
    }
    return shown + "'";
}

// Edit distance ignoring case: how far a misspelt key is from a known one.
std::size_t distance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        // std::tolower is undefined for a negative value, which a plain char can hold for
        // non-ASCII bytes, so the byte is made unsigned first.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // One row of the edit distance table is enough: after round i, row[j] is the cost of turning
    // the first i characters of `a` into the first j of `b`. Before the first round that cost is j
    // insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's row[j - 1], which the inner loop has overwritten by the time
        // it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of `a`, adding one of `b`, or going on from the
            // diagonal, which is free when the two characters match. "souce" against "source"
            // comes to 1, the missing r.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A key that is not one of `known` is a mistake (a misspelt "minVersion" would silently make
// the bundle's minimum its version): refused, with the nearest known key.
void refuseUnknownKeys(const json& object, std::initializer_list<const char*> known,
                       const std::string& where) {
    for (const auto& item : object.items()) {
        // Named, not a structured binding, which a lambda of C++20 before clang 16 cannot take.
        const std::string& key = item.key();
        // The match is exact, so "minversion" is refused although its distance to "minVersion" is
        // 0; the hint then shows the right case.
        if (std::find_if(known.begin(), known.end(),
                         [&key](const char* name) { return key == name; }) != known.end()) {
            continue;
        }
        // The result is dereferenced unchecked, so `known` must not be empty. On a tie the key
        // listed first wins.
        const char* nearest = *std::min_element(
            known.begin(), known.end(),
            [&key](const char* a, const char* b) { return distance(key, a) < distance(key, b); });
        throw PackError(where + " has an unknown key " + inQuotes(key) + "; did you mean \"" +
                        nearest + "\"?");
    }
}

// The result refers into `object`, so it may be used only while the parsed document lives.
const json& member(const json& object, const char* key, const std::string& where) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw PackError(where + " has no \"" + key + "\"");
    }
    return *found;
}

// An optional key that is absent reads as "", the same as one given as "". A key that is present
// must still hold a string, even when optional: null is refused.
std::string text(const json& object, const char* key, const std::string& where,
                 bool required = true) {
    if (!required && !object.contains(key)) {
        return {};
    }
    const json& value = member(object, key, where);
    if (!value.is_string()) {
        throw PackError(where + ": \"" + key + "\" must be a text");
    }
    return value.get<std::string>();
}

const json& array(const json& object, const char* key, const std::string& where) {
    const json& value = member(object, key, where);
    if (!value.is_array()) {
        throw PackError(where + ": \"" + key + "\" must be a list");
    }
    return value;
}

// A package without a "type" is an Installer. The type may be given by name, in this exact case,
// or by the number that PackageKind assigns to it.
PackageKind kind(const json& package, const std::string& where) {
    if (!package.contains("type")) {
        return PackageKind::Installer;
    }
    const json& value = package.at("type");
    if (value == "Installer" || value == 0) {
        return PackageKind::Installer;
    }
    if (value == "Update" || value == 1) {
        return PackageKind::Update;
    }
    throw PackError(where + ": \"type\" must be \"Installer\" or \"Update\"");
}

// An empty path resolves to the base directory itself, not to an empty path. For a source,
// requireFile then refuses it as a directory; a caller for whom empty means "none" has to test
// before resolving.
std::filesystem::path resolve(const std::string& path, const std::filesystem::path& base) {
    std::filesystem::path given(path);
    return given.is_absolute() ? given : base / given;
}

BundleSource readBundle(const json& bundle, std::size_t index, const std::string& package,
                        const std::filesystem::path& base) {
    // Until the name is read, the entry is known by its position, counted from 1: index 0 gives
    // "bundle 1 of package 'Main'".
    std::string where = "bundle " + std::to_string(index + 1) + " of " + package;
    if (!bundle.is_object()) {
        throw PackError(where + " must be an object");
    }
    BundleSource result;
    result.name = text(bundle, "name", where);
    // The name is read before the unknown keys are checked, so that later messages can quote it. A
    // misspelt "name" is therefore reported as missing, without a hint.
    std::string named = "bundle " + inQuotes(result.name) + " of " + package;
    refuseUnknownKeys(bundle, {"name", "version", "minVersion", "source", "base"}, named);
    result.version = text(bundle, "version", named);
    // Stays empty when absent: validateVersions then skips it, and validateBase refuses a base
    // without it.
    result.minVersion = text(bundle, "minVersion", named, false);
    result.source = resolve(text(bundle, "source", named), base);
    // Tested before resolving, because resolve would turn "" into the base directory and the
    // bundle would look like a delta.
    if (const std::string delta = text(bundle, "base", named, false); !delta.empty()) {
        result.base = resolve(delta, base);
    }
    return result;
}

PackageSource readPackage(const json& package, const std::string& where,
                          const std::filesystem::path& base) {
    if (!package.is_object()) {
        throw PackError(where + " must be an object");
    }
    PackageSource result;
    result.name = text(package, "name", where);
    std::string named = "package " + inQuotes(result.name);
    // Runs before the other members are read, so a misspelt "bundles" gets the hint instead of a
    // plain "has no" message.
    refuseUnknownKeys(package, {"name", "type", "bundles"}, named);
    result.kind = kind(package, named);
    const json& bundles = array(package, "bundles", named);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        result.bundles.push_back(readBundle(bundles[i], i, named, base));
    }
    return result;
}

// Only a regular file can be packed: a directory or a device would be read as something else.
void requireFile(const std::filesystem::path& path, const std::string& what) {
    // With an error_code, status() reports a missing file through its result instead of throwing,
    // so the caller gets a PackError that names the bundle. It follows symbolic links: a link to a
    // regular file passes.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw PackError("Missing source file for " + what + ": " + path.string());
    }
    if (std::filesystem::is_directory(status)) {
        throw PackError("The source of " + what + " is a directory: " + path.string());
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw PackError("The source of " + what + " is not a regular file: " + path.string());
    }
}

// Goes from the cheapest test to the dearest: the same file on disk, then different sizes, then
// the bytes in blocks of 64 KiB. Both paths must already have passed requireFile, since file_size
// throws a filesystem_error for a missing file.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) {
        return false;
    }
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> left(1 << 16);
    std::vector<char> right(left.size());
    // A short read ends the loop but still fills part of the block, and gcount() tells how much to
    // compare. Files of 100000 bytes take two rounds, of 65536 and 34464 bytes.
    while (first && second) {
        first.read(left.data(), static_cast<std::streamsize>(left.size()));
        second.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) {
            return false;
        }
    }
    if (first.bad() || second.bad()) {
        throw PackError("Cannot read " + a.string() + " or " + b.string());
    }
    return true;
}

// A delta's base: what it updates from, so only an update has one, and a file pack can index.
void validateBase(const PackageSource& package, const BundleSource& bundle,
                  const std::string& where) {
    const std::string named = "The base of " + where;
    if (package.kind != PackageKind::Update) {
        throw PackError(named + " is given, but only an Update package carries a delta");
    }
    // The base carries no version of its own in the description; minVersion is what states it, so
    // one cannot be given without the other.
    if (bundle.minVersion.empty()) {
        throw PackError(named + " is given without a minVersion, the base's version");
    }
    std::error_code error;
    const auto status = std::filesystem::status(bundle.base, error);
    if (!std::filesystem::exists(status)) {
        throw PackError(named + " is missing: " + bundle.base.string());
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw PackError(named + " is not a regular file: " + bundle.base.string());
    }
    // On failure this overload returns the largest uintmax_t, so a base whose size cannot be read
    // is refused here too.
    if (std::filesystem::file_size(bundle.base, error) > engine::desktop::kMaxDeltaBaseSize) {
        throw PackError(named + " is larger than " +
                        std::to_string(engine::desktop::kMaxDeltaBaseSize >> 30) +
                        " GiB, the most a delta's base may be: " + bundle.base.string());
    }
}

// Gives names that differ only in case the same map key: "core" and "Core" both become "CORE". The
// original spelling is kept as the map's value, for the messages.
std::u16string caseKey(std::string_view name) {
    return brisk::text::toUpperInvariant(brisk::text::fromUtf8(name));
}

// `named` says which entry it is ("Bundle name 'x' of package 'P'").
void validateName(const std::string& name, const std::string& named, const char* plainHint) {
    const std::u16string text = brisk::text::fromUtf8(name);
    if (!installer::isPlainFileName(text)) {
        throw PackError(named + " is not a plain file name" + plainHint);
    }
    for (const char16_t c : text) {
        if (isControl(c)) {
            throw PackError(named + " holds a control character");
        }
    }
    // Finds no character other than a space, which would hold for an empty name as well.
    if (text.find_first_not_of(u' ') == std::u16string::npos) {
        throw PackError(named + " is made only of spaces");
    }
}

// The one rule for every version field, as `pack --help` states it (kVersionRule): one to three
// whole numbers joined by dots, not all 0. The installer reads any text as a version, and reads
// "abc", "" or "0" as no version at all.
bool isVersion(std::string_view version) {
    // `parts` counts the dots so far, and `digits` tells whether the part being read has a digit
    // yet.
    int parts = 0;
    bool digits = false;
    bool nonZero = false;
    for (const char c : version) {
        if (c == '.') {
            if (!digits || ++parts == 3) {
                return false;
            }
            digits = false;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            nonZero = nonZero || c != '0';
        } else {
            return false;
        }
    }
    // The last part needs a digit too, which refuses "" and "2."; `nonZero` refuses "0.0" but lets
    // "0.1" pass.
    return digits && nonZero;
}

void requireVersion(const std::string& version, const std::string& what) {
    if (!isVersion(version)) {
        throw PackError("The " + what + " " + inQuotes(version) +
                        " is not a version: " + kVersionRule);
    }
}

void validateVersions(const BundleSource& bundle, const std::string& where) {
    // Both texts must follow the rule before they are compared, as the installer's reading of
    // other text as no version would make the comparison meaningless.
    requireVersion(bundle.version, "version of " + where);
    if (bundle.minVersion.empty()) {
        return;
    }
    requireVersion(bundle.minVersion, "minVersion of " + where);
    // Equal versions are allowed: a minVersion of 1.0 passes for version 1.0, and 1.1 does not.
    if (brisk::text::Version::compare(brisk::text::fromUtf8(bundle.minVersion),
                                      brisk::text::fromUtf8(bundle.version)) > 0) {
        throw PackError("The minVersion " + inQuotes(bundle.minVersion) + " of " + where +
                        " is above its version " + inQuotes(bundle.version));
    }
}

void validateGame(const GameDescription& game) {
    // Has to come before the search for an Installer, which also fails on an empty list and would
    // give the less fitting message.
    if (game.packages.empty()) {
        throw PackError("The game description lists no packages");
    }
    // Installed, a version of 0 reads as no game at all: updates would say the game is not
    // installed, and no package would extract the runtime.
    requireVersion(game.version, "game version");
    const bool hasInstaller = std::any_of(
        game.packages.begin(), game.packages.end(),
        [](const PackageSource& package) { return package.kind == PackageKind::Installer; });
    if (!hasInstaller) {
        throw PackError(
            "The game description lists no Installer package; an update alone cannot "
            "install the game");
    }
}

}  // namespace

// Checks the shape only. Versions, duplicate names and missing files pass here and are left to
// validate(), which a caller using this function directly must run itself or leave to packGame.
GameDescription parseGameDescription(std::string_view text,
                                     const std::filesystem::path& baseDirectory) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        throw PackError(std::string("Malformed game description: ") + error.what());
    }
    if (!document.is_object()) {
        throw PackError("The game description must be a JSON object");
    }
    refuseUnknownKeys(document, {"version", "runtime", "packages"}, "The game description");
    GameDescription game;
    // Qualified because the parameter `text` hides the function of that name.
    game.version = tools::text(document, "version", "The game description");
    game.runtime = resolve(tools::text(document, "runtime", "The game description"), baseDirectory);
    const json& packages = array(document, "packages", "The game description");
    for (std::size_t i = 0; i < packages.size(); ++i) {
        game.packages.push_back(
            readPackage(packages[i], "package " + std::to_string(i + 1), baseDirectory));
    }
    return game;
}

GameDescription readGameDescription(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw PackError("Game description not found: " + file.string());
    }
    // Binary mode hands the bytes to the parser unchanged on every platform.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    // For an empty file this sets the fail state of `content`, not of `in`, so the file is not
    // called unreadable but goes on to the parser, which reports it as malformed.
    content << in.rdbuf();
    if (!in || in.bad()) {
        throw PackError("Cannot read game description " + file.string());
    }
    try {
        // A bare "game.json" has an empty parent path; made absolute first, it gives the current
        // directory as the base for relative paths.
        GameDescription game =
            parseGameDescription(content.str(), std::filesystem::absolute(file).parent_path());
        validate(game);
        return game;
    } catch (const PackError& problem) {
        // Prefixes both parse and validation problems. Other exceptions, such as a
        // filesystem_error, pass through without the prefix.
        throw PackError(file.string() + ": " + problem.what());
    }
}

// Takes the packages in the order of the file and stops at the first problem. The maps hold
// pointers into `game`, which is not changed while they live.
void validate(const GameDescription& game) {
    validateGame(game);
    requireFile(game.runtime, "the runtime");
    std::map<std::u16string, const PackageSource*> packages;
    // Across the game: one bundle may be carried by several packages, but two spellings of one
    // name would be one file on case-insensitive storage.
    std::map<std::u16string, std::string> bundleSpellings;
    // A bundle that several packages carry is one file in the game's Assets: the package run
    // last would replace what the others extracted.
    std::map<std::pair<std::string, std::string>, const BundleSource*> carried;
    for (const PackageSource& package : game.packages) {
        const std::string named = "Package name " + inQuotes(package.name);
        validateName(package.name, named, " (it names the package's directory)");
        // emplace leaves an existing entry alone, so on a clash `known` is the earlier package and
        // the message can show both spellings.
        const auto [known, added] = packages.emplace(caseKey(package.name), &package);
        if (!added) {
            throw PackError(known->second->name == package.name
                                ? "Duplicate package name " + inQuotes(package.name)
                                : "Package names " + inQuotes(known->second->name) + " and " +
                                      inQuotes(package.name) + " are equal ignoring case");
        }
        // Catches the exact same name twice in one package, and starts empty for each. Two
        // spellings of a name are caught by `bundleSpellings`, across the whole game.
        std::set<std::string> bundleNames;
        for (const BundleSource& bundle : package.bundles) {
            const std::string where =
                "bundle " + inQuotes(bundle.name) + " of package " + inQuotes(package.name);
            const std::string bundleNamed =
                "Bundle name " + inQuotes(bundle.name) + " of package " + inQuotes(package.name);
            validateName(bundle.name, bundleNamed, " (no separators, not \".\" or \"..\")");
            if (installer::isLegacyRecordName(brisk::text::fromUtf8(bundle.name))) {
                throw PackError(bundleNamed +
                                " is reserved: it is the installer's legacy record version.dat, "
                                "whose case the phone's storage ignores");
            }
            if (!bundleNames.insert(bundle.name).second) {
                throw PackError("Duplicate " + where);
            }
            const auto [spelling, first] =
                bundleSpellings.emplace(caseKey(bundle.name), bundle.name);
            // Meeting the same spelling again is normal here: another package carries the bundle.
            if (!first && spelling->second != bundle.name) {
                throw PackError("Bundle names " + inQuotes(spelling->second) + " and " +
                                inQuotes(bundle.name) + " (package " + inQuotes(package.name) +
                                ") are equal ignoring case; they would be one file on "
                                "case-insensitive storage");
            }
            validateVersions(bundle, where);
            // Must come before sameContent, which takes the sizes of both files; the earlier
            // carrier's source passed this check in its own round.
            requireFile(bundle.source, where);
            if (!bundle.base.empty()) {
                validateBase(package, bundle, where);
            }
            // The version is part of the key, so "core" 1.0 in an Installer and "core" 1.1 in an
            // Update may differ. Comparing with the first carrier is enough: files that equal it
            // equal each other.
            const auto [other, firstCarrier] =
                carried.emplace(std::pair(bundle.name, bundle.version), &bundle);
            if (!firstCarrier && !sameContent(other->second->source, bundle.source)) {
                throw PackError(
                    "Bundle " + inQuotes(bundle.name) + " version " + inQuotes(bundle.version) +
                    " has two contents: " + other->second->source.string() + " and, in package " +
                    inQuotes(package.name) + ", " + bundle.source.string() +
                    "; a bundle carried by several packages must be the same file");
            }
        }
    }
}

}  // namespace tools
