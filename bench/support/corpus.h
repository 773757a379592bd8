// The benchmarks' data: cuts of one file of real content (a name-sorted tar of the system's own
// libraries and shared files, written once into the build directory by scripts/make-bench-corpus),
// so that bundles compress and decompress like game assets rather than like a repeated block.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

class Corpus {
public:
    // The file named by GI_BENCH_CORPUS, else the build directory's; ends the process with a
    // message naming the script when there is none.
    static const Corpus& get();

    std::uint64_t size() const { return m_size; }
    // Writes `size` bytes of the corpus from `offset` on (wrapping at its end) to `path`.
    void writeCut(const std::filesystem::path& path, std::uint64_t offset,
                  std::uint64_t size) const;

private:
    explicit Corpus(std::filesystem::path path);
    std::filesystem::path m_path;
    std::uint64_t m_size = 0;
};

}  // namespace bench
