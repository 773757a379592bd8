/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction.
 */
#include "hosts/temporary_device.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hosts {

TemporaryDevice::TemporaryDevice() {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::string pattern = (parent / "game-installer-XXXXXX").string();
    // Replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a device directory in " + parent.string());
    }
    m_path = pattern;
}

TemporaryDevice::~TemporaryDevice() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace hosts
