// Reads arbitrary bytes as a Version.json file, directly and through InstallerState::Load on a
// device, and checks that:
//   - the record loads exactly when the document's model accepts it, with the same members;
//     otherwise the reader refuses it with a DocumentError and Load logs one error and counts
//     nothing as installed;
//   - a byte-order mark selects the encoding and is skipped;
//   - a loaded record is written compactly and reads back to an equal record;
//   - merging by name keeps each name once, at its first position, with its highest version;
//   - Load takes the version and the flag from the record, and each listed bundle whose file is
//     in Assets at its merged version; Save writes that back.
// The model trusts nlohmann's JSON parser (support/json_model.h), brisk::text::Version's
// comparison for the merge's order, and the text decoding, which support/text_checks.h checks
// against each byte-order mark. The merge is its own map of first positions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "brisk/text/version.h"
#include "engine/document_file.h"
#include "installer/game_info.h"
#include "installer/installer_state.h"
#include "installer/records_json.h"
#include "support/fuzz_check.h"
#include "support/fuzz_device.h"
#include "support/json_model.h"
#include "support/text_checks.h"

namespace {

using fuzz::Json;
using installer::GameInfo;
using installer::InstallerState;

struct ModelBundle {
    std::optional<std::u16string> version;
    std::u16string name;
    bool operator==(const ModelBundle&) const = default;
};

struct ModelGame {
    std::optional<std::u16string> version;
    std::vector<ModelBundle> bundles;
    bool installing = false;
    bool operator==(const ModelGame&) const = default;
};

// Bundle files on the device; the seeds name them.
const std::vector<std::u16string> kBundleFiles = {u"core", u"music", u"Core", u"maps.v2"};

std::optional<ModelGame> modelRead(std::string_view utf8) {
    const std::optional<Json> document = fuzz::parseJson(utf8);
    if (!document) {
        return std::nullopt;
    }
    try {
        const Json& top = fuzz::object(*document);
        ModelGame game;
        game.version = fuzz::optionalText(top, "m_version");
        for (const Json& entry : fuzz::list(top, "m_bundles")) {
            const Json& bundle = fuzz::object(entry);
            game.bundles.push_back(
                {fuzz::optionalText(bundle, "m_version"), fuzz::requiredText(bundle, "m_name")});
        }
        game.installing = fuzz::flag(top, "m_installing");
        return game;
    } catch (const fuzz::NotADocument&) {
        return std::nullopt;
    }
}

// Each name once, at its first position; a later occurrence with a higher version gives its text,
// between equal versions the first one stays.
std::vector<ModelBundle> modelMerge(const std::vector<ModelBundle>& read) {
    std::vector<ModelBundle> merged;
    std::unordered_map<std::u16string, std::size_t> positions;
    for (const ModelBundle& bundle : read) {
        auto [found, added] = positions.try_emplace(bundle.name, merged.size());
        if (added) {
            merged.push_back(bundle);
        } else if (brisk::text::Version::compare(bundle.version, merged[found->second].version) >
                   0) {
            merged[found->second].version = bundle.version;
        }
    }
    return merged;
}

// The record as the writer gives it, read back by the model: the list as read, before merging.
ModelGame written(const GameInfo& record) {
    const std::string json = installer::toJson(record);
    fuzz::require(fuzz::isCompact(json), "Version.json is written compactly");
    fuzz::require(!std::string_view(json).starts_with("\xEF\xBB\xBF"),
                  "Version.json is written without a byte-order mark");
    fuzz::require(std::string_view(json).starts_with("{\"m_version\":"),
                  "m_version is the first member written");
    const std::optional<ModelGame> model = modelRead(json);
    fuzz::require(model.has_value(), "the written record is a document");
    return *model;
}

std::vector<ModelBundle> bundlesOf(GameInfo& record) {
    std::vector<ModelBundle> bundles;
    for (const installer::InstalledBundleInfo& bundle : record.Bundles()) {
        bundles.push_back({bundle.Version(), bundle.Name()});
    }
    return bundles;
}

void checkRoundTrip(const GameInfo& record) {
    const std::string json = installer::toJson(record);
    GameInfo reread = installer::fromJson<GameInfo>(std::string_view(json));
    fuzz::require(reread == record, "a written record reads back equal");
    fuzz::require(installer::toJson(reread) == json,
                  "writing the reread record gives the same text");
}

bool listed(const std::vector<ModelBundle>& bundles, const std::u16string& name) {
    for (const ModelBundle& bundle : bundles) {
        if (bundle.name == name) {
            return true;
        }
    }
    return false;
}

// Save writes what Load took: the version, the flag, and each installed bundle with a version, in
// order. Saving replaces the file on disk and syncs it, so only every sixteenth input does it.
void checkSave(std::string_view bytes, const ModelGame& expected,
               const std::vector<ModelBundle>& merged) {
    if (std::hash<std::string_view>{}(bytes) % 16 != 0) {
        return;
    }
    InstallerState::Save();
    const fuzz::fs::path file = fuzz::FuzzDevice::instance().gameDir() / "Version.json";
    GameInfo saved = installer::fromJson<GameInfo>(std::string_view(engine::readDocument(file)));
    std::vector<ModelBundle> installed;
    for (const ModelBundle& bundle : merged) {
        const bool hasFile =
            std::find(kBundleFiles.begin(), kBundleFiles.end(), bundle.name) != kBundleFiles.end();
        if (hasFile && bundle.version) {
            installed.push_back(bundle);
        }
    }
    fuzz::require(saved.Version() == expected.version.value_or(u"") &&
                      saved.Installing() == expected.installing,
                  "Save writes the installed version and the flag");
    fuzz::require(bundlesOf(saved) == installed, "Save writes each installed bundle in order");
}

void checkLoad(std::string_view bytes, const std::optional<ModelGame>& expected) {
    fuzz::FuzzDevice& device = fuzz::FuzzDevice::instance();
    fuzz::writeFile(device.gameDir() / "Version.json", bytes);
    const auto log = device.freshLog();
    InstallerState::Load();
    const std::vector<std::string> records = log->records();
    if (!expected) {
        fuzz::require(records.size() == 1, "a refused Version.json is logged once");
        fuzz::require(!InstallerState::Installing() && InstallerState::Version().empty(),
                      "a refused Version.json counts as no record");
        for (const std::u16string& name : kBundleFiles) {
            fuzz::require(InstallerState::FindBundle(name) == nullptr,
                          "no bundle is installed without a record");
        }
        return;
    }
    fuzz::require(records.empty(), "a loaded Version.json logs nothing");
    fuzz::require(InstallerState::Version() == expected->version.value_or(u""),
                  "Load takes the installed version from the record");
    fuzz::require(InstallerState::Installing() == expected->installing,
                  "Load takes the installing flag from the record");
    const std::vector<ModelBundle> merged = modelMerge(expected->bundles);
    for (const ModelBundle& bundle : merged) {
        const InstallerState::Bundle* entry = InstallerState::FindBundle(bundle.name);
        bool hasFile = false;
        for (const std::u16string& name : kBundleFiles) {
            hasFile = hasFile || name == bundle.name;
        }
        fuzz::require((entry != nullptr) == hasFile,
                      "bundle " + fuzz::quoted(bundle.name) +
                          " counts as installed exactly when its file is there");
        if (entry != nullptr) {
            fuzz::require(entry->InstalledVersion == bundle.version,
                          "bundle " + fuzz::quoted(bundle.name) + " has its merged version");
        }
    }
    for (const std::u16string& name : kBundleFiles) {
        if (!listed(merged, name)) {
            fuzz::require(InstallerState::FindBundle(name) == nullptr,
                          "a bundle the record does not list is not installed");
        }
    }
    checkSave(bytes, *expected, merged);
}

void prepareDevice() {
    fuzz::FuzzDevice& device = fuzz::FuzzDevice::instance();
    fuzz::writeFile(device.gameDir() / "Game.apk", "apk");
    for (const std::u16string& name : kBundleFiles) {
        fuzz::writeFile(device.assetsDir() / brisk::text::toUtf8(name), "bundle");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::checkByteOrderMarks(bytes);
    const std::u16string text = brisk::text::decodeText(bytes);
    const std::optional<ModelGame> expected = modelRead(brisk::text::toUtf8(text));

    std::optional<GameInfo> record;
    try {
        record = installer::fromJson<GameInfo>(std::u16string_view(text));
    } catch (const installer::DocumentError&) {
    }
    fuzz::require(record.has_value() == expected.has_value(),
                  record ? "a document the model refuses was loaded"
                         : "a document the model accepts was refused");
    if (record) {
        fuzz::require(written(*record) == *expected, "the record holds what the document says");
        checkRoundTrip(*record);
        GameInfo merged = *record;
        fuzz::require(bundlesOf(merged) == modelMerge(expected->bundles),
                      "merging by name keeps the first position and the highest version");
        checkRoundTrip(merged);
    }
    checkLoad(bytes, expected);
    return 0;
}
