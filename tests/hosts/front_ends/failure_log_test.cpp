#include "hosts/failure_log.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using File = engine::FailureDetail::File;

TEST(FailureDetailText, NamesTheByteTheFileAndTheErrnoText) {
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

}  // namespace
