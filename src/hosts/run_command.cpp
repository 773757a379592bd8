// `game-installer run`: the installer app on an installer package and a simulated device, in a
// window or in the terminal; with no package, the built-in demo game across its packages.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "hosts/app_runner.h"
#include "hosts/cli11.h"
#include "hosts/commands.h"
#include "hosts/device_simulator.h"

#ifndef GI_DEMO_PACKAGES_DIR
#define GI_DEMO_PACKAGES_DIR ""
#endif

namespace hosts {
namespace {

// The demo game's installer packages, in the order a user runs them.
const char* const kDemoPackages[] = {"Lanternfall Part 1", "Lanternfall Part 2"};

struct RunOptions {
    std::string package;
    std::string device;
    bool headless = false;
    bool yes = false;
    PermissionBehaviour permissions = PermissionBehaviour::Granted;
    std::string screenshot;
    int frames = 60;
    float scale = 0.0f;
    double writeSpeed = -1.0;  // KiB/s; negative: not given
};

// The demo's packages are small; at this simulated storage speed their install takes a few
// seconds, long enough to watch the progress.
constexpr double kDemoWriteSpeed = 20.0;

// A fresh device directory for a run that was not given one; removed when the run ends.
class TemporaryDevice {
public:
    TemporaryDevice() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "game-installer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot create a device directory in " +
                                        std::filesystem::temp_directory_path().string());
        }
        m_path = pattern;
    }
    ~TemporaryDevice() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryDevice(const TemporaryDevice&) = delete;
    TemporaryDevice& operator=(const TemporaryDevice&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::vector<std::filesystem::path> packagesToRun(const RunOptions& options) {
    if (!options.package.empty()) {
        return {options.package};
    }
    const std::filesystem::path demo = GI_DEMO_PACKAGES_DIR;
    std::vector<std::filesystem::path> packages;
    for (const char* name : kDemoPackages) {
        packages.push_back(demo / name);
        if (demo.empty() || !std::filesystem::is_directory(packages.back())) {
            throw std::runtime_error("the demo game is not built (missing " +
                                     packages.back().string() +
                                     "); build the project or give --package DIR");
        }
    }
    return packages;
}

void runRun(const RunOptions& options) {
    RunSettings settings;
    settings.packages = packagesToRun(options);
    settings.permissions = options.permissions;
    settings.pressInstall = options.yes;
    settings.scale = options.scale;
    const double speed = options.writeSpeed >= 0.0 ? options.writeSpeed
                         : options.package.empty() ? kDemoWriteSpeed
                                                   : 0.0;
    settings.writeSpeed = speed * 1024.0;
    if (!options.screenshot.empty()) {
        settings.frontEnd = FrontEnd::Offscreen;
        settings.screenshot = options.screenshot;
        settings.screenshotFrames = options.frames;
    } else if (!options.headless && displayAvailable()) {
        settings.frontEnd = FrontEnd::Window;
    }
    std::unique_ptr<TemporaryDevice> temporary;
    if (options.device.empty()) {
        temporary = std::make_unique<TemporaryDevice>();
        settings.deviceDir = temporary->path();
    } else {
        settings.deviceDir = options.device;
    }
    int code = 0;
    try {
        code = runApp(settings);
    } catch (const std::exception& error) {
        if (settings.frontEnd != FrontEnd::Window || !options.screenshot.empty()) {
            throw;
        }
        // No usable display after all: the terminal front end still works.
        std::cerr << "cannot open a window (" << error.what() << "); using the terminal\n";
        settings.frontEnd = FrontEnd::Terminal;
        code = runApp(settings);
    }
    if (code != 0) {
        throw CLI::RuntimeError(code);
    }
}

}  // namespace

void addRunCommand(CLI::App& app) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run",
        "Run the installer app on an installer package and a simulated device: in a window when "
        "a display is there, else in the terminal. Without --package it runs the demo game "
        "through its installer packages.");
    run->add_option("--package", options->package, "Installer package directory")
        ->check(CLI::ExistingDirectory);
    run->add_option("--device", options->device,
                    "Device directory (kept); default: a fresh temporary one, removed at the end");
    run->add_flag("--headless", options->headless, "Use the terminal even when a display is there");
    run->add_flag("--yes", options->yes, "Press Install once, as soon as it can be pressed");
    std::map<std::string, PermissionBehaviour> behaviours;
    for (const auto behaviour : {PermissionBehaviour::Granted, PermissionBehaviour::Denied,
                                 PermissionBehaviour::Refused, PermissionBehaviour::Never}) {
        behaviours.emplace(std::string(permissionBehaviourName(behaviour)), behaviour);
    }
    run->add_option("--permissions", options->permissions,
                    "How the simulated user answers the permission request")
        ->transform(CLI::CheckedTransformer(behaviours, CLI::ignore_case))
        ->default_str("granted");
    run->add_option("--screenshot", options->screenshot,
                    "Render offscreen and write the frame after --frames frames to this PNG file");
    run->add_option("--frames", options->frames, "Frames before the screenshot")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    run->add_option("--write-speed", options->writeSpeed,
                    "Simulated storage speed of bundle extraction in KiB/s, 0 for no limit "
                    "(default: 20 for the demo game, else 0)")
        ->check(CLI::NonNegativeNumber);
    run->add_option("--scale", options->scale, "Window scale (default: from the display)")
        ->check(CLI::Range(0.5f, 4.0f));
    run->callback([options] { runRun(*options); });
}

}  // namespace hosts
