/*
 * Cuts whole buffers with chunkLength and checks that the boundaries follow the content, which is
 * what lets unchanged data be found again after an edit. The helper cuts() calls it on the rest of
 * the buffer until nothing is left, and the tests compare the resulting end positions. They also
 * hold the chunk lengths to the configured limits and try inputs and sizes at the edges.
 */
#include "engine/desktop/content_chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/content_test_support.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;

// In the order minimum, average, maximum; small enough for buffers of a few hundred KiB to give
// many cuts.
constexpr ChunkSizes kSizes{256, 1024, 4096};

// The cut points of the whole buffer, chunk after chunk.
std::vector<std::size_t> cuts(const Bytes& data, const ChunkSizes& sizes = kSizes) {
    std::vector<std::size_t> result;
    for (std::size_t at = 0; at < data.size();) {
        // Each call sees all the remaining bytes and returns the length of one chunk. The loop
        // relies on that length being at least 1 for input that is not empty.
        at += chunkLength({data.data() + at, data.size() - at}, sizes);
        result.push_back(at);
    }
    return result;
}

// Needs ascending points, since it stops at the first one past the position. A point equal to the
// position is counted too.
std::size_t countBelow(const std::vector<std::size_t>& points, std::size_t position) {
    std::size_t count = 0;
    while (count < points.size() && points[count] <= position) {
        ++count;
    }
    return count;
}

TEST(ContentChunker, AnEditMovesOnlyTheCutsAroundIt) {
    const Bytes original = content_test::randomContent(256 << 10);
    constexpr std::ptrdiff_t at = 100'000;
    struct Case {
        std::string what;
        std::size_t removed;
        std::size_t inserted;
    };
    const Case cases[] = {{"insertion", 0, 777},
                          {"deletion", 333, 0},
                          {"replacement", 50, 50},
                          {"one byte more", 0, 1}};
    const std::vector<std::size_t> before = cuts(original);
    for (const Case& c : cases) {
        Bytes edited(original.begin(), original.begin() + at);
        // The seed differs from the original's, so the inserted bytes are not a repeat of its
        // beginning.
        const Bytes fresh = content_test::randomContent(c.inserted, 99);
        edited.insert(edited.end(), fresh.begin(), fresh.end());
        edited.insert(edited.end(), original.begin() + at + static_cast<std::ptrdiff_t>(c.removed),
                      original.end());
        const std::vector<std::size_t> after = cuts(edited);
        // Cuts before the edit stay put.
        const auto kept =
            static_cast<std::ptrdiff_t>(countBelow(before, static_cast<std::size_t>(at) - 64));
        // Stops the test before std::equal could read past the end of a shorter list.
        ASSERT_GE(static_cast<std::ptrdiff_t>(after.size()), kept) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + kept, after.begin())) << c.what;
        // Past a chunk or two, every cut lies on the same bytes, shifted by the edit.
        std::size_t same = 0;
        for (std::size_t point : before) {
            // Leaves out cuts less than 2 * 4096 bytes past the removed range, where the chunker
            // may still be falling back into step. For the deletion the comparison starts after
            // 100,000 + 333 + 8192 = 108,525.
            if (point > static_cast<std::size_t>(at) + c.removed + 2 * kSizes.max) {
                // With 333 bytes removed, a cut at 120,000 is expected at 119,667; with 777
                // inserted, at 120,777.
                const std::size_t shifted = point - c.removed + c.inserted;
                const bool found = std::find(after.begin(), after.end(), shifted) != after.end();
                same += found ? 1 : 0;
                EXPECT_TRUE(found) << c.what << " at " << point;
            }
        }
        // Makes sure the loop had enough cuts to compare: more than 150,000 bytes remain, at an
        // average near 1 KiB.
        EXPECT_GT(same, 100u) << c.what;
    }
}

TEST(ContentChunker, CutsDependOnlyOnTheBytesNearThem) {
    const Bytes data = content_test::randomContent(128 << 10, 3);
    const std::vector<std::size_t> whole = cuts(data);
    // Starting at any cut gives the same cuts after it, and so does data followed by more.
    const std::size_t start = whole[10];
    const auto startAt = static_cast<std::ptrdiff_t>(start);
    const Bytes tail(data.begin() + startAt, data.end());
    const std::vector<std::size_t> fromCut = cuts(tail);
    // Cuts 0 to 10 lie at or before the start, so 11 are gone and the first cut of the tail
    // matches whole[11].
    ASSERT_EQ(fromCut.size(), whole.size() - 11);
    for (std::size_t i = 0; i < fromCut.size(); ++i) {
        EXPECT_EQ(fromCut[i] + start, whole[i + 11]);
    }
    // A repeated run gives the same list, so no state may carry over between calls.
    EXPECT_EQ(cuts(data), whole);
}

TEST(ContentChunker, ChunksStayWithinTheirSizes) {
    struct Case {
        std::string what;
        Bytes data;
    };
    const Case cases[] = {
        {"random bytes", content_test::randomContent(300 << 10, 5)},
        {"text-like", content_test::sampleContent(300 << 10, 6)},
        {"zeros, which never cut", Bytes(50'000, 0)},
    };
    for (const Case& c : cases) {
        const std::vector<std::size_t> points = cuts(c.data);
        std::size_t previous = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::size_t length = points[i] - previous;
            EXPECT_LE(length, kSizes.max) << c.what;
            // The last chunk is whatever the data leaves over and may be shorter than the minimum;
            // the maximum holds for it as well.
            if (i + 1 < points.size()) {
                EXPECT_GE(length, kSizes.min) << c.what;
            }
            previous = points[i];
        }
        EXPECT_EQ(points.back(), c.data.size()) << c.what;
    }
    const std::vector<std::size_t> random = cuts(cases[0].data);
    const double mean =
        static_cast<double>(cases[0].data.size()) / static_cast<double>(random.size());
    // The mean has to lie between 512 and 2048 bytes, so the average is a target and not an exact
    // figure.
    EXPECT_GT(mean, kSizes.average / 2.0);
    EXPECT_LT(mean, kSizes.average * 2.0);
    // With no cut found in the content, the maximum ends the chunk.
    EXPECT_EQ(cuts(cases[2].data).front(), kSizes.max);
}

TEST(ContentChunker, EmptyAndTinyInputsAreOneChunk) {
    EXPECT_EQ(chunkLength({}, kSizes), 0u);
    const Bytes tiny = content_test::randomContent(kSizes.min, 8);
    EXPECT_EQ(chunkLength({tiny.data(), 1}, kSizes), 1u);
    // A buffer exactly as long as the minimum has no room for an earlier cut.
    EXPECT_EQ(chunkLength(tiny, kSizes), tiny.size());
    EXPECT_EQ(chunkLength(tiny, kDefaultChunkSizes), tiny.size());
}

TEST(ContentChunker, RefusesSizesThatCannotCut) {
    // Ten bytes would fit in one chunk under several of these sizes, so the throw shows that sizes
    // are checked even when no cut is needed.
    const Bytes data(10, 1);
    // In turn: a zero minimum, a minimum above the average, an average that is not a power of two,
    // a maximum below the average, and sizes that are in order but too small.
    const ChunkSizes bad[] = {
        {0, 1024, 4096}, {2048, 1024, 4096}, {256, 1000, 4096}, {256, 1024, 512}, {1, 4, 8}};
    for (const ChunkSizes& sizes : bad) {
        EXPECT_THROW(chunkLength(data, sizes), std::invalid_argument)
            << sizes.min << " " << sizes.average << " " << sizes.max;
    }
}

}  // namespace
