// Reads arbitrary bytes as an installer package's Package.json, through the desktop resources,
// directly and through InstallerState::Load on a device with an installed game, and checks that:
//   - the description loads exactly when the document's model accepts it, with the same members;
//     otherwise the reader refuses it with a DocumentError and Load logs one error and goes on
//     as without a description;
//   - the resource decodes the file as every text file is decoded (a byte-order mark selects the
//     encoding and is skipped);
//   - a loaded description is written compactly (or indented) and reads back equal;
//   - Load merges it with the installed record as a second model of that merge does: the same
//     entries, install list, missing packages and sizes.
// The model trusts nlohmann's JSON parser (support/json_model.h) and brisk::text::Version's
// comparison, which its own tests pin. Its sums are 128-bit, apart from the code's checked 64-bit
// additions, so a total beyond 64 bits shows as one.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "brisk/text/version.h"
#include "installer/installer_info.h"
#include "installer/installer_state.h"
#include "installer/records_json.h"
#include "support/fuzz_check.h"
#include "support/fuzz_device.h"
#include "support/json_model.h"

namespace {

using fuzz::Json;
using installer::InstallerInfo;
using installer::InstallerState;
using Text = std::optional<std::u16string>;
// Wide enough that sums of 64-bit sizes cannot overflow.
__extension__ typedef __int128 Wide;

// An absent version stays nullopt here and is not folded into an empty text, because checkPackage
// compares these optionals directly with what the reader returns.
struct ModelBundle {
    std::u16string name;
    Text version;
    Text minVersion;
    std::int64_t size = 0;
};

struct ModelPackage {
    // Held in 64 bits so that modelPackage sees the number as written and can refuse one too large
    // for 32 bits, instead of comparing a truncated value.
    std::int64_t type = 0;
    std::u16string name;
    std::vector<ModelBundle> bundles;
};

// The current package is kept apart from the list because the merge uses the two differently: the
// list supplies versions, minimum versions and sizes, the current package only what is available
// to install.
struct ModelDescription {
    Text version;
    std::vector<ModelPackage> packages;
    ModelPackage current;
    std::int64_t runtimeSize = 0;
};

// Builds one package or throws NotADocument. Nothing is caught here, so one bad bundle refuses the
// whole description in modelRead, not just its package.
ModelPackage modelPackage(const Json& value) {
    const Json& object = fuzz::object(value);
    ModelPackage package;
    package.type = fuzz::integer(object, "m_type");
    // The type has to fit 32 bits: 2147483647 is accepted, 2147483648 makes the whole document
    // refused.
    if (package.type < INT32_MIN || package.type > INT32_MAX) {
        throw fuzz::NotADocument{};
    }
    package.name = fuzz::requiredText(object, "m_name");
    for (const Json& entry : fuzz::list(object, "m_bundles")) {
        const Json& bundle = fuzz::object(entry);
        package.bundles.push_back(
            {fuzz::requiredText(bundle, "m_name"), fuzz::optionalText(bundle, "m_version"),
             fuzz::optionalText(bundle, "m_minVersion"), fuzz::integer(bundle, "m_size")});
    }
    return package;
}

// Gives nullopt both for text that does not parse as JSON and for JSON of the wrong shape. The
// caller needs only the verdict, since the reader under test has to refuse both alike.
std::optional<ModelDescription> modelRead(std::string_view utf8) {
    const std::optional<Json> document = fuzz::parseJson(utf8);
    if (!document) {
        return std::nullopt;
    }
    try {
        const Json& top = fuzz::object(*document);
        ModelDescription description;
        description.version = fuzz::optionalText(top, "m_version");
        for (const Json& package : fuzz::list(top, "m_installerPackages")) {
            description.packages.push_back(modelPackage(package));
        }
        // A null pointer means the member is absent. The current package is mandatory, so its
        // absence refuses the document even when everything else is well formed.
        const Json* current = fuzz::find(top, "m_currentPackage");
        if (current == nullptr) {
            throw fuzz::NotADocument{};
        }
        description.current = modelPackage(*current);
        description.runtimeSize = fuzz::integer(top, "m_runtimeSize");
        return description;
    } catch (const fuzz::NotADocument&) {
        return std::nullopt;
    }
}

// The bundle counts are compared before the loop because both lists are indexed together. A failed
// check aborts, so the loop is reached only with equal lengths and cannot read past the shorter
// one.
void checkPackage(const installer::PackageInfo& package, const ModelPackage& model) {
    fuzz::require(static_cast<std::int64_t>(package.Type()) == model.type, "package type");
    fuzz::require(package.Name() == model.name, "package name");
    fuzz::require(package.Bundles().size() == model.bundles.size(), "number of bundles");
    for (std::size_t i = 0; i < model.bundles.size(); ++i) {
        const installer::BundleInfo& bundle = package.Bundles()[i];
        const ModelBundle& expected = model.bundles[i];
        fuzz::require(bundle.Name() == expected.name, "bundle name");
        fuzz::require(bundle.Version() == expected.version, "bundle version");
        fuzz::require(bundle.MinVersion() == expected.minVersion, "bundle minimum version");
        fuzz::require(bundle.Size() == expected.size, "bundle size");
    }
}

void checkDescription(const InstallerInfo& info, const ModelDescription& model) {
    fuzz::require(info.Version() == model.version, "the description's version");
    fuzz::require(info.RuntimeSize() == model.runtimeSize, "the runtime size");
    fuzz::require(info.InstallerPackages().size() == model.packages.size(), "number of packages");
    for (std::size_t i = 0; i < model.packages.size(); ++i) {
        checkPackage(info.InstallerPackages()[i], model.packages[i]);
    }
    checkPackage(info.CurrentPackage(), model.current);
}

// The compact form is checked for layout and for equality, the indented one for equality only.
// Both are compared with the object first read, not with the input text, whose spacing and escapes
// may legitimately differ.
void checkRoundTrip(const InstallerInfo& info) {
    const std::string compact = installer::toJson(info);
    fuzz::require(fuzz::isCompact(compact), "the description is written compactly");
    fuzz::require(installer::fromJson<InstallerInfo>(std::string_view(compact)) == info,
                  "a written description reads back equal");
    const std::string indented = installer::toJson(info, 2);
    fuzz::require(installer::fromJson<InstallerInfo>(std::string_view(indented)) == info,
                  "an indented description reads back equal");
}

// The installed game on the device: runtime 1.0, two bundles with their files, one without.
constexpr std::string_view kInstalledRecord =
    R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
    R"({"m_version":"2.0","m_name":"music"},{"m_version":"1.0","m_name":"maps"}],)"
    R"("m_installing":false})";
// The versions repeat those in kInstalledRecord and have to change with it. The record's third
// bundle, maps, is left out because prepareDevice writes no file for it, so the model does not
// count it as installed. The order matters too: it fixes the first two positions among the
// entries.
const std::vector<std::pair<std::u16string, std::u16string>> kInstalledFiles = {{u"core", u"1.0"},
                                                                                {u"music", u"2.0"}};
// Has to equal the top-level m_version of kInstalledRecord, as the model takes the installed game
// version from here and does not parse the record.
constexpr char16_t kInstalledVersion[] = u"1.0";

// What Load should make of the installed record and the description, taken from the merge's
// description step by step. Sums are kept wide, so that a total beyond 64 bits shows.
struct ModelState {
    // The package pointer refers into the ModelDescription that was merged and is not owned. It
    // stays null for a bundle that no listed package supplied, which also leaves the size at 0.
    struct Entry {
        const ModelPackage* package = nullptr;
        Text current;
        Text installed;
        Text required;
        Text available;
        std::int64_t size = 0;
    };

