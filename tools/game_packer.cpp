/*
 * Builds the package directories of a game: for each package a Package.json, its bundles under
 * StreamingAssets and a copy of the runtime. packGame checks the description and the targets,
 * measures the sources, then builds all packages in staging directories and renames them into
 * place at the end. A StagingGuard owns each staging directory and removes it if an exception
 * comes before its commit. Staging happens inside the output directory, so that the final step is
 * a rename and not a copy between file systems.
 */
#include "tools/game_packer.h"

#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "engine/desktop/bundle_packer.h"
#include "engine/desktop/delta_packer.h"
#include "engine/desktop/unique_fd.h"
#include "tools/package_json.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// 1 MiB: the size of the copy buffer and so the step between two progress reports.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

std::int64_t sizeOf(const fs::path& file) {
    return static_cast<std::int64_t>(fs::file_size(file));
}

// The sizes are those of the source files, before packing. bundleSizes[i][j] belongs to bundle j
// of package i, so both loops must keep the description's order.
PackageSizes measure(const GameDescription& game) {
    PackageSizes sizes;
    sizes.runtimeSize = sizeOf(game.runtime);
    for (const PackageSource& package : game.packages) {
        auto& bundleSizes = sizes.bundleSizes.emplace_back();
        for (const BundleSource& bundle : package.bundles) {
            bundleSizes.push_back(sizeOf(bundle.source));
        }
    }
    return sizes;
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the stream is tested after it; tested earlier, a full disk
    // could go unnoticed.
    out.close();
    if (!out) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "Cannot write '" + file.string() + "'");
    }
}

[[noreturn]] void fail(std::error_code error, const std::string& what, const fs::path& file) {
    throw std::system_error(error, what + " '" + file.string() + "'");
}

// Copies in chunks so that a large runtime reports progress.
void copyWithProgress(const fs::path& from, const fs::path& to, const std::string& what,
                      const PackReporter& report) {
    std::error_code error;
    engine::desktop::UniqueFd in = engine::desktop::openForReading(from, error);
    if (error) {
        fail(error, "Cannot open", from);
    }
    engine::desktop::UniqueFd out = engine::desktop::openForWriting(to, false, error);
    if (error) {
        fail(error, "Cannot create", to);
    }
    const auto total = static_cast<std::uint64_t>(sizeOf(from));
    std::vector<std::uint8_t> chunk(kCopyChunk);
    std::uint64_t done = 0;
    for (;;) {
        // A count below the chunk size marks the end of the file. A file of 2.5 MiB takes three
        // rounds, and one of exactly 2 MiB also takes three, the last with 0 bytes.
        std::size_t count = engine::desktop::readFully(in.get(), chunk, error);
        if (error) {
            fail(error, "Cannot read", from);
        }
        engine::desktop::writeFully(out.get(), {chunk.data(), count}, error);
        if (error) {
            fail(error, "Cannot write", to);
        }
        done += count;
        if (report) {
            // An empty file is reported once, as 0 of 0, so a reporter must not divide by the
            // total unchecked.
            report({what, done, total});
        }
        if (count < chunk.size()) {
            break;
        }
    }
    // Some file systems report a failed write only on closing, so the file is closed here, where
    // the error can still be thrown.
    if (std::error_code closeError = out.close()) {
        fail(closeError, "Cannot write", to);
    }
}

fs::path stagingDirectory(const fs::path& output, const std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = output / ("." + name + ".partial-" + std::to_string(random()));
        // Returns false when the directory already exists, which leads to another random number;
        // other failures throw. The name looks like ".Main.partial-123".
        if (fs::create_directory(candidate)) {
            return candidate;
        }
    }
    throw PackError("Cannot make a staging directory in " + output.string());
}

