// The entry point of the window front end's module: the app opens the module and calls it only
// when a run wants a window.
#include <memory>
#include <type_traits>

#include "hosts/sdl_window.h"
#include "hosts/window_front_end.h"
#include "hosts/window_host.h"

namespace hosts {
namespace {

class SdlFrontEnd final : public WindowFrontEnd {
public:
    explicit SdlFrontEnd(const WindowOptions& options) : m_window(options) {}

    std::unique_ptr<WindowScreen> show(InstallerScene& scene) override {
        return std::make_unique<WindowHost>(scene, m_window);
    }

private:
    SdlWindow m_window;
};

}  // namespace
}  // namespace hosts

// Found by the name kOpenWindowEntry. Its exceptions (NoDisplayError above all) reach the app,
// built by the same compiler.
extern "C" hosts::WindowFrontEnd* gi_open_window(const hosts::WindowOptions& options) {
    return new hosts::SdlFrontEnd(options);
}
// The loader calls it through this type.
static_assert(std::is_same_v<decltype(&gi_open_window), hosts::OpenWindowEntry>);
