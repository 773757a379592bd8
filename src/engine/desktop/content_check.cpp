/*
 * Compares files with their expected content in three passes. The calling thread first opens each
 * file and settles what needs no reading: missing, not regular, unreadable or of the wrong size.
 * The frames of the files left become one task list, which several threads drain through a shared
 * counter, marking bad frames in per-file flags. Once the threads have joined, the flags are
 * gathered into damage records, and describe turns such a record into a line of text.
 */
#include "engine/desktop/content_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

// One file whose size is right, and so whose frames are read.
struct OpenFile {
    std::size_t index;  // into the files checked
    UniqueFd fd;
    // One flag per frame, all false at first. Different threads may store to neighbouring flags at
    // once, which separate atomics allow and the packed bits of a vector<bool> would not.
    std::vector<std::atomic<bool>> damaged;
};

struct FrameTask {
    OpenFile* file;
    std::size_t frame;
};

// Opens the file as a reader would, or says why it cannot be checked frame by frame.
std::optional<FileDamage> openChecked(const std::filesystem::path& path, const CheckFile& file,
                                      UniqueFd& fd) {
    FileDamage damage;
    damage.name = file.name;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path is reported as NotAFile even
    // when it leads to a regular file.
    if (::lstat(path.c_str(), &info) != 0) {
        const std::error_code error = lastError();
        damage.kind = error == std::errc::no_such_file_or_directory ? FileDamage::Kind::Missing
                                                                    : FileDamage::Kind::Unreadable;
        damage.reason = error.message();
        return damage;
    }
    if (!S_ISREG(info.st_mode)) {
        damage.kind = FileDamage::Kind::NotAFile;
        return damage;
    }
    std::error_code error;
    fd = openForReading(path, error);
    if (error) {
        damage.kind = FileDamage::Kind::Unreadable;
        damage.reason = error.message();
        return damage;
    }
    // Sizes are compared before any frame is read, so a file of the wrong size gets this one
    // finding and no list of damaged frames.
    if (static_cast<std::uint64_t>(info.st_size) != file.expected->size) {
        damage.kind = FileDamage::Kind::WrongSize;
        damage.size = static_cast<std::uint64_t>(info.st_size);
        return damage;
    }
    return std::nullopt;
}

void checkFrames(const std::vector<CheckFile>& files, const std::vector<FrameTask>& tasks,
                 std::atomic<std::size_t>& next, std::atomic<std::uint64_t>& checked) {
    std::vector<std::uint8_t> buffer;
    // fetch_add hands each index to exactly one thread, so no frame is checked twice. A thread
    // stops at its first index past the end, which leaves the counter above tasks.size().
    for (std::size_t i = next.fetch_add(1); i < tasks.size(); i = next.fetch_add(1)) {
        const FrameTask& task = tasks[i];
        const ContentFrame& frame = files[task.file->index].expected->frames[task.frame];
        // The buffer only grows, so it may be longer than this frame; the spans below are
        // therefore cut to frame.size.
        buffer.resize(std::max<std::size_t>(buffer.size(), frame.size));
        std::error_code error;
        const std::size_t count =
            readFullyAt(task.file->fd.get(), {buffer.data(), frame.size}, frame.offset, error);
        // An unreadable frame (an I/O error of the medium) is as damaged as a wrong one.
        if (error || count != frame.size ||
            frameChecksum({buffer.data(), frame.size}) != frame.checksum) {
            // Relaxed order is enough, since the flags are read only after the threads have been
            // joined.
            task.file->damaged[task.frame].store(true, std::memory_order_relaxed);
        }
        // Damaged frames count too, so progress still reaches the sum of the frame sizes of the
        // files that were opened.
        checked.fetch_add(frame.size, std::memory_order_relaxed);
    }
}

}  // namespace

