/*
 * Hands out pieces of one large data file, treated as a ring. The process-wide instance is made on
 * the first get() and checks the file then, so that later cuts can rely on a nonzero size. Each
 * cut opens the file anew and shares only the path and the size with the others.
 */
#include "support/corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

Corpus::Corpus(fs::path path) : m_path(std::move(path)) {
    std::error_code error;
    m_size = fs::file_size(m_path, error);
    if (error || m_size == 0) {
        std::fprintf(stderr,
                     "no benchmark data at %s: run scripts/make-bench-corpus %s 1152 (or "
                     "scripts/run-benchmarks, which does)\n",
                     m_path.c_str(), m_path.c_str());
        std::exit(1);
    }
}

const Corpus& Corpus::get() {
    static const Corpus corpus([] {
        // An empty variable counts as unset.
        const char* named = std::getenv("GI_BENCH_CORPUS");
        return fs::path(named != nullptr && *named != '\0' ? named : GI_BENCH_CORPUS_DEFAULT);
    }());
    return corpus;
}

void Corpus::writeCut(const fs::path& path, std::uint64_t offset, std::uint64_t size) const {
    std::ifstream in(m_path, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(std::size_t{1} << 20);
    offset %= m_size;
    // Each round stops at the end of the chunk or of the corpus: with 10 bytes, offset 8 and size
    // 5, it copies 2 from 8, then 3 from 0.
    for (std::uint64_t left = size; left > 0;) {
        in.seekg(static_cast<std::streamoff>(offset));
        const std::uint64_t count = std::min<std::uint64_t>({left, chunk.size(), m_size - offset});
        in.read(chunk.data(), static_cast<std::streamsize>(count));
        out.write(chunk.data(), static_cast<std::streamsize>(count));
        left -= count;
        offset = (offset + count) % m_size;
    }
    if (!in || !out.flush()) {
        throw std::system_error(errno, std::generic_category(), "write " + path.string());
    }
}

}  // namespace bench
