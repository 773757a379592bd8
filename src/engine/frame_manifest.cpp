/*
 * Turns a manifest into little-endian bytes and back. Decoding checks the trailing checksum over
 * the whole body before parsing it, then reads through a Reader that refuses to pass the end; a
 * mismatch throws, so no half-filled manifest is returned. Encoding writes the same fields in the
 * same order, so a change of layout must be made on both sides and in the item sizes given to
 * count().
 */
#include "engine/frame_manifest.h"

#include <algorithm>
#include <array>

#include "engine/document_file.h"
#include "engine/frame_checksum.h"

namespace engine {
namespace {

// "GIFM", the format version, the file count; per file the name's length and bytes, the size, the
// frame count and per frame its size and checksum (its offset follows from those before it); at
// the end the checksum of all that precedes it, so that a damaged manifest is found whole.
constexpr std::array<std::uint8_t, 4> kMagic{'G', 'I', 'F', 'M'};
constexpr std::uint32_t kVersion = 1;
// A 4-byte size and an 8-byte checksum.
constexpr std::size_t kFrameBytes = 12;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint64_t number(int size) {
        need(static_cast<std::size_t>(size));
        std::uint64_t value = 0;
        // The lowest byte is stored first, so the loop starts from the last: bytes 2C 01 give 1,
        // then 1 << 8 | 0x2C = 300.
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | m_bytes[m_at + static_cast<std::size_t>(i)];
        }
        m_at += static_cast<std::size_t>(size);
        return value;
    }
    std::string text(std::size_t size) {
        need(size);
        std::string value(reinterpret_cast<const char*>(m_bytes.data() + m_at), size);
        m_at += size;
        return value;
    }
    // A count of items of `itemSize` bytes each that the rest can hold at all.
    std::uint64_t count(int size, std::size_t itemSize) {
        const std::uint64_t value = number(size);
        // Dividing the remaining bytes avoids an overflow in value * itemSize. With 30 bytes left
        // and 12 per frame at most 2 fit, so a count of 3 is refused before the caller allocates
        // for it.
        if (value > (m_bytes.size() - m_at) / itemSize) {
            throw ManifestError("a count larger than the manifest");
        }
        return value;
    }
    std::size_t position() const { return m_at; }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    void need(std::size_t size) const {
        // m_at never passes the end, so this subtraction cannot wrap, while m_at + size could.
        if (m_bytes.size() - m_at < size) {
            throw ManifestError("cut short");
        }
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

void putNumber(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

bool isPlainComponent(std::string_view part) {
    // The explicit length 3 keeps the NUL in the refused set; as a plain C string the set would
    // end before it.
    return !part.empty() && part != "." && part != ".." &&
           part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

FileContent readContent(Reader& in, const std::string& name) {
    FileContent content;
    content.size = in.number(8);
    content.frames.resize(in.count(4, kFrameBytes));
    std::uint64_t offset = 0;
    for (ContentFrame& frame : content.frames) {
        // Frames of 100 and 50 bytes get offsets 0 and 100, and the file's size must then be 150.
        // An empty file has no frames.
        frame.offset = offset;
        frame.size = static_cast<std::uint32_t>(in.number(4));
        frame.checksum = in.number(8);
        if (frame.size == 0 || frame.size > kMaxManifestFrame) {
            throw ManifestError("a frame of " + std::to_string(frame.size) + " bytes in " + name);
        }
        offset += frame.size;
    }
    if (offset != content.size) {
        throw ManifestError("frames that do not cover " + name);
    }
    return content;
}

}  // namespace

bool isManifestName(std::string_view name) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        return isPlainComponent(name);
    }
    // Only the first slash splits the name: "a/b/c" leaves "b/c" as the second part, which is
    // refused for its slash.
    return isPlainComponent(name.substr(0, slash)) && isPlainComponent(name.substr(slash + 1));
}

FrameManifest FrameManifest::decode(std::span<const std::uint8_t> bytes) {
    // The least is 20 bytes: magic 4, version and file count 8, checksum 8. This also keeps the
    // size of the body below from wrapping.
    if (bytes.size() < kMagic.size() + 8 + 8 ||
        !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        throw ManifestError("not a frame manifest");
    }
    const std::span<const std::uint8_t> body = bytes.first(bytes.size() - 8);
    Reader seal(bytes.subspan(body.size()));
    if (seal.number(8) != frameChecksum(body)) {
        throw ManifestError("its checksum does not match");
    }
    Reader in(body);
    in.text(kMagic.size());
    if (in.number(4) != kVersion) {
        throw ManifestError("an unknown manifest version");
    }
    FrameManifest manifest;
    // The smallest file entry is 14 bytes: name length, size and frame count, with an empty name
    // and no frames.
    const std::uint64_t files = in.count(4, 2 + 8 + 4);
    for (std::uint64_t i = 0; i < files; ++i) {
        std::string name = in.text(static_cast<std::size_t>(in.number(2)));
        if (!isManifestName(name)) {
            throw ManifestError("a name that is not a file of the game: " + name);
        }
        FileContent content = readContent(in, name);
        // emplace keeps the first entry and reports false for a repeated name.
        if (!manifest.m_files.emplace(name, std::move(content)).second) {
            throw ManifestError("a name listed twice: " + name);
        }
    }
    if (!in.atEnd()) {
        throw ManifestError("bytes after its last file");
    }
    return manifest;
}

FrameManifest FrameManifest::load(const std::filesystem::path& gameDirectory) {
    std::string bytes;
    try {
        bytes = readDocument(gameDirectory / kManifestFileName);
    } catch (const DocumentTooLarge& error) {
        // An oversized manifest counts as damaged, while a std::system_error from the read passes
        // through unchanged.
        throw ManifestError(error.what());
    }
    return decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string FrameManifest::encode() const {
    std::string out(kMagic.begin(), kMagic.end());
    putNumber(out, kVersion, 4);
    putNumber(out, m_files.size(), 4);
    // The map iterates in name order, so equal contents encode to equal bytes whatever the order
    // of the set() calls.
    for (const auto& [name, content] : m_files) {
        putNumber(out, name.size(), 2);
        out += name;
        putNumber(out, content.size, 8);
        putNumber(out, content.frames.size(), 4);
        for (const ContentFrame& frame : content.frames) {
            putNumber(out, frame.size, 4);
            putNumber(out, frame.checksum, 8);
        }
    }
    putNumber(out, frameChecksum({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}),
              8);
    return out;
}

void FrameManifest::set(const std::string& name, FileContent content) {
    // encode() has two bytes for the name's length, hence 0xFFFF. The frames are not checked here:
    // the caller must pass sizes that decode() accepts and that add up to content.size.
    if (!isManifestName(name) || name.size() > 0xFFFF) {
        throw std::invalid_argument("not a manifest name: " + name);
    }
    m_files[name] = std::move(content);
}

}  // namespace engine
