#include "hosts/game_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/content_frames.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/bundle_source.h"
#include "engine/desktop/content_check.h"
#include "engine/desktop/content_table.h"
#include "engine/desktop/delta_format.h"
#include "engine/desktop/unique_fd.h"
#include "engine/desktop/zstd_frames.h"
#include "engine/document_file.h"
#include "engine/frame_checksum.h"
#include "engine/frame_waker.h"
#include "installer/file_names.h"
#include "installer/installer_info.h"
#include "installer/records_json.h"
#include "installer/whole_file.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;
using engine::FileContent;
using engine::desktop::FileDamage;

std::string utf8(std::u16string_view text) {
    return brisk::text::toUtf8(text);
}

const std::string kAssetsPrefix = utf8(installer::names::kAssets) + "/";

// An extraction ends by itself (done, failed or cancelled), so the wait for it needs no bound of
// its own; the waker's longest wait is a day.
constexpr double kNoTimeLimit = 86400.0;

// Where the package keeps the file: the runtime resource, or the bundle among the streaming
// assets.
fs::path packagedFile(const fs::path& package, const std::string& name) {
    if (name == utf8(installer::names::kRuntimeApk)) {
        return package / "Runtime.apk";
    }
    return package / "StreamingAssets" / name.substr(kAssetsPrefix.size());
}

// The packages of the game that list the bundle, as the package description names them.
std::string carriers(const fs::path& package, const std::string& name) {
    if (!name.starts_with(kAssetsPrefix)) {
        return "";
    }
    const std::u16string bundle = brisk::text::fromUtf8(name.substr(kAssetsPrefix.size()));
    std::string names;
    try {
        const auto info = installer::fromJson<installer::InstallerInfo>(
            engine::readDocument(package / "Package.json"));
        for (const auto& other : info.InstallerPackages()) {
            const auto bundles = other.Bundles();
            if (std::any_of(bundles.begin(), bundles.end(),
                            [&](const auto& b) { return b.Name() == bundle; })) {
                names += (names.empty() ? "" : ", ") + utf8(other.Name());
            }
        }
    } catch (const std::exception&) {
        return "";
    }
    return names;
}

// One frame of a content bundle, decompressed and checked against its checksum.
std::vector<std::uint8_t> decodeFrame(const engine::desktop::BundleSource& source,
                                      const engine::desktop::FrameEntry& frame) {
    std::vector<std::uint8_t> packed(frame.compressedSize);
    std::error_code error;
    if (source.readAt(frame.offset, packed, error) != packed.size() || error) {
        throw std::runtime_error("cannot read a frame of the package's bundle");
    }
    std::vector<std::uint8_t> bytes(frame.size);
    engine::desktop::DCtxPtr context = engine::desktop::makeDecompressor();
    const std::size_t size = ZSTD_decompressDCtx(context.get(), bytes.data(), bytes.size(),
                                                 packed.data(), packed.size());
    if (ZSTD_isError(size) || size != bytes.size() ||
        engine::frameChecksum(bytes) != frame.checksum) {
        throw std::runtime_error("a damaged frame in the package's bundle");
    }
    return bytes;
}

// Rewrites only the damaged frames in place, each with bytes checked against the manifest.
void mendFrames(const fs::path& target, const fs::path& bundle, const FileDamage& damage) {
    using namespace engine::desktop;
    const std::optional<FrameTable> table = readContentTable(bundle);
    std::error_code error;
    const BundleSource source = BundleSource::open(bundle, error);
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!table || error || !out.valid()) {
        throw std::runtime_error("cannot open " + target.string() + " or its bundle");
    }
    for (const std::size_t index : damage.frames) {
        const FrameEntry& frame = table->frames.at(index);
        writeFullyAt(out.get(), decodeFrame(source, frame), frame.outputOffset, error);
        if (error) {
            throw std::system_error(error, "cannot write " + target.string());
        }
    }
    syncData(out.get(), error);
    if (error || (error = out.close())) {
        throw std::system_error(error, "cannot write " + target.string());
    }
}

// A repair killed before its rename leaves its temporary file beside the target.
void removeLeftoverMends(const fs::path& target) {
    const std::string prefix = target.filename().string() + ".tmp.";
    std::error_code error;
    for (fs::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".mend")) {
            ::unlink(entry->path().c_str());
        }
    }
}

// Plain reads and writes, as the installer's own copies across file systems make, rather than a
// copy in the kernel: one way of writing a file, whose every write the fault and power-loss tests
// see. The copy is on disk before it is checked and renamed.
void copyAndSync(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const engine::desktop::UniqueFd in = engine::desktop::openForReading(source, error);
    engine::desktop::UniqueFd out;
    if (!error) {
        out = engine::desktop::openForWriting(destination, false, error);
    }
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    while (!error) {
        const std::size_t count = engine::desktop::readFully(in.get(), piece, error);
        if (error || count == 0) {
            break;
        }
        engine::desktop::writeFully(out.get(), {piece.data(), count}, error);
    }
    if (!error) {
        engine::desktop::syncData(out.get(), error);
    }
    if (!error) {
        error = out.close();
    }
    if (error) {
        throw std::system_error(error,
                                "cannot copy " + source.string() + " to " + destination.string());
    }
}

