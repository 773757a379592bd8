// `game-installer verify`: checks the game installed on a simulated device against its manifest,
// holding the device's lock so that no installer writes while it reads, and mends from a package
// what it carries of the damaged files.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "engine/directory_lock.h"
#include "hosts/cli11.h"
#include "hosts/command_line.h"
#include "hosts/commands.h"
#include "hosts/game_repair.h"
#include "hosts/game_verifier.h"

namespace hosts {
namespace {

// Filled in by the command line parser through the references bound in addVerifyCommand(), before
// runVerify() reads it.
struct VerifyOptions {
    std::string device;
    bool repair = false;
    std::string package;
};

constexpr int kIntact = exit_code::kDone;
constexpr int kDamaged = exit_code::kFailed;
constexpr int kUsage = exit_code::kUsage;

// "Verifying: 45%, 1.2 GiB/s", redrawn in place while the check runs.
void showProgress(std::uint64_t done, std::uint64_t total, double seconds) {
    // Bytes per second divided by 2^30 gives GiB/s; the first call may come with no time elapsed,
    // hence the test.
    const double speed = seconds > 0 ? static_cast<double>(done) / seconds / (1 << 30) : 0.0;
    std::fprintf(stderr, "\rVerifying: %3d%%, %.2f GiB/s ",
                 total > 0 ? static_cast<int>(done * 100 / total) : 100, speed);
}

// The check runs on a thread of its own and counts into `checked`, which this thread reads every
// 100 ms to redraw the line. When stderr is no terminal, the loop is skipped and get() simply
// waits. An exception thrown by checkGame() comes out of get().
GameCheck checkWithProgress(const std::filesystem::path& game, std::uint64_t total) {
    std::atomic<std::uint64_t> checked{0};
    auto result = std::async(std::launch::async, [&] { return checkGame(game, checked); });
    if (::isatty(STDERR_FILENO) == 1) {
        const auto start = std::chrono::steady_clock::now();
        while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            showProgress(checked.load(), total, elapsed.count());
        }
        // Wipes the progress line, so that the report starts on an empty one.
        std::fputs("\r\033[K", stderr);
    }
    return result.get();
}

// The bytes a check will read, for its progress: the sizes that the manifest gives.
std::uint64_t bytesToCheck(const std::filesystem::path& game) {
    try {
        std::uint64_t total = 0;
        const engine::FrameManifest manifest = engine::FrameManifest::load(game);
        for (const auto& [name, content] : manifest.files()) {
            total += content.size;
        }
        return total;
    } catch (const std::exception&) {
        // A manifest that cannot be loaded costs only the percentage: with a total of 0,
        // showProgress() prints 100%. The check still runs.
        return 0;
    }
}

int printReport(const GameCheck& check) {
    for (const std::string& line : check.report()) {
        std::cout << line << '\n';
    }
    return check.intact() ? kIntact : kDamaged;
}

int runVerify(const VerifyOptions& options) {
    const std::filesystem::path game = std::filesystem::path(options.device) / "files";
    if (!std::filesystem::is_directory(game)) {
        std::cerr << "error: " << options.device << " is not a device directory (no files/)\n";
        return kUsage;
    }
    // Taken before the first read and kept in a local until the return, so that it spans the
    // check, the repair and the second check.
    const auto lock = engine::DirectoryLock::tryAcquire(game);
    if (!lock) {
        std::cerr << "error: an installer is working on " << options.device
                  << "; verify once it has finished\n";
        return kDamaged;
    }
    const std::uint64_t total = bytesToCheck(game);
    GameCheck check = checkWithProgress(game, total);
    if (!options.repair || check.intact()) {
        return printReport(check);
    }
    for (const std::string& line : repairGame(game, check, options.package)) {
        std::cout << line << '\n';
    }
    // After a repair the whole game is read again, so the report and the exit code tell what is on
    // the disk now, not what repairGame() meant to do.
    return printReport(checkWithProgress(game, total));
}

}  // namespace

void addVerifyCommand(CLI::App& app) {
    // Shared, because the options bound below refer to its fields and the callback runs after this
    // function has returned; the callback's copy keeps it alive.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* verify = addSubcommand(
        app, "verify",
        "Check the game installed on a simulated device against its manifest, every frame of "
        "every file read back; with --repair, mend from an installer package what it carries of "
        "the damaged files. Exit code 0: intact, 1: damaged or missing files, 2: usage error.",
        [options] { return runVerify(*options); });
    verify->add_option("--device", options->device, "Device directory")->required();
    CLI::Option* repair =
        verify->add_flag("--repair", options->repair, "Mend the damaged files from --package");
    addPackageOption(*verify, options->package, "Installer package directory to mend from")
        ->needs(repair);
    // Each of the two options needs the other, so CLI11 rejects either one given alone. This half
    // has to wait until --package exists.
    repair->needs(verify->get_option("--package"));
}

}  // namespace hosts
