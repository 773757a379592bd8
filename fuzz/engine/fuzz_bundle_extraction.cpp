// Extracts arbitrary bytes as a packaged bundle through the desktop recompression service, on its
// worker threads, into a temporary file, and checks the result against a second reading of the
// format made here with plain zstd:
//   - the result is one of the codes documented for a readable source and a writable destination;
//   - it is success exactly when the bytes are a packaged bundle: the header frame, then one or
//     more frames that zstd decodes (within the window extraction allows), every data frame
//     carrying its content checksum, to the size the header gives; in a framed bundle the
//     header's frame table lists the frames back to back to the end of the file, each one zstd
//     frame of the table's frame size (the last may be shorter); in a content bundle the table
//     lists each frame's output place (back to back from 0) and the XXH3-64 of its bytes, and
//     its identity is the XXH3-64 of the size and of each frame's place, size and checksum;
//   - the output of a success equals that independent decode, and an expected CRC is checked,
//     also for no content at all (whose CRC is 0, so that any other expected one differs);
//   - a source that is not a bundle leaves the old destination alone;
//   - progress stays within 0..1 and reaches 1 only on success.
// The model trusts zstd's own decoder (ZSTD_decompressStream, ZSTD_findFrameCompressedSize,
// ZSTD_compressBound) and repeats the format's constants rather than include them. Its own
// arithmetic is apart from the code's: the frame count and each frame's place and size are
// computed in 128 bits from the frame's index, and the CRC bit by bit.
#include <zstd.h>
#include <zstd_errors.h>

// The model hashes with the library's reference code, inlined here, not through the engine.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/recompression.h"
#include "support/fuzz_check.h"
#include "support/fuzz_files.h"
#include "support/fuzz_recompressor.h"
#include "support/little_endian.h"

namespace {

namespace code = engine::recompress_result;
using fuzz::readLe;
using Bytes = std::vector<std::uint8_t>;
// Wide enough that no sum or product of 64-bit sizes below wraps.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint32_t kHeaderFrameMagic = 0x184D2A5B;
constexpr std::uint32_t kHeaderPayloadSize = 16;
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint32_t kStreamVersion = 1;
constexpr std::uint32_t kFramedVersion = 2;
constexpr std::uint32_t kContentVersion = 3;
// Delta bundles need a base, which this target never gives; fuzz_delta_apply covers them.
constexpr std::uint32_t kDeltaVersion = 4;
constexpr std::size_t kContentPrefixSize = 16;
constexpr std::size_t kContentEntrySize = 32;
constexpr std::size_t kTablePrefixSize = 8;
constexpr std::size_t kFrameEntrySize = 16;
constexpr std::uint64_t kMaxFrameSize = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxFrameOverhead = 32;
constexpr int kWindowLogLimit = 24;
constexpr std::uint32_t kZstdFrameMagic = 0xFD2FB528;

enum class Verdict { NotABundle, Incompatible, Invalid, Valid, DeltaWithoutBase };

struct Reading {
    Verdict verdict = Verdict::Invalid;
    Bytes content;
};

// The frames after the header: each a skippable frame or a zstd frame with a content checksum,
// with nothing left over. At least one frame must follow the header.
bool framesWellFormed(const std::uint8_t* data, std::size_t size) {
    std::size_t frames = 0;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 8) {
            return false;
        }
        const auto magic = static_cast<std::uint32_t>(readLe(data + at, 4));
        std::size_t length = 0;
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            length = 8 + static_cast<std::size_t>(readLe(data + at + 4, 4));
            if (length > size - at) {
                return false;
            }
        } else if (magic == kZstdFrameMagic) {
            if ((data[at + 4] & 0x04u) == 0) {
                return false;
            }
            length = ZSTD_findFrameCompressedSize(data + at, size - at);
            if (ZSTD_isError(length)) {
                return false;
            }
        } else {
            return false;
        }
        at += length;
        ++frames;
    }
    return frames > 0;
}

// Plain streaming zstd over everything after the header, refusing output past the declared size.
bool decodes(const std::uint8_t* data, std::size_t size, std::uint64_t declared, Bytes& content) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    fuzz::require(context != nullptr, "a zstd context");
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kWindowLogLimit);
    ZSTD_inBuffer in{data, size, 0};
    std::array<std::uint8_t, 1 << 16> chunk{};
    std::size_t remaining = 1;
    while (in.pos < in.size || remaining != 0) {
        ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
        const std::size_t previous = in.pos;
        remaining = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(remaining)) {
            return false;
        }
        if (out.pos > declared - content.size()) {
            return false;
        }
        content.insert(content.end(), chunk.begin(),
                       chunk.begin() + static_cast<std::ptrdiff_t>(out.pos));
        if (in.pos == previous && out.pos == 0) {
            return false;  // input used up in the middle of a frame
        }
    }
    return content.size() == declared;
}

