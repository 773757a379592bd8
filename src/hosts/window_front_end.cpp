/*
 * Finds the window module next to the running executable, loads it on the first call and asks its
 * entry point for a window.
 */
#include "hosts/window_front_end.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace hosts {
namespace {

std::filesystem::path windowModule() {
    std::error_code error;
    const std::filesystem::path app = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("cannot find the app's own directory: " + error.message());
    }
    return app.parent_path() / kWindowModuleName;
}

// Opened once and kept until the process ends: SDL and ImGui keep process-wide state that an
// unload would cut from under them.
OpenWindowEntry windowModuleEntry() {
    // If the initialiser throws, the static stays unset and the next call tries again.
    static const OpenWindowEntry entry = [] {
        const std::filesystem::path module = windowModule();
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* symbol = handle != nullptr ? ::dlsym(handle, kOpenWindowEntry) : nullptr;
        if (symbol == nullptr) {
            // With a null handle dlsym() is not called, so dlerror() still tells why dlopen()
            // failed.
            const char* reason = ::dlerror();
            throw std::runtime_error("cannot load the window front end " + module.string() + ": " +
                                     (reason != nullptr ? reason : "unknown error"));
        }
        return reinterpret_cast<OpenWindowEntry>(symbol);
    }();
    return entry;
}

}  // namespace

std::unique_ptr<WindowFrontEnd> openWindow(const WindowOptions& options) {
    // Takes ownership of the raw pointer that the module returns.
    return std::unique_ptr<WindowFrontEnd>(windowModuleEntry()(options));
}

}  // namespace hosts
