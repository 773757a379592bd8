// Applies arbitrary bytes as a delta bundle over an arbitrary base through the desktop
// recompression service, and checks the result against a reading of the delta format made here:
// the input is a 4-byte length n, then n bytes of base (as many as there are), then the bundle.
//   - the table is read with 128-bit arithmetic, so a range that wraps 64 bits is seen for what
//     it is: entries back to back in the output from 0, each 1..16 MiB; a copy lies inside the
//     base; a frame lies where the frames before it end, within zstd's bound of its size, and its
//     reference (at most 8 MiB) inside the base; the entries add up to the declared size and the
//     frames to the file's end; the result's identity is the XXH3-64 of the size and of each
//     entry's place, size and checksum;
//   - the base is the one named when its size and identity (that of its 2 MiB pieces) match; one
//     that is not but already holds the result (each entry's bytes with its checksum) is its
//     own base;
//   - applying goes entry by entry: a copy whose bytes do not have its checksum means another
//     base; a frame must be one checksummed zstd frame giving exactly its size with its checksum;
//   - success exactly when all of that holds, with the model's bytes; a wrong base gives
//     kNotTheBase; a table or header that does not hold leaves the old destination alone.
// The model trusts zstd to decode a frame against its reference and XXH3 to hash, both called
// here directly, not through the engine.
#include <zstd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cstddef>
#include <cstdint>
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
using Wide = unsigned __int128;

constexpr std::size_t kHeaderSize = 24;
constexpr std::uint64_t kHeaderPayloadSize = 16;
constexpr std::uint64_t kDeltaVersion = 4;
constexpr std::uint64_t kPrefixSize = 32;
constexpr std::uint64_t kEntrySize = 48;
constexpr std::uint64_t kMaxEntry = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxReference = std::uint64_t{8} << 20;
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kPiece = std::uint64_t{2} << 20;
constexpr std::uint32_t kZstdMagic = 0xFD2FB528;

void appendLe(Bytes& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

enum class Verdict { NotABundle, BadTable, NotTheBase, WrongBaseBytes, BadFrame, Valid };

struct Entry {
    std::uint64_t kind, size, output, checksum, source, compressed, referenceSize, referenceOffset;
};

// The identity of content listed as (offset, size, checksum) triples, field by field.
std::uint64_t identityOf(std::uint64_t size,
                         const std::vector<std::array<std::uint64_t, 3>>& parts) {
    Bytes fields;
    appendLe(fields, size, 8);
    for (const auto& [offset, length, checksum] : parts) {
        appendLe(fields, offset, 8);
        appendLe(fields, length, 4);
        appendLe(fields, checksum, 8);
    }
    return XXH3_64bits(fields.data(), fields.size());
}

std::uint64_t baseIdentity(const Bytes& base) {
    std::vector<std::array<std::uint64_t, 3>> pieces;
    for (std::uint64_t at = 0; at < base.size(); at += kPiece) {
        const std::uint64_t length = std::min<std::uint64_t>(kPiece, base.size() - at);
        pieces.push_back({at, length, XXH3_64bits(base.data() + at, length)});
    }
    return identityOf(base.size(), pieces);
}

bool tableHolds(const Bytes& bundle, std::uint64_t tableBytes, std::uint64_t declared,
                std::vector<Entry>& entries, std::uint64_t& baseSize, std::uint64_t& baseId) {
    if (tableBytes > kMaxTableBytes || Wide{kHeaderSize} + tableBytes > bundle.size()) {
        return false;
    }
    const std::uint8_t* table = bundle.data() + kHeaderSize;
    const std::uint64_t count = readLe(table, 4);
    if (Wide{tableBytes} != Wide{kPrefixSize} + Wide{kEntrySize} * count ||
        readLe(table + 4, 4) != 0) {
        return false;
    }
    baseSize = readLe(table + 8, 8);
    baseId = readLe(table + 16, 8);
    Wide output = 0;
    Wide frames = Wide{kHeaderSize} + tableBytes;
    std::vector<std::array<std::uint64_t, 3>> parts;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* at = table + kPrefixSize + kEntrySize * i;
        Entry e{readLe(at, 4),      readLe(at + 4, 4),  readLe(at + 8, 8),  readLe(at + 16, 8),
                readLe(at + 24, 8), readLe(at + 32, 4), readLe(at + 36, 4), readLe(at + 40, 8)};
        if (e.size == 0 || e.size > kMaxEntry || e.output != output) {
            return false;
        }
        if (e.kind == 0) {
            if (e.compressed != 0 || e.referenceSize != 0 || e.referenceOffset != 0 ||
                Wide{e.source} + e.size > baseSize) {
                return false;
            }
        } else if (e.kind == 1) {
            if ((e.referenceSize == 0 && e.referenceOffset != 0) ||
                e.referenceSize > kMaxReference ||
                Wide{e.referenceOffset} + e.referenceSize > baseSize || e.source != frames ||
                e.compressed == 0 || e.compressed > ZSTD_compressBound(e.size) + 32) {
                return false;
            }
            frames += e.compressed;
        } else {
            return false;
        }
        output += e.size;
        parts.push_back({e.output, e.size, e.checksum});
        entries.push_back(e);
    }
    return output == declared && frames == bundle.size() &&
           identityOf(declared, parts) == readLe(table + 24, 8);
}

