#include "tools/game_description.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace tools {
namespace {

using nlohmann::json;

std::string inQuotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

const json& member(const json& object, const char* key, const std::string& where) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw PackError(where + " has no \"" + key + "\"");
    }
    return *found;
}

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

std::filesystem::path resolve(const std::string& path, const std::filesystem::path& base) {
    std::filesystem::path given(path);
    return given.is_absolute() ? given : base / given;
}

BundleSource readBundle(const json& bundle, std::size_t index, const std::string& package,
                        const std::filesystem::path& base) {
    std::string where = "bundle " + std::to_string(index + 1) + " of " + package;
    if (!bundle.is_object()) {
        throw PackError(where + " must be an object");
    }
    BundleSource result;
    result.name = text(bundle, "name", where);
    std::string named = "bundle " + inQuotes(result.name) + " of " + package;
    result.version = text(bundle, "version", named);
    result.minVersion = text(bundle, "minVersion", named, false);
    result.source = resolve(text(bundle, "source", named), base);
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
    result.kind = kind(package, named);
    const json& bundles = array(package, "bundles", named);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        result.bundles.push_back(readBundle(bundles[i], i, named, base));
    }
    return result;
}

void requireFile(const std::filesystem::path& path, const std::string& what) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw PackError("Missing source file for " + what + ": " + path.string());
    }
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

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
    GameDescription game;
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
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in || in.bad()) {
        throw PackError("Cannot read game description " + file.string());
    }
    try {
        GameDescription game =
            parseGameDescription(content.str(), std::filesystem::absolute(file).parent_path());
        validate(game);
        return game;
    } catch (const PackError& problem) {
        throw PackError(file.string() + ": " + problem.what());
    }
}

void validate(const GameDescription& game) {
    if (game.packages.empty()) {
        throw PackError("The game description lists no packages");
    }
    requireFile(game.runtime, "the runtime");
    std::set<std::string> packageNames;
    for (const PackageSource& package : game.packages) {
        if (!isPlainFileName(package.name)) {
            throw PackError("Package name " + inQuotes(package.name) +
                            " is not a plain file name (it names the package's directory)");
        }
        if (!packageNames.insert(package.name).second) {
            throw PackError("Duplicate package name " + inQuotes(package.name));
        }
        std::set<std::string> bundleNames;
        for (const BundleSource& bundle : package.bundles) {
            std::string where =
                "bundle " + inQuotes(bundle.name) + " of package " + inQuotes(package.name);
            if (!isPlainFileName(bundle.name)) {
                throw PackError("Bundle name " + inQuotes(bundle.name) + " of package " +
                                inQuotes(package.name) +
                                " is not a plain file name (no separators, not \".\" or \"..\")");
            }
            if (!bundleNames.insert(bundle.name).second) {
                throw PackError("Duplicate " + where);
            }
            requireFile(bundle.source, where);
        }
    }
}

}  // namespace tools
