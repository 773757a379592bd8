// InstalledBundleInfo: one installed bundle inside the installed-game record (Version.json).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "installer/record_access.h"

namespace installer {

class InstalledBundleInfo {
public:
    InstalledBundleInfo(std::u16string name, std::optional<std::u16string> version)
        : m_version(std::move(version)), m_name(std::move(name)) {}

    // The installed version; absent only when read from a document that left it out.
    const std::optional<std::u16string>& Version() const { return m_version; }
    void Version(std::optional<std::u16string> value) { m_version = std::move(value); }
    const std::u16string& Name() const { return m_name; }

    friend bool operator==(const InstalledBundleInfo&, const InstalledBundleInfo&) = default;

private:
    friend struct detail::RecordAccess;
    InstalledBundleInfo() = default;

    // Version first: this is the member order of the written document.
    std::optional<std::u16string> m_version;
    std::u16string m_name;
};

}  // namespace installer
