// The Java stand-in of the bridge class in the test JVM, scripted through its own static methods.
#include "bridge_script.h"
#include "installer/file_utils.h"
#include "jvm_test_environment.h"

namespace file_utils_test {

namespace {

class JniScript : public BridgeScript {
public:
    // Static state outlives a script object, so each new one starts with a reset.
    JniScript()
        : m_interop(jvm_test::interop()),
          m_bridge(m_interop->findClass(installer::FileUtils::BridgeClass)) {
        m_bridge->callStaticBool("reset", {});
    }

    std::shared_ptr<engine::IJavaInterop> interop() override { return m_interop; }
    void setExternalFilesPath(const std::optional<std::string>& path) override {
        if (path) {
            m_bridge->callStaticBool("setExternalFilesPath", {*path});
        } else {
            m_bridge->callStaticBool("clearExternalFilesPath", {});
        }
    }
    void setBehaviour(const std::string& method, const std::string& behaviour) override {
        m_bridge->callStaticBool("setBehaviour", {method, behaviour});
    }
    int calls(const std::string& method) override {
        // The count crosses the interop as decimal text; a missing string throws here instead of
        // passing as zero.
        return std::stoi(m_bridge->callStaticString("calls", {method}).value());
    }
    std::optional<std::string> lastInstall() override {
        return m_bridge->callStaticString("lastInstall", {});
    }
    std::optional<std::string> lastRunFailure() override {
        return m_bridge->callStaticString("lastRunFailure", {});
    }

private:
    // Must stay declared before m_bridge, whose initialiser calls findClass on it.
    std::shared_ptr<engine::IJavaInterop> m_interop;
    std::shared_ptr<engine::IJavaClass> m_bridge;
};

}  // namespace

// Returns null when no JVM can be used, which makes SetUp skip the test.
std::unique_ptr<BridgeScript> makeJniScript() {
    if (!jvm_test::kUsable) {
        return nullptr;
    }
    return std::make_unique<JniScript>();
}

}  // namespace file_utils_test