// Extracts the bundle on the service's workers, blocked until the finished request wakes us.
void extract(const fs::path& bundle, const fs::path& destination, std::uint64_t size) {
    const auto finished = std::make_shared<engine::FrameWaker>();
    engine::desktop::BundleRecompressor service(0, engine::desktop::FrameBufferPool::kDefaultBudget,
                                                finished);
    const auto request =
        service.recompress(bundle, destination, engine::Compression::Uncompressed, 0,
                           static_cast<std::int64_t>(size), engine::ThreadPriority::Normal);
    while (!request->isDone()) {
        finished->wait(kNoTimeLimit);
    }
    if (request->result() != engine::recompress_result::kSuccess) {
        throw std::runtime_error("cannot extract " + bundle.string());
    }
}

// Extracts (a bundle) or copies (the runtime) the whole file beside the target, checks it against
// the manifest, and renames it over the target: the target is never written or removed before.
bool mendWhole(const fs::path& target, const fs::path& source, const FileContent& expected,
               bool isBundle) {
    removeLeftoverMends(target);
    const fs::path temporary = fs::path(target) += ".tmp." + std::to_string(::getpid()) + ".mend";
    struct Remove {
        const fs::path& path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{temporary};
    if (isBundle) {
        extract(source, temporary, expected.size);
    } else {
        copyAndSync(source, temporary);
    }
    std::atomic<std::uint64_t> read{0};
    if (!engine::desktop::checkFiles(temporary.parent_path(),
                                     {{temporary.filename().string(), &expected}}, read)
             .empty()) {
        return false;
    }
    installer::moveFileOver(temporary, target);
    installer::syncDirectory(target.parent_path());
    return true;
}

// A delta bundle gives its file only over the base, which a damaged file no longer is.
bool isDelta(const fs::path& bundle) {
    std::error_code error;
    const engine::desktop::UniqueFd fd = engine::desktop::openForReading(bundle, error);
    std::array<std::uint8_t, engine::desktop::kBundleHeaderSize> bytes{};
    const std::size_t count = error ? 0 : engine::desktop::readFully(fd.get(), bytes, error);
    engine::desktop::BundleHeader header;
    return !error &&
           engine::desktop::decodeBundleHeader({bytes.data(), count}, header) ==
               engine::desktop::HeaderStatus::Valid &&
           header.formatVersion == engine::desktop::kDeltaFormatVersion;
}

std::string mend(const fs::path& game, const fs::path& package, const FileDamage& damage,
                 const FileContent& expected) {
    const fs::path source = packagedFile(package, damage.name);
    if (!fs::is_regular_file(source)) {
        const std::string others = carriers(package, damage.name);
        return damage.name + ": not in this package" +
               (others.empty() ? "" : "; carried by: " + others);
    }
    const bool isBundle = damage.name.starts_with(kAssetsPrefix);
    if (isBundle && isDelta(source)) {
        const std::string others = carriers(package, damage.name);
        return damage.name + ": this package carries only a delta of it, which mends nothing" +
               (others.empty() ? "" : "; carried in full by: " + others);
    }
    const std::optional<FileContent> packaged =
        isBundle ? engine::packagedContent(source) : engine::hashedContent(source);
    if (packaged && *packaged != expected) {
        return damage.name + ": this package carries other content";
    }
    if (damage.kind == FileDamage::Kind::NotAFile) {
        return damage.name + ": not mended, something else than a file is in its place";
    }
    if (damage.kind == FileDamage::Kind::DamagedFrames && packaged && isBundle) {
        mendFrames(game / damage.name, source, damage);
        const std::size_t frames = damage.frames.size();
        return damage.name + ": " + std::to_string(frames) +
               (frames == 1 ? " damaged frame mended" : " damaged frames mended");
    }
    return mendWhole(game / damage.name, source, expected, isBundle)
               ? damage.name + ": mended whole"
               : damage.name + ": this package carries other content";
}

}  // namespace

std::vector<std::string> repairGame(const fs::path& gameDirectory, const GameCheck& check,
                                    const fs::path& package) {
    std::vector<std::string> lines;
    if (!check.manifest) {
        lines.push_back("Nothing mended: without a manifest nothing can be checked");
        return lines;
    }
    for (const std::string& name : check.unlisted) {
        lines.push_back(name + ": not mended, the manifest does not list it");
    }
    for (const FileDamage& damage : check.damages) {
        try {
            lines.push_back(
                mend(gameDirectory, package, damage, check.manifest->files().at(damage.name)));
        } catch (const std::exception& error) {
            lines.push_back(damage.name + ": not mended, " + error.what());
        }
    }
    return lines;
}

}  // namespace hosts
