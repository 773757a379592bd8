// A game made for the install benchmark: eight bundles of asset-like data packed as one
// installer package in a scratch directory, removed with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

class GeneratedGame {
public:
    // Writes `bundles` bundles of `bundleSize` bytes each, packs them and keeps only the package.
    GeneratedGame(const std::filesystem::path& scratch, int bundles, std::uint64_t bundleSize);
    ~GeneratedGame();
    GeneratedGame(const GeneratedGame&) = delete;
    GeneratedGame& operator=(const GeneratedGame&) = delete;

    const std::filesystem::path& package() const { return m_package; }
    std::filesystem::path bundle(int index) const;
    int bundles() const { return m_bundles; }
    std::uint64_t bundleSize() const { return m_bundleSize; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_package;
    int m_bundles;
    std::uint64_t m_bundleSize;
};

std::string bundleName(int index);

}  // namespace bench
