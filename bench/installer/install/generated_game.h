// A game made for the install benchmarks: bundles cut from the benchmark corpus (real content,
// support/corpus.h) packed as one installer package in a scratch directory, removed with it. The
// bundles' sources and the game description stay, for benchmarks of the packer itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

class GeneratedGame {
public:
    // Writes `bundles` bundles of `bundleSize` bytes each and packs them.
    GeneratedGame(const std::filesystem::path& scratch, int bundles, std::uint64_t bundleSize);
    ~GeneratedGame();
    GeneratedGame(const GeneratedGame&) = delete;
    GeneratedGame& operator=(const GeneratedGame&) = delete;

    const std::filesystem::path& package() const { return m_package; }
    // The game description that `pack` reads, and the uncompressed bundles it names.
    std::filesystem::path description() const { return m_dir / "game.json"; }
    std::filesystem::path source(int index) const;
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
