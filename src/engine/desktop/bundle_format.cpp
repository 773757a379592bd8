#include "engine/desktop/bundle_format.h"

#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

void putLe(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getLe(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// A frame table: the frame size and the frame count (4 + 4 bytes), then per frame its offset,
// compressed size and decompressed size (8 + 4 + 4 bytes).
constexpr std::size_t kTablePrefixSize = 8;
constexpr std::size_t kFrameEntrySize = 16;
// What a frame may hold beyond zstd's bound of its data: the frame header and the checksum.
constexpr std::size_t kMaxFrameOverhead = 32;
// A content table: the frame count and 4 reserved bytes (4 + 4), the identity (8), then per frame
// its offset, compressed size, decompressed size, output offset and checksum (8 + 4 + 4 + 8 + 8).
constexpr std::size_t kContentPrefixSize = 16;
constexpr std::size_t kContentEntrySize = 32;

std::uint64_t frameCount(std::uint64_t uncompressedSize, std::uint32_t frameSize) {
    return (uncompressedSize + frameSize - 1) / frameSize;
}

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxDeleter>;

[[noreturn]] void fail(std::error_code error, const std::string& what,
                       const std::filesystem::path& path) {
    throw std::system_error(error, what + " '" + path.string() + "'");
}

void check(std::size_t zstdResult) {
    if (ZSTD_isError(zstdResult)) {
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(zstdResult));
    }
}

int compressionWorkers(const PackOptions& options) {
    ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    if (ZSTD_isError(bounds.error) || bounds.upperBound == 0 || options.workers == 1) {
        return 0;
    }
    int wanted =
        options.workers > 1
            ? options.workers
            : static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    return std::min(wanted, bounds.upperBound);
}

CCtxPtr makeCompressor(const PackOptions& options) {
    CCtxPtr context(ZSTD_createCCtx());
    if (!context) {
        throw std::bad_alloc();
    }
    ZSTD_CCtx* c = context.get();
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, options.level));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1));
    // Levels up to 19 stay within the window that extraction accepts; the ultra levels would not.
    if (options.level > 19) {
        check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, kPackerMaxWindowLog));
    }
    if (int workers = compressionWorkers(options); workers > 0) {
        check(ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, workers));
    }
    return context;
}

std::uint64_t fileSize(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(lastError(), "Cannot read", path);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(std::make_error_code(std::errc::invalid_argument), "Not a regular file:", path);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::array<std::uint8_t, kBundleHeaderSize> encodeBundleHeader(const BundleHeader& header) {
    std::array<std::uint8_t, kBundleHeaderSize> bytes{};
    putLe(bytes.data(), kSkippableFrameMagic, 4);
    putLe(bytes.data() + 4, kBundleHeaderPayloadSize + header.tableBytes, 4);
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8);
    putLe(bytes.data() + 12, header.formatVersion, 4);
    putLe(bytes.data() + 16, header.uncompressedSize, 8);
    return bytes;
}

std::size_t framedHeaderSize(std::uint64_t uncompressedSize, std::uint32_t frameSize) {
    return kBundleHeaderSize + kTablePrefixSize +
           kFrameEntrySize * static_cast<std::size_t>(frameCount(uncompressedSize, frameSize));
}

std::vector<std::uint8_t> encodeFramedHeader(std::uint64_t uncompressedSize,
                                             const FrameTable& table) {
    const std::size_t tableBytes = kTablePrefixSize + kFrameEntrySize * table.frames.size();
    const auto fixed = encodeBundleHeader(
        {kFramedFormatVersion, uncompressedSize, static_cast<std::uint32_t>(tableBytes)});
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    bytes.resize(kBundleHeaderSize + tableBytes);
    std::uint8_t* out = bytes.data() + kBundleHeaderSize;
    putLe(out, table.frameSize, 4);
    putLe(out + 4, table.frames.size(), 4);
    out += kTablePrefixSize;
    for (const FrameEntry& frame : table.frames) {
        putLe(out, frame.offset, 8);
        putLe(out + 8, frame.compressedSize, 4);
        putLe(out + 12, frame.size, 4);
        out += kFrameEntrySize;
    }
    return bytes;
}

std::uint64_t contentIdentity(std::uint64_t uncompressedSize,
                              const std::vector<FrameEntry>& frames) {
    FrameHasher hasher;
    std::array<std::uint8_t, 20> fields{};
    putLe(fields.data(), uncompressedSize, 8);
    hasher.update({fields.data(), 8});
    for (const FrameEntry& frame : frames) {
        putLe(fields.data(), frame.outputOffset, 8);
        putLe(fields.data() + 8, frame.size, 4);
        putLe(fields.data() + 12, frame.checksum, 8);
        hasher.update(fields);
    }
    return hasher.digest();
}

