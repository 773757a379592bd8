/*
 * Turns InstallerInfo and GameInfo records into JSON text and back. Writing builds an ordered JSON
 * tree from the records' private members and dumps it. Reading first streams the text through
 * StreamReader, which fills the records as parser events arrive and gives up on anything unusual.
 * The same text is then parsed into a tree and read again by the read functions, which accept it
 * or throw a DocumentError. Both ways have to agree on names, types and required members, so a
 * changed member concerns write, the tree readers and StreamReader's tables alike.
 */
#include "installer/records_json.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"

namespace installer {

using Json = nlohmann::ordered_json;

namespace detail {

// Reads and writes the records' members directly, so a record read from a document holds what
// the document says (absent texts stay absent) and a GameInfo keeps its list as read.
struct RecordAccess {
    static Json write(const BundleInfo& bundle);
    static Json write(const PackageInfo& package);
    static Json write(const InstallerInfo& info);
    static Json write(const InstalledBundleInfo& bundle);
    static Json write(const GameInfo& info);

    // `where` is the value's path in the document, such as m_installerPackages[0], and serves only
    // to word errors; it is empty for the root.
    static BundleInfo readBundle(const Json& value, const std::string& where);
    static PackageInfo readPackage(const Json& value, const std::string& where);
    static InstallerInfo readInstallerInfo(const Json& value);
    static InstalledBundleInfo readInstalledBundle(const Json& value, const std::string& where);
    static GameInfo readGameInfo(const Json& value);

    class StreamReader;
    static std::optional<InstallerInfo> streamInstallerInfo(std::string_view utf8Text);
    static std::optional<GameInfo> streamGameInfo(std::string_view utf8Text);
};

}  // namespace detail

namespace {

using detail::RecordAccess;

// An absent text is written as null rather than left out, and readOptionalText turns that null
// back into an absent text. An empty text stays an empty string.
Json textValue(const std::optional<std::u16string>& text) {
    return text ? Json(brisk::text::toUtf8(*text)) : Json(nullptr);
}

// Gives m_version at the root, where `where` is empty, and m_bundles[2].m_name for a member of a
// list item.
std::string memberPath(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

[[noreturn]] void wrongType(const std::string& path, const char* expected) {
    throw DocumentError("member " + path + " must be " + expected);
}

// Null only when the key is missing: a member that is JSON null gives a pointer to that null
// value. The pointer leads into `object` and is good only as long as that lives.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

void requireObject(const Json& value, const std::string& where) {
    if (!value.is_object()) {
        if (where.empty()) {
            throw DocumentError("the document is not a JSON object");
        }
        wrongType(where, "an object");
    }
}

// A missing member and a null one both read as absent; an empty string is a present, empty text.
std::optional<std::u16string> readOptionalText(const Json& object, const char* key,
                                               const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(memberPath(where, key), "a string");
    }
    return brisk::text::fromUtf8(value->get_ref<const std::string&>());
}

// Unlike an optional text, a null is refused here as a wrong type, while an empty string is
// accepted.
std::u16string readRequiredText(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        throw DocumentError("member " + memberPath(where, key) + " is missing");
    }
    if (!value->is_string()) {
        wrongType(memberPath(where, key), "a string");
    }
    return brisk::text::fromUtf8(value->get_ref<const std::string&>());
}

// A missing member counts as 0, but null, a text or a float such as 1.0 is refused.
std::int64_t readInteger(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return 0;
    }
    // The parser holds non-negative integers as unsigned, so the upper bound is checked here:
    // 9223372036854775808 would come out negative from the cast below.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            wrongType(memberPath(where, key), "a 64-bit signed integer");
        }
        return static_cast<std::int64_t>(number);
    }
    if (!value->is_number_integer()) {
        wrongType(memberPath(where, key), "an integer");
    }
    return value->get<std::int64_t>();
}

// A missing flag is false; null and numbers such as 0 or 1 are refused.
bool readFlag(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_boolean()) {
        wrongType(memberPath(where, key), "true or false");
    }
    return value->get<bool>();
}

// Any 32-bit value is a package type; those other than Installer and Update show no status.
bool isPackageType(std::int64_t number) {
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
}

