/*
 * Keeps a list of bundles in recorded order and a map from name to list index. The map is built on
 * first use, when duplicate names are merged, so every public access by name goes through
 * EnsureMap first. Remove and Set rely on that and then change list and map together.
 */
#include "installer/game_info.h"

#include <utility>

#include "brisk/text/version.h"

namespace installer {

GameInfo::GameInfo() : GameInfo(std::u16string()) {}

// The list starts empty, so an empty map already matches it and EnsureMap has nothing to merge.
GameInfo::GameInfo(std::optional<std::u16string> version)
    : m_version(std::move(version)), m_bundlesMap(std::in_place) {}

std::span<const InstalledBundleInfo> GameInfo::Bundles() {
    EnsureMap();
    return m_bundles;
}

std::optional<std::u16string> GameInfo::Item(const std::u16string& bundle) {
    EnsureMap();
    auto found = m_bundlesMap->find(bundle);
    if (found == m_bundlesMap->end()) {
        return std::nullopt;
    }
    return m_bundles[found->second].Version();
}

void GameInfo::Item(const std::u16string& bundle, std::optional<std::u16string> version) {
    EnsureMap();
    if (version) {
        Set(bundle, std::move(*version));
    } else {
        Remove(bundle);
    }
}

void GameInfo::Remove(const std::u16string& bundle) {
    auto found = m_bundlesMap->find(bundle);
    if (found == m_bundlesMap->end()) {
        return;
    }
    // Copied out first, because erasing the map entry invalidates the iterator.
    const std::size_t removed = found->second;
    m_bundlesMap->erase(found);
    m_bundles.erase(m_bundles.begin() + static_cast<std::ptrdiff_t>(removed));
    // Later entries moved down by one: removing index 1 of four renumbers the old 2 and 3 to 1 and
    // 2.
    for (std::size_t index = removed; index < m_bundles.size(); ++index) {
        (*m_bundlesMap)[m_bundles[index].Name()] = index;
    }
}

void GameInfo::Set(const std::u16string& bundle, std::u16string version) {
    // The size is the index a new entry gets when appended; a listed name keeps its old index.
    auto [entry, added] = m_bundlesMap->try_emplace(bundle, m_bundles.size());
    if (added) {
        m_bundles.emplace_back(bundle, std::move(version));
    } else {
        m_bundles[entry->second].Version(std::move(version));
    }
}

void GameInfo::Populate() {
    std::vector<InstalledBundleInfo> read = std::exchange(m_bundles, {});
    m_bundlesMap.emplace();
    m_bundlesMap->reserve(read.size());
    for (InstalledBundleInfo& entry : read) {
        auto [mapped, added] = m_bundlesMap->try_emplace(entry.Name(), m_bundles.size());
        if (added) {
            m_bundles.push_back(std::move(entry));
            continue;
        }
        // A repeated name only raises the version of its first entry: a 1.0, b 1.0, a 1.2 becomes
        // a 1.2, b 1.0.
        InstalledBundleInfo& kept = m_bundles[mapped->second];
        // Between equal versions the first occurrence's text stays.
        if (brisk::text::Version::compare(entry.Version(), kept.Version()) > 0) {
            kept.Version(entry.Version());
        }
    }
}

void GameInfo::EnsureMap() {
    if (!m_bundlesMap) {
        Populate();
    }
}

}  // namespace installer
