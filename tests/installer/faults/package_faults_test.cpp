// Broken installer packages: a bundle that is unreadable, corrupt, truncated or gone by the time
// Install is pressed; a runtime that is missing; a package description that cannot be read. Each
// gives its documented text and leaves the installed game as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "driver_fixture.h"
#include "engine/document_file.h"
#include "fault_fixture.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

// When the fault is made: before the package starts, or after its start-up, before Install.
enum class When { BeforeLoad, BeforeInstall };

struct PackageFault {
    const char* name;
    When when;
    std::function<void(const fs::path& package)> make;
    const char* message;
};

void resize(const fs::path& file, std::uintmax_t size) {
    fs::resize_file(file, size);
}

void overwrite(const fs::path& file, std::uintmax_t offset, const std::string& bytes) {
    std::string content = readFile(file);
    content.replace(offset, bytes.size(), bytes);
    writeFile(file, content);
}

void flipLastBytes(const fs::path& file, std::size_t count) {
    std::string content = readFile(file);
    for (std::size_t i = content.size() - count; i < content.size(); ++i) {
        content[i] = static_cast<char>(~content[i]);
    }
    writeFile(file, content);
}

void replaceByDirectory(const fs::path& file) {
    fs::remove(file);
    fs::create_directories(file / "inside");
}

// Gives core another size in the package description than its bundle's header declares.
void declareCoreSize(const fs::path& package, std::int64_t size) {
    auto description = nlohmann::json::parse(readFile(package / "Package.json"));
    const auto resize = [size](nlohmann::json& bundles) {
        for (auto& bundle : bundles) {
            if (bundle["m_name"] == "core") {
                bundle["m_size"] = size;
            }
        }
    };
    for (auto& carrier : description["m_installerPackages"]) {
        resize(carrier["m_bundles"]);
    }
    resize(description["m_currentPackage"]["m_bundles"]);
    writeFile(package / "Package.json", description.dump());
}

// A FIFO that nobody writes: an open that waits for a writer would hang the installer.
void replaceByFifo(const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
}

fs::path core(const fs::path& package) {
    return package / "StreamingAssets" / "core";
}
fs::path runtime(const fs::path& package) {
    return package / "Runtime.apk";
}

constexpr char kRead[] =
    "Errors:\n* Extracting bundle 'core' failed: Failed to read the Asset Bundle file\n";
constexpr char kNotABundle[] =
    "Errors:\n* Extracting bundle 'core' failed: This does not appear to be a valid Asset Bundle\n";
constexpr char kCorrupt[] =
    "Errors:\n* Extracting bundle 'core' failed: Failed to decompress the Asset Bundle\n";
constexpr char kChecksum[] =
    "Errors:\n* Extracting bundle 'core' failed: The decompressed Asset data did not match the "
    "precomputed CRC\n";
constexpr char kRuntime[] =
    "Errors:\n* Extracting runtime failed: Failed to extract game runtime\n";

class PackageFaultTest : public FaultTest, public ::testing::WithParamInterface<PackageFault> {};