// Reads the number as 64 bits wide first, so that 2147483648 is refused instead of being cut to 32
// bits by the cast. A missing type gives 0, which is Installer.
PackageType readPackageType(const Json& object, const std::string& where) {
    const std::int64_t number = readInteger(object, "m_type", where);
    if (!isPackageType(number)) {
        throw DocumentError("member " + memberPath(where, "m_type") +
                            " must be a 32-bit integer, not " + std::to_string(number));
    }
    return static_cast<PackageType>(number);
}

// The member must be there and be an array; an empty array gives an empty list. `readItem` gets
// each element with its indexed path, such as m_bundles[0], so an error deep inside names the
// exact item.
template <class Item, class ReadItem>
std::vector<Item> readList(const Json& object, const char* key, const std::string& where,
                           ReadItem readItem) {
    const std::string path = memberPath(where, key);
    const Json* value = member(object, key);
    if (value == nullptr) {
        throw DocumentError("member " + path + " is missing");
    }
    if (!value->is_array()) {
        wrongType(path, "an array");
    }
    std::vector<Item> items;
    items.reserve(value->size());
    for (std::size_t index = 0; index < value->size(); ++index) {
        items.push_back(readItem((*value)[index], path + "[" + std::to_string(index) + "]"));
    }
    return items;
}

// Shared by the tree parser and the streaming reader, so a document nested too deeply gives the
// same error either way.
[[noreturn]] void tooDeep() {
    throw DocumentError("malformed JSON document: nested deeper than " +
                        std::to_string(kMaxNestingDepth) + " levels");
}

Json parseDocument(std::string_view utf8Text) {
    // The callback sees each array and object as it opens, the document itself at depth 0.
    const auto boundDepth = [](int depth, Json::parse_event_t event, const Json&) {
        // As depths start at 0 here, refusing at kMaxNestingDepth admits exactly that many open
        // levels, the same bound as StreamReader::enter, which counts from 1.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= kMaxNestingDepth) {
            tooDeep();
        }
        // True keeps the value; false would make the parser drop it from the tree.
        return true;
    };
    try {
        return Json::parse(utf8Text, boundDepth);
    } catch (const Json::exception& error) {
        // A syntax error, or a number too large for a double (an out-of-range error).
        throw DocumentError(std::string("malformed JSON document: ") + error.what());
    }
}

// A negative indent puts the document on one line. The strict handler makes a text that is not
// valid UTF-8 throw instead of being altered.
std::string dump(const Json& document, int indent) {
    return document.dump(indent, ' ', false, Json::error_handler_t::strict);
}

}  // namespace

