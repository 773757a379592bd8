#include "installer/temporary_directory.h"

#include <system_error>
#include <utility>

#include "engine/log.h"

namespace installer {

TemporaryDirectory::TemporaryDirectory(std::filesystem::path path) : m_path(std::move(path)) {}

void TemporaryDirectory::create() {
    // A link left in its place is removed itself, never what it points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(m_path))) {
        std::filesystem::remove_all(m_path);
    }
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
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (error) {
        engine::logException(std::filesystem::filesystem_error(
            "cannot remove the temporary directory", m_path, error));
    }
}

}  // namespace installer