// One frame of a framed bundle: a single checksummed zstd frame filling its listed bytes exactly,
// decoding to exactly its listed size.
bool frameDecodes(const std::uint8_t* data, std::uint64_t compressed, std::uint64_t size,
                  Bytes& content) {
    if (compressed < 8 || readLe(data, 4) != kZstdFrameMagic || (data[4] & 0x04u) == 0 ||
        ZSTD_findFrameCompressedSize(data, compressed) != compressed) {
        return false;
    }
    Bytes frame;
    if (!decodes(data, compressed, size, frame)) {
        return false;
    }
    content.insert(content.end(), frame.begin(), frame.end());
    return true;
}

// The frame table after the first kHeaderSize bytes: the frame size and count, then per frame
// its offset, compressed and decompressed size, back to back from the header's end to the file's.
// Frame i holds the declared bytes from i * frameSize on, a full frame but for the last: the
// count is the least whose frames reach the declared size.
bool framedDecodes(const Bytes& bytes, std::uint64_t tableBytes, std::uint64_t declared,
                   Bytes& content) {
    if (tableBytes > kMaxTableBytes || bytes.size() - kHeaderSize < tableBytes) {
        return false;
    }
    const std::uint8_t* table = bytes.data() + kHeaderSize;
    const Wide frameSize = readLe(table, 4);
    const Wide count = readLe(table + 4, 4);
    if (frameSize == 0 || frameSize > kMaxFrameSize || count * frameSize < declared ||
        (count > 0 && (count - 1) * frameSize >= declared) ||
        tableBytes != kTablePrefixSize + kFrameEntrySize * count) {
        return false;
    }
    Wide at = kHeaderSize + tableBytes;
    for (Wide i = 0; i < count; ++i) {
        const std::uint8_t* entry = table + kTablePrefixSize + kFrameEntrySize * i;
        const Wide compressed = readLe(entry + 8, 4);
        const Wide start = i * frameSize;
        const Wide size = std::min(frameSize, Wide{declared} - start);
        if (readLe(entry, 8) != at || readLe(entry + 12, 4) != size || compressed == 0 ||
            compressed > ZSTD_compressBound(static_cast<std::size_t>(size)) + kMaxFrameOverhead ||
            at + compressed > bytes.size() ||
            !frameDecodes(bytes.data() + static_cast<std::size_t>(at),
                          static_cast<std::uint64_t>(compressed), static_cast<std::uint64_t>(size),
                          content)) {
            return false;
        }
        at += compressed;
    }
    return at == bytes.size();
}

// A content table after the first kHeaderSize bytes: the count, 4 bytes unused, the identity,
// then per frame its offset, compressed and decompressed size, output offset and checksum.
bool contentDecodes(const Bytes& bytes, std::uint64_t tableBytes, std::uint64_t declared,
                    Bytes& content) {
    if (tableBytes > kMaxTableBytes || bytes.size() - kHeaderSize < tableBytes) {
        return false;
    }
    const std::uint8_t* table = bytes.data() + kHeaderSize;
    const std::uint64_t count = readLe(table, 4);
    if (tableBytes != kContentPrefixSize + kContentEntrySize * count) {
        return false;
    }
    XXH3_state_t identity;
    XXH3_64bits_reset(&identity);
    std::array<std::uint8_t, 8> size{};
    for (std::size_t i = 0; i < 8; ++i) {
        size[i] = static_cast<std::uint8_t>(declared >> (8 * i));
    }
    XXH3_64bits_update(&identity, size.data(), size.size());
    std::uint64_t at = kHeaderSize + tableBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table + kContentPrefixSize + kContentEntrySize * i;
        const std::uint64_t compressed = readLe(entry + 8, 4);
        const std::uint64_t frameSize = readLe(entry + 12, 4);
        const std::size_t before = content.size();
        if (readLe(entry, 8) != at || readLe(entry + 16, 8) != before || frameSize == 0 ||
            frameSize > kMaxFrameSize || compressed == 0 ||
            compressed > ZSTD_compressBound(frameSize) + kMaxFrameOverhead ||
            compressed > bytes.size() - at ||
            !frameDecodes(bytes.data() + at, compressed, frameSize, content) ||
            XXH3_64bits(content.data() + before, frameSize) != readLe(entry + 24, 8)) {
            return false;
        }
        std::array<std::uint8_t, 20> fields{};
        std::copy(entry + 16, entry + 24, fields.begin());       // output offset
        std::copy(entry + 12, entry + 16, fields.begin() + 8);   // size
        std::copy(entry + 24, entry + 32, fields.begin() + 12);  // checksum
        XXH3_64bits_update(&identity, fields.data(), fields.size());
        at += compressed;
    }
    return at == bytes.size() && content.size() == declared &&
           XXH3_64bits_digest(&identity) == readLe(table + 8, 8);
}

