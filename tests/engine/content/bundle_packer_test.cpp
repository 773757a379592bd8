#include "engine/desktop/bundle_packer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/content/content_test_support.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
using content_test::ScratchDir;

constexpr std::uint32_t kFrame = 64u << 10;

// The frame table of a packed bundle, read back through the format's decoder.
FrameTable tableOf(const Bytes& packed) {
    BundleHeader header;
    EXPECT_EQ(decodeBundleHeader(packed, header), HeaderStatus::Valid);
    EXPECT_EQ(header.formatVersion, kContentFormatVersion);  // what pack writes by default
    FrameTable table;
    const std::span<const std::uint8_t> bytes(packed);
    EXPECT_TRUE(decodeAnyFrameTable(bytes.subspan(kBundleHeaderSize, header.tableBytes), header,
                                    packed.size(), table));
    return table;
}

// However many workers compress the frames, the bundle is the same bytes: frames written in
// order, each compressed alone. The one-thread packer is the reference; zstd unpacks each.
TEST(BundlePacker, PacksTheSameBundleOnAnyNumberOfWorkers) {
    ScratchDir dir;
    const std::size_t sizes[] = {0, 1, kFrame - 1, kFrame, 5 * kFrame + 3, 40 * kFrame};
    for (std::size_t size : sizes) {
        const Bytes content = content_test::sampleContent(size, static_cast<std::uint32_t>(size));
        content_test::writeFile(dir / "source", content);
        packBundle(dir / "source", dir / "reference", {.workers = 1, .frameSize = kFrame});
        const Bytes reference = content_test::readFile(dir / "reference");
        const FrameTable table = tableOf(reference);
        EXPECT_EQ(table.frames.size(), (size + kFrame - 1) / kFrame) << size;
        for (int workers : {3, 0}) {
            packBundle(dir / "source", dir / "bundle", {.workers = workers, .frameSize = kFrame});
            EXPECT_EQ(content_test::readFile(dir / "bundle"), reference) << size << " " << workers;
        }
        if (content_test::haveZstdTool()) {
            const std::string command = "zstd -d -q -f -o '" + (dir / "unpacked").string() + "' '" +
                                        (dir / "bundle").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << size;
            EXPECT_EQ(content_test::readFile(dir / "unpacked"), content) << size;
        }
    }
}

// One packer, as a whole game uses, packs bundle after bundle of any size, each as a packer of
// its own would.
TEST(BundlePacker, PacksBundleAfterBundleAsAFreshPackerWould) {
    ScratchDir dir;
    BundlePacker packer({.workers = 3, .frameSize = kFrame});
    const std::size_t sizes[] = {5 * kFrame + 3, 10, 0, 2 * kFrame, 12 * kFrame + 1, 4096};
    for (std::size_t size : sizes) {
        content_test::writeFile(
            dir / "source", content_test::sampleContent(size, static_cast<std::uint32_t>(size)));
        packer.pack(dir / "source", dir / "bundle");
        packBundle(dir / "source", dir / "reference", {.workers = 1, .frameSize = kFrame});
        EXPECT_EQ(content_test::readFile(dir / "bundle"), content_test::readFile(dir / "reference"))
            << size;
    }
}

// A write that fails while frames are being compressed ends the packing with an error naming the
// bundle; no worker is left with a frame, and the packer goes on with the next bundle.
TEST(BundlePacker, NamesTheBundleWhoseWriteFailedAndPacksTheNext) {
    ScratchDir dir;
    BundlePacker packer({.workers = 3, .frameSize = kFrame});
    const Bytes noise = content_test::randomContent(40 * kFrame);
    content_test::writeFile(dir / "noise", noise);
    {
        content_test::FileSizeLimit diskFull(4 * kFrame);
        try {
            packer.pack(dir / "noise", dir / "bundle");
            ADD_FAILURE() << "no error past the size limit";
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find((dir / "bundle").string()), std::string::npos)
                << error.what();
        }
    }
    packer.pack(dir / "noise", dir / "bundle");
    packBundle(dir / "noise", dir / "reference", {.workers = 1, .frameSize = kFrame});
    EXPECT_EQ(content_test::readFile(dir / "bundle"), content_test::readFile(dir / "reference"));
}

}  // namespace
