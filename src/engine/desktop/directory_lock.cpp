#include "engine/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace engine {

// flock rather than a lock file: nothing appears in the directory, and the lock follows the
// open directory, so a process killed while holding it leaves nothing to clean up. Locks of two
// opens conflict even within one process, as they must between two installers.
std::unique_ptr<DirectoryLock> DirectoryLock::tryAcquire(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot open the directory " + directory.string());
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return nullptr;
        }
        throw std::system_error(error, std::generic_category(),
                                "Cannot lock the directory " + directory.string());
    }
    return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

DirectoryLock::~DirectoryLock() {
    // Closing the only descriptor of the open directory releases its lock.
    ::close(m_handle);
}

bool DirectoryLock::isNamedBy(const std::filesystem::path& path) const {
    struct stat locked {};
    struct stat named {};
    return ::fstat(m_handle, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

}  // namespace engine