// `expected` must be the content the file was checked against, because damage.frames holds indices
// into its frames.
std::string describe(const FileDamage& damage, const FileContent& expected) {
    std::string line = damage.name + ": ";
    switch (damage.kind) {
        case FileDamage::Kind::Missing:
            return line + "missing";
        case FileDamage::Kind::NotAFile:
            return line + "not a file";
        case FileDamage::Kind::Unreadable:
            return line + "unreadable (" + damage.reason + ")";
        case FileDamage::Kind::WrongSize:
            return line + "wrong size (" + std::to_string(damage.size) + " bytes, " +
                   std::to_string(expected.size) + " expected)";
        case FileDamage::Kind::DamagedFrames:
            break;
    }
    line += "damaged bytes ";
    // Neighbouring damaged frames make one range.
    for (std::size_t i = 0; i < damage.frames.size();) {
        // With frames of 100 bytes and damage in 0, 1 and 3, `last` moves from 0 to 1 and gives
        // "0-199"; the next round gives "300-399". Both ends are inclusive.
        std::size_t last = i;
        while (last + 1 < damage.frames.size() &&
               damage.frames[last + 1] == damage.frames[last] + 1) {
            ++last;
        }
        const ContentFrame& first = expected.frames[damage.frames[i]];
        const ContentFrame& end = expected.frames[damage.frames[last]];
        line += (i == 0 ? "" : ", ") + std::to_string(first.offset) + "-" +
                std::to_string(end.offset + end.size - 1);
        i = last + 1;
    }
    return line;
}

std::vector<FileDamage> checkFiles(const std::filesystem::path& gameDirectory,
                                   const std::vector<CheckFile>& files,
                                   std::atomic<std::uint64_t>& checked, unsigned threads) {
    // One slot per input file, filled by either pass, keeps the results in the order of `files`.
    std::vector<std::optional<FileDamage>> found(files.size());
    // Tasks hold raw pointers to these objects, so each has its own allocation: growing the vector
    // moves the pointers and leaves the objects in place.
    std::vector<std::unique_ptr<OpenFile>> open;
    std::vector<FrameTask> tasks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        UniqueFd fd;
        found[i] = openChecked(gameDirectory / files[i].name, files[i], fd);
        if (found[i]) {
            continue;
        }
        auto file = std::make_unique<OpenFile>(OpenFile{
            i, std::move(fd), std::vector<std::atomic<bool>>(files[i].expected->frames.size())});
        // A file with no expected frames adds no task, so its size is all that is compared.
        for (std::size_t frame = 0; frame < file->damaged.size(); ++frame) {
            tasks.push_back({file.get(), frame});
        }
        open.push_back(std::move(file));
    }
    // hardware_concurrency may return 0 when the number is not known; the outer max still leaves
    // one thread.
    const unsigned count =
        std::max(1u, threads != 0 ? threads : std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    {
        // The jthreads join when this block ends, so the flags are complete before they are read
        // below.
        std::vector<std::jthread> workers;
        // Counting starts at 1 because the calling thread works as well: 8 threads and 3 tasks
        // start 2 workers.
        for (unsigned i = 1; i < std::min<std::size_t>(count, tasks.size()); ++i) {
            workers.emplace_back([&] { checkFrames(files, tasks, next, checked); });
        }
        checkFrames(files, tasks, next, checked);
    }
    for (const auto& file : open) {
        FileDamage damage;
        damage.name = files[file->index].name;
        damage.kind = FileDamage::Kind::DamagedFrames;
        for (std::size_t frame = 0; frame < file->damaged.size(); ++frame) {
            if (file->damaged[frame].load(std::memory_order_relaxed)) {
                damage.frames.push_back(frame);
            }
        }
        if (!damage.frames.empty()) {
            found[file->index] = std::move(damage);
        }
    }
    std::vector<FileDamage> damages;
    for (auto& damage : found) {
        if (damage) {
            damages.push_back(std::move(*damage));
        }
    }
    return damages;
}

}  // namespace engine::desktop
