// FileUtils on the host registry: the shared suite with the C++ double, the join rule, and the
// bridge being absent altogether.
#include "bridge_script.h"
#include "engine/host_java_interop.h"
#include "installer/file_utils.h"
#include "installer/process_state.h"

namespace file_utils_test {

// Runs the shared bridge suite with the C++ double, then checks FileUtils on its own: joining
// paths, rejecting bad names before the bridge is asked, giving neutral results when the bridge is
// missing, and using one class handle for a whole permission request. The path tests that could
// reach the bridge register their own services and call resetProcessState before and after,
// because FileUtils remembers paths from one call to the next.
INSTANTIATE_TEST_SUITE_P(Host, FileUtilsOnBridge,
                         ::testing::Values(Backend{"Host", makeHostScript}), backendName);

namespace {

using installer::FileUtils;
using installer::resetProcessState;
using PathPart = FileUtils::PathPart;

// Empty parts are skipped, a separator is added only where the text does not already end in one,
// and an absolute part discards what came before it: a, /root, b becomes /root and then /root/b. A
// trailing slash is kept, so a and b/ give a/b/.
TEST(FileUtilsJoin, FollowsThePlatformsRule) {
    struct Case {
        std::vector<PathPart> parts;
        std::u16string joined;
    };
    const std::vector<Case> cases{
        {{}, u""},
        {{u"a"}, u"a"},
        {{u"a", u"b", u"c"}, u"a/b/c"},
        {{u"", u"a", u"", u"b", u""}, u"a/b"},
        {{u"", u""}, u""},
        {{u"a/", u"b"}, u"a/b"},
        {{u"/root", u"a"}, u"/root/a"},
        {{u"a", u"/root", u"b"}, u"/root/b"},
        {{u"a", u"b", u"/"}, u"/"},
        {{u"a", u"b/"}, u"a/b/"},
        {{u"\u00e9t\u00e9", u"\U0001F600"}, u"\u00e9t\u00e9/\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::JoinPath(c.parts), c.joined);
    }
}

TEST(FileUtilsJoin, AnAbsentPartIsAnArgumentErrorAndAsksNoBridge) {
    auto log = engine::ExceptionLog::capturing();
    engine::ScopedServices services(bridgeServices(nullptr, log));
    resetProcessState();
    // A null pointer counts as an absent part just like nullopt, and the absent part is tried in
    // first place as well as last.
    const char16_t* absent = nullptr;
    EXPECT_THROW(FileUtils::Join(u"a", std::nullopt), std::invalid_argument);
    EXPECT_THROW(FileUtils::Join(absent, u"a"), std::invalid_argument);
    EXPECT_THROW(FileUtils::GetPath(u"Install", std::optional<std::u16string>()),
                 std::invalid_argument);
    // Had GetPath read GamePath, the missing Java service would have been logged.
    EXPECT_TRUE(log->records().empty());
    resetProcessState();
}

TEST(FileUtilsBundlePath, OnlyAPlainFileNameIsABundle) {
    auto log = engine::ExceptionLog::capturing();
    engine::ScopedServices services(bridgeServices(nullptr, log));
    resetProcessState();
    // Rejected are both kinds of slash, the two dot names and an embedded NUL. The last entry
    // passes its length because the plain constructor would stop at the NUL and give x, a good
    // name.
    const std::vector<std::u16string> bad{
        u"", u".", u"..", u"a/b", u"/etc/x", u"../x", u"x/", u"a\\b", std::u16string(u"x\0y", 3)};
    for (const auto& name : bad) {
        EXPECT_THROW(FileUtils::GetBundlePath(name), std::invalid_argument);
    }
    EXPECT_TRUE(log->records().empty());
    // Without a bridge AssetsPath is empty, so a good name comes back as it is.
    EXPECT_EQ(FileUtils::GetBundlePath(u"b1.bundle"), u"b1.bundle");
    // Only the exact names . and .. are refused, not names that merely begin with dots.
    EXPECT_EQ(FileUtils::GetBundlePath(u"..b"), u"..b");
    // Two good names but one record: the second call does not repeat the failed lookup.
    EXPECT_EQ(log->records().size(), 1u);
    resetProcessState();
}

TEST(FileUtilsWithoutBridge, EveryCallGivesItsNeutralResultAndLogs) {
    struct Case {
        std::string name;
        std::shared_ptr<engine::IJavaInterop> java;
        std::string logged;
    };
    auto unregistered = std::make_shared<engine::HostJavaInterop>();
    auto empty = std::make_shared<engine::HostJavaInterop>();
    empty->registerClass(
        std::string(FileUtils::BridgeClass),
        std::make_shared<engine::HostJavaClass>(std::string(FileUtils::BridgeClass)));
    // The last expected text ends at the dot because the method name after it differs from call to
    // call.
    const std::vector<Case> cases{
        {"no Java interop", nullptr, "engine service not registered: java"},
        {"no bridge class", unregistered, "NoClassDefFoundError: com.mossbellworks.GameInstaller"},
        {"no bridge methods", empty, "NoSuchMethodError: com.mossbellworks.GameInstaller."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = engine::ExceptionLog::capturing();
        engine::ScopedServices services(bridgeServices(c.java, log));
        // Without this the second case would get the first one's remembered paths and log too
        // little.
        resetProcessState();
        bool completed = false;
        EXPECT_EQ(FileUtils::GamePath(), u"");
        EXPECT_EQ(FileUtils::AssetsPath(), u"");
        EXPECT_EQ(FileUtils::GetPath(u"Install"), u"Install");
        EXPECT_FALSE(FileUtils::InstallAPK(u"Game.apk"));
        EXPECT_FALSE(FileUtils::RequestPermissions([&](bool) { completed = true; }));
        EXPECT_FALSE(completed);
        const auto records = log->records();
        // Five calls were made, so at least one of them adds no record of its own.
        ASSERT_EQ(records.size(), 4u);
        for (const auto& record : records) {
            EXPECT_NE(record.find(c.logged), std::string::npos) << record;
        }
        resetProcessState();
    }
}

// Gives a new handle on each findClass, so that a test can tell the handles apart.
class HandlePerLookup : public engine::IJavaInterop {
public:
    std::shared_ptr<engine::IJavaClass> findClass(std::string_view fullName) override {
        auto handle = std::make_shared<engine::HostJavaClass>(std::string(fullName));
        // Taken before the push_back below, so it equals the handle's index in handles.
        const int number = static_cast<int>(handles.size());
        handle->defineBool("requestPermissions", "(Ljava/lang/Runnable;)Z",
                           [this, number](auto& arguments) {
                               requestedOn = number;
                               // Runs the completion on the calling thread before
                               // requestPermissions returns, so the test can read the answer at
                               // once without waiting.
                               std::get<std::shared_ptr<engine::JavaRunnable>>(arguments[0])->run();
                               return true;
                           });
        handle->defineBool("checkPermissions", "()Z", [this, number](auto&) {
            checkedOn = number;
            return true;
        });
        handles.push_back(handle);
        return handle;
    }

    std::vector<std::shared_ptr<engine::HostJavaClass>> handles;
    // -1 means that no handle has received the call yet.
    int requestedOn = -1;
    int checkedOn = -1;
};

TEST(FileUtilsPermissions, TheCheckUsesTheHandleThatMadeTheRequest) {
    auto interop = std::make_shared<HandlePerLookup>();
    auto log = engine::ExceptionLog::capturing();
    engine::ScopedServices services(bridgeServices(interop, log));
    interop->findClass(FileUtils::BridgeClass);  // handle 0, not used by FileUtils
    bool granted = false;
    EXPECT_TRUE(FileUtils::RequestPermissions([&](bool answer) { granted = answer; }));
    EXPECT_TRUE(granted);
    // Handle 0 is the test's own and handle 1 serves both calls; a fresh lookup for the check
    // would make a third handle and set checkedOn to 2.
    EXPECT_EQ(interop->handles.size(), 2u);
    EXPECT_EQ(interop->requestedOn, 1);
    EXPECT_EQ(interop->checkedOn, 1);
    EXPECT_TRUE(log->records().empty());
}

}  // namespace

}  // namespace file_utils_test
