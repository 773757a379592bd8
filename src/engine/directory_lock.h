// Exclusive ownership of a directory among processes: one installer works on a game directory at
// a time. The lock belongs to the process holding it and the kernel drops it when that process
// ends, however it ends, so no stale lock survives a crash. Taking it writes nothing. The
// definition is the platform's (desktop/directory_lock.cpp: flock on the directory itself).
#pragma once

#include <filesystem>
#include <memory>

namespace engine {

class DirectoryLock {
public:
    // Takes the lock without waiting. nullptr when another owner holds it; std::system_error
    // when the directory cannot be opened or locked at all.
    static std::unique_ptr<DirectoryLock> tryAcquire(const std::filesystem::path& directory);

    // Releases the lock.
    ~DirectoryLock();

    // True while `path` leads to the locked directory. The lock holds the directory, not its
    // name: once the directory is renamed, or another one made in its place, the path names
    // something this lock does not hold. False also when the path cannot be looked up.
    bool isNamedBy(const std::filesystem::path& path) const;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    explicit DirectoryLock(int handle) : m_handle(handle) {}

    int m_handle;
};

}  // namespace engine
