// `game-installer run`: the installer app on an installer package and a simulated device, in a
// window or in the terminal; with no package, the built-in demo game across its packages.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hosts/app_runner.h"
#include "hosts/cli11.h"
#include "hosts/command_line.h"
#include "hosts/commands.h"
#include "hosts/device_simulator.h"
#include "hosts/log_location.h"
#include "hosts/window_front_end.h"

#ifndef GI_DEMO_PACKAGES_DIR
#define GI_DEMO_PACKAGES_DIR ""
#endif

namespace hosts {
namespace {

// The demo game's installer packages, in the order a user runs them; the patch ships only what
// changed in its bundle.
const char* const kDemoPackages[] = {"Lanternfall Part 1", "Lanternfall Part 2",
                                     "Lanternfall Patch 1"};

// Filled while the command line is parsed, then translated into RunSettings by runRun. Several
// defaults mean "not given" and are resolved there: an empty package selects the demo, an empty
// screenshot means none is wanted.
struct RunOptions {
    std::string package;
    std::string device;
    bool headless = false;
    bool yes = false;
    PermissionBehaviour permissions = PermissionBehaviour::Granted;
    BridgeBackend bridge = BridgeBackend::Host;
    std::string log;
    bool verbose = false;
    std::string screenshot;
    int frames = 60;
    // 0 stands for "not given"; the check on --scale accepts 0.5 to 4, so a user cannot enter it.
    float scale = 0.0f;
    double writeSpeed = -1.0;  // KiB/s; negative: not given
};

// The demo's packages are small; at this simulated storage speed their install takes a few
// seconds, long enough to watch the progress.
constexpr double kDemoWriteSpeed = 20.0;

// One of the named values, in any case; an unknown name is refused with the names, as in "'x' is
// not <what>: give a, b or c".
template <class Value>
CLI::Validator namedValue(const std::vector<std::pair<std::string, Value>>& names,
                          const std::string& what) {
    // The same names are joined twice: words for the refusal sentence, choices for the help text.
    std::string words;
    std::string choices;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With the names a, b and c, i = 0 adds no separator, i = 1 adds ", " and i = 2, the last,
        // adds " or ", which gives "a, b or c". With two names only " or " is used.
        words += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].first;
        choices += (i == 0 ? "" : "|") + names[i].first;
    }
    // Captures copies, because the validator runs during parsing, when the arguments of this
    // function are gone.
    return CLI::Validator(
        [names, what, words](std::string& value) -> std::string {
            // Lowered in a copy, so that a refusal quotes the text as the user typed it. Only the
            // input is lowered: a name in the table must be lower case itself to be found.
            std::string lower = value;
            // std::tolower is undefined for negative values, which a plain char can hold for
            // non-ASCII bytes; hence the unsigned char parameter.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto found = std::find_if(names.begin(), names.end(),
                                            [&](const auto& name) { return name.first == lower; });
            if (found == names.end()) {
                return "'" + value + "' is not " + what + ": give " + words;
            }
            // Replaces the name by the enumerator's number as text, which CLI11 then converts to
            // the enum: an enumerator of value 2 leaves "2". The validator therefore has to be
            // attached with transform(), since check() discards changes to the value. A number
            // typed by the user is refused, as only names are looked up.
            value = std::to_string(static_cast<int>(found->second));
            return {};
        },
        choices);
}

CLI::Validator permissionNames() {
    std::vector<std::pair<std::string, PermissionBehaviour>> behaviours;
    // An answer missing from this list cannot be chosen on the command line, so a new enumerator
    // has to be added here too.
    for (const auto behaviour : {PermissionBehaviour::Granted, PermissionBehaviour::Denied,
                                 PermissionBehaviour::Refused, PermissionBehaviour::Never}) {
        behaviours.emplace_back(std::string(permissionBehaviourName(behaviour)), behaviour);
    }
    return namedValue(behaviours, "a permission answer");
}

CLI::Validator bridgeNames() {
    std::vector<std::pair<std::string, BridgeBackend>> bridges;
    // As with the permission answers, only the backends listed here can be selected.
    for (const auto bridge : {BridgeBackend::Host, BridgeBackend::Jni}) {
        bridges.emplace_back(std::string(bridgeBackendName(bridge)), bridge);
    }
    return namedValue(bridges, "a bridge backend");
}

// A number at least `least`; the refusal says what is wanted in words.
CLI::Validator numberFrom(double least, const std::string& wanted) {
    // The wording serves both as the end of the refusal and as the option's description in the
    // help.
    return CLI::Validator(
        [least, wanted](const std::string& value) -> std::string {
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            // The first test refuses text with no number at all, the second refuses a rest such as
            // the x in "10x", and the comparison is also false for NaN.
            const bool valid = end != value.c_str() && *end == '\0' && number >= least;
            return valid ? std::string() : "'" + value + "' is not " + wanted;
        },
        wanted);
}

// Looks only at the environment, where a variable set to nothing counts as absent. A named server
// may still not answer; runRun deals with that when the window fails to open.
bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::vector<std::filesystem::path> packagesToRun(const RunOptions& options) {
    // A given package is passed on unchecked and is the only one run.
    if (!options.package.empty()) {
        return {options.package};
    }
    const std::filesystem::path demo = GI_DEMO_PACKAGES_DIR;
    std::vector<std::filesystem::path> packages;
    for (const char* name : kDemoPackages) {
        packages.push_back(demo / name);
        // An empty base is refused explicitly, since demo / name would then be a relative path
        // looked up in the current directory. The path is added before the test so that the
        // message can name it. One missing package stops the whole demo before any of it runs.
        if (demo.empty() || !std::filesystem::is_directory(packages.back())) {
            throw std::runtime_error("the demo game is not built (missing " +
                                     packages.back().string() +
                                     "); build the project or give --package DIR");
        }
    }
    return packages;
}

