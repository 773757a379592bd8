/*
 * Manages the working directory of an install run on disk, with the game directory's guard
 * consulted before anything is created or removed. create() clears old leftovers, makes the
 * directory and then sets m_created; remove(), which the destructor also calls, acts only if it
 * finds that flag set. Errors in create() reach the caller, while a failed removal is logged.
 */
#include "installer/temporary_directory.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/log.h"
#include "installer/resumable_extraction.h"
#include "installer/status_texts.h"

namespace installer {

void discardStaleTemporaryDirectory(const std::filesystem::path& path,
                                    const std::filesystem::path& streamingAssets,
                                    const std::vector<std::u16string>& bundles) {
    discardStaleExceptResumable(path, streamingAssets, bundles);
}

TemporaryDirectory::TemporaryDirectory(std::filesystem::path path, GameDirectoryGuard guard,
                                       std::filesystem::path streamingAssets,
                                       std::vector<std::u16string> bundles)
    : m_path(std::move(path)),
      m_streamingAssets(std::move(streamingAssets)),
      m_bundles(std::move(bundles)),
      m_guard(std::move(guard)) {}

void TemporaryDirectory::create() {
    m_guard.check();
    discardStaleTemporaryDirectory(m_path, m_streamingAssets, m_bundles);
    // An existing directory is no error here, which is the case when resumable files were kept.
    std::filesystem::create_directory(m_path);
    // Set last, so a throw above leaves nothing for the destructor to remove.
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
    // The error_code overload reports failure without a filesystem_error, which must not escape
    // the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (error) {
        engine::logException(std::filesystem::filesystem_error(
            "cannot remove the temporary directory", m_path, error));
    }
}

}  // namespace installer
