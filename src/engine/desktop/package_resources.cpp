#include "engine/desktop/package_resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/desktop/unique_fd.h"
#include "engine/desktop/worker_pool.h"
#include "engine/document_file.h"
#include "engine/log.h"

namespace engine::desktop {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr float kMaxRunningProgress = 0.999f;

constexpr std::array<std::string_view, 2> kTextExtensions{".json", ".txt"};
constexpr std::array<std::string_view, 3> kRawExtensions{".apk", ".bytes", ".bin"};

// A resource name names a file directly in the package, never a path into or out of it.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

[[noreturn]] void fail(std::error_code error, const std::filesystem::path& path) {
    throw std::system_error(error, "Cannot read resource '" + path.string() + "'");
}

// What the next read asks for: up to a chunk of what the file held when opened, then what the
// reserve left (the read that finds the end), then whole chunks while it grows.
std::size_t nextReadSize(const std::vector<std::uint8_t>& bytes, std::size_t expected) {
    const std::size_t start = bytes.size();
    if (start < expected) {
        return std::min(kChunk, expected - start);
    }
    return bytes.capacity() > start ? std::min(kChunk, bytes.capacity() - start) : kChunk;
}

// Reads the whole file in chunks, reporting the fraction read; false when stopped first.
bool readInChunks(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                  const std::function<void(float)>& progress, const std::atomic<bool>& stopping) {
    std::error_code error;
    UniqueFd fd = openForReading(path, error);
    if (error) {
        fail(error, path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail(lastError(), path);
    }
    const auto expected = static_cast<std::size_t>(info.st_size);
    // Read straight into the content, a chunk at a time (between chunks a stop is seen), so that
    // its bytes are written once; a file that grew meanwhile is read to its end all the same.
    bytes.clear();
    bytes.reserve(expected + 1);  // room for the read that finds the end
    for (;;) {
        // relaxed: the flag publishes nothing; seeing it a chunk late only stops a chunk later.
        if (stopping.load(std::memory_order_relaxed)) {
            return false;
        }
        const std::size_t start = bytes.size();
        bytes.resize(start + nextReadSize(bytes, expected));
        const std::span<std::uint8_t> room(bytes.data() + start, bytes.size() - start);
        const std::size_t count = readFully(fd.get(), room, error);
        if (error) {
            fail(error, path);
        }
        bytes.resize(start + count);
        if (count < room.size()) {
            return true;
        }
        if (progress && expected > 0) {
            double fraction = static_cast<double>(bytes.size()) / static_cast<double>(expected);
            progress(std::min(static_cast<float>(fraction), kMaxRunningProgress));
        }
    }
}

}  // namespace

PackageResources::PackageResources(std::filesystem::path packageDirectory,
                                   std::shared_ptr<FrameWaker> waker)
    : m_directory(std::move(packageDirectory)),
      m_waker(std::move(waker)),
      m_loader(std::make_unique<WorkerPool>(1, ThreadPriority::Normal)) {}

PackageResources::~PackageResources() = default;

std::optional<std::filesystem::path> PackageResources::find(std::u16string_view name,
                                                            AssetKind kind) const {
    std::string utf8 = brisk::text::toUtf8(name);
    if (!isPlainName(utf8)) {
        return std::nullopt;
    }
    auto search = [&](auto extensions) -> std::optional<std::filesystem::path> {
        for (std::string_view extension : extensions) {
            std::filesystem::path candidate = m_directory / (utf8 + std::string(extension));
            std::error_code error;
            if (std::filesystem::exists(candidate, error)) {
                return candidate;
            }
        }
        return std::nullopt;
    };
    return kind == AssetKind::Text ? search(kTextExtensions) : search(kRawExtensions);
}

std::optional<std::u16string> PackageResources::loadText(std::u16string_view name) {
    std::optional<std::filesystem::path> path = find(name, AssetKind::Text);
    if (!path) {
        return std::nullopt;
    }
    return brisk::text::decodeText(readDocument(*path));
}

std::shared_ptr<ResourceRequest> PackageResources::loadAsync(std::u16string_view name,
                                                             AssetKind kind) {
    auto request = std::make_shared<ResourceRequest>(m_waker);
    std::optional<std::filesystem::path> path = find(name, kind);
    if (!path) {
        request->finish(nullptr);
        return request;
    }
    m_loader->submit({
        [request, kind, file = *path](const std::atomic<bool>& stopping) {
            std::shared_ptr<Asset> asset;
            try {
                std::vector<std::uint8_t> bytes;
                auto progress = [&request](float value) { request->reportProgress(value); };
                if (readInChunks(file, bytes, progress, stopping)) {
                    asset = std::make_shared<Asset>(kind, std::move(bytes));
                }
            } catch (const std::exception& error) {
                logException(error);
            }
            request->finish(std::move(asset));
        },
        [request] { request->finish(nullptr); },
    });
    return request;
}

void PackageResources::unload(const std::shared_ptr<Asset>& asset) {
    if (asset) {
        asset->release();
    }
}

std::filesystem::path PackageResources::streamingAssetsPath() const {
    return m_directory / "StreamingAssets";
}

}  // namespace engine::desktop