TEST_P(PackageFaultTest, KeepsTheInstalledGame) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 300'000);
    const Tree before = filesTree();
    const auto& fault = GetParam();

    auto run = session(update);
    if (fault.when == When::BeforeLoad) {
        fault.make(update);
    }
    run->load();
    ASSERT_EQ(run->state(), "ReadyToInstall") << run->message();
    if (fault.when == When::BeforeInstall) {
        fault.make(update);
    }
    run->pressInstall();
    EXPECT_EQ(run->message(), fault.message);
    EXPECT_EQ(run->state(), "Information");
    run.reset();
    expectDeviceUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PackageFaultTest,
    ::testing::Values(
        PackageFault{"BundleIsADirectory", When::BeforeLoad,
                     [](const fs::path& p) { replaceByDirectory(core(p)); }, kRead},
        PackageFault{"BundleIsAFifo", When::BeforeLoad,
                     [](const fs::path& p) { replaceByFifo(core(p)); }, kRead},
        PackageFault{"BundleRemovedBeforeInstall", When::BeforeInstall,
                     [](const fs::path& p) { fs::remove(core(p)); }, kRead},
        PackageFault{"BundleEmpty", When::BeforeLoad, [](const fs::path& p) { resize(core(p), 0); },
                     kNotABundle},
        PackageFault{"BundleShorterThanItsHeader", When::BeforeLoad,
                     [](const fs::path& p) { resize(core(p), 10); }, kNotABundle},
        PackageFault{"BundleHeaderOverwritten", When::BeforeLoad,
                     [](const fs::path& p) { overwrite(core(p), 0, "not a bundle"); }, kNotABundle},
        PackageFault{"BundleOnlyItsHeader", When::BeforeLoad,
                     [](const fs::path& p) { resize(core(p), 24); }, kCorrupt},
        PackageFault{"BundleTruncatedToHalf", When::BeforeLoad,
                     [](const fs::path& p) { resize(core(p), fs::file_size(core(p)) / 2); },
                     kCorrupt},
        PackageFault{"BundleTruncatedBeforeInstall", When::BeforeInstall,
                     [](const fs::path& p) { resize(core(p), fs::file_size(core(p)) - 1); },
                     kCorrupt},
        // The header declares 1.5 MB where the description says 67 KB, or the other way round:
        // refused before anything is written, not extracted until the disk is full.
        PackageFault{"BundleLargerThanDescribed", When::BeforeLoad,
                     [](const fs::path& p) { declareCoreSize(p, 67'000); }, kCorrupt},
        PackageFault{"BundleSmallerThanDescribed", When::BeforeLoad,
                     [](const fs::path& p) { declareCoreSize(p, 1'500'002); }, kCorrupt},
        PackageFault{"BundleChecksumDamaged", When::BeforeLoad,
                     [](const fs::path& p) { flipLastBytes(core(p), 4); }, kChecksum},
        PackageFault{"RuntimeMissing", When::BeforeLoad,
                     [](const fs::path& p) { fs::remove(runtime(p)); }, kRuntime},
        PackageFault{"RuntimeIsADirectory", When::BeforeLoad,
                     [](const fs::path& p) { replaceByDirectory(runtime(p)); }, kRuntime},
        PackageFault{"RuntimeRemovedBeforeInstall", When::BeforeInstall,
                     [](const fs::path& p) { fs::remove(runtime(p)); }, kRuntime}),
    [](const auto& param) { return std::string(param.param.name); });

// Corruption in the middle of the compressed data, at several places: never a success, never a
// partial bundle in Assets.
TEST_F(PackageFaultTest, DamageAnywhereInABundleIsReportedAndNothingMoves) {
    const auto update = installBaselineAndPackUpdate(50'000, 1'000'000, 100'000);
    const Tree before = filesTree();
    const std::string intact = readFile(core(update));
    for (const double at : {0.1, 0.5, 0.9}) {
        std::string damaged = intact;
        const auto offset = static_cast<std::size_t>(static_cast<double>(damaged.size()) * at);
        for (std::size_t i = offset; i < offset + 16; ++i) {
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        }
        writeFile(core(update), damaged);
        auto run = session(update);
        run->load();
        run->pressInstall();
        const std::string message = run->message();
        EXPECT_TRUE(message == kCorrupt || message == kChecksum) << at << ": " << message;
        run.reset();
        expectDeviceUnchanged(before);
    }
}

struct DescriptionFault {
    const char* name;
    std::function<void(const fs::path& file)> make;
};

class PackageDescriptionFaultTest : public FaultTest,
                                    public ::testing::WithParamInterface<DescriptionFault> {};

// An unreadable description is logged and the start-up reports the package as damaged: Install
// is never offered (it would install nothing and report success), and nothing on the device is
// touched.
TEST_P(PackageDescriptionFaultTest, IsLoggedAndOffersNothing) {
    const auto update = installBaselineAndPackUpdate(10'000, 20'000, 30'000);
    const Tree before = filesTree();
    GetParam().make(update / "Package.json");

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(),
              "Error:\nThe installer package is damaged: its package description could not be "
              "read.");
    EXPECT_EQ(run->state(), "Information");
    EXPECT_EQ(run->gui().Title(), u"");
    EXPECT_FALSE(run->logRecords().empty());
    run->pressInstall();
    EXPECT_EQ(run->state(), "Information") << "Install is not offered";
    run.reset();
    expectDeviceUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PackageDescriptionFaultTest,
    ::testing::Values(
        DescriptionFault{"Empty", [](const fs::path& f) { writeFile(f, ""); }},
        DescriptionFault{"NotJson", [](const fs::path& f) { writeFile(f, "{not json"); }},
        DescriptionFault{"CutShort",
                         [](const fs::path& f) {
                             const std::string text = readFile(f);
                             writeFile(f, text.substr(0, text.size() / 2));
                         }},
        DescriptionFault{"Binary", [](const fs::path& f) { writeFile(f, "\xff\xfe\x00\x01\x80"); }},
        DescriptionFault{"ListsOfTheWrongKind",
                         [](const fs::path& f) {
                             writeFile(f, R"({"m_version":"1.1","m_installerPackages":7,)"
                                          R"("m_currentPackage":[],"m_runtimeSize":"x"})");
                         }},
        DescriptionFault{"IsADirectory", replaceByDirectory},
        DescriptionFault{"IsAFifo", replaceByFifo},
        // A sound description, but more than a document may hold: it is not read into memory.
        DescriptionFault{"LargerThanADocumentMayBe",
                         [](const fs::path& f) {
                             writeFile(f, readFile(f) + std::string(engine::kMaxDocumentSize, ' '));
                         }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace installer::testing
