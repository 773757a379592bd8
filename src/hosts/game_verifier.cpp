/*
 * Builds the list of files an installed game should have from its record, splits it by whether the
 * manifest knows each one, and hands the known ones to engine::desktop::checkFiles. An unreadable
 * record ends the check with an exception, while a bad manifest is only noted in the result and
 * leaves each file unlisted. The report is then made from the filled GameCheck alone, without
 * touching the disk again.
 */
#include "hosts/game_verifier.h"

#include <stdexcept>

#include "brisk/text/utf.h"
#include "engine/document_file.h"
#include "installer/file_names.h"
#include "installer/game_info.h"
#include "installer/records_json.h"

namespace hosts {
namespace {

using engine::FrameManifest;

std::string utf8(std::u16string_view text) {
    return brisk::text::toUtf8(text);
}

// The files the record names: the runtime when a game version is recorded, each bundle in Assets.
std::vector<std::string> recordedFiles(const std::filesystem::path& gameDirectory) {
    const std::filesystem::path record = gameDirectory / utf8(installer::names::kVersionJson);
    installer::GameInfo info;
    // Whatever goes wrong in reading or parsing becomes one error that names the record's path.
    try {
        info = installer::fromJson<installer::GameInfo>(engine::readDocument(record));
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot read the installed-game record " + record.string() + ": " +
                                 error.what());
    }
    std::vector<std::string> files;
    // An absent version and an empty one count alike: no runtime is expected then, only the
    // bundles.
    if (!info.Version().value_or(u"").empty()) {
        files.push_back(utf8(installer::names::kRuntimeApk));
    }
    for (const auto& bundle : info.Bundles()) {
        files.push_back(utf8(installer::names::kAssets) + "/" + utf8(bundle.Name()));
    }
    return files;
}

// The result points into the manifest, so it holds only while that manifest stays in place; null
// means not listed.
const engine::FileContent* findContent(const FrameManifest& manifest, const std::string& name) {
    const auto found = manifest.files().find(name);
    return found == manifest.files().end() ? nullptr : &found->second;
}

// For example, 1572864 bytes give "1.5 MiB".
std::string sizeText(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

GameCheck checkGame(const std::filesystem::path& gameDirectory,
                    std::atomic<std::uint64_t>& checked) {
    GameCheck check;
    check.files = recordedFiles(gameDirectory);
    try {
        check.manifest = FrameManifest::load(gameDirectory);
    } catch (const engine::ManifestError& error) {
        check.manifestProblem = std::string("damaged (") + error.what() + ")";
    } catch (const std::system_error& error) {
        // A missing manifest is told apart from one that exists but cannot be read.
        check.manifestProblem = error.code() == std::errc::no_such_file_or_directory
                                    ? "missing"
                                    : std::string("unreadable (") + error.code().message() + ")";
    }
    std::vector<engine::desktop::CheckFile> listed;
    for (const std::string& name : check.files) {
        // Without a manifest each file lands in `unlisted`, so intact() is false and nothing is
        // read.
        const auto* content = check.manifest ? findContent(*check.manifest, name) : nullptr;
        if (content == nullptr) {
            check.unlisted.push_back(name);
        } else {
            listed.push_back({name, content});
        }
    }
    check.damages = engine::desktop::checkFiles(gameDirectory, listed, checked);
    check.bytes = checked.load();
    return check;
}

std::vector<std::string> GameCheck::report() const {
    std::vector<std::string> lines;
    if (manifestProblem) {
        lines.push_back(std::string(engine::kManifestFileName) + ": " + *manifestProblem);
    }
    for (const std::string& name : unlisted) {
        // With a bad manifest the line above already gives the cause, so the files are not
        // repeated one by one; the summary still counts them.
        if (!manifestProblem) {
            lines.push_back(name + ": not in the manifest");
        }
    }
    for (const auto& damage : damages) {
        // Damages come only from listed files, and a file is listed only when there is a manifest,
        // so the dereference and at() hold.
        lines.push_back(engine::desktop::describe(damage, manifest->files().at(damage.name)));
    }
    const std::size_t problems = unlisted.size() + damages.size();
    // Unlisted names are a subset of `files`, so the subtraction cannot wrap. With 5 files, 1
    // unlisted and 1 damaged it reads "Checked 4 of 5 files" and counts 2 problems.
    std::string summary = "Checked " + std::to_string(files.size() - unlisted.size()) + " of " +
                          std::to_string(files.size()) + " files, " + sizeText(bytes) + ": ";
    summary +=
        intact() ? "all intact" : std::to_string(problems) + " damaged, missing or unchecked";
    lines.push_back(summary);
    return lines;
}

}  // namespace hosts