bool frameGives(const Bytes& bundle, const Bytes& base, const Entry& e, Bytes& out) {
    const std::uint8_t* frame = bundle.data() + e.source;
    if (e.compressed < 5 || readLe(frame, 4) != kZstdMagic || (frame[4] & 0x04u) == 0 ||
        ZSTD_findFrameCompressedSize(frame, e.compressed) != e.compressed) {
        return false;
    }
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    fuzz::require(context != nullptr, "a zstd context");
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 24);
    if (e.referenceSize != 0) {
        ZSTD_DCtx_refPrefix(context.get(), base.data() + e.referenceOffset, e.referenceSize);
    }
    Bytes bytes(e.size + 1);  // one more: a frame that gives more is seen
    ZSTD_inBuffer in{frame, e.compressed, 0};
    ZSTD_outBuffer output{bytes.data(), bytes.size(), 0};
    const std::size_t left = ZSTD_decompressStream(context.get(), &output, &in);
    if (ZSTD_isError(left) || left != 0 || output.pos != e.size ||
        XXH3_64bits(bytes.data(), e.size) != e.checksum) {
        return false;
    }
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(e.size));
    return true;
}

// A file that is not the base but already the result (every entry's bytes with its checksum) is
// its own base.
bool holdsResult(const Bytes& file, const std::vector<Entry>& entries, std::uint64_t declared,
                 Bytes& out) {
    if (file.size() != declared) {
        return false;
    }
    for (const Entry& e : entries) {
        if (XXH3_64bits(file.data() + e.output, e.size) != e.checksum) {
            return false;
        }
    }
    out = file;
    return true;
}

Verdict readIndependently(const Bytes& bundle, const Bytes& base, Bytes& out) {
    if (bundle.size() < kHeaderSize || readLe(bundle.data(), 4) != 0x184D2A5B ||
        std::string_view(reinterpret_cast<const char*>(bundle.data() + 8), 4) != "GIBN" ||
        readLe(bundle.data() + 12, 4) != kDeltaVersion) {
        return Verdict::NotABundle;
    }
    const std::uint64_t payload = readLe(bundle.data() + 4, 4);
    if (payload < kHeaderPayloadSize + kPrefixSize ||
        (payload - kHeaderPayloadSize - kPrefixSize) % kEntrySize != 0) {
        return Verdict::NotABundle;
    }
    std::vector<Entry> entries;
    std::uint64_t baseSize = 0;
    std::uint64_t baseId = 0;
    if (!tableHolds(bundle, payload - kHeaderPayloadSize, readLe(bundle.data() + 16, 8), entries,
                    baseSize, baseId)) {
        return Verdict::BadTable;
    }
    if (base.size() != baseSize || baseIdentity(base) != baseId) {
        return holdsResult(base, entries, readLe(bundle.data() + 16, 8), out) ? Verdict::Valid
                                                                              : Verdict::NotTheBase;
    }
    for (const Entry& e : entries) {
        if (e.kind == 0) {
            if (XXH3_64bits(base.data() + e.source, e.size) != e.checksum) {
                return Verdict::WrongBaseBytes;
            }
            out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(e.source),
                       base.begin() + static_cast<std::ptrdiff_t>(e.source + e.size));
        } else if (!frameGives(bundle, base, e, out)) {
            return Verdict::BadFrame;
        }
    }
    return Verdict::Valid;
}

// The delta and its base, in the scratch directory.
const char* const kBundle = "delta";
const char* const kBase = "base";

int apply(fuzz::FuzzRecompressor& recompressor) {
    auto request = recompressor.service().recompressOver(
        recompressor.file(kBundle), recompressor.destination(), {recompressor.file(kBase), {}},
        std::nullopt, engine::ThreadPriority::Low);
    fuzz::require(request != nullptr, "the service gives a request");
    while (!request->isDone()) {
        std::this_thread::yield();
    }
    return request->result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::size_t baseLength = std::min<std::size_t>(readLe(data, 4), size - 4);
    const Bytes base(data + 4, data + 4 + baseLength);
    const Bytes bundle(data + 4 + baseLength, data + size);
    if (bundle.size() >= 16 && readLe(bundle.data() + 12, 4) != kDeltaVersion) {
        return 0;  // another format, which the extraction fuzzer covers
    }
    Bytes expected;
    const Verdict verdict = readIndependently(bundle, base, expected);
    fuzz::FuzzRecompressor& recompressor = fuzz::FuzzRecompressor::instance();
    fuzz::writeFile(recompressor.file(kBundle), fuzz::asText(bundle));
    fuzz::writeFile(recompressor.file(kBase), fuzz::asText(base));
    recompressor.putOldDestination();
    const int result = apply(recompressor);
    const std::string got = "result " + std::to_string(result);
    switch (verdict) {
        case Verdict::NotABundle:
            fuzz::require(result == code::kNotABundle, got + " for a header that is no delta's");
            break;
        case Verdict::BadTable:
            fuzz::require(result == code::kDecompressionFailed, got + " for a table that fails");
            break;
        case Verdict::NotTheBase:
        case Verdict::WrongBaseBytes:
            fuzz::require(result == code::kNotTheBase, got + " for a base that is not the one");
            break;
        case Verdict::BadFrame: {
            static const std::set<int> kBroken = {code::kChecksumMismatch, code::kNotABundle,
                                                  code::kDecompressionFailed};
            fuzz::require(kBroken.contains(result), got + " for a frame that does not decode");
            break;
        }
        case Verdict::Valid:
            fuzz::require(result == code::kSuccess, got + " for a valid delta");
            fuzz::require(fuzz::readFile(recompressor.destination()) == expected,
                          "the applied file equals the model's");
            break;
    }
    if (verdict == Verdict::NotABundle || verdict == Verdict::BadTable ||
        verdict == Verdict::NotTheBase) {
        fuzz::require(recompressor.keptOldDestination(),
                      "a delta refused before applying leaves the old destination alone");
    }
    fuzz::require(fuzz::readFile(recompressor.file(kBase)) == base, "the base is never written");
    return 0;
}
