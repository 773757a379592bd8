#include "installer/records_json.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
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

    static BundleInfo readBundle(const Json& value, const std::string& where);
    static PackageInfo readPackage(const Json& value, const std::string& where);
    static InstallerInfo readInstallerInfo(const Json& value);
    static InstalledBundleInfo readInstalledBundle(const Json& value, const std::string& where);
    static GameInfo readGameInfo(const Json& value);
};

}  // namespace detail

namespace {

using detail::RecordAccess;

Json textValue(const std::optional<std::u16string>& text) {
    return text ? Json(brisk::text::toUtf8(*text)) : Json(nullptr);
}

std::string memberPath(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

[[noreturn]] void wrongType(const std::string& path, const char* expected) {
    throw DocumentError("member " + path + " must be " + expected);
}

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

std::int64_t readInteger(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return 0;
    }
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

PackageType readPackageType(const Json& object, const std::string& where) {
    const std::int64_t number = readInteger(object, "m_type", where);
    if (number != static_cast<std::int64_t>(PackageType::Installer) &&
        number != static_cast<std::int64_t>(PackageType::Update)) {
        throw DocumentError("member " + memberPath(where, "m_type") +
                            " must be 0 (Installer) or 1 (Update), not " + std::to_string(number));
    }
    return static_cast<PackageType>(number);
}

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

Json parseDocument(std::string_view utf8Text) {
    try {
        return Json::parse(utf8Text);
    } catch (const Json::exception& error) {
        // A syntax error, or a number too large for a double (an out-of-range error).
        throw DocumentError(std::string("malformed JSON document: ") + error.what());
    }
}

std::string dump(const Json& document, int indent) {
    return document.dump(indent, ' ', false, Json::error_handler_t::strict);
}

}  // namespace

namespace detail {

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

BundleInfo RecordAccess::readBundle(const Json& value, const std::string& where) {
    requireObject(value, where);
    BundleInfo bundle;
    bundle.m_name = readRequiredText(value, "m_name", where);
    bundle.m_version = readOptionalText(value, "m_version", where);
    bundle.m_minVersion = readOptionalText(value, "m_minVersion", where);
    bundle.m_size = readInteger(value, "m_size", where);
    return bundle;
}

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

GameInfo RecordAccess::readGameInfo(const Json& value) {
    requireObject(value, "");
    GameInfo info;
    info.m_version = readOptionalText(value, "m_version", "");
    info.m_bundles = readList<InstalledBundleInfo>(value, "m_bundles", "", readInstalledBundle);
    info.m_installing = readFlag(value, "m_installing", "");
    // As read: the map is built, and duplicates merged, on first use.
    info.m_bundlesMap.reset();
    return info;
}

}  // namespace detail

std::string toJson(const InstallerInfo& info, int indent) {
    return dump(RecordAccess::write(info), indent);
}

std::string toJson(const GameInfo& info) {
    return dump(RecordAccess::write(info), -1);
}

template <>
InstallerInfo fromJson<InstallerInfo>(std::string_view utf8Text) {
    return RecordAccess::readInstallerInfo(parseDocument(utf8Text));
}

template <>
GameInfo fromJson<GameInfo>(std::string_view utf8Text) {
    return RecordAccess::readGameInfo(parseDocument(utf8Text));
}

template <>
InstallerInfo fromJson<InstallerInfo>(std::u16string_view text) {
    return fromJson<InstallerInfo>(std::string_view(brisk::text::toUtf8(text)));
}

template <>
GameInfo fromJson<GameInfo>(std::u16string_view text) {
    return fromJson<GameInfo>(std::string_view(brisk::text::toUtf8(text)));
}

}  // namespace installer
