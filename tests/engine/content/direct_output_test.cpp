#include "engine/desktop/direct_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/content/content_test_support.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/unique_fd.h"

namespace {

using content_test::Bytes;
using content_test::ScratchDir;
using engine::desktop::DirectOutput;
using engine::desktop::FrameBufferPool;
using engine::desktop::UniqueFd;

constexpr std::size_t kBlock = DirectOutput::kAlignment;

// One write: its size, and how far its bytes lie past an aligned address.
struct Piece {
    std::size_t size;
    std::size_t shift = 0;
};

// Writes the pieces one after another from page-aligned copies of `content`, as the extraction's
// writer does, and gives the pages they left in the page cache (where that is known).
std::optional<std::uint64_t> writePieces(const std::filesystem::path& path, const Bytes& content,
                                         const std::vector<Piece>& pieces) {
    std::error_code error;
    UniqueFd fd = engine::desktop::openForWriting(path, true, error);
    EXPECT_FALSE(error);
    DirectOutput output(fd.get());
    FrameBufferPool pool;
    std::uint64_t offset = 0;
    for (const Piece& piece : pieces) {
        auto buffer = pool.acquire({piece.size + piece.shift, {}, {}});
        std::uint8_t* bytes = buffer->bytes.get() + piece.shift;
        std::memcpy(bytes, content.data() + offset, piece.size);
        output.writeAt({bytes, piece.size}, offset, error);
        EXPECT_FALSE(error) << error.message();
        offset += piece.size;
        pool.release(std::move(*buffer));
    }
    EXPECT_FALSE(fd.close());
    const auto counts = content_test::pageCounts(path);
    return counts ? std::optional(counts->cached) : std::nullopt;
}

// Aligned pieces bypass the page cache; the others (a short tail after aligned ones, an odd
// address, an odd size that shifts every offset after it) go through it, and the file is right
// either way.
TEST(DirectOutput, WritesAlignedPiecesStraightToTheDiskAndTheRestThroughTheCache) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::uint64_t mostCachedPages;
    };
    const Case cases[] = {
        {"aligned", {{256 * kBlock}, {256 * kBlock}}, 0},
        {"aligned then a short tail", {{256 * kBlock}, {kBlock + 7}}, 2},
        {"an odd address", {{8 * kBlock, 1}}, 8},
        {"an odd size first", {{kBlock - 1}, {8 * kBlock}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::size_t size = 0;
        for (const Piece& piece : c.pieces) {
            size += piece.size;
        }
        const Bytes content = content_test::randomContent(size);
        const auto cached = writePieces(dir / "out", content, c.pieces);
        EXPECT_EQ(content_test::readFile(dir / "out"), content);
        if (cached) {
            EXPECT_LE(*cached, c.mostCachedPages);
        }
    }
}

TEST(DirectOutput, ReportsAFailedWrite) {
    ScratchDir dir;
    content_test::writeFile(dir / "file", Bytes{'a'});
    std::error_code error;
    UniqueFd fd = engine::desktop::openForReading(dir / "file", error);
    ASSERT_FALSE(error);
    DirectOutput output(fd.get());
    FrameBufferPool pool;
    auto buffer = pool.acquire({kBlock, {}, {}});
    for (const std::size_t size : {kBlock, std::size_t{5}}) {
        output.writeAt({buffer->bytes.get(), size}, 0, error);
        EXPECT_EQ(error, std::errc::bad_file_descriptor) << size;
    }
    pool.release(std::move(*buffer));
}

}  // namespace
