#include "engine/desktop/content_services.h"

#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/package_resources.h"
#include "engine/desktop/threaded_file_writer.h"

namespace engine::desktop {

void addContentServices(Services& services, const std::filesystem::path& packageDirectory) {
    services.resources = std::make_shared<PackageResources>(packageDirectory);
    services.recompressor = std::make_shared<BundleRecompressor>();
    services.fileWriter = std::make_shared<ThreadedFileWriter>();
}

}  // namespace engine::desktop
