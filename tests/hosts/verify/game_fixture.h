// An installed game made by hand on a device directory: a record, a runtime, two bundles and the
// manifest that an install writes, plus the package they came from (a bundle of the checksummed
// format and one of the fixed-size format).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/content_frames.h"
#include "engine/desktop/bundle_format.h"
#include "engine/frame_manifest.h"
#include "hosts/game_verifier.h"

namespace verify_test {

using content_test::Bytes;
namespace fs = std::filesystem;

// Frames small enough that a bundle has several.
constexpr std::uint32_t kFrame = 64u << 10;

class InstalledGame : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game() / "Assets");
        fs::create_directories(package() / "StreamingAssets");
        writeText(game() / "Version.json",
                  R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                  R"({"m_version":"1.0","m_name":"old"}],"m_installing":false})");
        writeText(package() / "Package.json",
                  R"({"m_version":"1.0","m_runtimeSize":1,"m_currentPackage":{"m_type":0,)"
                  R"("m_name":"Main","m_bundles":[]},"m_installerPackages":[{"m_type":0,)"
                  R"("m_name":"Main","m_bundles":[{"m_name":"core","m_version":"1.0",)"
                  R"("m_minVersion":"1.0","m_size":1}]},{"m_type":0,"m_name":"Extras",)"
                  R"("m_bundles":[{"m_name":"extra","m_version":"1.0","m_minVersion":"1.0",)"
                  R"("m_size":1}]}]})");
        install("Assets/core", content_test::sampleContent(5 * kFrame + 100, 3),
                engine::desktop::kContentFormatVersion);
        install("Assets/old", content_test::sampleContent(3 * kFrame, 4),
                engine::desktop::kFramedFormatVersion);
        install("Game.apk", content_test::randomContent(3u << 20), 0);
        saveManifest();
    }

    fs::path game() const { return dir / "device" / "files"; }
    fs::path device() const { return dir / "device"; }
    fs::path package() const { return dir / "package"; }

    // The file installed, packed into the package as an install would find it, and its frames
    // listed as an install lists them.
    void install(const std::string& name, const Bytes& content, std::uint32_t format) {
        content_test::writeFile(game() / name, content);
        original[name] = content;
        if (format == 0) {
            content_test::writeFile(package() / "Runtime.apk", content);
            manifest.set(name, engine::hashedContent(game() / name));
            return;
        }
        const fs::path packed = package() / "StreamingAssets" / fs::path(name).filename();
        engine::desktop::packBundle(game() / name, packed,
                                    {.workers = 1, .frameSize = kFrame, .framedVersion = format});
        manifest.set(name, engine::extractedContent(packed, game() / name));
    }
    void saveManifest() {
        const std::string bytes = manifest.encode();
        content_test::writeFile(game() / engine::kManifestFileName,
                                Bytes(bytes.begin(), bytes.end()));
    }
    static void writeText(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    hosts::GameCheck check() {
        std::atomic<std::uint64_t> checked{0};
        return hosts::checkGame(game(), checked);
    }

    content_test::ScratchDir dir;
    engine::FrameManifest manifest;
    std::map<std::string, Bytes> original;
};

}  // namespace verify_test