namespace detail {

// The members appear in the document in the order they are assigned, because ordered_json keeps
// insertion order. The same holds for the other write functions.
Json RecordAccess::write(const BundleInfo& bundle) {
    Json object = Json::object();
    object["m_name"] = brisk::text::toUtf8(bundle.m_name);
    object["m_version"] = textValue(bundle.m_version);
    object["m_minVersion"] = textValue(bundle.m_minVersion);
    object["m_size"] = bundle.m_size;
    return object;
}

Json RecordAccess::write(const PackageInfo& package) {
    Json bundles = Json::array();
    for (const BundleInfo& bundle : package.m_bundles) {
        bundles.push_back(write(bundle));
    }
    Json object = Json::object();
    // The type goes out as its number, so values other than Installer and Update survive a round
    // trip.
    object["m_type"] = static_cast<std::int32_t>(package.m_type);
    object["m_name"] = brisk::text::toUtf8(package.m_name);
    object["m_bundles"] = std::move(bundles);
    return object;
}

Json RecordAccess::write(const InstallerInfo& info) {
    Json packages = Json::array();
    for (const PackageInfo& package : info.m_installerPackages) {
        packages.push_back(write(package));
    }
    Json object = Json::object();
    object["m_version"] = textValue(info.m_version);
    object["m_installerPackages"] = std::move(packages);
    object["m_currentPackage"] = write(info.m_currentPackage);
    object["m_runtimeSize"] = info.m_runtimeSize;
    return object;
}

Json RecordAccess::write(const InstalledBundleInfo& bundle) {
    Json object = Json::object();
    object["m_version"] = textValue(bundle.m_version);
    object["m_name"] = brisk::text::toUtf8(bundle.m_name);
    return object;
}

Json RecordAccess::write(const GameInfo& info) {
    Json bundles = Json::array();
    for (const InstalledBundleInfo& bundle : info.m_bundles) {
        bundles.push_back(write(bundle));
    }
    Json object = Json::object();
    object["m_version"] = textValue(info.m_version);
    object["m_bundles"] = std::move(bundles);
    object["m_installing"] = info.m_installing;
    return object;
}

// Only the name is required. This has to agree with requiredMembers for the Bundle frame, or the
// two ways of reading would accept different documents.
BundleInfo RecordAccess::readBundle(const Json& value, const std::string& where) {
    requireObject(value, where);
    BundleInfo bundle;
    bundle.m_name = readRequiredText(value, "m_name", where);
    bundle.m_version = readOptionalText(value, "m_version", where);
    bundle.m_minVersion = readOptionalText(value, "m_minVersion", where);
    bundle.m_size = readInteger(value, "m_size", where);
    return bundle;
}

// The name and the bundle list are required, though the list may be empty; a missing type reads as
// Installer.
PackageInfo RecordAccess::readPackage(const Json& value, const std::string& where) {
    requireObject(value, where);
    PackageInfo package;
    package.m_type = readPackageType(value, where);
    package.m_name = readRequiredText(value, "m_name", where);
    package.m_bundles = readList<BundleInfo>(value, "m_bundles", where, readBundle);
    return package;
}

InstallerInfo RecordAccess::readInstallerInfo(const Json& value) {
    requireObject(value, "");
    InstallerInfo info;
    info.m_version = readOptionalText(value, "m_version", "");
    info.m_installerPackages = readList<PackageInfo>(value, "m_installerPackages", "", readPackage);
    // Looked up by hand because readPackage takes the value itself. A null gets past this check
    // but is then refused by requireObject in readPackage.
    const Json* current = member(value, "m_currentPackage");
    if (current == nullptr) {
        throw DocumentError("member m_currentPackage is missing");
    }
    info.m_currentPackage = readPackage(*current, "m_currentPackage");
    info.m_runtimeSize = readInteger(value, "m_runtimeSize", "");
    return info;
}

InstalledBundleInfo RecordAccess::readInstalledBundle(const Json& value, const std::string& where) {
    requireObject(value, where);
    InstalledBundleInfo bundle;
    bundle.m_version = readOptionalText(value, "m_version", where);
    bundle.m_name = readRequiredText(value, "m_name", where);
    return bundle;
}

// Only the bundle list is required; a missing m_installing reads as false.
GameInfo RecordAccess::readGameInfo(const Json& value) {
    requireObject(value, "");
    GameInfo info;
    // Assigned even when absent, so that no default version from the constructor stays behind.
    info.m_version = readOptionalText(value, "m_version", "");
    info.m_bundles = readList<InstalledBundleInfo>(value, "m_bundles", "", readInstalledBundle);
    info.m_installing = readFlag(value, "m_installing", "");
    // As read: the map is built, and duplicates merged, on first use.
    info.m_bundlesMap.reset();
    return info;
}

// Reads the usual form of a document straight into the records, without building the JSON tree
// first: each known member at most once, of its right type, the required ones present. Anything
// else (a syntax error, a wrong type, a repeated or missing member) makes it give up, and the
// document is then read through the tree, which finds and words the error; for a repeated member
// the tree keeps the last value, and that reading gives it.
class RecordAccess::StreamReader {
public:
    enum class Root : std::uint8_t { Installer, Game };

    explicit StreamReader(Root root) : m_root(root) {
        // Eight is enough for any document: the deepest stack is Document, Info, PackageList,
        // Package, BundleList, Bundle and one Skip, which makes seven. Skipped values add no
        // further levels, however deeply they nest.
        m_levels.reserve(8);
        // This bottom level is never popped, so m_levels.back() is valid in every parser event.
        m_levels.push_back({Frame::Document});
        // The constructor's empty version would otherwise stand for a missing member.
        m_game.m_version.reset();
    }

    // True once the root object has closed with its required members present.
    bool complete() const { return m_complete; }
    // It gave up at an array or object nested deeper than a document may be.
    bool tooDeep() const { return m_tooDeep; }
    // Moves the record out, so it is to be called once, after complete() has turned true.
    InstallerInfo takeInstallerInfo() { return std::move(m_info); }
    GameInfo takeGameInfo() {
        m_game.m_bundlesMap.reset();
        return std::move(m_game);
    }

