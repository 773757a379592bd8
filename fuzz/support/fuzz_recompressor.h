// The desktop recompression service as the bundle fuzz targets drive it: one worker, and a scratch
// directory for the files of each input. Made once per process; the directory goes at its end.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/desktop/bundle_recompressor.h"
#include "support/fuzz_files.h"

namespace fuzz {

class FuzzRecompressor {
public:
    static FuzzRecompressor& instance() {
        static FuzzRecompressor recompressor;
        return recompressor;
    }

    fs::path file(std::string_view name) const { return m_dir / name; }
    engine::desktop::BundleRecompressor& service() { return m_service; }

    // The file extracted into, which holds what an earlier extraction left before each input.
    fs::path destination() const { return file("extracted"); }
    void putOldDestination() const { writeFile(destination(), kOldDestination); }
    bool keptOldDestination() const { return asText(readFile(destination())) == kOldDestination; }
    FuzzRecompressor(const FuzzRecompressor&) = delete;
    FuzzRecompressor& operator=(const FuzzRecompressor&) = delete;

private:
    static constexpr std::string_view kOldDestination = "the previous extraction";

    FuzzRecompressor() : m_dir(makeTemporaryDirectory("gi-fuzz-recompressor")), m_service(1) {}
    ~FuzzRecompressor() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
    engine::desktop::BundleRecompressor m_service;
};

}  // namespace fuzz
