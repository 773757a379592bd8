// Where a run's log goes when --log does not say.
#include "hosts/log_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace hosts {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length, or removes it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // what getenv returned.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(LogLocation, TheUsersStateDirectory) {
    const struct {
        const char* stateHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/state", "/home/u", "/state/game-installer"},
        {nullptr, "/home/u", "/home/u/.local/state/game-installer"},
        {"", "/home/u", "/home/u/.local/state/game-installer"},
        {"relative", "/home/u", "/home/u/.local/state/game-installer"},
    };
    // Both variables are restored at the end of each pass, so no case sees the values of the one
    // before.
    for (const auto& c : cases) {
        ScopedVariable state("XDG_STATE_HOME", c.stateHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(logDirectory(), fs::path(c.expected)) << c.expected;
    }
}

// The directory's name starts the file name, and the rest tells apart two directories both called
// phone. A trailing slash makes no difference. With true as the second argument the name is used
// as it is, with nothing added.
TEST(LogLocation, OneFilePerDevice) {
    ScopedVariable state("XDG_STATE_HOME", "/state");
    const fs::path phone = defaultLogFile("/tmp/a/phone", false);
    EXPECT_EQ(phone.parent_path(), fs::path("/state/game-installer"));
    EXPECT_TRUE(phone.filename().string().starts_with("phone-")) << phone;
    EXPECT_EQ(phone.extension(), ".log");
    EXPECT_EQ(defaultLogFile("/tmp/a/phone/", false), phone);
    EXPECT_NE(defaultLogFile("/tmp/b/phone", false), phone);
    EXPECT_EQ(defaultLogFile("/tmp/game-installer-Ab12Cd", true),
              fs::path("/state/game-installer/game-installer-Ab12Cd.log"));
}

}  // namespace
}  // namespace hosts
