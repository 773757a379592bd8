#include "installer/installer_state.h"

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "brisk/text/version.h"
#include "engine/document_file.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/services.h"
#include "installer/background_file_work.h"
#include "installer/file_names.h"
#include "installer/file_utils.h"
#include "installer/game_directory_lock.h"
#include "installer/ordered_names.h"
#include "installer/records_json.h"
#include "installer/status_texts.h"
#include "installer/whole_file.h"

namespace installer {
namespace fs = std::filesystem;

namespace {

using Bundle = InstallerState::Bundle;

// The text resource holding the package description.
constexpr char16_t kPackageResource[] = u"Package";

// Positions of names in a list, kept in one flat table (open addressing, linear probing, at most
// three quarters full): no allocation per name, and a lookup touches one slot and the one name it
// points to.
template <class Char>
class NamePositions {
public:
    using Name = std::basic_string_view<Char>;
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    static std::size_t hash(Name name) { return std::hash<Name>{}(name); }

    // The position whose name (as nameAt gives it) equals name, or kNone.
    template <class NameAt>
    std::size_t find(Name name, std::size_t hash, NameAt nameAt) const {
        if (m_slots.empty()) {
            return kNone;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
            const Slot& slot = m_slots[index];
            if (slot.position == kNone) {
                return kNone;
            }
            if (slot.hash == hash && nameAt(slot.position) == name) {
                return slot.position;
            }
        }
    }
    // Records a position for a name that find did not find.
    void insert(std::size_t hash, std::size_t position) {
        if (4 * (m_count + 1) > 3 * m_slots.size()) {
            rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
        }
        place({hash, position});
        ++m_count;
    }
    // Room for that many names without growing.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (3 * capacity < 4 * count) {
            capacity *= 2;
        }
        if (capacity > m_slots.size()) {
            rehash(capacity);
        }
    }
    void clear() {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = kNone;
    };