    // The functions from here to end_array are the parser's events. Returning false from one of
    // them stops the parse and makes sax_parse return false, which is how the reader gives up.
    bool null() { return scalar(Scalar{Kind::Null}); }
    bool boolean(bool value) { return scalar(Scalar{Kind::Flag, value}); }
    bool number_integer(std::int64_t value) { return scalar(Scalar{Kind::Integer, false, value}); }
    bool number_unsigned(std::uint64_t value) {
        // Same bound as in readInteger; the tree reader then words the error, or accepts the
        // number if the member is an unknown one.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        return scalar(Scalar{Kind::Integer, false, static_cast<std::int64_t>(value)});
    }
    // No known member takes Kind::Other, so a float ends the streaming unless it belongs to an
    // unknown member or lies inside a skipped value.
    bool number_float(double, const std::string&) { return scalar(Scalar{Kind::Other}); }
    // The scalar only points at the parser's string, so the text has to be converted before this
    // call returns, as optionalText and requiredText do.
    bool string(std::string& value) { return scalar(Scalar{Kind::Text, false, 0, &value}); }
    bool binary(Json::binary_t&) { return false; }
    // Returning false keeps the parser from throwing here; the tree parse meets the same error and
    // reports it.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool key(std::string& name);
    bool start_object(std::size_t);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();

private:
    // What an open array or object stands for. Skip covers the whole value of an unknown member,
    // with everything nested in it.
    enum class Frame : std::uint8_t {
        Document,
        Info,
        Package,
        Bundle,
        Game,
        Installed,
        PackageList,
        BundleList,
        InstalledList,
        Skip,
    };
    // The member whose value comes next; kUnknown for a member the records do not have.
    static constexpr int kUnknown = -1;
    // One open array or object. `member` is the index, in memberIndex's tables, of the key read
    // last, and `seen` has one bit per index: 0b0101 in a bundle means that m_name and
    // m_minVersion have come.
    struct Level {
        Frame frame;
        int member = kUnknown;
        std::uint32_t seen = 0;
    };
    enum class Kind : std::uint8_t { Null, Flag, Integer, Text, Other };
    struct Scalar {
        Kind kind;
        bool flag = false;
        std::int64_t integer = 0;
        const std::string* text = nullptr;
    };

    bool enter();
    static int memberIndex(Frame frame, std::string_view name);
    static std::uint32_t requiredMembers(Frame frame);
    bool scalar(const Scalar& value);
    bool setMember(Frame frame, int member, const Scalar& value);
    bool openObject(Frame frame);
    void closeObject(Frame frame);
    static bool optionalText(const Scalar& value, std::optional<std::u16string>& target);
    static bool requiredText(const Scalar& value, std::u16string& target);
    static bool integer(const Scalar& value, std::int64_t& target);

    Root m_root;
    bool m_complete = false;
    bool m_tooDeep = false;
    // Counts all open arrays and objects, those inside skipped values included, which m_levels
    // does not show.
    int m_depth = 0;
    std::vector<Level> m_levels;
    // Open arrays and objects within the current Skip level, its outermost one included; the level
    // is popped when this falls to 0.
    std::size_t m_skipDepth = 0;
    InstallerInfo m_info;
    GameInfo m_game;
    // The items being filled. One of each is enough, because no package, bundle or installed
    // bundle contains another of its own kind.
    PackageInfo m_package;
    BundleInfo m_bundle;
    InstalledBundleInfo m_installed;
};

// The index found here is the member number used in setMember, requiredMembers, start_object and
// start_array, so reordering or extending a table affects all of them.
int RecordAccess::StreamReader::memberIndex(Frame frame, std::string_view name) {
    static constexpr std::string_view kInfo[] = {"m_version", "m_installerPackages",
                                                 "m_currentPackage", "m_runtimeSize"};
    static constexpr std::string_view kPackage[] = {"m_type", "m_name", "m_bundles"};
    static constexpr std::string_view kBundle[] = {"m_name", "m_version", "m_minVersion", "m_size"};
    static constexpr std::string_view kGame[] = {"m_version", "m_bundles", "m_installing"};
    static constexpr std::string_view kInstalled[] = {"m_version", "m_name"};
    std::span<const std::string_view> names;
    switch (frame) {
        case Frame::Info:
            names = kInfo;
            break;
        case Frame::Package:
            names = kPackage;
            break;
        case Frame::Bundle:
            names = kBundle;
            break;
        case Frame::Game:
            names = kGame;
            break;
        case Frame::Installed:
            names = kInstalled;
            break;
        default:
            return kUnknown;
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name) {
            return static_cast<int>(index);
        }
    }
    return kUnknown;
}