std::size_t contentHeaderSize(std::size_t frameCount) {
    return kBundleHeaderSize + kContentPrefixSize + kContentEntrySize * frameCount;
}

std::vector<std::uint8_t> encodeContentHeader(std::uint64_t uncompressedSize,
                                              const FrameTable& table) {
    const std::size_t tableBytes = contentHeaderSize(table.frames.size()) - kBundleHeaderSize;
    const auto fixed = encodeBundleHeader(
        {kContentFormatVersion, uncompressedSize, static_cast<std::uint32_t>(tableBytes)});
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    bytes.resize(kBundleHeaderSize + tableBytes);
    std::uint8_t* out = bytes.data() + kBundleHeaderSize;
    putLe(out, table.frames.size(), 4);
    putLe(out + 8, contentIdentity(uncompressedSize, table.frames), 8);
    out += kContentPrefixSize;
    for (const FrameEntry& frame : table.frames) {
        putLe(out, frame.offset, 8);
        putLe(out + 8, frame.compressedSize, 4);
        putLe(out + 12, frame.size, 4);
        putLe(out + 16, frame.outputOffset, 8);
        putLe(out + 24, frame.checksum, 8);
        out += kContentEntrySize;
    }
    return bytes;
}

HeaderStatus decodeBundleHeader(std::span<const std::uint8_t> bytes, BundleHeader& header) {
    if (bytes.size() < kBundleHeaderSize || getLe(bytes.data(), 4) != kSkippableFrameMagic ||
        !std::equal(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8)) {
        return HeaderStatus::NotABundle;
    }
    const std::uint64_t payload = getLe(bytes.data() + 4, 4);
    header.formatVersion = static_cast<std::uint32_t>(getLe(bytes.data() + 12, 4));
    header.uncompressedSize = getLe(bytes.data() + 16, 8);
    header.tableBytes = 0;
    switch (header.formatVersion) {
        case kBundleFormatVersion:
            return payload == kBundleHeaderPayloadSize ? HeaderStatus::Valid
                                                       : HeaderStatus::NotABundle;
        case kFramedFormatVersion:
            if (payload < kBundleHeaderPayloadSize + kTablePrefixSize ||
                (payload - kBundleHeaderPayloadSize - kTablePrefixSize) % kFrameEntrySize != 0) {
                return HeaderStatus::NotABundle;
            }
            header.tableBytes = static_cast<std::uint32_t>(payload - kBundleHeaderPayloadSize);
            return HeaderStatus::Valid;
        case kContentFormatVersion:
            if (payload < kBundleHeaderPayloadSize + kContentPrefixSize ||
                (payload - kBundleHeaderPayloadSize - kContentPrefixSize) % kContentEntrySize !=
                    0) {
                return HeaderStatus::NotABundle;
            }
            header.tableBytes = static_cast<std::uint32_t>(payload - kBundleHeaderPayloadSize);
            return HeaderStatus::Valid;
        default:
            return HeaderStatus::UnsupportedVersion;
    }
}

bool decodeFrameTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                      std::uint64_t bundleLength, FrameTable& table) {
    if (bytes.size() != header.tableBytes || bytes.size() < kTablePrefixSize ||
        bytes.size() > kMaxFrameTableBytes) {
        return false;
    }
    table.frameSize = static_cast<std::uint32_t>(getLe(bytes.data(), 4));
    const std::uint64_t count = getLe(bytes.data() + 4, 4);
    if (table.frameSize == 0 || table.frameSize > kMaxFrameSize ||
        count != frameCount(header.uncompressedSize, table.frameSize) ||
        bytes.size() != kTablePrefixSize + kFrameEntrySize * count) {
        return false;
    }
    table.frames.resize(static_cast<std::size_t>(count));
    std::uint64_t expectedOffset = kBundleHeaderSize + bytes.size();
    std::uint64_t remaining = header.uncompressedSize;
    const std::uint8_t* in = bytes.data() + kTablePrefixSize;
    for (FrameEntry& frame : table.frames) {
        frame.offset = getLe(in, 8);
        frame.compressedSize = static_cast<std::uint32_t>(getLe(in + 8, 4));
        frame.size = static_cast<std::uint32_t>(getLe(in + 12, 4));
        in += kFrameEntrySize;
        if (frame.offset != expectedOffset || frame.compressedSize == 0 ||
            frame.size != std::min<std::uint64_t>(table.frameSize, remaining) ||
            frame.compressedSize > ZSTD_compressBound(frame.size) + kMaxFrameOverhead) {
            return false;
        }
        expectedOffset += frame.compressedSize;
        remaining -= frame.size;
    }
    return expectedOffset == bundleLength;
}