    void place(Slot entry) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t index = entry.hash & mask;
        while (m_slots[index].position != kNone) {
            index = (index + 1) & mask;
        }
        m_slots[index] = entry;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (const Slot& slot : old) {
            if (slot.position != kNone) {
                place(slot);
            }
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// Bundle entries by name, enumerated in insertion order.
class BundleMap {
public:
    Bundle& getOrAdd(const std::u16string& name) {
        const std::size_t hash = Positions::hash(name);
        std::size_t position = m_positions.find(name, hash, nameAt());
        if (position == Positions::kNone) {
            position = m_entries.size();
            m_entries.emplace_back(name, Bundle{});
            m_positions.insert(hash, position);
        }
        return m_entries[position].second;
    }
    void put(const std::u16string& name, Bundle bundle) { getOrAdd(name) = std::move(bundle); }
    Bundle* find(const std::u16string& name) {
        const std::size_t position = m_positions.find(name, Positions::hash(name), nameAt());
        return position == Positions::kNone ? nullptr : &m_entries[position].second;
    }
    void reserve(std::size_t count) {
        m_entries.reserve(count);
        m_positions.reserve(count);
    }
    std::size_t size() const { return m_entries.size(); }
    void clear() {
        m_entries.clear();
        m_positions.clear();
    }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    using Positions = NamePositions<char16_t>;
    using Entries = std::vector<std::pair<std::u16string, Bundle>>;
    struct NameAt {
        const Entries& entries;
        const std::u16string& operator()(std::size_t position) const {
            return entries[position].first;
        }
    };
    NameAt nameAt() const { return NameAt{m_entries}; }

    std::vector<std::pair<std::u16string, Bundle>> m_entries;
    Positions m_positions;
};

struct State {
    BundleMap s_bundles;
    std::u16string s_version;
    std::u16string s_packageVersion;
    bool s_installing = false;
    PackageType s_type = PackageType::Installer;
    std::u16string s_packageName;
    OrderedNames s_missingList;
    OrderedNames s_installList;
    std::int64_t s_totalSize = 0;
    std::int64_t s_installedSize = 0;
    std::int64_t s_runtimeSize = 0;
    std::int64_t s_requiredSpace = 0;
    // Keeps the description alive for the entries' Package pointers.
    std::shared_ptr<const InstallerInfo> s_installerInfo;

    // Back to the initial values, every field at once, so a new field cannot be left out.
    void reset() { *this = State{}; }
};

State& state() {
    static State instance;
    return instance;
}

int compareVersions(const std::optional<std::u16string>& left,
                    const std::optional<std::u16string>& right) {
    return brisk::text::Version::compare(left, right);
}

fs::path toPath(const std::u16string& text) {
    return fs::path(brisk::text::toUtf8(text));
}

// File.Exists semantics: a regular file (or a link to one); a directory of that name is not one,
// and neither is a path the file system cannot look up (a name too long, a denied directory).
bool fileExists(const std::u16string& path) {
    std::error_code error;
    return fs::is_regular_file(toPath(path), error);
}

// Which bundles of the record have their file, a regular file directly inside Assets. Assets is
// read in one pass instead of one lookup per bundle; only a name listed there as a regular file
// answers from the listing. Any other name (a link, an entry of unknown type, a name the file
// system matches in another spelling) is looked up on its own, as before.
class BundleFiles {
public:
    bool exists(const std::u16string& bundle) {
        if (m_listed && isListed(bundle)) {
            return true;
        }
        // A name that cannot be a file directly inside Assets (empty, ".", "..", a separator)
        // names no installed bundle; the bridge refuses to build such a path.
        std::u16string path;
        try {
            path = FileUtils::GetBundlePath(bundle);
        } catch (const std::invalid_argument&) {
            return false;
        }
        // Without an Assets directory the path is relative: nothing in the working directory
        // counts as installed.
        if (FileUtils::AssetsPath().empty()) {
            return false;
        }
        if (!m_listed) {
            // Only now: Assets is found (and its errors reach the caller) at the first plain name.
            list(FileUtils::AssetsPath());
            if (isListed(bundle)) {
                return true;
            }
        }
        return fileExists(path);
    }

private:
    // The listing never holds "", "." or "..", nor a name with a separator; a name found in it
    // is therefore one the bridge accepts.
    void list(const std::u16string& assets) {
        m_listed = true;
        if (assets.empty()) {
            return;
        }
        DIR* directory = ::opendir(toPath(assets).c_str());
        if (directory == nullptr) {
            return;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name(entry->d_name);
            if (entry->d_type == DT_REG && name != "." && name != "..") {
                m_positions.insert(Positions::hash(name), m_regularFiles.size());
                m_regularFiles.emplace_back(name);
            }
        }
        ::closedir(directory);
    }
    bool isListed(const std::u16string& bundle) const {
        const std::string name = brisk::text::toUtf8(bundle);
        const auto nameAt = [this](std::size_t position) -> const std::string& {
            return m_regularFiles[position];
        };
        return m_positions.find(name, Positions::hash(name), nameAt) != Positions::kNone;
    }

    using Positions = NamePositions<char>;
    bool m_listed = false;
    // Each name once: a directory holds no two entries of one name.
    std::vector<std::string> m_regularFiles;
    Positions m_positions;
};

void mergeInstalledRecord(State& s, const GameInfo& record) {
    if (fileExists(FileUtils::GetPath(names::kRuntimeApk))) {
        s.s_version = record.Version().value_or(u"");
    }
    s.s_installing = record.Installing();
    BundleFiles files;
    // Merged by name here, as the record itself would merge them: a name keeps its first
    // position and the highest of its versions (the first text between equal ones).
    for (const InstalledBundleInfo& installed : record.BundlesAsRead()) {
        if (Bundle* known = s.s_bundles.find(installed.Name())) {
            if (compareVersions(installed.Version(), known->InstalledVersion) > 0) {
                known->InstalledVersion = installed.Version();
            }
        } else if (files.exists(installed.Name())) {
            Bundle bundle;
            bundle.InstalledVersion = installed.Version();
            s.s_bundles.put(installed.Name(), std::move(bundle));
        }
    }
}

void mergeDescription(State& s, const std::shared_ptr<const InstallerInfo>& info) {
    s.s_installerInfo = info;
    s.s_packageVersion = info->Version().value_or(u"");
    s.s_runtimeSize = info->RuntimeSize();
    for (const PackageInfo& package : info->InstallerPackages()) {
        const std::shared_ptr<const PackageInfo> carrier(info, &package);
        for (const BundleInfo& offered : package.Bundles()) {
            Bundle& bundle = s.s_bundles.getOrAdd(offered.Name());
            // The highest version wins; between equal versions the first package stays.
            if (compareVersions(bundle.CurrentVersion, offered.Version()) < 0) {
                bundle.CurrentVersion = offered.Version();
                bundle.RequiredVersion = offered.MinVersion();
                bundle.Package = carrier;
                bundle.Size = offered.Size();
            }
        }
    }
    const PackageInfo& current = info->CurrentPackage();
    s.s_packageName = current.Name();
    s.s_type = current.Type();
    for (const BundleInfo& carried : current.Bundles()) {
        Bundle& bundle = s.s_bundles.getOrAdd(carried.Name());
        if (compareVersions(bundle.AvailableVersion, carried.Version()) < 0) {
            bundle.AvailableVersion = carried.Version();
            bundle.AvailableSize = carried.Size();
        }
    }
}

// The description's sizes are taken as they are; sums beyond 64 bits are refused, not wrapped.
void addSize(std::int64_t& sum, std::int64_t size) {
    if (__builtin_add_overflow(sum, size, &sum)) {
        throw std::overflow_error("The sizes in the package description add up to more than " +
                                  std::to_string(std::numeric_limits<std::int64_t>::max()) +
                                  " bytes");
    }
}

void computeSizesAndLists(State& s) {
    s.s_installList.reserve(s.s_bundles.size());
    s.s_missingList.reserve(s.s_bundles.size());
    addSize(s.s_totalSize, s.s_runtimeSize);
    if (compareVersions(s.s_version, s.s_packageVersion) >= 0) {
        addSize(s.s_installedSize, s.s_runtimeSize);
    } else {
        addSize(s.s_requiredSpace, s.s_runtimeSize);
    }
    for (const auto& [name, bundle] : s.s_bundles) {
        if (compareVersions(bundle.InstalledVersion, bundle.AvailableVersion) < 0) {
            s.s_installList.add(name);
            addSize(s.s_requiredSpace, bundle.Size);
        } else if (compareVersions(bundle.InstalledVersion, bundle.RequiredVersion) < 0) {
            s.s_missingList.add(name);
        } else {
            addSize(s.s_installedSize, bundle.Size);
        }
        addSize(s.s_totalSize, bundle.Size);
    }
}

// The same error, its message saying what the user has lost before what the file system said:
// the user reads it after "Unhandled exception: ".
std::system_error recordNotSaved(const std::system_error& error) {
    std::string_view detail = error.what();
    // The code's own text is added again by the new error.
    const std::string reason = ": " + error.code().message();
    if (detail.ends_with(reason)) {
        detail.remove_suffix(reason.size());
    }
    return std::system_error(error.code(),
                             "The installation record could not be saved: " + std::string(detail));
}

// A record that is there but cannot be read (no permission, an I/O error, beyond the size a
// document may have) may list bundles that are on disk; counted as no record, the next Save would
// drop them. So the run stops here, before anything is written. A record that is read but
// malformed is not one at all, and counts as none.
class RecordUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string readRecord(const std::u16string& path) {
    const std::string unreadable =
        "The installation record " + brisk::text::toUtf8(path) + " could not be read: ";
    try {
        return engine::readDocument(toPath(path));
    } catch (const std::system_error& error) {
        throw RecordUnreadable(unreadable + error.code().message());
    } catch (const engine::DocumentTooLarge&) {
        throw RecordUnreadable(unreadable + "it is larger than the " +
                               std::to_string(engine::kMaxDocumentSize) +
                               " bytes a record may have");
    }
}

void deleteLegacyRecord() {
    try {
        // Without an Assets directory the path would be relative to the working directory.
        if (FileUtils::AssetsPath().empty()) {
            return;
        }
        const fs::path legacy = toPath(FileUtils::GetBundlePath(names::kLegacyRecord));
        GameDirectoryLock::Guard().check();
        if (fs::exists(fs::symlink_status(legacy))) {
            fs::remove(legacy);
        }
    } catch (const std::exception& error) {
        engine::logException(error);
    }
}

// An upper bound of the entries Load makes, so the map grows once instead of rehashing on the way.
std::size_t expectedBundles(const std::optional<GameInfo>& record,
                            const std::shared_ptr<const InstallerInfo>& description) {
    std::size_t count = record ? record->BundlesAsRead().size() : 0;
    if (description) {
        for (const PackageInfo& package : description->InstallerPackages()) {
            count += package.Bundles().size();
        }
        count += description->CurrentPackage().Bundles().size();
    }
    return count;
}

}  // namespace

void InstallerState::Load() {
    State& s = state();
    s.reset();
    std::optional<GameInfo> record;
    const bool haveRecord = LoadGameInfo(record);
    std::shared_ptr<const InstallerInfo> description;
    const bool haveDescription = LoadPackageInfo(description);
    s.s_bundles.reserve(expectedBundles(record, description));
    if (haveRecord) {
        mergeInstalledRecord(s, *record);
    }
    if (haveDescription) {
        mergeDescription(s, description);
    }
    computeSizesAndLists(s);
}

namespace {

// The record of the state as Version.json holds it; `afterInstall`: as it will once every
// extraction of the run has been recorded.
std::string recordText(const State& s, bool afterInstall = false) {
    const bool newGame = afterInstall && compareVersions(s.s_version, s.s_packageVersion) < 0;
    GameInfo record(newGame ? s.s_packageVersion : s.s_version);
    record.Installing(afterInstall || s.s_installing);
    for (const auto& [name, bundle] : s.s_bundles) {
        const auto& version = afterInstall && s.s_installList.contains(name)
                                  ? bundle.AvailableVersion
                                  : bundle.InstalledVersion;
        if (version) {
            record.Item(name, version);
        }
    }
    return toJson(record);
}

fs::path recordPath() {
    if (FileUtils::GamePath().empty()) {
        throw std::runtime_error(status::kNoGameDirectory);
    }
    return toPath(FileUtils::GetPath(names::kVersionJson));
}

void writeRecord(const fs::path& target, const std::string& text, const GameDirectoryGuard& guard) {
    guard.check();
    try {
        replaceWholeFile(target, text);
    } catch (const std::system_error& error) {
        throw recordNotSaved(error);
    }
}

}  // namespace

void InstallerState::Save() {
    writeRecord(recordPath(), recordText(state()), GameDirectoryLock::Guard());
    deleteLegacyRecord();
}

engine::Routine InstallerState::SaveInBackground() {
    // Named, not a temporary of the co_await expression, which this compiler may destroy twice.
    std::function<void()> save = [target = recordPath(), text = recordText(state()),
                                  guard = GameDirectoryLock::Guard()] {
        writeRecord(target, text, guard);
    };
    co_await runInBackground(std::move(save));
    deleteLegacyRecord();
}

std::uint64_t InstallerState::RecordSizeAfterInstall() {
    return recordText(state(), true).size();
}

engine::Routine InstallerState::TrySaveInBackground() {
    try {
        co_await SaveInBackground();
    } catch (const std::exception& error) {
        engine::logException(error);
    }
}

bool InstallerState::TrySave() {
    try {
        Save();
        return true;
    } catch (const std::exception& error) {
        engine::logException(error);
        return false;
    }
}

void InstallerState::UpdateBundleVersion(const std::u16string& bundle) {
    State& s = state();
    if (!s.s_installList.remove(bundle)) {
        return;
    }
    if (Bundle* entry = s.s_bundles.find(bundle)) {
        entry->InstalledVersion = entry->AvailableVersion;
    }
}

void InstallerState::UpdateGameVersion() {
    state().s_version = state().s_packageVersion;
}

std::int64_t InstallerState::GetSize(const std::u16string& bundle) {
    const Bundle* entry = FindBundle(bundle);
    return entry ? entry->Size : 0;
}

std::optional<std::u16string> InstallerState::GetVersion(const std::u16string& bundle) {
    const Bundle* entry = FindBundle(bundle);
    return entry ? entry->InstalledVersion : std::u16string();
}

const InstallerState::Bundle* InstallerState::FindBundle(const std::u16string& bundle) {
    return state().s_bundles.find(bundle);
}

std::int64_t InstallerState::TotalSize() {
    return state().s_totalSize;
}
std::int64_t InstallerState::InstalledSize() {
    return state().s_installedSize;
}
std::int64_t InstallerState::RuntimeSize() {
    return state().s_runtimeSize;
}
std::int64_t InstallerState::RequiredSpace() {
    return state().s_requiredSpace;
}
std::u16string InstallerState::PackageName() {
    return state().s_packageName;
}
bool InstallerState::HasPackageInfo() {
    return state().s_installerInfo != nullptr;
}
std::u16string InstallerState::Version() {
    return state().s_version;
}
std::u16string InstallerState::PackageVersion() {
    return state().s_packageVersion;
}
bool InstallerState::Installing() {
    return state().s_installing;
}
void InstallerState::Installing(bool value) {
    state().s_installing = value;
}
PackageType InstallerState::Type() {
    return state().s_type;
}

bool InstallerState::ExtractGame() {
    return compareVersions(state().s_version, state().s_packageVersion) < 0;
}

std::vector<std::u16string> InstallerState::ExtractBundles() {
    return state().s_installList.toList();
}

std::vector<std::u16string> InstallerState::RequiredPackages() {
    State& s = state();
    OrderedNames packages;
    for (const std::u16string& name : s.s_missingList.toList()) {
        const Bundle* entry = s.s_bundles.find(name);
        if (entry && entry->Package) {
            packages.add(entry->Package->Name());
        }
    }
    return packages.toList();
}

std::vector<std::u16string> InstallerState::RequiredPackagesAfterInstall() {
    State& s = state();
    OrderedNames packages;
    for (const auto& [name, bundle] : s.s_bundles) {
        const auto& afterInstall =
            s.s_installList.contains(name) ? bundle.AvailableVersion : bundle.InstalledVersion;
        if (bundle.Package && compareVersions(afterInstall, bundle.RequiredVersion) < 0) {
            packages.add(bundle.Package->Name());
        }
    }
    return packages.toList();
}

std::vector<std::u16string> InstallerState::FullBundlePackages(const std::u16string& bundle) {
    std::vector<std::u16string> packages;
    if (const auto& info = state().s_installerInfo) {
        for (const PackageInfo& package : info->InstallerPackages()) {
            const auto bundles = package.Bundles();
            if (package.Type() == PackageType::Installer &&
                std::any_of(bundles.begin(), bundles.end(),
                            [&](const BundleInfo& carried) { return carried.Name() == bundle; })) {
                packages.push_back(package.Name());
            }
        }
    }
    return packages;
}

void InstallerState::Reset() {
    state().reset();
}

bool InstallerState::LoadPackageInfo(std::shared_ptr<const InstallerInfo>& installerInfo) {
    installerInfo.reset();
    try {
        engine::IResources& resources = engine::require(engine::services().resources, "resources");
        const std::optional<std::u16string> text = resources.loadText(kPackageResource);
        if (!text) {
            return false;
        }
        installerInfo = std::make_shared<const InstallerInfo>(fromJson<InstallerInfo>(*text));
        return true;
    } catch (const std::exception& error) {
        engine::logException(error);
        installerInfo.reset();
        return false;
    }
}

bool InstallerState::LoadGameInfo(std::optional<GameInfo>& gameInfo) {
    gameInfo.reset();
    // Without a game directory the paths would be relative: nothing is read from the working
    // directory.
    if (FileUtils::GamePath().empty()) {
        return false;
    }
    try {
        const std::u16string record = FileUtils::GetPath(names::kVersionJson);
        if (fileExists(record)) {
            gameInfo = fromJson<GameInfo>(brisk::text::decodeText(readRecord(record)));
            return true;
        }
        if (FileUtils::AssetsPath().empty()) {
            return false;
        }
        const std::u16string legacy = FileUtils::GetBundlePath(names::kLegacyRecord);
        if (fileExists(legacy)) {
            gameInfo = Parse(brisk::text::decodeText(readRecord(legacy)));
            return true;
        }
        return false;
    } catch (const RecordUnreadable&) {
        throw;
    } catch (const std::exception& error) {
        engine::logException(error);
        gameInfo.reset();
        return false;
    }
}

}  // namespace installer