    // Entries keep the order in which names were first seen, which decides the order of the
    // install list and of the required packages. The map holds indexes, not pointers, because
    // growing the vector may move its elements.
    std::vector<std::pair<std::u16string, Entry>> entries;
    std::unordered_map<std::u16string, std::size_t> positions;
    std::u16string version = kInstalledVersion;
    std::u16string packageVersion;
    std::u16string packageName;
    std::int64_t type = 0;
    std::int64_t runtimeSize = 0;
    std::vector<std::u16string> installList;
    std::vector<std::u16string> missingList;
    Wide totalSize = 0;
    Wide installedSize = 0;
    Wide requiredSpace = 0;

    static int compare(const Text& left, const Text& right) {
        return brisk::text::Version::compare(left, right);
    }

    // Finds the entry for a name or appends an empty one. The reference is good only until the
    // next call that adds a name, since the vector may then reallocate; callers finish with one
    // entry before asking for another.
    Entry& entry(const std::u16string& name) {
        auto [found, added] = positions.try_emplace(name, entries.size());
        if (added) {
            entries.emplace_back(name, Entry{});
        }
        return entries[found->second].second;
    }

    // The order is fixed: installed files first, so core and music take positions 0 and 1, then
    // the description, then the sums, which need every version settled. Without a description all
    // sizes are 0, so the three sums stay 0 and nothing overflows.
    explicit ModelState(const std::optional<ModelDescription>& description) {
        for (const auto& [name, installedVersion] : kInstalledFiles) {
            entry(name).installed = installedVersion;
        }
        if (description) {
            merge(*description);
        }
        sizes();
    }

