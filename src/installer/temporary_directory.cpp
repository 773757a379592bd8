#include "installer/temporary_directory.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/log.h"
#include "installer/status_texts.h"

namespace installer {

void discardStaleTemporaryDirectory(const std::filesystem::path& path) {
    // A link left in its place is removed itself, never what it points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
        std::filesystem::remove_all(path);
    }
}

TemporaryDirectory::TemporaryDirectory(std::filesystem::path path, GameDirectoryGuard guard)
    : m_path(std::move(path)), m_guard(std::move(guard)) {}

void TemporaryDirectory::create() {
    m_guard.check();
    discardStaleTemporaryDirectory(m_path);
    std::filesystem::create_directory(m_path);
    m_created.store(true, std::memory_order_release);
}

TemporaryDirectory::~TemporaryDirectory() {
    remove();
}

void TemporaryDirectory::remove() {
    if (!m_created.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    // The path may now name another installer's game directory; its Install is not this run's.
    if (!m_guard.holds()) {
        engine::logException(std::runtime_error(status::kGameDirectoryReplaced));
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (error) {
        engine::logException(std::filesystem::filesystem_error(
            "cannot remove the temporary directory", m_path, error));
    }
}

}  // namespace installer
