// The two JSON documents of the installer: the package description (resource "Package", the JSON
// of InstallerInfo) and the installed-game record (Version.json, the JSON of GameInfo). Members are
// stored under their own names, in declaration order.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "installer/game_info.h"
#include "installer/installer_info.h"

namespace installer {

// A text that is not a document of the asked record: malformed JSON, a member of the wrong JSON
// type, a missing list or name. The message says which member.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects that a document may have; deeper is malformed. A
// record nests five levels; the bound keeps a hostile document from exhausting a reader.
inline constexpr int kMaxNestingDepth = 256;

// UTF-8 without a byte-order mark. Compact (no whitespace at all) unless an indent is given.
std::string toJson(const InstallerInfo& info, int indent = -1);
// Always compact: this is the form Version.json is written in. The lookup map is never stored.
std::string toJson(const GameInfo& info);

// Reads a record from a UTF-8 (or UTF-16) document text, or throws DocumentError. Version texts
// the document leaves out (or gives as null) read as absent; missing numbers and flags read as 0
// and false. A GameInfo comes out as read, duplicates included; its map is built on first use.
template <class Record>
Record fromJson(std::string_view utf8Text);
template <class Record>
Record fromJson(std::u16string_view text);

template <>
InstallerInfo fromJson<InstallerInfo>(std::string_view utf8Text);
template <>
GameInfo fromJson<GameInfo>(std::string_view utf8Text);
template <>
InstallerInfo fromJson<InstallerInfo>(std::u16string_view text);
template <>
GameInfo fromJson<GameInfo>(std::u16string_view text);

}  // namespace installer
