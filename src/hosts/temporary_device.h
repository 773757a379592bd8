// A fresh device directory for a run that was not given one, under the system's temporary
// directory ($TMPDIR, else /tmp) as game-installer-XXXXXX; removed with everything in it when the
// run ends.
#pragma once

#include <filesystem>

namespace hosts {

class TemporaryDevice {
public:
    // Throws std::system_error naming the temporary directory when none can be made.
    TemporaryDevice();
    ~TemporaryDevice();
    TemporaryDevice(const TemporaryDevice&) = delete;
    TemporaryDevice& operator=(const TemporaryDevice&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace hosts