    void merge(const ModelDescription& description) {
        packageVersion = description.version.value_or(u"");
        runtimeSize = description.runtimeSize;
        for (const ModelPackage& package : description.packages) {
            for (const ModelBundle& bundle : package.bundles) {
                Entry& e = entry(bundle.name);
                // The comparison is strict, so on equal versions the first package listed wins. If
                // package A carries core 1.0 with size 10 and B carries core 1.0 with size 20, A
                // and 10 stay; were B's version 2.0, then version, minimum, package and size would
                // all switch to B together.
                if (compare(e.current, bundle.version) < 0) {
                    e.current = bundle.version;
                    e.required = bundle.minVersion;
                    e.package = &package;
                    e.size = bundle.size;
                }
            }
        }
        packageName = description.current.name;
        type = description.current.type;
        // Only the available version is taken from the current package. A bundle named here and in
        // no listed package still gets an entry, with no package and size 0.
        for (const ModelBundle& bundle : description.current.bundles) {
            Entry& e = entry(bundle.name);
            if (compare(e.available, bundle.version) < 0) {
                e.available = bundle.version;
            }
        }
    }

    // Load refuses sums beyond 64 bits: true when one of its additions, in its order, would
    // leave them.
    bool overflowed = false;

    // The flag stays set once a sum has left the 64-bit range, even if a negative size brings it
    // back. Adding 1 to the 64-bit maximum and then -1 ends on a value that fits, yet checked
    // additions would have failed at the first step.
    void add(Wide& sum, std::int64_t size) {
        sum += size;
        overflowed = overflowed || !fits(sum);
    }

    // Within one sum the order of additions matters for overflow, so the runtime size goes first
    // and the entries follow in their stored order. Sorting or regrouping them could change the
    // verdict for the same final total.
    void sizes() {
        add(totalSize, runtimeSize);
        // The conditional picks which sum is added to. With 1.0 installed, a package version of
        // 1.0 counts the runtime as installed, while 2.0 counts it as space still required.
        add(compare(version, packageVersion) >= 0 ? installedSize : requiredSpace, runtimeSize);
        for (const auto& [name, e] : entries) {
            // Each entry takes exactly one branch, and being installable is tested first. With
            // music installed at 2.0, an available 3.0 puts it on the install list; an available
            // 2.0 with a required 2.5 makes it missing; with both at 2.0 it counts as installed.
            if (compare(e.installed, e.available) < 0) {
                installList.push_back(name);
                add(requiredSpace, e.size);
            } else if (compare(e.installed, e.required) < 0) {
                // A missing bundle's size goes into the total alone, so the total may differ from
                // the installed size plus the required space.
                missingList.push_back(name);
            } else {
                add(installedSize, e.size);
            }
            add(totalSize, e.size);
        }
    }

    static bool fits(Wide value) {
        return value >= std::numeric_limits<std::int64_t>::min() &&
               value <= std::numeric_limits<std::int64_t>::max();
    }

