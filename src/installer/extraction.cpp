// The extraction operations: one routine per bundle on the recompression service, one for the
// runtime package through an asynchronous resource load and file write, and the Try wrapper that
// turns an error escaping a routine into a report.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/async_file.h"
#include "engine/recompression.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/services.h"
#include "installer/async_operation.h"
#include "installer/background_file_work.h"
#include "installer/bundle_name.h"
#include "installer/content_manifest.h"
#include "installer/error_text.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/path_text.h"
#include "installer/result_codes.h"

namespace installer {

namespace {

constexpr std::u16string_view kRuntimeResource = u"Runtime";
constexpr std::u16string_view kRuntimeFailed = u"Failed to extract game runtime";
constexpr std::u16string_view kBundleNotStarted = u"Failed to start extracting the Asset Bundle";
constexpr std::u16string_view kUnhandled = u"Unhandled exception: ";

// The result's text; a delta with no base to apply over also names where the full bundle is.
std::u16string extractionErrorText(int result, const std::u16string& bundle) {
    std::u16string text(recompressionErrorText(result));
    const std::vector<std::u16string> carriers = InstallerState::FullBundlePackages(bundle);
    if (result == engine::recompress_result::kNotTheBase && !carriers.empty()) {
        text += u"; install the full bundle from the package '" + carriers.front() + u"'";
    }
    return text;
}

}  // namespace

engine::Routine Installer::Try(engine::Routine routine, ErrorCallback error) {
    std::exception_ptr failure;
    try {
        // Awaiting the routine passes its waits through; when it fails, leaving this block
        // destroys it, so its own clean-up has run before the report below.
        engine::Routine inner = std::move(routine);
        co_await std::move(inner);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && error) {
        error(std::u16string(kUnhandled) + errorMessage(failure), failure);
    }
}

std::shared_ptr<Installer::AsyncOperation> Installer::ExtractGame(
    engine::ICoroutineExecutor& exec, std::shared_ptr<OperationTotals> totals) {
    auto operation = std::make_shared<AsyncOperation>(u"Extracting runtime", std::move(totals));
    operation->Run(exec, InstallerState::RuntimeSize(), ExtractGame(operation));
    return operation;
}

std::shared_ptr<Installer::AsyncOperation> Installer::ExtractBundle(
    engine::ICoroutineExecutor& exec, const std::u16string& bundle,
    std::shared_ptr<OperationTotals> totals) {
    auto operation =
        std::make_shared<AsyncOperation>(u"Extracting bundle '" + bundle + u"'", std::move(totals));
    operation->Run(exec, InstallerState::GetSize(bundle), ExtractBundle(operation, bundle));
    return operation;
}

engine::Routine Installer::ExtractBundle(std::shared_ptr<IAsyncProgress> progress,
                                         std::u16string bundle) {
    // The name becomes a file name in the temporary directory and, later, in Assets.
    if (!isPlainFileName(bundle)) {
        progress->OnError(std::u16string(kNotPlainBundleName), nullptr);
        co_return;
    }
    if (isLegacyRecordName(bundle)) {
        progress->OnError(std::u16string(kLegacyRecordBundleName), nullptr);
        co_return;
    }
    const auto destination = toPath(FileUtils::GetPath(InstallPath, AssetsPath, bundle));
    // A bundle whose header declares another size than this package gives for it is damaged,
    // and is refused before it can write until the disk is full.
    std::optional<std::int64_t> expectedSize;
    if (const InstallerState::Bundle* entry = InstallerState::FindBundle(bundle)) {
        expectedSize = entry->AvailableSize;
    }
    auto& services = engine::services();
    const auto source =
        engine::require(services.resources, "resources").streamingAssetsPath() / toPath(bundle);
    // A delta bundle applies over the installed file, whose identity the manifest gives.
    const engine::DeltaBase base{
        toPath(FileUtils::GetBundlePath(bundle)),
        [game = toPath(FileUtils::GamePath()), bundle] { return installedIdentity(game, bundle); }};
    auto request =
        engine::require(services.recompressor, "recompressor")
            .recompressOver(source, destination, base, expectedSize, engine::ThreadPriority::Low);
    // Without a request nothing is written: the bundle's own error says so, not a later move.
    if (!request) {
        progress->OnError(std::u16string(kBundleNotStarted), nullptr);
        co_return;
    }
    // The progress is read at each frame that runs after it moved; the request's end wakes the
    // frame loop. A request that has not moved costs a frame one look at it, not a step.
    float done = 0.0f;
    float kept = 0.0f;
    while (!request->isDone()) {
        co_await engine::nextFrameThatRunsWhen([&request, &done, &kept] {
            return request->isDone() || request->progress() != done || request->kept() != kept;
        });
        // Progress first: once it includes the kept part, the kept part is there to read.
        done = request->progress();
        kept = request->kept();
        progress->Kept(kept);
        progress->Update(done);
    }
    const int result = request->result();
    if (result == engine::recompress_result::kSuccess) {
        progress->OnCompleted();
    } else {
        progress->OnError(extractionErrorText(result, bundle), nullptr);
    }
}

engine::Routine Installer::ExtractGame(std::shared_ptr<IAsyncProgress> progress) {
    const auto destination = toPath(FileUtils::GetPath(InstallPath, RuntimeAPK));
    auto& resources = engine::require(engine::services().resources, "resources");
    auto request = resources.loadAsync(kRuntimeResource, engine::AssetKind::RawData);
    if (!request) {
        progress->OnError(std::u16string(kRuntimeFailed), nullptr);
        co_return;
    }
    while (!request->isDone()) {
        co_await engine::nextFrameThatRuns();
        progress->Update(request->progress() * 0.5f);
    }
    auto asset = request->asset();
    request.reset();
    if (!asset || asset->kind() != engine::AssetKind::RawData) {
        progress->OnError(std::u16string(kRuntimeFailed), nullptr);
        co_return;
    }
    std::vector<std::uint8_t> bytes = asset->takeBytes();
    resources.unload(asset);
    asset.reset();

    // Creating and closing the file wait on the disk, so they run on the file worker. The work
    // there owns all it touches (the writer, the path, the file): the front end may drop its
    // writer, and a stopped routine its frame, while the work still runs. Otherwise the file
    // closes with its owner, however the routine ends.
    std::shared_ptr<engine::IAsyncFileWriter> writer = engine::services().fileWriter;
    engine::require(writer, "fileWriter");
    auto created = std::make_shared<std::unique_ptr<engine::AsyncOutputFile>>();
    std::function<void()> create = [created, writer, destination] {
        *created = writer->create(destination);
    };
    co_await runInBackground(std::move(create));
    std::shared_ptr<engine::AsyncOutputFile> file = std::move(*created);
    file->beginWrite(std::move(bytes));
    co_await engine::waitUntilWoken([&file] { return file->isCompleted(); });
    file->endWrite();
    std::function<void()> close = [file] { file->close(); };
    co_await runInBackground(std::move(close));
    progress->OnCompleted();
}

}  // namespace installer