// Bits follow the indexes of memberIndex: in Info, members 1 and 2 give 0b0110. Members without a
// bit are those that the tree reader also lets a document leave out.
std::uint32_t RecordAccess::StreamReader::requiredMembers(Frame frame) {
    switch (frame) {
        case Frame::Info:
            return 0b0110;  // the package list, the current package
        case Frame::Package:
            return 0b110;  // the name, the bundle list
        case Frame::Bundle:
            return 0b0001;  // the name
        case Frame::Game:
            return 0b010;  // the bundle list
        case Frame::Installed:
            return 0b10;  // the name
        default:
            return 0;
    }
}

bool RecordAccess::StreamReader::key(std::string& name) {
    Level& level = m_levels.back();
    // Names inside a skipped value are not looked at, so they may match known members or repeat.
    if (level.frame == Frame::Skip) {
        return true;
    }
    level.member = memberIndex(level.frame, name);
    // Unknown members leave no mark in `seen`, so repeating one does not end the streaming.
    if (level.member == kUnknown) {
        return true;
    }
    const std::uint32_t bit = 1U << level.member;
    // A second m_name in one bundle, say, stops here: its bit was set by the first.
    if ((level.seen & bit) != 0) {
        return false;
    }
    level.seen |= bit;
    return true;
}

bool RecordAccess::StreamReader::scalar(const Scalar& value) {
    const Level& level = m_levels.back();
    switch (level.frame) {
        case Frame::Skip:
            return true;
        // A bare value cannot be the whole document, nor an element of a list, since each list
        // holds objects.
        case Frame::Document:
        case Frame::PackageList:
        case Frame::BundleList:
        case Frame::InstalledList:
            return false;
        default:
            break;
    }
    // An unknown member's scalar is simply dropped; it needs no Skip level, as nothing nests in
    // it.
    return level.member == kUnknown || setMember(level.frame, level.member, value);
}

// Stores a scalar in the record being filled for `frame`. Members that hold an array or object (1
// and 2 of Info, 2 of Package, 1 of Game) end in a false result, so a scalar or null in their
// place makes the reader give up.
bool RecordAccess::StreamReader::setMember(Frame frame, int member, const Scalar& value) {
    switch (frame) {
        case Frame::Info:
            if (member == 0) {
                return optionalText(value, m_info.m_version);
            }
            return member == 3 && integer(value, m_info.m_runtimeSize);
        case Frame::Package:
            if (member == 0) {
                std::int64_t type = 0;
                // The same range as in readPackageType, checked before the cast narrows the number
                // to 32 bits.
                if (!integer(value, type) || !isPackageType(type)) {
                    return false;
                }
                m_package.m_type = static_cast<PackageType>(type);
                return true;
            }
            return member == 1 && requiredText(value, m_package.m_name);
        case Frame::Bundle:
            switch (member) {
                case 0:
                    return requiredText(value, m_bundle.m_name);
                case 1:
                    return optionalText(value, m_bundle.m_version);
                case 2:
                    return optionalText(value, m_bundle.m_minVersion);
                // Only index 3, m_size, is left for this case.
                default:
                    return integer(value, m_bundle.m_size);
            }
        case Frame::Game:
            if (member == 0) {
                return optionalText(value, m_game.m_version);
            }
            if (member == 2 && value.kind == Kind::Flag) {
                m_game.m_installing = value.flag;
                return true;
            }
            return false;
        case Frame::Installed:
            return member == 0 ? optionalText(value, m_installed.m_version)
                               : requiredText(value, m_installed.m_name);
        default:
            return false;
    }
}

// Null makes the text absent, as in readOptionalText; any other kind but a text is refused.
bool RecordAccess::StreamReader::optionalText(const Scalar& value,
                                              std::optional<std::u16string>& target) {
    if (value.kind == Kind::Null) {
        target.reset();
        return true;
    }
    if (value.kind != Kind::Text) {
        return false;
    }
    target = brisk::text::fromUtf8(*value.text);
    return true;
}