    // Maps the missing bundles to the packages that carry them, each package name once, in the
    // order of the first bundle needing it. Two missing bundles from the same package therefore
    // give one name.
    std::vector<std::u16string> requiredPackages() const {
        std::vector<std::u16string> names;
        for (const std::u16string& name : missingList) {
            const Entry& e = entries[positions.at(name)].second;
            if (e.package == nullptr) {
                continue;
            }
            bool seen = false;
            for (const std::u16string& known : names) {
                seen = seen || known == e.package->name;
            }
            if (!seen) {
                names.push_back(e.package->name);
            }
        }
        return names;
    }
};

// Reads InstallerState's static results, so it is meaningful only straight after a Load that
// returned normally for the same description.
void checkState(const ModelState& model) {
    fuzz::require(InstallerState::Version() == model.version, "installed version");
    fuzz::require(InstallerState::PackageVersion() == model.packageVersion, "package version");
    fuzz::require(InstallerState::PackageName() == model.packageName, "package name");
    fuzz::require(static_cast<std::int64_t>(InstallerState::Type()) == model.type, "package type");
    fuzz::require(InstallerState::RuntimeSize() == model.runtimeSize, "runtime size");
    fuzz::require(InstallerState::ExtractGame() ==
                      (ModelState::compare(model.version, model.packageVersion) < 0),
                  "whether the runtime is extracted");
    for (const auto& [name, e] : model.entries) {
        const InstallerState::Bundle* bundle = InstallerState::FindBundle(name);
        fuzz::require(bundle != nullptr, "an entry for bundle " + fuzz::quoted(name));
        fuzz::require(bundle->CurrentVersion == e.current &&
                          bundle->InstalledVersion == e.installed &&
                          bundle->RequiredVersion == e.required &&
                          bundle->AvailableVersion == e.available && bundle->Size == e.size,
                      "the versions and size of bundle " + fuzz::quoted(name));
        // Both sides have to lack a package or both have one, and the null test comes before the
        // names are read. Names are compared rather than addresses because the model and the
        // installer hold separate package objects.
        fuzz::require((bundle->Package == nullptr) == (e.package == nullptr) &&
                          (e.package == nullptr || bundle->Package->Name() == e.package->name),
                      "the package carrying bundle " + fuzz::quoted(name));
    }
    fuzz::require(InstallerState::ExtractBundles() == model.installList, "the install list");
    fuzz::require(InstallerState::RequiredPackages() == model.requiredPackages(),
                  "the packages still to run");
    // The model's sums are 128-bit, so these comparisons are made at that width and the model's
    // side is not cut down to 64 bits.
    fuzz::require(InstallerState::TotalSize() == model.totalSize, "the total size");
    fuzz::require(InstallerState::InstalledSize() == model.installedSize, "the installed size");
    fuzz::require(InstallerState::RequiredSpace() == model.requiredSpace, "the required space");
}

// The file stays on the device after this returns, so the later InstallerState::Load works on the
// same bytes as the direct read.
std::optional<std::u16string> loadPackageText(std::string_view bytes) {
    fuzz::FuzzDevice& device = fuzz::FuzzDevice::instance();
    fuzz::writeFile(device.packageDir() / "Package.json", bytes);
    return device.resources().loadText(u"Package");
}

// The file contents are placeholders; the game archive and the core and music files just have to
// exist. Maps gets no file on purpose, which gives a bundle that is recorded but not present.
void prepareDevice() {
    fuzz::FuzzDevice& device = fuzz::FuzzDevice::instance();
    fuzz::writeFile(device.gameDir() / "Version.json", kInstalledRecord);
    fuzz::writeFile(device.gameDir() / "Game.apk", "apk");
    for (const auto& file : kInstalledFiles) {
        fuzz::writeFile(device.assetsDir() / brisk::text::toUtf8(file.first), "bundle");
    }
}

}  // namespace

// libFuzzer calls this once before the first input. The installed game is the same for every
// input, so only Package.json is rewritten per run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::u16string> text = loadPackageText(bytes);
    fuzz::require(text.has_value(), "Package.json is the text resource Package");
    fuzz::require(*text == brisk::text::decodeText(bytes),
                  "the resource decodes its file as every text file is decoded");
    // The model starts from the text already decoded, so a disagreement below concerns the JSON
    // reading and not the choice of encoding.
    const std::optional<ModelDescription> expected = modelRead(brisk::text::toUtf8(*text));

    std::optional<InstallerInfo> info;
    // Only DocumentError counts as a refusal. Any other exception escapes and ends the run as a
    // failure.
    try {
        info = installer::fromJson<InstallerInfo>(std::u16string_view(*text));
    } catch (const installer::DocumentError&) {
    }
    fuzz::require(info.has_value() == expected.has_value(),
                  info ? "a description the model refuses was loaded"
                       : "a description the model accepts was refused");
    if (info) {
        checkDescription(*info, *expected);
        checkRoundTrip(*info);
    }

    // Taken after the direct read and just before Load, so that the record count below covers Load
    // alone.
    const auto log = fuzz::FuzzDevice::instance().freshLog();
    // The model keeps pointers into expected, which therefore has to stay alive and unchanged
    // until checkState is done.
    const ModelState model(expected);
    bool refusedSizes = false;
    try {
        InstallerState::Load();
    } catch (const std::overflow_error&) {
        refusedSizes = true;
    }
    // Checked before the overflow verdict because it holds either way: a description that loads
    // but whose sizes are refused still has to log nothing.
    fuzz::require(
        log->records().size() == (info ? 0U : 1U),
        info ? "a loaded description logs nothing" : "a refused description is logged once");
    fuzz::require(refusedSizes == model.overflowed,
                  refusedSizes ? "Load refused sizes that fit" : "Load took sizes beyond 64 bits");
    // After a refusal the installer's state is not compared, since Load stopped partway through
    // its sums.
    if (!refusedSizes) {
        checkState(model);
    }
    return 0;
}
