/*
 * Exercises the file descriptor helpers on regular files in a scratch directory and on
 * directories, FIFOs, pipes and device nodes. Failures come back through an error_code argument
 * instead of an exception, so each test inspects it after the call. The sync tests follow a file
 * from opening through writing and writeback to the final sync, then separate targets that cannot
 * be synced from real failures.
 */
#include "engine/desktop/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/content/content_test_support.h"

namespace {

using content_test::ScratchDir;
using namespace engine::desktop;

// Every input file is opened here: only a regular file, and the open never waits (a FIFO
// without a writer would block it for ever).
TEST(OpenForReading, OpensOnlyARegularFileAndNeverBlocks) {
    ScratchDir dir;
    content_test::writeFile(dir / "file", content_test::Bytes{'a'});
    std::filesystem::create_directory(dir / "directory");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The link leads to the FIFO, so following it with a plain blocking open would hang just as
    // opening the FIFO itself would.
    ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::filesystem::path path;
        std::error_code expected;
    };
    // An empty code means success. A missing path keeps the system's ENOENT and is not reported as
    // an irregular file.
    const Case cases[] = {
        {dir / "file", {}},
        {dir / "directory", notARegularFile()},
        {dir / "fifo", notARegularFile()},
        {dir / "link", notARegularFile()},
        {"/dev/null", notARegularFile()},
        {dir / "missing", std::error_code(ENOENT, std::generic_category())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::error_code error;
        UniqueFd fd = openForReading(c.path, error);
        EXPECT_EQ(error, c.expected) << error.message();
        EXPECT_EQ(fd.valid(), !c.expected);
    }
    std::error_code error;
    UniqueFd fd = openForReading(dir / "file", error);
    // If fcntl failed it would return -1, which has every bit set, so this check would fail too.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "reads of the file may wait";
}

TEST(SyncData, PutsAWrittenFileOnDisk) {
    ScratchDir dir;
    std::error_code error;
    UniqueFd fd = openForWriting(dir / "file", true, error);
    ASSERT_FALSE(error);
    const content_test::Bytes bytes = content_test::randomContent((2u << 20) + 7);
    writeFully(fd.get(), bytes, error);
    ASSERT_FALSE(error);
    startWriteback(fd.get(), 0, bytes.size());
    syncData(fd.get(), error);
    EXPECT_FALSE(error) << error.message();
    const auto waiting = content_test::pagesNotOnDisk(dir / "file");
    // The result is empty where the page cache cannot tell what is on disk; the count is then not
    // checked.
    if (waiting) {
        EXPECT_EQ(*waiting, 0u);
    }
}

// A device node or a pipe has nothing to put on disk; that is no failure.
TEST(SyncData, AcceptsWhatCannotBeSynced) {
    std::error_code error;
    UniqueFd null = openForWriting("/dev/null", false, error);
    ASSERT_FALSE(error);
    syncData(null.get(), error);
    EXPECT_FALSE(error) << error.message();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    syncData(writeEnd.get(), error);
    EXPECT_FALSE(error) << error.message();
}

TEST(SyncData, ReportsAFailureToSync) {
    std::error_code error;
    // No open file has descriptor -1, so EBADF must come through: tolerating pipes and devices
    // must not hide other errors.
    syncData(-1, error);
    EXPECT_EQ(error, std::error_code(EBADF, std::generic_category()));
}

}  // namespace
