/*
 * Tests what the log says about failed extractions: the text that places a failure in a file, and
 * the lines a check writes. For the second, the failure log wraps a recompressor whose requests
 * the test finishes by hand or has finished before they are returned. Each call goes through the
 * failure log to that inner recompressor, which keeps a share of the request, and a later check
 * turns finished failures into records of the capturing log in the scoped services.
 */
#include "hosts/failure_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/services.h"

namespace {

using File = engine::FailureDetail::File;

TEST(FailureDetailText, NamesTheByteTheFileAndTheErrnoText) {
    // No file gives an empty text even though a byte and an errno are set. Errno 0 drops the colon
    // and the reason but keeps the byte and the path.
    const struct {
        engine::FailureDetail failure;
        std::string expected;
    } cases[] = {
        {{File::None, 12, EIO}, ""},
        {{File::Source, 4096, EIO}, "; failed at byte 4096 of /src/a.bundle: Input/output error"},
        {{File::Source, 40, 0}, "; failed at byte 40 of /src/a.bundle"},
        {{File::Destination, 65536, ENOSPC},
         "; failed at byte 65536 of /dst/a: No space left on device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts::failureDetailText(c.failure, "/src/a.bundle", "/dst/a"), c.expected);
    }
}

// Requests that finish when the test says, or at once with `atOnce`.
class HeldRecompressor final : public engine::IBundleRecompressor {
public:
    std::shared_ptr<engine::RecompressRequest> recompress(const std::filesystem::path&,
                                                          const std::filesystem::path&,
                                                          engine::Compression, std::uint32_t,
                                                          std::optional<std::int64_t>,
                                                          engine::ThreadPriority) override {
        // The list keeps one share of the request so that the test can finish it later. The
        // reference is good only until the next emplace_back.
        auto& request = requests.emplace_back(std::make_shared<engine::RecompressRequest>());
        if (atOnce) {
            // Finished before it is returned, so the caller receives a request that is already
            // done.
            request->finish(*atOnce);
        }
        return request;
    }
    std::shared_ptr<engine::RecompressRequest> recompressOver(
        const std::filesystem::path& source, const std::filesystem::path& destination,
        const engine::DeltaBase&, std::optional<std::int64_t> expectedSize,
        engine::ThreadPriority priority) override {
        // Both entry points fill the same list, so an index in it is the order of starting.
        return recompress(source, destination, engine::Compression::Uncompressed, 0, expectedSize,
                          priority);
    }

    std::optional<int> atOnce;
    std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
};

// A check logs the failures finished since the last one in the order their extractions started,
// whatever the order they finished in, and each only once.
TEST(FailureLogCheck, LogsEachFailureOnceInTheOrderTheExtractionsStarted) {
    namespace result = engine::recompress_result;
    // There is no line for b, whose code is success. The share stays at 0% because no request
    // reports progress.
    const std::vector<std::string> failures = {
        "extracting a into /dst/a failed: read failed (8) at 0% of the bundle",
        "extracting c into /dst/c failed: decompression failed (9) at 0% of the bundle"};
    const struct {
        std::vector<int> finishOrder;  // 0 a, 1 b, 2 c; empty: each finished as it starts
    } cases[] = {{{0, 1, 2}}, {{2, 1, 0}}, {{1, 2, 0}}, {{}}};
    const int codes[] = {result::kReadFailed, result::kSuccess, result::kDecompressionFailed};
    for (const auto& c : cases) {
        engine::Services services;
        services.log = engine::ExceptionLog::capturing();
        engine::ScopedServices scoped(services);
        auto inner = std::make_shared<HeldRecompressor>();
        hosts::FailureLog log(inner, nullptr);
        int started = 0;
        for (const char* name : {"a", "b", "c"}) {
            // Set before the call, since the inner recompressor finishes the request inside it.
            if (c.finishOrder.empty()) {
                inner->atOnce = codes[started];
            }
            ++started;
            EXPECT_TRUE(log.recompressOver(name, std::string("/dst/") + name, {}, std::nullopt,
                                           engine::ThreadPriority::Low));
        }
        if (!c.finishOrder.empty()) {
            log.check();
            EXPECT_TRUE(services.log->records().empty()) << "nothing finished yet";
        }
        // With 2, 1, 0 the failure of c comes before that of a, yet the line for a must still be
        // first.
        for (const int index : c.finishOrder) {
            inner->requests[static_cast<std::size_t>(index)]->finish(
                codes[static_cast<std::size_t>(index)]);
        }
        log.check();
        // The second check must add nothing: a repeated report would give four records instead of
        // two.
        log.check();
        EXPECT_EQ(services.log->records(), failures) << c.finishOrder.size();
    }
}

}  // namespace
