// InstallerState::Load over a large game: a description of N bundles spread over 10 installer
// packages and an installed-game record of N/2 bundles whose files exist. Load should grow
// linearly with N: compare the 10,000 and 100,000 runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/java_interop.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/game_info.h"
#include "installer/installer_info.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "installer/records_json.h"

namespace {

namespace fs = std::filesystem;
using installer::BundleInfo;
using installer::InstallerInfo;
using installer::InstallerState;
using installer::PackageInfo;
using installer::PackageType;

// Answers every string call with the device directory, whatever the method name or arguments, and
// throws JavaError from every bool call.
class Bridge : public engine::IJavaClass {
public:
    explicit Bridge(fs::path dir) : m_dir(std::move(dir)) {}
    std::optional<std::string> callStaticString(std::string_view,
                                                std::vector<engine::JavaArgument>) override {
        return m_dir.string();
    }
    bool callStaticBool(std::string_view method, std::vector<engine::JavaArgument>) override {
        throw engine::JavaError("no such method: " + std::string(method));
    }

private:
    fs::path m_dir;
};

class Interop : public engine::IJavaInterop {
public:
    explicit Interop(std::shared_ptr<engine::IJavaClass> bridge) : m_bridge(std::move(bridge)) {}
    // Hands out the one bridge for any class name, so lookups cannot fail here.
    std::shared_ptr<engine::IJavaClass> findClass(std::string_view) override { return m_bridge; }

private:
    std::shared_ptr<engine::IJavaClass> m_bridge;
};

class Resources : public engine::IResources {
public:
    explicit Resources(std::u16string package) : m_package(std::move(package)) {}
    std::optional<std::u16string> loadText(std::u16string_view name) override {
        // Only the name "Package" has text, which is the description JSON; any other name reads as
        // absent.
        return name == u"Package" ? std::optional(m_package) : std::nullopt;
    }
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view,
                                                       engine::AssetKind) override {
        return nullptr;
    }
    void unload(const std::shared_ptr<engine::Asset>&) override {}
    fs::path streamingAssetsPath() const override { return {}; }

private:
    std::u16string m_package;
};

// The description, the record and the files on disk all take their names from here, so the three
// match by construction.
std::u16string bundleName(int index) {
    return u"bundle-" + brisk::text::fromUtf8(std::to_string(index));
}

// A device directory with the record and the installed bundle files, and the description text.
struct Game {
    fs::path deviceDir;
    std::u16string description;
};

Game makeGame(int bundles) {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable string; afterwards
    // it holds the path of the directory that was created.
    std::string pattern = (fs::temp_directory_path() / "bench-state-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    Game game{pattern, {}};
    const fs::path assets = game.deviceDir / "Assets";
    fs::create_directories(assets);

    constexpr int kPackages = 10;
    std::vector<std::vector<BundleInfo>> carried(kPackages);
    for (int index = 0; index < bundles; ++index) {
        // Every fourth bundle is newer in the description than installed, so the lists fill too.
        carried[static_cast<std::size_t>(index % kPackages)].emplace_back(
            bundleName(index), index % 4 == 0 ? u"1.1" : u"1.0", u"1.0", 1000 + index);
    }
    std::vector<PackageInfo> packages;
    for (int package = 0; package < kPackages; ++package) {
        packages.emplace_back(u"Part " + brisk::text::fromUtf8(std::to_string(package + 1)),
                              carried[static_cast<std::size_t>(package)], PackageType::Installer);
    }
    // The first package is also passed on its own, besides heading the full list.
    const InstallerInfo info(u"2.0", packages.front(), 1 << 20, packages);
    game.description = brisk::text::fromUtf8(installer::toJson(info));

    installer::GameInfo record(u"1.0");
    // Only the lower half of the indices is recorded, all at 1.0, so the upper half is missing
    // from the device. Each file is created empty.
    for (int index = 0; index < bundles / 2; ++index) {
        record.Item(bundleName(index), u"1.0");
        std::ofstream(assets / brisk::text::toUtf8(bundleName(index)));
    }
    // The temporary stream closes at the end of the statement, so the record is fully written
    // before the game is returned.
    std::ofstream(game.deviceDir / "Version.json", std::ios::binary) << installer::toJson(record);
    std::ofstream(game.deviceDir / "Game.apk");
    return game;
}

// Built once per size and removed when the process ends.
class Games {
public:
    // Uses the error_code overload, so a failed removal does not throw out of the destructor.
    ~Games() {
        for (const auto& [bundles, game] : m_games) {
            std::error_code ignored;
            fs::remove_all(game.deviceDir, ignored);
        }
    }
    const Game& get(int bundles) {
        auto found = m_games.find(bundles);
        if (found == m_games.end()) {
            // A game is built only on a miss. References into a std::map survive later insertions,
            // so the one returned stays valid while other sizes are added.
            found = m_games.emplace(bundles, makeGame(bundles)).first;
        }
        return found->second;
    }

private:
    std::map<int, Game> m_games;
};

void BM_Load(benchmark::State& state) {
    const int bundles = static_cast<int>(state.range(0));
    // Static because the library may call this function several times per size while it settles
    // the iteration count.
    static Games games;
    const Game& game = games.get(bundles);
    engine::Services services;
    services.resources = std::make_shared<Resources>(game.description);
    services.java = std::make_shared<Interop>(std::make_shared<Bridge>(game.deviceDir));
    services.log = engine::ExceptionLog::capturing();
    engine::ScopedServices scoped(std::move(services));
    // Clears what an earlier run left in the process state, so that each run starts alike.
    installer::resetProcessState();

    for (auto _ : state) {
        InstallerState::Load();
        benchmark::DoNotOptimize(InstallerState::TotalSize());
    }
    // Package 0 holds every tenth bundle. For 10,000 bundles, 500 of its 1,000 are not installed
    // and 250 of the installed ones (indices divisible by 20) are older than described, giving 750
    // = 3 * 10,000 / 40. The other nine packages each carry missing bundles, hence 9. Changing the
    // spread, the installed half or the every-fourth rule changes these numbers.
    if (InstallerState::ExtractBundles().size() != static_cast<std::size_t>(3 * bundles / 40) ||
        InstallerState::RequiredPackages().size() != 9) {
        state.SkipWithError("Load worked out an unexpected state");
    }
    // Counts bundles as items, so linear growth shows as a similar items-per-second rate at both
    // sizes.
    state.SetItemsProcessed(state.iterations() * bundles);
    installer::resetProcessState();
}

BENCHMARK(BM_Load)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