bool RecordAccess::StreamReader::requiredText(const Scalar& value, std::u16string& target) {
    if (value.kind != Kind::Text) {
        return false;
    }
    target = brisk::text::fromUtf8(*value.text);
    return true;
}

bool RecordAccess::StreamReader::integer(const Scalar& value, std::int64_t& target) {
    if (value.kind != Kind::Integer) {
        return false;
    }
    target = value.integer;
    return true;
}

// Counts before comparing, so with a limit of 3 the third opening passes and the fourth is
// refused. m_tooDeep sets this stop apart from the others: it raises an error at once instead of
// leading to the tree parse.
bool RecordAccess::StreamReader::enter() {
    m_tooDeep = ++m_depth > kMaxNestingDepth;
    return !m_tooDeep;
}

bool RecordAccess::StreamReader::start_object(std::size_t) {
    if (!enter()) {
        return false;
    }
    const Level& level = m_levels.back();
    switch (level.frame) {
        case Frame::Skip:
            // Already inside a skipped value: only the count grows, and the matching end takes it
            // back.
            ++m_skipDepth;
            return true;
        case Frame::Document:
            return openObject(m_root == Root::Installer ? Frame::Info : Frame::Game);
        case Frame::PackageList:
            return openObject(Frame::Package);
        case Frame::BundleList:
            return openObject(Frame::Bundle);
        case Frame::InstalledList:
            return openObject(Frame::Installed);
        default:
            break;
    }
    // An unknown member's object gets a single Skip level, whatever it contains.
    if (level.member == kUnknown) {
        return openObject(Frame::Skip);
    }
    // Info's m_currentPackage is the only known member that is a single object. openObject pushes
    // onto m_levels, which may leave `level` dangling, so it must not be read after such a call.
    return level.frame == Frame::Info && level.member == 2 && openObject(Frame::Package);
}

// Item records start afresh here. Otherwise a bundle without m_version would keep that of the
// bundle before it, or whatever the move in closeObject left behind. Info and Game need no reset,
// as each is opened once per reader.
bool RecordAccess::StreamReader::openObject(Frame frame) {
    switch (frame) {
        case Frame::Package:
            m_package = PackageInfo();
            break;
        case Frame::Bundle:
            m_bundle = BundleInfo();
            break;
        case Frame::Installed:
            m_installed = InstalledBundleInfo();
            break;
        case Frame::Skip:
            m_skipDepth = 1;
            break;
        default:
            break;
    }
    m_levels.push_back({frame});
    return true;
}

bool RecordAccess::StreamReader::end_object() {
    --m_depth;
    // A copy, because the level is popped before its frame is used for the last time.
    const Level level = m_levels.back();
    if (level.frame == Frame::Skip) {
        if (--m_skipDepth == 0) {
            m_levels.pop_back();
        }
        return true;
    }
    const std::uint32_t required = requiredMembers(level.frame);
    // For a package that had m_type and m_name, `seen` is 0b011 and `required` 0b110; the missing
    // list bit makes the reader give up.
    if ((level.seen & required) != required) {
        return false;
    }
    // Popped first, so that closeObject finds the enclosing level on top and can tell where a
    // package belongs.
    m_levels.pop_back();
    closeObject(level.frame);
    return true;
}

// Hands a finished item to its owner. A bundle always closes before its package does, so m_package
// is still the one that contains it.
void RecordAccess::StreamReader::closeObject(Frame frame) {
    switch (frame) {
        case Frame::Bundle:
            m_package.m_bundles.push_back(std::move(m_bundle));
            break;
        case Frame::Installed:
            m_game.m_bundles.push_back(std::move(m_installed));
            break;
        case Frame::Package:
            // Packages are opened from two places: the list, or directly from Info as its
            // m_currentPackage.
            if (m_levels.back().frame == Frame::PackageList) {
                m_info.m_installerPackages.push_back(std::move(m_package));
            } else {
                m_info.m_currentPackage = std::move(m_package);
            }
            break;
        default:
            // Only the root frames, Info and Game, come here, since end_object deals with Skip
            // itself.
            m_complete = true;
            break;
    }
}

