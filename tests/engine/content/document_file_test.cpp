// Reading a document whole: the size cap holds for what the file held when it was opened and for
// what it holds by the time it is read.
#include "engine/document_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "engine/content/content_test_support.h"

namespace {

// While set, the first read of the file with this inode appends kGrowth bytes to it before
// reading: the file grows after every look at its size.
std::atomic<ino_t> s_growingFile{0};
constexpr std::size_t kGrowth = std::size_t{1} << 20;

ino_t inodeOf(int fd) {
    struct stat info {};
    return ::fstatat(fd, "", &info, AT_EMPTY_PATH) == 0 ? info.st_ino : 0;
}

void growIfArmed(int fd) {
    ino_t armed = s_growingFile.load();
    if (armed == 0 || inodeOf(fd) != armed || !s_growingFile.compare_exchange_strong(armed, 0)) {
        return;
    }
    // The reader's descriptor is read-only; the same file opened again takes the bytes.
    std::ofstream("/proc/self/fd/" + std::to_string(fd), std::ios::binary | std::ios::app)
        << std::string(kGrowth, ' ');
}

}  // namespace

// Replaces the C library's read for this test binary; with no growth pending it only forwards.
extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
    growIfArmed(fd);
    return ::syscall(SYS_read, fd, buffer, count);
}

namespace {

class DocumentFileTest : public ::testing::Test {
protected:
    void writeDocument(std::size_t size) {
        std::ofstream(path(), std::ios::binary) << std::string(size, 'x');
    }
    std::filesystem::path path() const { return dir / "document.json"; }

    content_test::ScratchDir dir;
};

TEST_F(DocumentFileTest, ReadsADocumentOfExactlyTheCapAndRefusesOneByteMore) {
    writeDocument(engine::kMaxDocumentSize);
    EXPECT_EQ(engine::readDocument(path()).size(), engine::kMaxDocumentSize);
    writeDocument(engine::kMaxDocumentSize + 1);
    EXPECT_THROW(engine::readDocument(path()), engine::DocumentTooLarge);
}

TEST_F(DocumentFileTest, RefusesADocumentThatGrowsPastTheCapAfterItsSizeWasTaken) {
    writeDocument(engine::kMaxDocumentSize - 10);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    s_growingFile = info.st_ino;
    EXPECT_THROW(engine::readDocument(path()), engine::DocumentTooLarge);
    EXPECT_EQ(s_growingFile, 0u) << "the file was never read";
    EXPECT_EQ(std::filesystem::file_size(path()), engine::kMaxDocumentSize - 10 + kGrowth);
}

}  // namespace
