#include "support/extract_once.h"

#include <chrono>
#include <optional>
#include <thread>

#include "engine/desktop/bundle_recompressor.h"

namespace bench {

int extractOnce(const char* source, const char* destination, engine::ThreadPriority priority) {
    engine::desktop::BundleRecompressor service;
    auto request = service.recompress(source, destination, engine::Compression::Uncompressed, 0,
                                      std::nullopt, priority);
    while (!request->isDone()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return request->result();
}

}  // namespace bench
