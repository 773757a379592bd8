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

CCtxPtr makeCompressor(const PackOptions& options, std::uint64_t size) {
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
    check(ZSTD_CCtx_setPledgedSrcSize(c, size));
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
    putLe(bytes.data() + 4, kBundleHeaderPayloadSize, 4);
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8);
    putLe(bytes.data() + 12, header.formatVersion, 4);
    putLe(bytes.data() + 16, header.uncompressedSize, 8);
    return bytes;
}

HeaderStatus decodeBundleHeader(std::span<const std::uint8_t> bytes, BundleHeader& header) {
    if (bytes.size() < kBundleHeaderSize || getLe(bytes.data(), 4) != kSkippableFrameMagic ||
        getLe(bytes.data() + 4, 4) != kBundleHeaderPayloadSize ||
        !std::equal(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8)) {
        return HeaderStatus::NotABundle;
    }
    header.formatVersion = static_cast<std::uint32_t>(getLe(bytes.data() + 12, 4));
    header.uncompressedSize = getLe(bytes.data() + 16, 8);
    return header.formatVersion == kBundleFormatVersion ? HeaderStatus::Valid
                                                        : HeaderStatus::UnsupportedVersion;
}

void packBundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                const PackOptions& options, const PackProgress& progress) {
    std::error_code error;
    UniqueFd in = openForReading(source, error);
    if (error) {
        fail(error, "Cannot open", source);
    }
    const std::uint64_t size = fileSize(in.get(), source);
    UniqueFd out = openForWriting(destination, false, error);
    if (error) {
        fail(error, "Cannot create", destination);
    }
    auto writeOut = [&](std::span<const std::uint8_t> bytes) {
        writeFully(out.get(), bytes, error);
        if (error) {
            fail(error, "Cannot write", destination);
        }
    };
    writeOut(encodeBundleHeader({kBundleFormatVersion, size}));

    CCtxPtr compressor = makeCompressor(options, size);
    std::vector<std::uint8_t> inBuffer(ZSTD_CStreamInSize() * 8);
    std::vector<std::uint8_t> outBuffer(ZSTD_CStreamOutSize() * 8);
    std::uint64_t consumed = 0;
    bool finished = false;
    while (!finished) {
        std::size_t count = readFully(in.get(), inBuffer, error);
        if (error) {
            fail(error, "Cannot read", source);
        }
        consumed += count;
        if (consumed > size || (count < inBuffer.size() && consumed != size)) {
            fail(std::make_error_code(std::errc::io_error), "File changed while packing:", source);
        }
        const bool last = consumed == size;
        ZSTD_inBuffer input{inBuffer.data(), count, 0};
        ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        bool drained = false;
        while (!drained) {
            ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
            std::size_t remaining = ZSTD_compressStream2(compressor.get(), &output, &input, mode);
            check(remaining);
            writeOut({outBuffer.data(), output.pos});
            drained = last ? remaining == 0 : input.pos == input.size;
        }
        finished = last;
        if (progress) {
            progress(consumed, size);
        }
    }
    if (std::error_code closeError = out.close()) {
        fail(closeError, "Cannot write", destination);
    }
}

}  // namespace engine::desktop