namespace {

// Frames lie back to back from the header's end to the bundle's end, and their bytes back to back
// from the output's start to its end, each within the limits that bound extraction's memory.
bool decodeContentTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                        std::uint64_t bundleLength, FrameTable& table) {
    if (bytes.size() != header.tableBytes || bytes.size() < kContentPrefixSize ||
        bytes.size() > kMaxFrameTableBytes) {
        return false;
    }
    const std::uint64_t count = getLe(bytes.data(), 4);
    if (bytes.size() != kContentPrefixSize + kContentEntrySize * count) {
        return false;
    }
    table.frameSize = 0;
    table.checksummed = true;
    table.identity = getLe(bytes.data() + 8, 8);
    table.frames.resize(static_cast<std::size_t>(count));
    std::uint64_t expectedOffset = kBundleHeaderSize + bytes.size();
    std::uint64_t expectedOutput = 0;
    const std::uint8_t* in = bytes.data() + kContentPrefixSize;
    for (FrameEntry& frame : table.frames) {
        frame.offset = getLe(in, 8);
        frame.compressedSize = static_cast<std::uint32_t>(getLe(in + 8, 4));
        frame.size = static_cast<std::uint32_t>(getLe(in + 12, 4));
        frame.outputOffset = getLe(in + 16, 8);
        frame.checksum = getLe(in + 24, 8);
        in += kContentEntrySize;
        if (frame.offset != expectedOffset || frame.compressedSize == 0 || frame.size == 0 ||
            frame.size > kMaxFrameSize || frame.outputOffset != expectedOutput ||
            frame.compressedSize > ZSTD_compressBound(frame.size) + kMaxFrameOverhead) {
            return false;
        }
        expectedOffset += frame.compressedSize;
        expectedOutput += frame.size;
    }
    return expectedOffset == bundleLength && expectedOutput == header.uncompressedSize &&
           table.identity == contentIdentity(header.uncompressedSize, table.frames);
}

}  // namespace

bool decodeAnyFrameTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                         std::uint64_t bundleLength, FrameTable& table) {
    if (header.formatVersion == kContentFormatVersion) {
        return decodeContentTable(bytes, header, bundleLength, table);
    }
    if (!decodeFrameTable(bytes, header, bundleLength, table)) {
        return false;
    }
    table.checksummed = false;
    table.identity = 0;
    for (std::size_t i = 0; i < table.frames.size(); ++i) {
        table.frames[i].outputOffset = std::uint64_t{table.frameSize} * i;
    }
    return true;
}

namespace {

// Where the packer reads and writes, with errors that name the file.
class PackFiles {
public:
    PackFiles(const std::filesystem::path& source, const std::filesystem::path& destination)
        : m_source(source), m_destination(destination) {
        std::error_code error;
        m_in = openForReading(source, error);
        if (error) {
            fail(error, "Cannot open", source);
        }
        m_size = fileSize(m_in.get(), source);
        m_out = openForWriting(destination, false, error);
        if (error) {
            fail(error, "Cannot create", destination);
        }
    }

    std::uint64_t size() const { return m_size; }

    // Fills the buffer from the source, which must hold exactly size() bytes in all.
    std::size_t read(std::span<std::uint8_t> buffer) {
        std::error_code error;
        const std::size_t count = readFully(m_in.get(), buffer, error);
        if (error) {
            fail(error, "Cannot read", m_source);
        }
        m_consumed += count;
        if (m_consumed > m_size || (count < buffer.size() && m_consumed != m_size)) {
            fail(std::make_error_code(std::errc::io_error),
                 "File changed while packing:", m_source);
        }
        return count;
    }
    std::uint64_t consumed() const { return m_consumed; }

    void write(std::span<const std::uint8_t> bytes) {
        std::error_code error;
        writeFully(m_out.get(), bytes, error);
        if (error) {
            fail(error, "Cannot write", m_destination);
        }
    }
    void writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
        std::error_code error;
        writeFullyAt(m_out.get(), bytes, offset, error);
        if (error) {
            fail(error, "Cannot write", m_destination);
        }
    }
    void close() {
        if (std::error_code error = m_out.close()) {
            fail(error, "Cannot write", m_destination);
        }
    }

private:
    const std::filesystem::path& m_source;
    const std::filesystem::path& m_destination;
    UniqueFd m_in;
    UniqueFd m_out;
    std::uint64_t m_size = 0;
    std::uint64_t m_consumed = 0;
};