bool RecordAccess::StreamReader::start_array(std::size_t) {
    if (!enter()) {
        return false;
    }
    Level& level = m_levels.back();
    if (level.frame == Frame::Skip) {
        ++m_skipDepth;
        return true;
    }
    // Neither the document nor a list element may be an array, so these give up before `member` is
    // consulted, which has no meaning in such frames.
    if (level.frame == Frame::Document || level.frame == Frame::PackageList ||
        level.frame == Frame::BundleList || level.frame == Frame::InstalledList) {
        return false;
    }
    if (level.member == kUnknown) {
        return openObject(Frame::Skip);
    }
    // The three known lists follow, each picked by its index in memberIndex's tables. Pushing a
    // level is all they need, as their items are appended one by one when they close.
    if (level.frame == Frame::Info && level.member == 1) {
        m_levels.push_back({Frame::PackageList});
        return true;
    }
    if (level.frame == Frame::Package && level.member == 2) {
        m_levels.push_back({Frame::BundleList});
        return true;
    }
    if (level.frame == Frame::Game && level.member == 1) {
        m_levels.push_back({Frame::InstalledList});
        return true;
    }
    // A known member that takes no array, such as m_name.
    return false;
}

// A list has no required members to check, and its items are already stored, so its level is just
// popped. The enclosing object is then on top again, ready for its next key.
bool RecordAccess::StreamReader::end_array() {
    --m_depth;
    if (m_levels.back().frame == Frame::Skip) {
        if (--m_skipDepth == 0) {
            m_levels.pop_back();
        }
        return true;
    }
    m_levels.pop_back();
    return true;
}

// An empty result is no verdict on the document, only a sign that the tree has to decide. Nesting
// that is too deep throws here.
std::optional<InstallerInfo> RecordAccess::streamInstallerInfo(std::string_view utf8Text) {
    StreamReader reader(StreamReader::Root::Installer);
    // Both checks matter: text after the root object makes sax_parse fail although complete() is
    // already true.
    if (!Json::sax_parse(utf8Text, &reader) || !reader.complete()) {
        if (reader.tooDeep()) {
            tooDeep();
        }
        return std::nullopt;
    }
    return reader.takeInstallerInfo();
}

// Works as streamInstallerInfo does, with a Game root.
std::optional<GameInfo> RecordAccess::streamGameInfo(std::string_view utf8Text) {
    StreamReader reader(StreamReader::Root::Game);
    if (!Json::sax_parse(utf8Text, &reader) || !reader.complete()) {
        if (reader.tooDeep()) {
            tooDeep();
        }
        return std::nullopt;
    }
    return reader.takeGameInfo();
}

}  // namespace detail

std::string toJson(const InstallerInfo& info, int indent) {
    return dump(RecordAccess::write(info), indent);
}

// Always on one line, unlike the installer record, whose indent the caller chooses.
std::string toJson(const GameInfo& info) {
    return dump(RecordAccess::write(info), -1);
}

// The usual form is parsed once; anything else a second time, through the tree.
template <>
InstallerInfo fromJson<InstallerInfo>(std::string_view utf8Text) {
    if (std::optional<InstallerInfo> read = RecordAccess::streamInstallerInfo(utf8Text)) {
        return std::move(*read);
    }
    // A document without m_currentPackage, for instance, comes here, and readInstallerInfo throws
    // the error that names it.
    return RecordAccess::readInstallerInfo(parseDocument(utf8Text));
}

template <>
GameInfo fromJson<GameInfo>(std::string_view utf8Text) {
    if (std::optional<GameInfo> read = RecordAccess::streamGameInfo(utf8Text)) {
        return std::move(*read);
    }
    // Reached by unusual but acceptable documents too, so getting here does not mean that an error
    // follows.
    return RecordAccess::readGameInfo(parseDocument(utf8Text));
}

template <>
InstallerInfo fromJson<InstallerInfo>(std::u16string_view text) {
    // The temporary UTF-8 string lives until the end of this full expression, so the view stays
    // valid for both parses; the records keep texts of their own.
    return fromJson<InstallerInfo>(std::string_view(brisk::text::toUtf8(text)));
}

template <>
GameInfo fromJson<GameInfo>(std::u16string_view text) {
    // As above, the converted string outlives the parsing done through the view.
    return fromJson<GameInfo>(std::string_view(brisk::text::toUtf8(text)));
}

}  // namespace installer
