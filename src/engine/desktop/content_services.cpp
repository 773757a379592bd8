/*
 * Fills three slots of the registry with desktop services that share one frame waker, replacing
 * what the slots held.
 */
#include "engine/desktop/content_services.h"

#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/package_resources.h"
#include "engine/desktop/threaded_file_writer.h"
#include "engine/frame_waker.h"

namespace engine::desktop {

void addContentServices(Services& services, const std::filesystem::path& packageDirectory) {
    // Must come first: the constructors below are handed this waker. One already registered is
    // kept, so its other holders share it.
    if (!services.waker) {
        services.waker = std::make_shared<FrameWaker>();
    }
    services.resources = std::make_shared<PackageResources>(packageDirectory, services.waker);
    services.recompressor =
        std::make_shared<BundleRecompressor>(0, FrameBufferPool::kDefaultBudget, services.waker);
    services.fileWriter = std::make_shared<ThreadedFileWriter>(services.waker);
}

}  // namespace engine::desktop