void packStream(PackFiles& files, const PackOptions& options, const PackProgress& progress) {
    const std::uint64_t size = files.size();
    files.write(encodeBundleHeader({kBundleFormatVersion, size}));
    CCtxPtr compressor = makeCompressor(options);
    check(ZSTD_CCtx_setPledgedSrcSize(compressor.get(), size));
    std::vector<std::uint8_t> inBuffer(ZSTD_CStreamInSize() * 8);
    std::vector<std::uint8_t> outBuffer(ZSTD_CStreamOutSize() * 8);
    bool finished = false;
    while (!finished) {
        const std::size_t count = files.read(inBuffer);
        const bool last = files.consumed() == size;
        ZSTD_inBuffer input{inBuffer.data(), count, 0};
        ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        bool drained = false;
        while (!drained) {
            ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
            std::size_t remaining = ZSTD_compressStream2(compressor.get(), &output, &input, mode);
            check(remaining);
            files.write({outBuffer.data(), output.pos});
            drained = last ? remaining == 0 : input.pos == input.size;
        }
        finished = last;
        if (progress) {
            progress(files.consumed(), size);
        }
    }
}

// One frame being packed: its data, its compressed form and the compressor that makes it.
struct FrameSlot {
    CCtxPtr compressor;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> packed;
    std::size_t dataSize = 0;
    std::size_t packedSize = 0;
    std::uint64_t checksum = 0;

    void compress() {
        packedSize =
            ZSTD_compress2(compressor.get(), packed.data(), packed.size(), data.data(), dataSize);
        checksum = frameChecksum({data.data(), dataSize});
    }
};

// Frames are read a batch at a time, one per worker, compressed side by side and written in
// order after the header's room; the header with the table goes in last.
void packFrames(PackFiles& files, const PackOptions& options, const PackProgress& progress) {
    const std::uint64_t size = files.size();
    const bool content = options.framedVersion == kContentFormatVersion;
    FrameTable table{content ? 0 : options.frameSize, {}, content, 0};
    const std::size_t headerSize =
        content ? contentHeaderSize(
                      static_cast<std::size_t>((size + options.frameSize - 1) / options.frameSize))
                : framedHeaderSize(size, options.frameSize);
    files.write(std::vector<std::uint8_t>(headerSize));
    PackOptions frameOptions = options;
    frameOptions.workers = 1;  // the frames themselves are the parallel work
    std::vector<FrameSlot> slots(
        static_cast<std::size_t>(std::max(1, compressionWorkers(options))));
    for (FrameSlot& slot : slots) {
        slot.compressor = makeCompressor(frameOptions);
        slot.data.resize(options.frameSize);
        slot.packed.resize(ZSTD_compressBound(options.frameSize));
    }
    std::uint64_t offset = headerSize;
    std::uint64_t done = 0;  // source bytes packed and written
    while (files.consumed() < size) {
        std::size_t used = 0;
        for (; used < slots.size() && files.consumed() < size; ++used) {
            FrameSlot& slot = slots[used];
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(options.frameSize, size - files.consumed()));
            slot.dataSize = files.read({slot.data.data(), wanted});
        }
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < used; ++i) {
            helpers.emplace_back([&slot = slots[i]] { slot.compress(); });
        }
        slots[0].compress();
        for (std::thread& helper : helpers) {
            helper.join();
        }
        for (std::size_t i = 0; i < used; ++i) {
            const FrameSlot& slot = slots[i];
            check(slot.packedSize);
            files.write({slot.packed.data(), slot.packedSize});
            table.frames.push_back({offset, static_cast<std::uint32_t>(slot.packedSize),
                                    static_cast<std::uint32_t>(slot.dataSize), done,
                                    slot.checksum});
            offset += slot.packedSize;
            done += slot.dataSize;
            if (progress) {
                progress(done, size);
            }
        }
    }
    files.writeAt(content ? encodeContentHeader(size, table) : encodeFramedHeader(size, table), 0);
}

}  // namespace

void packBundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                const PackOptions& options, const PackProgress& progress) {
    if (options.frameSize > kMaxFrameSize) {
        throw std::invalid_argument("frame size above " + std::to_string(kMaxFrameSize));
    }
    if (options.framedVersion != kFramedFormatVersion &&
        options.framedVersion != kContentFormatVersion) {
        throw std::invalid_argument("no framed format " + std::to_string(options.framedVersion));
    }
    PackFiles files(source, destination);
    if (options.frameSize == 0) {
        packStream(files, options, progress);
    } else {
        packFrames(files, options, progress);
    }
    files.close();
}

}  // namespace engine::desktop
