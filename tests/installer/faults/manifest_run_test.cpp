// The manifest that install runs keep beside the record: what each moved file holds, frame by
// frame, so that verify finds the game intact; and a manifest that is missing, damaged, hostile
// or cannot be written never stops an install.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "driver_fixture.h"
#include "engine/frame_manifest.h"
#include "fault_fixture.h"
#include "hosts/game_verifier.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

class ManifestRunTest : public FaultTest {
protected:
    fs::path manifest() const { return files() / engine::kManifestFileName; }
    std::vector<std::string> verify() const {
        std::atomic<std::uint64_t> checked{0};
        return hosts::checkGame(files(), checked).report();
    }
};

TEST_F(ManifestRunTest, AnInstallListsWhatItMovedAndTheRecordStaysAsItWas) {
    installBaselineAndPackUpdate(20'000, 100'000, 30'000);
    EXPECT_EQ(verify(), std::vector<std::string>{"Checked 3 of 3 files, 0.1 MiB: all intact"});
    const engine::FrameManifest listed = engine::FrameManifest::load(files());
    EXPECT_EQ(listed.files().size(), 3u);
    EXPECT_EQ(listed.files().at("Assets/core").size, 100'000u);
    EXPECT_EQ(filesTree().at("Version.json"),
              R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
              R"({"m_version":"1.0","m_name":"music"}],"m_installing":false})");
}

TEST_F(ManifestRunTest, NoManifestEverStopsAnInstall) {
    const fs::path update = installBaselineAndPackUpdate(20'000, 100'000, 30'000);
    const fs::path clean = root() / "clean";
    fs::copy(files(), clean, fs::copy_options::recursive);
    struct Case {
        std::string what;
        std::function<void()> spoil;
        bool rewritten;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(manifest()); }, true},
        {"damaged", [&] { writeFile(manifest(), "GIFM and then nonsense"); }, true},
        {"unsealed, naming ../x",
         [&] { writeFile(manifest(), std::string("GIFM\1\0\0\0\1\0\0\0\4\0../x", 18)); }, true},
        {"huge", [&] { fs::resize_file(manifest(), std::uint64_t{1} << 30); }, true},
        // It cannot be replaced, nor removed: the install goes on without one.
        {"a directory in its place",
         [&] {
             fs::remove(manifest());
             writeFile(manifest() / "something", "");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(files());
        fs::copy(clean, files(), fs::copy_options::recursive);
        c.spoil();
        EXPECT_EQ(install(update)->message(), completedText());
        if (c.rewritten) {
            EXPECT_EQ(verify().back(), "Checked 3 of 3 files, 0.1 MiB: all intact");
        }
    }
}

// A run that moves only some files writes a manifest that still covers the others, however the
// earlier one was lost: the files it does not list are hashed again.
TEST_F(ManifestRunTest, AManifestWrittenByARunCoversTheFilesItDidNotMove) {
    installBaselineAndPackUpdate(20'000, 100'000, 30'000);
    const tools::GameDescription coreOnly{
        "1.1",
        root() / "sources" / "runtime-1.1.apk",
        {{"Core 1.1",
          tools::PackageKind::Installer,
          {bundle("core", "1.1", "core-1.1.raw"), bundle("music", "1.0", "music-1.0.raw")}}}};
    const fs::path update = pack(coreOnly, "core-only") / "Core 1.1";
    const fs::path clean = root() / "clean";
    fs::copy(files(), clean, fs::copy_options::recursive);
    const std::pair<std::string, std::function<void()>> spoils[] = {
        {"missing", [&] { fs::remove(manifest()); }},
        {"damaged", [&] { writeFile(manifest(), "GIFM and then nonsense"); }},
        {"listing only the runtime",
         [&] {
             engine::FrameManifest partial;
             partial.set("Game.apk", engine::FrameManifest::load(files()).files().at("Game.apk"));
             writeFile(manifest(), partial.encode());
         }},
    };
    for (const auto& [what, spoil] : spoils) {
        SCOPED_TRACE(what);
        fs::remove_all(files());
        fs::copy(clean, files(), fs::copy_options::recursive);
        spoil();
        EXPECT_EQ(install(update)->message(), completedText());
        EXPECT_EQ(readFile(files() / "Assets" / "music"),
                  readFile(root() / "sources" / "music-1.0.raw"));
        EXPECT_EQ(verify(), std::vector<std::string>{"Checked 3 of 3 files, 0.1 MiB: all intact"});
    }
}

}  // namespace
}  // namespace installer::testing
