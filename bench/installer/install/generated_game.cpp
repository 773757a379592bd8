#include "generated_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/game_packer.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// xorshift64: fast, and the same bytes on every run.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

private:
    std::uint64_t m_state;
};

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kChunk = std::size_t{1} << 20;

void fillRandom(std::uint8_t* block, Random& random) {
    for (std::size_t i = 0; i < kBlock; i += 8) {
        const std::uint64_t value = random.next();
        std::memcpy(block + i, &value, 8);
    }
}

// Words from a small vocabulary, like the text and tables in game data.
void fillWords(std::uint8_t* block, Random& random) {
    static constexpr std::array<std::string_view, 8> kWords = {
        "mesh ", "texture ", "0.5 ", "level_03 ", "enemy ", "{\"id\": ", "1024 ", "sound/"};
    for (std::size_t i = 0; i < kBlock;) {
        const std::string_view word = kWords[random.next() % kWords.size()];
        const std::size_t count = std::min(word.size(), kBlock - i);
        std::memcpy(block + i, word.data(), count);
        i += count;
    }
}

// Asset-like content that compresses moderately: random blocks (already compressed images and
// sounds), near-copies of earlier blocks, and text. Written a chunk at a time, never held whole.
void writeBundleSource(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Random random(seed);
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t written = 0; written < size;) {
        for (std::size_t at = 0; at < chunk.size(); at += kBlock) {
            const std::uint64_t kind = random.next() % 3;
            if (kind == 0 || at < 4 * kBlock) {
                fillRandom(&chunk[at], random);
            } else if (kind == 1) {
                const std::size_t from = at - kBlock * (1 + random.next() % 4);
                std::memcpy(&chunk[at], &chunk[from], kBlock);
                chunk[at + random.next() % kBlock] = static_cast<std::uint8_t>(random.next());
            } else {
                fillWords(&chunk[at], random);
            }
        }
        const auto count =
            static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), size - written));
        out.write(reinterpret_cast<const char*>(chunk.data()), count);
        written += static_cast<std::uint64_t>(count);
    }
    if (!out.flush()) {
        throw std::system_error(errno, std::generic_category(), "write " + path.string());
    }
}

// Puts every file under the directory on disk. Left to the kernel's writeback, the package's own
// pages would be written during a timed install and slow its syncs down.
void syncFiles(const fs::path& directory) {
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fdatasync(fd) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "sync " + entry.path().string());
        }
        ::close(fd);
    }
}

}  // namespace

std::string bundleName(int index) {
    return "bundle" + std::to_string(index) + ".assets";
}

GeneratedGame::GeneratedGame(const fs::path& scratch, int bundles, std::uint64_t bundleSize)
    : m_dir(scratch), m_bundles(bundles), m_bundleSize(bundleSize) {
    const fs::path sources = m_dir / "sources";
    fs::create_directories(sources);
    tools::GameDescription game;
    game.version = "1.0";
    game.runtime = sources / "Runtime.apk";
    writeBundleSource(game.runtime, 1 << 20, 999);
    tools::PackageSource package{"Main", tools::PackageKind::Installer, {}};
    for (int i = 0; i < bundles; ++i) {
        const fs::path source = sources / bundleName(i);
        writeBundleSource(source, bundleSize, 100 + static_cast<std::uint64_t>(i));
        package.bundles.push_back({bundleName(i), "1.0", "1.0", source});
    }
    game.packages.push_back(std::move(package));
    tools::PackSettings settings;
    settings.force = true;
    m_package = tools::packGame(game, m_dir / "packages", settings).at(0);
    fs::remove_all(sources);
    syncFiles(m_dir / "packages");
}

GeneratedGame::~GeneratedGame() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

fs::path GeneratedGame::bundle(int index) const {
    return m_package / "StreamingAssets" / bundleName(index);
}

}  // namespace bench
