// The manifest that install runs keep beside the record: what each moved file holds, frame by
// frame, so that verify finds the game intact; and a manifest that is missing, damaged, hostile
// or cannot be written never stops an install.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace
}  // namespace installer::testing