Reading readIndependently(const Bytes& bytes) {
    Reading reading;
    if (bytes.size() < kHeaderSize || readLe(bytes.data(), 4) != kHeaderFrameMagic ||
        std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), 4) != "GIBN") {
        reading.verdict = Verdict::NotABundle;
        return reading;
    }
    const std::uint64_t payload = readLe(bytes.data() + 4, 4);
    const std::uint64_t version = readLe(bytes.data() + 12, 4);
    const std::uint64_t declared = readLe(bytes.data() + 16, 8);
    if (version == kContentVersion) {
        const std::uint64_t tableBytes = payload - kHeaderPayloadSize;
        if (payload < kHeaderPayloadSize + kContentPrefixSize ||
            (tableBytes - kContentPrefixSize) % kContentEntrySize != 0) {
            reading.verdict = Verdict::NotABundle;
        } else if (contentDecodes(bytes, tableBytes, declared, reading.content)) {
            reading.verdict = Verdict::Valid;
        }
        return reading;
    }
    if (version == kDeltaVersion) {
        reading.verdict = Verdict::DeltaWithoutBase;
        return reading;
    }
    if (version != kStreamVersion && version != kFramedVersion) {
        reading.verdict = Verdict::Incompatible;
        return reading;
    }
    const bool framed = version == kFramedVersion;
    const std::uint64_t tableBytes = framed ? payload - kHeaderPayloadSize : 0;
    if (framed ? payload < kHeaderPayloadSize + kTablePrefixSize ||
                     (tableBytes - kTablePrefixSize) % kFrameEntrySize != 0
               : payload != kHeaderPayloadSize) {
        reading.verdict = Verdict::NotABundle;
        return reading;
    }
    const std::uint8_t* frames = bytes.data() + kHeaderSize;
    const std::size_t framesSize = bytes.size() - kHeaderSize;
    const bool valid = framed ? framedDecodes(bytes, tableBytes, declared, reading.content)
                              : framesWellFormed(frames, framesSize) &&
                                    decodes(frames, framesSize, declared, reading.content);
    if (valid) {
        reading.verdict = Verdict::Valid;
    }
    return reading;
}

// CRC-32 as zlib computes it.
std::uint32_t crc32Of(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The bundle, in the scratch directory.
const char* const kSource = "bundle";

int extract(fuzz::FuzzRecompressor& recompressor, std::uint32_t expectedCrc) {
    std::shared_ptr<engine::RecompressRequest> request = recompressor.service().recompress(
        recompressor.file(kSource), recompressor.destination(), engine::Compression::Uncompressed,
        expectedCrc, std::nullopt, engine::ThreadPriority::Low);
    fuzz::require(request != nullptr, "the service gives a request");
    for (;;) {
        // Progress first: once it reads 1 the request must already be done.
        const float progress = request->progress();
        if (request->isDone()) {
            break;
        }
        fuzz::require(progress >= 0.0f && progress < 1.0f,
                      "progress stays in 0..1 and below 1 while running");
        std::this_thread::yield();
    }
    const int result = request->result();
    const float progress = request->progress();
    fuzz::require(
        result == code::kSuccess ? progress == 1.0f : (progress >= 0.0f && progress < 1.0f),
        "progress reaches 1 exactly on success");
    return result;
}

std::string codeText(int result) {
    return "result " + std::to_string(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);
    const Reading expected = readIndependently(bytes);
    fuzz::FuzzRecompressor& recompressor = fuzz::FuzzRecompressor::instance();
    fuzz::writeFile(recompressor.file(kSource), fuzz::asText(bytes));
    recompressor.putOldDestination();

    const int result = extract(recompressor, 0);
    switch (expected.verdict) {
        case Verdict::NotABundle:
        case Verdict::Incompatible: {
            const int wanted =
                expected.verdict == Verdict::NotABundle ? code::kNotABundle : code::kIncompatible;
            fuzz::require(result == wanted, codeText(result) + " for a source without a header " +
                                                "of this format, wanted " + codeText(wanted));
            fuzz::require(recompressor.keptOldDestination(),
                          "a source that is no bundle leaves the old destination alone");
            return 0;
        }
        case Verdict::Invalid: {
            static const std::set<int> kBroken = {code::kChecksumMismatch, code::kNotABundle,
                                                  code::kDecompressionFailed};
            fuzz::require(kBroken.contains(result),
                          codeText(result) + " for a bundle that zstd does not decode to its " +
                              "declared size with checksums");
            return 0;
        }
        case Verdict::DeltaWithoutBase: {
            static const std::set<int> kRefused = {code::kNotABundle, code::kDecompressionFailed,
                                                   code::kNotTheBase};
            fuzz::require(kRefused.contains(result),
                          codeText(result) + " for a delta bundle " + "with no base");
            fuzz::require(recompressor.keptOldDestination(),
                          "a delta bundle with no base leaves the old destination alone");
            return 0;
        }
        case Verdict::Valid:
            break;
    }
    fuzz::require(result == code::kSuccess, codeText(result) + " for a valid bundle");
    fuzz::require(fuzz::readFile(recompressor.destination()) == expected.content,
                  "the extracted file equals zstd's decode");
    const std::uint32_t crc = crc32Of(expected.content);
    // 0 asks for no check, so the right CRC can be given only when it is not 0.
    if (crc != 0) {
        fuzz::require(extract(recompressor, crc) == code::kSuccess,
                      "the right expected CRC passes");
    }
    fuzz::require(extract(recompressor, crc ^ 0x80000000u) == code::kChecksumMismatch,
                  "a wrong expected CRC gives the checksum code");
    return 0;
}
