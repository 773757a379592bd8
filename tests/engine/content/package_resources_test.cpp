/*
 * Runs the package's resource loading against real files in a scratch directory. Text is read at
 * once and returned as UTF-16, or as nothing when there is no such resource, while raw data comes
 * through a request that is polled until done and then holds an asset or null. The tests also
 * cover names that must not reach a file, unreadable files, the logging of a failed load and the
 * destruction of the loader with loads in flight. The last test checks which services are
 * registered for the desktop.
 */
#include "engine/desktop/package_resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "brisk/text/utf.h"
#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/content_services.h"
#include "engine/desktop/threaded_file_writer.h"
#include "engine/document_file.h"
#include "engine/log.h"
#include "engine/services.h"

namespace {

using content_test::Bytes;
using content_test::ScratchDir;
using engine::AssetKind;
using engine::desktop::PackageResources;

// Copies the bytes as they are, with no conversion, so it also carries the UTF-16 samples below.
Bytes utf8(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class PackageResourcesTest : public ::testing::Test {
protected:
    PackageResourcesTest() {
        content_test::writeFile(dir / "Package.json",
                                utf8("{\"m_version\":\"1.0\",\"name\":\"Köln ✓\"}"));
        content_test::writeFile(dir / "Runtime.apk", runtime);
    }

    // Waits for the load to end, with or without an asset. A request is expected even for a name
    // that has no file, so callers find out from the asset and not from a null request.
    std::shared_ptr<engine::ResourceRequest> load(std::u16string_view name, AssetKind kind) {
        auto request = resources.loadAsync(name, kind);
        EXPECT_NE(request, nullptr);
        content_test::pollUntil([&] { return request->isDone(); });
        return request;
    }

    // The order matters: the loader is built from the directory's path, and as the last member it
    // is destroyed first, before the directory it reads from.
    ScratchDir dir;
    // Three bytes over 5 MiB, so the last read of 1 MiB chunks is a short one.
    Bytes runtime = content_test::randomContent((5u << 20) + 3);
    PackageResources resources{dir.path()};
};

TEST_F(PackageResourcesTest, LoadsThePackageDescriptionAsUtf16Text) {
    EXPECT_EQ(resources.loadText(u"Package"), u"{\"m_version\":\"1.0\",\"name\":\"Köln ✓\"}");
}

TEST_F(PackageResourcesTest, AByteOrderMarkSelectsTheEncodingAndIsSkipped) {
    // The UTF-16 samples contain zero bytes, at which a plain string literal would stop, so their
    // length of 6 is given: 2 for the mark and 2 for each brace.
    for (const std::string& bytes :
         {std::string("\xEF\xBB\xBF{}"), std::string("\xFF\xFE{\0}\0", 6),
          std::string("\xFE\xFF\0{\0}", 6)}) {
        content_test::writeFile(dir / "Package.json", utf8(bytes));
        EXPECT_EQ(resources.loadText(u"Package"), u"{}");
    }
}

TEST_F(PackageResourcesTest, HasNoResourceForOtherNames) {
    std::filesystem::create_directory(dir / "sub");
    content_test::writeFile(dir / "sub" / "Inner.json", utf8("{}"));
    // This file and the one in "sub" really exist, so an empty result shows that the name was
    // refused and not that the file was absent.
    content_test::writeFile(dir.path().parent_path() / "gi-outside.json", utf8("{}"));
    for (std::u16string name : {u"Missing", u"", u".", u"..", u"sub/Inner", u"../gi-outside",
                                u"Package.json", u"Runtime"}) {
        EXPECT_EQ(resources.loadText(name), std::nullopt) << brisk::text::toUtf8(name);
    }
    // It lies beside the scratch directory, not in it, so it is removed by hand.
    std::filesystem::remove(dir.path().parent_path() / "gi-outside.json");
}

// A text resource is a document: a regular file (a FIFO would block the open for ever) of a
// bounded size (a huge one would be read whole into memory).
TEST_F(PackageResourcesTest, RaisesWhenATextResourceCannotBeRead) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool tooLarge;
    };
    const Case cases[] = {
        {"a directory", [](const auto& file) { std::filesystem::create_directory(file); }, false},
        {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, false},
        {"larger than a document may be",
         [](const auto& file) {
             // Two braces and the cap in spaces make a document 2 bytes too long. It is still
             // valid JSON, so only the size can be the reason.
             content_test::writeFile(file, utf8("{}" + std::string(engine::kMaxDocumentSize, ' ')));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first round removes the fixture's file. Later rounds find nothing there, which
        // remove reports by returning false, not by throwing.
        std::filesystem::remove(dir / "Package.json");
        c.make(dir / "Package.json");
        if (c.tooLarge) {
            EXPECT_THROW(resources.loadText(u"Package"), engine::DocumentTooLarge);
        } else {
            EXPECT_THROW(resources.loadText(u"Package"), std::system_error);
        }
        std::filesystem::remove_all(dir / "Package.json");
    }
}

TEST_F(PackageResourcesTest, LoadsTheRuntimeInTheBackground) {
    auto request = resources.loadAsync(u"Runtime", AssetKind::RawData);
    ASSERT_NE(request, nullptr);
    content_test::watchProgressToTheEnd(*request);
    auto asset = request->asset();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->kind(), AssetKind::RawData);
    EXPECT_EQ(asset->bytes(), runtime);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    // Unloading empties the asset itself, so whoever still holds the pointer sees no bytes.
    resources.unload(asset);
    EXPECT_TRUE(asset->bytes().empty());
    EXPECT_FALSE(asset->isLoaded());
}

// Read in chunks of 1 MiB up to the size the file had when opened, then up to its end.
TEST_F(PackageResourcesTest, LoadsARuntimeOfAnySizeWhole) {
    // No bytes, one byte, exactly one chunk, one byte more and three whole chunks: the edges where
    // a loop over chunks could lose or repeat data.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20,
                             (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
        const Bytes bytes = content_test::randomContent(size);
        content_test::writeFile(dir / "Runtime.apk", bytes);
        auto asset = load(u"Runtime", AssetKind::RawData)->asset();
        ASSERT_NE(asset, nullptr) << size;
        // Taking the bytes leaves the asset empty and no longer loaded, just as unloading does.
        EXPECT_EQ(asset->takeBytes(), bytes) << size;
        EXPECT_TRUE(asset->bytes().empty());
        EXPECT_FALSE(asset->isLoaded());
    }
}

// Three different reasons give the same null asset: no such file, the wrong kind for a file that
// exists, and a name with a path in it.
TEST_F(PackageResourcesTest, EndsWithoutAssetWhenThereIsNone) {
    EXPECT_EQ(load(u"Missing", AssetKind::RawData)->asset(), nullptr);
    EXPECT_EQ(load(u"Runtime", AssetKind::Text)->asset(), nullptr);
    EXPECT_EQ(load(u"../Runtime", AssetKind::RawData)->asset(), nullptr);
}

TEST_F(PackageResourcesTest, LogsAndEndsWithoutAssetWhenLoadingFails) {
    auto log = engine::ExceptionLog::capturing();
    engine::Services withLog;
    withLog.log = log;
    engine::ScopedServices scoped(withLog);
    std::filesystem::remove(dir / "Runtime.apk");
    // A directory of the right name is found but cannot be read as a file, which makes this a
    // failure to log and not a missing resource.
    std::filesystem::create_directory(dir / "Runtime.apk");
    EXPECT_EQ(load(u"Runtime", AssetKind::RawData)->asset(), nullptr);
    // Looked at as soon as the request is done, so the load has to write its record before it
    // reports itself done.
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_NE(log->records()[0].find("Runtime.apk"), std::string::npos) << log->records()[0];
}

TEST_F(PackageResourcesTest, FindsTheStreamingAssets) {
    EXPECT_EQ(resources.streamingAssetsPath(), dir.path() / "StreamingAssets");
}

TEST(PackageResources, EndsLoadsInFlightWhenDestroyed) {
    ScratchDir dir;
    content_test::writeFile(dir / "Runtime.apk", content_test::randomContent(16u << 20));
    // Declared outside the block, so the requests outlive the loader and can be examined after its
    // destructor has run.
    std::vector<std::shared_ptr<engine::ResourceRequest>> requests;
    {
        PackageResources resources(dir.path());
        for (int i = 0; i < 3; ++i) {
            requests.push_back(resources.loadAsync(u"Runtime", AssetKind::RawData));
        }
    }
    for (const auto& request : requests) {
        EXPECT_TRUE(request->isDone());
        // A load may have finished before the loader went or been ended by it. Either is accepted,
        // but an asset that is there must hold all 16 MiB, never a part.
        if (auto asset = request->asset()) {
            EXPECT_EQ(asset->bytes().size(), 16u << 20);
        }
    }
}

TEST(ContentServices, FillsTheRegistryWithTheDesktopServices) {
    ScratchDir dir;
    engine::Services services;
    engine::desktop::addContentServices(services, dir.path());
    // The registry holds the services by pointers to their base types, so the casts check which
    // class was put in. A null service would fail them too.
    auto* resources = dynamic_cast<PackageResources*>(services.resources.get());
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->streamingAssetsPath(), dir.path() / "StreamingAssets");
    EXPECT_NE(dynamic_cast<engine::desktop::BundleRecompressor*>(services.recompressor.get()),
              nullptr);
    EXPECT_NE(dynamic_cast<engine::desktop::ThreadedFileWriter*>(services.fileWriter.get()),
              nullptr);
    EXPECT_EQ(services.clock, nullptr);  // the host adds the rest
    EXPECT_EQ(services.java, nullptr);
}

}  // namespace
