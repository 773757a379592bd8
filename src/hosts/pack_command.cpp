// `game-installer pack`: the command-line front end of the packer.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "hosts/cli11.h"
#include "hosts/command_line.h"
#include "hosts/commands.h"
#include "tools/game_packer.h"

namespace hosts {
namespace {

// The version rule is spliced in from kVersionRule, so its wording has one source. The rest is
// plain text that has to be kept in step by hand with what tools::readGameDescription accepts. The
// text ends in an empty line because addPackCommand appends kExitCodesHelp straight after it.
const std::string kDescriptionHelp = R"(The game description is a JSON object:
  {
    "version": "2.1.0",                  game (runtime) version
    "runtime": "build/Game.apk",         the runtime APK
    "packages": [
      {
        "name": "Forest Adventure",      shown to the user; names the package directory
        "type": "Installer",             "Installer" (default) or "Update"
        "bundles": [
          { "name": "core",              file name of the bundle on the device
            "version": "2.1.0",
            "minVersion": "2.0.0",       optional; defaults to "version"
            "source": "bundles/core" }   the bundle's content
        ]
      }
    ]
  }
Relative paths are taken from the description's directory; a source must be a
regular file. A key not listed here is refused. Versions (the game's, a
bundle's version and minVersion): )" +
                                     std::string(tools::kVersionRule) + R"(.
A bundle name and version that several packages carry must have one content.
Each package becomes OUTPUT/<name>/ with Package.json, StreamingAssets/<bundle>
(packaged bundles) and Runtime.apk. All packages are written beside their
directories first and moved into place once every one is complete, so a failed
run leaves OUTPUT as it was.

)";

// Files at least this large get progress lines.
constexpr std::uint64_t kProgressThreshold = 16u << 20;

// Written by the option parser and read by runPack once parsing is over. The initialisers are the
// real defaults.
struct PackOptions {
    std::string description;
    std::string output;
    int level = 3;
    // Kept in KiB, the unit the user types; runPack shifts it back to bytes, so 4096 here becomes
    // 4194304 there.
    std::uint32_t frameKiB = engine::desktop::kDefaultFrameSize >> 10;
    bool force = false;
    bool quiet = false;
};

// Prints progress of large files: a rewritten line on a terminal, a line per quarter otherwise.
class ProgressPrinter {
public:
    // Tests stderr because the progress goes there; redirecting stdout alone does not change the
    // style.
    ProgressPrinter() : m_terminal(::isatty(STDERR_FILENO) == 1) {}

    void operator()(const tools::PackStep& step) {
        // Besides silencing small files, this keeps a total of zero away from the division below.
        if (step.total < kProgressThreshold) {
            return;
        }
        // Multiplies before dividing: in whole numbers, done / total would stay 0 until the very
        // end.
        int percent = static_cast<int>(step.done * 100 / step.total);
        // Without a terminal the percentage is rounded down to a quarter: 60 / 25 * 25 gives 50.
        int shown = m_terminal ? percent : percent / 25 * 25;
        // Many steps map to the same number, so only a change of file or of shown percentage
        // prints.
        if (step.what == m_what && shown == m_shown) {
            return;
        }
        m_what = step.what;
        m_shown = shown;
        std::cerr << (m_terminal ? "\r" : "") << "Packing " << step.what << ": " << shown << "%";
        // On a terminal the line stays open for the next "\r" until the file is done; the newline
        // then keeps later output off it.
        if (!m_terminal || step.done == step.total) {
            std::cerr << '\n';
        }
    }

private:
    bool m_terminal;
    std::string m_what;
    // No percentage equals -1, so the first large step prints even at 0%.
    int m_shown = -1;
};

void runPack(const PackOptions& options) {
    tools::GameDescription game = tools::readGameDescription(options.description);
    // The range check on --frame-size keeps the shifted value at or below kMaxFrameSize.
    tools::PackSettings settings{options.level, options.force, options.frameKiB << 10};
    tools::PackReporter report;
    if (!options.quiet) {
        report = ProgressPrinter();
    }
    // packGame returns before the first pass of the loop, so a run that throws prints no "Wrote"
    // line.
    for (const auto& directory : tools::packGame(game, options.output, settings, report)) {
        if (!options.quiet) {
            std::cout << "Wrote " << directory.string() << '\n';
        }
    }
}

}  // namespace

void addPackCommand(CLI::App& app) {
    // The options added below keep references to these fields, and parsing happens after this
    // function has returned. The callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<PackOptions>();
    CLI::App* pack = addSubcommand(
        app, "pack",
        "Build installer packages (package description, packaged bundles, runtime) from "
        "a game description.",
        [options] {
            runPack(*options);
            return exit_code::kDone;
        });
    pack->footer(kDescriptionHelp + kExitCodesHelp);
    pack->add_option("description", options->description, "The game description (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    pack->add_option("-o,--output", options->output,
                     "Directory that receives one directory per package")
        ->required();
    pack->add_option("-l,--level", options->level, "zstd compression level of the bundles")
        ->capture_default_str()
        ->check(CLI::Range(1, 19));
    pack->add_option("--frame-size", options->frameKiB,
                     "Decompressed size in KiB of each independent frame of a bundle, which "
                     "extraction decompresses side by side; 0 packs one stream")
        ->capture_default_str()
        ->check(CLI::Range(0u, engine::desktop::kMaxFrameSize >> 10));
    pack->add_flag("-f,--force", options->force, "Replace package directories that exist");
    pack->add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
}

}  // namespace hosts
