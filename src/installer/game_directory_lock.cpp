/*
 * Keeps one directory lock and the path it was taken under for the whole process. Take fills both,
 * Release empties both, and Guard copies them into an object that compares the two at each check.
 */
#include "installer/game_directory_lock.h"

#include <stdexcept>
#include <utility>

#include "installer/path_text.h"
#include "installer/status_texts.h"

namespace installer {

std::shared_ptr<const engine::DirectoryLock> GameDirectoryLock::s_lock;
std::filesystem::path GameDirectoryLock::s_directory;

GameDirectoryGuard::GameDirectoryGuard(std::shared_ptr<const engine::DirectoryLock> lock,
                                       std::filesystem::path directory)
    : m_lock(std::move(lock)), m_directory(std::move(directory)) {}

bool GameDirectoryGuard::holds() const {
    return !m_lock || m_lock->isNamedBy(m_directory);
}

void GameDirectoryGuard::check() const {
    if (!holds()) {
        throw std::runtime_error(status::kGameDirectoryReplaced);
    }
}

void GameDirectoryLock::Take(const std::u16string& directory) {
    // Until Release, a further call changes nothing, whatever directory it names.
    if (s_lock) {
        return;
    }
    std::shared_ptr<const engine::DirectoryLock> lock =
        engine::DirectoryLock::tryAcquire(toPath(directory));
    // Thrown before either static is set, so a later Take tries again.
    if (!lock) {
        throw std::runtime_error(status::kAnotherInstallation);
    }
    s_lock = std::move(lock);
    s_directory = toPath(directory);
}

void GameDirectoryLock::Release() {
    // Guards handed out earlier keep their own share of the lock.
    s_lock.reset();
    s_directory.clear();
}

GameDirectoryGuard GameDirectoryLock::Guard() {
    return GameDirectoryGuard(s_lock, s_directory);
}

}  // namespace installer
