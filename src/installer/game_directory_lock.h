// The game directory taken for this process: one installer owns a game directory at a time. The
// lock holds the directory itself while the installer's work goes by its path, so every step that
// writes there first checks, through a guard, that the path still leads to the locked directory:
// a directory renamed meanwhile, with another made in its place for a second installer, is never
// written by both.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/directory_lock.h"

namespace installer {

// Whether the game directory's path still names the locked directory. A copy may go to the file
// worker: it keeps the lock's handle alive for its checks. Without a lock (no game directory) it
// checks nothing.
class GameDirectoryGuard {
public:
    GameDirectoryGuard() = default;
    GameDirectoryGuard(std::shared_ptr<const engine::DirectoryLock> lock,
                       std::filesystem::path directory);

    // True while the path leads to the locked directory, or when no lock is held.
    bool holds() const;
    // Throws std::runtime_error saying the game directory was moved or replaced, unless holds().
    void check() const;

private:
    std::shared_ptr<const engine::DirectoryLock> m_lock;
    std::filesystem::path m_directory;
};

class GameDirectoryLock {
public:
    GameDirectoryLock() = delete;

    // Takes the game directory at `directory` for this process, once: a second installer on the
    // device would read the record before the first saves it and then save over it. Throws when
    // another installation holds it.
    static void Take(const std::u16string& directory);
    // Gives the directory up, as at process start.
    static void Release();
    // The guard of the directory taken, or one that checks nothing when none is.
    static GameDirectoryGuard Guard();

private:
    static std::shared_ptr<const engine::DirectoryLock> s_lock;
    static std::filesystem::path s_directory;
};

}  // namespace installer
