// A second reading of the installer's JSON documents for the fuzz targets, written from the
// documents' description: which members a record needs, which it may leave out, and which JSON
// types they take. The targets compare what the installer reads with what this model reads.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "brisk/text/utf.h"
#include "installer/records_json.h"

namespace fuzz {

using Json = nlohmann::ordered_json;

// The model's verdict that a document is not one of the record asked for.
struct NotADocument {};

// A document nests at most installer::kMaxNestingDepth arrays and objects, its own object
// included; a deeper one is not a document.
inline std::optional<Json> parseJson(std::string_view utf8) {
    struct TooDeep {};
    const auto bounded = [](int depth, Json::parse_event_t event, const Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth + 1 > installer::kMaxNestingDepth) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        return Json::parse(utf8, bounded);
    } catch (const Json::exception&) {
        return std::nullopt;  // a syntax error, or a number beyond a double
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

inline const Json& object(const Json& value) {
    if (!value.is_object()) {
        throw NotADocument{};
    }
    return value;
}

inline const Json* find(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Left out or null: absent.
inline std::optional<std::u16string> optionalText(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw NotADocument{};
    }
    return brisk::text::fromUtf8(value->get_ref<const std::string&>());
}

inline std::u16string requiredText(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (value == nullptr || !value->is_string()) {
        throw NotADocument{};
    }
    return brisk::text::fromUtf8(value->get_ref<const std::string&>());
}

// Left out: 0. Any other JSON value than an integer that fits 64 bits signed is refused.
inline std::int64_t integer(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return 0;
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw NotADocument{};
        }
        return static_cast<std::int64_t>(number);
    }
    if (!value->is_number_integer()) {
        throw NotADocument{};
    }
    return value->get<std::int64_t>();
}

// Left out: false.
inline bool flag(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_boolean()) {
        throw NotADocument{};
    }
    return value->get<bool>();
}

// Lists must be there.
inline const Json& list(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (value == nullptr || !value->is_array()) {
        throw NotADocument{};
    }
    return *value;
}

// True when no blank or line break stands outside a string: the compact form.
inline bool isCompact(std::string_view json) {
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return false;
        }
    }
    return true;
}

}  // namespace fuzz