// Removes the staging directory unless the package was moved into place.
class StagingGuard {
public:
    explicit StagingGuard(fs::path path) : m_path(std::move(path)) {}
    ~StagingGuard() {
        if (!m_path.empty()) {
            // The destructor may run while another exception is on its way, so a failed removal is
            // ignored instead of thrown.
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    // Two guards over one path would both remove it. With no copy and no move, packGame keeps its
    // guards in unique_ptrs.
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
    const fs::path& path() const { return m_path; }
    // An empty path tells the destructor that nothing is left to remove.
    void commit() { m_path.clear(); }

private:
    fs::path m_path;
};

void buildPackage(const GameDescription& game, std::size_t index, const PackageSizes& sizes,
                  const fs::path& directory, engine::desktop::BundlePacker& packer, int level,
                  const PackReporter& report) {
    const PackageSource& package = game.packages[index];
    writeText(directory / "Package.json", packageDescriptionJson(game, index, sizes));
    fs::create_directory(directory / "StreamingAssets");
    for (const BundleSource& bundle : package.bundles) {
        std::string what = "package '" + package.name + "', bundle '" + bundle.name + "'";
        const auto target = directory / "StreamingAssets" / bundle.name;
        const auto progress = [&](std::uint64_t done, std::uint64_t total) {
            if (report) {
                report({what, done, total});
            }
        };
        // validate() has made sure that a base appears only in an Update package. A delta is given
        // the level alone; the frame size setting goes to the packer of full bundles.
        if (bundle.base.empty()) {
            packer.pack(bundle.source, target, progress);
        } else {
            engine::desktop::packDelta(bundle.base, bundle.source, target, {.level = level},
                                       progress);
        }
    }
    // Update packages get the runtime as well, not just Installers.
    copyWithProgress(game.runtime, directory / "Runtime.apk",
                     "package '" + package.name + "', runtime", report);
}

void moveIntoPlace(const fs::path& staged, const fs::path& target, bool force) {
    // symlink_status does not follow a link, so a dangling link counts as existing too. This looks
    // again because the target may have appeared since checkTargets ran.
    if (fs::exists(fs::symlink_status(target))) {
        if (!force) {
            throw PackError("Package directory " + target.string() +
                            " already exists (use --force to replace it)");
        }
        // A rename cannot replace a directory that has content, so the old package goes first.
        fs::remove_all(target);
    }
    fs::rename(staged, target);
}

// Finds an existing target before any packing starts, instead of after the long work is done.
void checkTargets(const GameDescription& game, const fs::path& output, bool force) {
    if (force) {
        return;
    }
    for (const PackageSource& package : game.packages) {
        fs::path target = output / package.name;
        if (fs::exists(fs::symlink_status(target))) {
            throw PackError("Package directory " + target.string() +
                            " already exists (use --force to replace it)");
        }
    }
}

}  // namespace

std::vector<fs::path> packGame(const GameDescription& game, const fs::path& outputDirectory,
                               const PackSettings& settings, const PackReporter& report) {
    // Repeats the check for a description that did not come from readGameDescription. The code
    // below relies on it: names are plain and distinct, so each target lies directly in the output
    // directory and no two packages share one.
    validate(game);
    fs::create_directories(outputDirectory);
    checkTargets(game, outputDirectory, settings.force);
    const PackageSizes sizes = measure(game);
    // One packer for the whole game: its threads and compressors start once, not per bundle.
    engine::desktop::BundlePacker packer(
        {.level = settings.level, .frameSize = settings.frameSize});
    // Every package is complete before the first is moved, so that a failure (a bad source, a
    // full disk) leaves the output directory as it was.
    std::vector<std::unique_ptr<StagingGuard>> staged;
    for (std::size_t i = 0; i < game.packages.size(); ++i) {
        // The guard takes over the directory before it is filled, so a failure in buildPackage
        // removes the partial content.
        staged.push_back(std::make_unique<StagingGuard>(
            stagingDirectory(outputDirectory, game.packages[i].name)));
        buildPackage(game, i, sizes, staged.back()->path(), packer, settings.level, report);
    }
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < game.packages.size(); ++i) {
        written.push_back(outputDirectory / game.packages[i].name);
        moveIntoPlace(staged[i]->path(), written.back(), settings.force);
        // Committed right after its own move, so that if a later move fails, the guards remove
        // just the directories still in staging.
        staged[i]->commit();
    }
    return written;
}

}  // namespace tools