// Resolves the options that depend on each other, then runs the app, a second time with another
// front end if the window cannot be opened.
int runRun(const RunOptions& options) {
    RunSettings settings;
    settings.packages = packagesToRun(options);
    settings.permissions = options.permissions;
    settings.bridge = options.bridge;
    settings.logFile = options.log;
    settings.verbose = options.verbose;
    settings.pressInstall = options.yes;
    settings.scale = options.scale;
    // A speed given by the user wins, including 0 for no limit, which is why "not given" is
    // negative. With no options the demo gets 20 KiB/s, so 20480 bytes per second below; with
    // --package alone the result is 0.
    const double speed = options.writeSpeed >= 0.0 ? options.writeSpeed
                         : options.package.empty() ? kDemoWriteSpeed
                                                   : 0.0;
    settings.writeSpeed = speed * 1024.0;
    // A screenshot needs a rendered frame, so here --headless selects offscreen rendering and not
    // the terminal. The frame count matters only in this branch.
    if (!options.screenshot.empty()) {
        // In the window when a display is there (the gallery renders on a virtual X server).
        settings.frontEnd =
            !options.headless && displayAvailable() ? FrontEnd::Window : FrontEnd::Offscreen;
        settings.screenshot = options.screenshot;
        settings.screenshotFrames = options.frames;
    } else if (!options.headless && displayAvailable()) {
        // If neither branch applies, frontEnd keeps the default of RunSettings.
        settings.frontEnd = FrontEnd::Window;
    }
    settings.deviceDir = options.device;
    try {
        return runApp(settings);
    } catch (const NoDisplayError& error) {
        // Only a window has something to fall back to; from another front end the error goes on to
        // the caller unchanged.
        if (settings.frontEnd != FrontEnd::Window) {
            throw;
        }
        const bool screenshot = settings.screenshot.has_value();
        std::cerr << "cannot open a window: " << error.what()
                  << (screenshot ? "; rendering offscreen\n" : "; using the terminal\n");
        // The second attempt keeps all other settings. It runs inside the handler, so an error it
        // throws is not caught here again and there is no third attempt.
        settings.frontEnd = screenshot ? FrontEnd::Offscreen : FrontEnd::Terminal;
        return runApp(settings);
    }
}

}  // namespace

void addRunCommand(CLI::App& app) {
    // Shared with the callback for the same reason as in addPackCommand: the fields must outlive
    // this function, because parsing writes to them later.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = addSubcommand(
        app, "run",
        "Run the installer app on an installer package and a simulated device: in a window when "
        "a display is there, else in the terminal. Without --package it runs the demo game "
        "through its installer packages.",
        [options] { return runRun(*options); });
    run->footer(kExitCodesHelp);
    addPackageOption(*run, options->package, "Installer package directory");
    run->add_option("--device", options->device,
                    "Device directory (kept); default: a fresh one in $TMPDIR (else /tmp) named "
                    "game-installer-XXXXXX, removed at the end");
    run->add_flag("--headless", options->headless, "Use the terminal even when a display is there");
    run->add_flag("--yes", options->yes,
                  "Press Install once, as soon as it can be pressed (without a terminal, nobody "
                  "else can), and end once the game is complete and handed to the system "
                  "installer");
    // The default text is given by hand because the stored value is an enum, not its name. It only
    // affects the help, so it must be changed together with the initialiser in RunOptions.
    run->add_option("--permissions", options->permissions,
                    "How the simulated user answers the permission request: granted (answers "
                    "after a moment, the check passes), denied (answers, the check fails; still "
                    "counts as granted), refused (no request can be made), never (never answers)")
        ->transform(permissionNames())
        ->default_str("granted");
    run->add_option("--log", options->log,
                    std::string("File that the app's log is appended to; ") + kDefaultLogHelp);
    run->add_flag("--verbose", options->verbose, "Write the log to the terminal as well");
    run->add_option("--bridge", options->bridge,
                    "What answers the device bridge: host (the C++ stand-in) or jni (the app's "
                    "Java bridge class in a JVM inside the process, over JNI)")
        ->transform(bridgeNames())
        ->default_str("host");
    run->add_option("--screenshot", options->screenshot,
                    "Write the frame after --frames frames to this PNG file and end (in the window "
                    "when a display is there, else rendered offscreen). The app's clock then "
                    "moves 1/60 s a frame, the simulated storage follows it, and the frames count "
                    "from the start of a paced extraction once there is one, so that the same "
                    "command gives the same image");
    run->add_option("--frames", options->frames, "Frames before the screenshot")
        ->capture_default_str()
        ->check(numberFrom(1.0, "a whole number of frames, 1 or more"));
    // The stored default of -1 is only a marker, so it is not captured for the help; the
    // description states the effective defaults instead.
    run->add_option("--write-speed", options->writeSpeed,
                    "Simulated storage speed of bundle extraction in KiB/s, 0 for no limit "
                    "(default: 20 for the demo game, else 0)")
        ->check(numberFrom(0.0, "a number of KiB/s, 0 (no limit) or more"));
    run->add_option("--scale", options->scale, "Window scale (default: from the display)")
        ->check(CLI::Validator(
            [](const std::string& value) -> std::string {
                // Text that holds no number converts to 0, which the lower bound refuses, so no
                // separate test for it is needed.
                const double scale = std::strtod(value.c_str(), nullptr);
                return scale >= 0.5 && scale <= 4.0
                           ? std::string()
                           : "'" + value + "' is not a window scale: give a number from 0.5 to 4";
            },
            "0.5 to 4"));
}

}  // namespace hosts
