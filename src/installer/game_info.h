// GameInfo: the installed-game record kept in Version.json: the installed game version, the
// installed version of each bundle, and whether an installation spanning several installer
// packages is under way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/installed_bundle_info.h"
#include "installer/record_access.h"

namespace installer {

class GameInfo {
public:
    // The empty text as version, no bundles.
    GameInfo();
    explicit GameInfo(std::optional<std::u16string> version);

    const std::optional<std::u16string>& Version() const { return m_version; }
    void Version(std::optional<std::u16string> value) { m_version = std::move(value); }
    bool Installing() const { return m_installing; }
    void Installing(bool value) { m_installing = value; }

    // The installed bundles, one entry per name, in the order the names were first recorded. A
    // record read from a document is merged by name first (see Populate).
    std::span<const InstalledBundleInfo> Bundles();
    // The list as it stands, without merging first: as read, a name may appear more than once. For
    // a reader that merges by name itself.
    std::span<const InstalledBundleInfo> BundlesAsRead() const { return m_bundles; }

    // The installed version of the bundle, or absent when the record does not list it.
    std::optional<std::u16string> Item(const std::u16string& bundle);
    // Records the bundle at the version (the empty text included); an absent version removes it.
    void Item(const std::u16string& bundle, std::optional<std::u16string> version);

    friend bool operator==(const GameInfo& left, const GameInfo& right) {
        return left.m_version == right.m_version && left.m_bundles == right.m_bundles &&
               left.m_installing == right.m_installing;
    }

private:
    friend struct detail::RecordAccess;

    void Remove(const std::u16string& bundle);
    // Replaces a listed bundle's version in place, so it keeps its position; appends a new one.
    void Set(const std::u16string& bundle, std::u16string version);
    // Builds the lookup from the list as read: each name once, at its first position, with the
    // highest of its versions.
    void Populate();
    void EnsureMap();

    std::optional<std::u16string> m_version;
    std::vector<InstalledBundleInfo> m_bundles;
    bool m_installing = false;
    // Bundle name -> index into m_bundles. Never stored; absent until built, and from then on kept
    // in step with the list by Set and Remove.
    std::optional<std::unordered_map<std::u16string, std::size_t>> m_bundlesMap;
};

}  // namespace installer
