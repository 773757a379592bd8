// A scene with the installer screen on its own widgets, a manual clock, a scripted bridge class
// (permission answers on the calling thread, or held until the test answers) and a package
// description held in memory. Each test starts from a fresh process state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/button.h"
#include "engine/clock.h"
#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "engine/panel.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/services.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "installer/app_installer.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_info.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "installer/records_json.h"

namespace installer::screen_test {

namespace fs = std::filesystem;

// Complete and Hold both return true to the caller and differ only in when the runnable runs:
// inside the request call itself, or later from answerHeld. Refuse returns false and never reads
// the runnable.
enum class PermissionAnswer { Complete, Refuse, Hold };

// The bridge class: the files directory, and permission requests answered as the test says.
class Bridge : public engine::HostJavaClass {
public:
    explicit Bridge(fs::path filesDir) : HostJavaClass(std::string(FileUtils::BridgeClass)) {
        defineString("getExternalFilesPath", "()Ljava/lang/String;",
                     [filesDir](auto&) { return filesDir.string(); });
        // The lambda captures this, so the scripted answer is read at each request and a test can
        // change it between two requests. The count goes up before the answer is looked at, so
        // refused requests are counted too.
        defineBool("requestPermissions", "(Ljava/lang/Runnable;)Z", [this](auto& arguments) {
            ++requests;
            if (answer == PermissionAnswer::Refuse) {
                return false;
            }
            auto runnable = std::get<std::shared_ptr<engine::JavaRunnable>>(arguments[0]);
            if (answer == PermissionAnswer::Complete) {
                runnable->run();
            } else {
                held.push_back(std::move(runnable));
            }
            return true;
        });
        defineBool("checkPermissions", "()Z", [](auto&) { return true; });
        defineBool("installGame", "(Ljava/lang/String;)Z", [](auto&) { return true; });
    }

    // Answers every held request.
    void answerHeld() {
        // The list is moved out before the loop because a runnable may ask for permission again.
        // With Hold still set, that request appends to held, which would invalidate the iteration
        // if the loop walked held itself; it waits for the next answerHeld instead.
        auto answers = std::move(held);
        held.clear();
        for (const auto& runnable : answers) {
            runnable->run();
        }
    }

    PermissionAnswer answer = PermissionAnswer::Complete;
    int requests = 0;
    std::vector<std::shared_ptr<engine::JavaRunnable>> held;
};

class PackageText : public engine::IResources {
public:
    // JSON text of the description; nullopt plays a package that has none.
    std::optional<std::u16string> package;

    std::optional<std::u16string> loadText(std::u16string_view name) override {
        return name == u"Package" ? package : std::nullopt;
    }
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view,
                                                       engine::AssetKind) override {
        return nullptr;
    }
    void unload(const std::shared_ptr<engine::Asset>&) override {}
    fs::path streamingAssetsPath() const override { return {}; }
};

// One package "Forest" carrying the bundle "core"; its type is the test's choice.
inline InstallerInfo onePackage(PackageType type) {
    // The runtime is 4096 and the one bundle 2048, so an empty device needs 6144 in all. Forest is
    // passed twice, as the current package and as the only entry of the package list.
    const PackageInfo forest(u"Forest", {BundleInfo(u"core", u"1.0", u"1.0", 2048)}, type);
    return InstallerInfo(u"1.0", forest, 4096, {forest});
}

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // afterwards pattern holds the name of the new directory.
        std::string pattern = (fs::temp_directory_path() / "installer-screen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_deviceDir = pattern;
        fs::create_directories(m_deviceDir / "files");
        clock = std::make_shared<engine::ManualClock>();
        bridge = std::make_shared<Bridge>(m_deviceDir / "files");
        resources = std::make_shared<PackageText>();
        setPackage(onePackage(PackageType::Installer));
        log = engine::ExceptionLog::capturing();
        auto java = std::make_shared<engine::HostJavaInterop>();
        java->registerClass(std::string(FileUtils::BridgeClass), bridge);
        engine::Services services;
        services.clock = clock;
        services.resources = resources;
        services.java = java;
        services.log = log;
        // The optional lets the services start here, once all parts exist, and end at a chosen
        // point in TearDown instead of with the fixture object.
        m_services.emplace(std::move(services));
        resetProcessState();
        // The scene gets the same clock object that frameAt sets, so time moves only when a test
        // says so.
        scene = std::make_unique<engine::Scene>(clock);
        buildScreen();
    }

    void TearDown() override {
        // Teardown runs against the order of SetUp: the scene and its components go while the
        // services still exist, then the process state, then the services. The widget pointers
        // dangle from here on.
        scene.reset();
        resetProcessState();
        m_services.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(m_deviceDir, ignored);
    }

    void setPackage(const InstallerInfo& info) {
        // The description goes through real JSON, so a test exercises the parser as well. Calling
        // this again replaces the text that later loads see.
        resources->package = brisk::text::fromUtf8(toJson(info));
    }

    void buildScreen() {
        auto& screen = scene->root().addChild("Screen");
        title = &screen.addChild<engine::TextLabel>("Title");
        message = &screen.addChild<engine::TextLabel>("Message");
        installButton = &screen.addChild<engine::Button>("Install", u"Install");
        requestButton = &screen.addChild<engine::Button>("Request", u"Grant permissions");
        overlay = &screen.addChild<engine::Panel>("Overlay");
        overlay->hide();
        topText = &overlay->addChild<engine::TextLabel>("Top");
        bottomText = &overlay->addChild<engine::TextLabel>("Bottom");
        progressText = &overlay->addChild<engine::TextLabel>("Percentage");
        progressBar = &overlay->addChild<engine::Slider>("Bar");
        // Each widget pointer is dereferenced here, so all nine must be set before this statement.
        app = &screen.addComponent<AppInstaller>(
            AppInstaller::Widgets{*title, *message, *installButton, *requestButton, *overlay,
                                  *topText, *bottomText, *progressText, *progressBar});
        // Both buttons lead to the same handler; app is looked up at the click, through this.
        installButton->addOnClick([this] { app->InstallButton(); });
        requestButton->addOnClick([this] { app->InstallButton(); });
    }

    // One frame at the given time on the manual clock.
    void frameAt(double seconds) {
        // The time is absolute, not a step: frameAt(1.0) followed by frameAt(1.5) advances by half
        // a second. It is set first so that the frame runs at the new time.
        clock->set(seconds);
        scene->frame();
    }

    std::string topLine() const { return brisk::text::toUtf8(topText->text()); }

    // These objects are shared with the services, so a test can change an answer or the package
    // text after SetUp and the running code sees it.
    std::shared_ptr<engine::ManualClock> clock;
    std::shared_ptr<Bridge> bridge;
    std::shared_ptr<PackageText> resources;
    std::shared_ptr<engine::ExceptionLog> log;
    std::unique_ptr<engine::Scene> scene;
    // Plain pointers into the scene, which owns the widgets; they are valid from buildScreen until
    // TearDown resets the scene.
    engine::TextLabel* title = nullptr;
    engine::TextLabel* message = nullptr;
    engine::Button* installButton = nullptr;
    engine::Button* requestButton = nullptr;
    engine::Panel* overlay = nullptr;
    engine::TextLabel* topText = nullptr;
    engine::TextLabel* bottomText = nullptr;
    engine::TextLabel* progressText = nullptr;
    engine::Slider* progressBar = nullptr;
    AppInstaller* app = nullptr;

private:
    fs::path m_deviceDir;
    std::optional<engine::ScopedServices> m_services;
};

}  // namespace installer::screen_test
