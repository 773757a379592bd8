/*
 * Builds a packed game on disk from cuts of the corpus. The constructor writes a runtime file and
 * the bundle sources, records them in one in-memory description, saves that as JSON and hands the
 * same object to the packer. The sync comes last so that it covers sources, description and
 * package alike. The destructor removes the whole directory.
 */
#include "generated_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "support/corpus.h"
#include "tools/game_packer.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Each bundle is a cut of its own, spread over the corpus, so that small bundles differ as
// much as the files of a real game do.
std::uint64_t cutOffset(int index, int bundles, std::uint64_t bundleSize) {
    // The stride is at least a bundle long, so cuts never overlap by offset. With an 800 MiB
    // corpus and 8 bundles of 16 MiB it is 100 MiB, and bundle 3 starts at 300 MiB.
    const std::uint64_t stride =
        std::max(bundleSize, Corpus::get().size() / static_cast<std::uint64_t>(bundles));
    return static_cast<std::uint64_t>(index) * stride;
}

void writeDescription(const fs::path& path, const tools::GameDescription& game) {
    std::ofstream out(path, std::ios::trunc);
    // Streaming an fs::path adds its own quotes, so the runtime and source values have none in the
    // literals, while the names do.
    out << "{ \"version\": \"" << game.version << "\", \"runtime\": " << game.runtime
        << ",\n  \"packages\": [ { \"name\": \"" << game.packages.at(0).name
        << "\", \"type\": \"Installer\", \"bundles\": [\n";
    const auto& bundles = game.packages.at(0).bundles;
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        out << "    { \"name\": \"" << bundles[i].name
            << "\", \"version\": \"1.0\", \"source\": " << bundles[i].source << " }"
            << (i + 1 < bundles.size() ? ",\n" : "\n");
    }
    out << "  ] } ] }\n";
    // Flushed here because the stream's destructor would swallow a failed write.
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
    const Corpus& corpus = Corpus::get();
    fs::create_directories(m_dir / "sources");
    tools::GameDescription game;
    game.version = "1.0";
    game.runtime = m_dir / "sources" / "Runtime.apk";
    constexpr std::uint64_t kRuntimeSize = std::uint64_t{1} << 20;
    // The runtime is the last 1 MiB of the corpus; the subtraction is unsigned, so the corpus must
    // be at least that large.
    corpus.writeCut(game.runtime, corpus.size() - kRuntimeSize, kRuntimeSize);
    tools::PackageSource package{"Main", tools::PackageKind::Installer, {}};
    for (int i = 0; i < bundles; ++i) {
        corpus.writeCut(source(i), cutOffset(i, bundles, bundleSize), bundleSize);
        package.bundles.push_back({bundleName(i), "1.0", "1.0", source(i)});
    }
    game.packages.push_back(std::move(package));
    writeDescription(description(), game);
    tools::PackSettings settings;
    settings.force = true;
    // One package was described, so the first path returned is the one kept for package() and
    // bundle().
    m_package = tools::packGame(game, m_dir / "packages", settings).at(0);
    syncFiles(m_dir);
}

GeneratedGame::~GeneratedGame() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_dir, ignored);
}

fs::path GeneratedGame::source(int index) const {
    return m_dir / "sources" / bundleName(index);
}

fs::path GeneratedGame::bundle(int index) const {
    return m_package / "StreamingAssets" / bundleName(index);
}

}  // namespace bench
