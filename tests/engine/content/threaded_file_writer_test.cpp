#include "engine/desktop/threaded_file_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/content/content_test_support.h"
#include "engine/frame_waker.h"

namespace {

using content_test::Bytes;
using content_test::ScratchDir;
using engine::desktop::ThreadedFileWriter;

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

void finishWrite(engine::AsyncOutputFile& file, Bytes bytes) {
    file.beginWrite(std::move(bytes));
    content_test::pollUntil([&] { return file.isCompleted(); });
    file.endWrite();
}

TEST(ThreadedFileWriter, RunsAnOperationOnAnotherThreadAndRaisesItsError) {
    ThreadedFileWriter writer;
    std::thread::id ranOn;
    auto task = writer.run([&ranOn] { ranOn = std::this_thread::get_id(); });
    content_test::pollUntil([&] { return task->isCompleted(); });
    task->finish();
    EXPECT_NE(ranOn, std::this_thread::get_id());
    auto failing = writer.run(
        [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); });
    content_test::pollUntil([&] { return failing->isCompleted(); });
    EXPECT_THROW(failing->finish(), std::system_error);
}

TEST(ThreadedFileWriter, WritesTheWholeArray) {
    ScratchDir dir;
    Bytes content = content_test::randomContent((3u << 20) + 5);
    ThreadedFileWriter writer;
    auto file = writer.create(dir / "Game.apk");
    finishWrite(*file, content);
    file->close();
    EXPECT_EQ(content_test::readFile(dir / "Game.apk"), content);
}

TEST(ThreadedFileWriter, HasTheBytesOnDiskWhenTheWriteCompletes) {
    ScratchDir dir;
    Bytes content = content_test::randomContent((5u << 20) + 1);
    ThreadedFileWriter writer;
    auto file = writer.create(dir / "Game.apk");
    finishWrite(*file, content);
    // Checked before closing: the write itself, not the close, puts the bytes on disk.
    const auto waiting = content_test::pagesNotOnDisk(dir / "Game.apk");
    file->close();
    if (!waiting) {
        GTEST_SKIP() << "the page cache cannot tell what is on disk here";
    }
    EXPECT_EQ(*waiting, 0u);
    EXPECT_EQ(content_test::readFile(dir / "Game.apk"), content);
}

TEST(ThreadedFileWriter, TruncatesAnExistingFile) {
    ScratchDir dir;
    content_test::writeFile(dir / "f", Bytes(1000, 1));
    ThreadedFileWriter writer;
    auto file = writer.create(dir / "f");
    finishWrite(*file, {7, 8});
    file->close();
    EXPECT_EQ(content_test::readFile(dir / "f"), (Bytes{7, 8}));
}

TEST(ThreadedFileWriter, CreateRaisesThePlatformsMessage) {
    ScratchDir dir;
    ThreadedFileWriter writer;
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing" / "f", "No such file or directory"},
        {dir / "folder", "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            writer.create(c.path);
            ADD_FAILURE() << c.path;
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(ThreadedFileWriter, RaisesAWriteErrorAtEndWriteWithThePlatformsMessage) {
    ThreadedFileWriter writer;
    auto file = writer.create("/dev/full");
    file->beginWrite(Bytes(100000, 3));
    content_test::pollUntil([&] { return file->isCompleted(); });
    try {
        file->endWrite();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "No space left on device");
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    file->close();
}

TEST(ThreadedFileWriter, RaisesAFullDiskAtEndWrite) {
    ScratchDir dir;
    ThreadedFileWriter writer;
    auto file = writer.create(dir / "f");
    content_test::FileSizeLimit diskFull(4096);
    file->beginWrite(Bytes(100000, 3));
    content_test::pollUntil([&] { return file->isCompleted(); });
    EXPECT_THROW(file->endWrite(), std::system_error);
}

TEST(ThreadedFileWriter, RefusesASecondWriteInFlightAndWritesAfterAClosedFile) {
    ScratchDir dir;
    ThreadedFileWriter writer;
    auto file = writer.create(dir / "f");
    file->beginWrite(Bytes(1u << 20, 1));
    EXPECT_THROW(file->beginWrite(Bytes{1}), std::logic_error);
    file->endWrite();
    file->close();
    file->close();  // twice is harmless
    EXPECT_THROW(file->beginWrite(Bytes{1}), std::logic_error);
    EXPECT_EQ(std::filesystem::file_size(dir / "f"), 1u << 20);
}

// However the owner ends, with a write in flight or not, the file is closed.
TEST(ThreadedFileWriter, ClosesTheFileWhenItsOwnerEnds) {
    ScratchDir dir;
    ThreadedFileWriter writer;
    const std::size_t before = openDescriptors();
    {
        auto file = writer.create(dir / "pending");
        EXPECT_EQ(openDescriptors(), before + 1);
        file->beginWrite(Bytes(8u << 20, 2));
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(std::filesystem::file_size(dir / "pending"), 8u << 20);
    {
        auto file = writer.create(dir / "failed");
        file->beginWrite(Bytes(10, 2));
        file->endWrite();
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Tasks share a few threads, however many are in flight: no thread is started per task.
TEST(ThreadedFileWriter, RunsTasksOnASmallPoolOfThreads) {
    ThreadedFileWriter writer;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::unique_ptr<engine::AsyncFileTask>> tasks;
    for (int i = 0; i < 64; ++i) {
        tasks.push_back(writer.run([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }));
    }
    for (auto& task : tasks) {
        task->finish();
    }
    EXPECT_LE(threads.size(), ThreadedFileWriter::kDefaultThreads);
}

// Waits for a wake and takes it. A wait may also end on what an earlier wake left readable when
// it was taken before its signal arrived (one spare frame, never a lost wake), so the wait is
// repeated; a lost wake fails after the long waits.
bool takesAWake(engine::FrameWaker& waker) {
    for (int wait = 0; wait < 3; ++wait) {
        waker.wait(60.0);
        if (waker.takeWake()) {
            return true;
        }
    }
    return false;
}

// The frame loop hears of each completion: a task's and a write's.
TEST(ThreadedFileWriter, EachCompletionWakesTheFrameLoop) {
    ScratchDir dir;
    auto waker = std::make_shared<engine::FrameWaker>();
    ThreadedFileWriter writer(waker);
    auto task = writer.run([] {});
    EXPECT_TRUE(takesAWake(*waker));
    task->finish();
    auto file = writer.create(dir / "f");
    file->beginWrite(Bytes(1000, 1));
    EXPECT_TRUE(takesAWake(*waker));
    EXPECT_TRUE(file->isCompleted());
    file->endWrite();
}

// The writer may end before its files, even on one of its own threads (a task that held the last
// reference to it): the file can still be closed, not written.
TEST(ThreadedFileWriter, EndsBeforeItsFilesAndOnItsOwnThread) {
    ScratchDir dir;
    auto writer = std::make_shared<ThreadedFileWriter>();
    auto file = writer->create(dir / "f");
    auto task = writer->run([held = writer] { (void)held; });
    writer.reset();
    task->finish();
    EXPECT_THROW(file->beginWrite(Bytes{1}), std::logic_error);
    file->close();
}

}  // namespace
