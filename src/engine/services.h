// The engine's process-wide service registry. The host fills it at start-up with the desktop (or
// phone) implementations; each test fills it with what it needs through ScopedServices.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

class IClock;
class IResources;
class IBundleRecompressor;
class IAsyncFileWriter;
class IJavaInterop;
class ExceptionLog;
class FrameWaker;

struct Services {
    std::shared_ptr<IClock> clock;
    std::shared_ptr<IResources> resources;
    std::shared_ptr<IBundleRecompressor> recompressor;
    std::shared_ptr<IAsyncFileWriter> fileWriter;
    std::shared_ptr<IJavaInterop> java;
    std::shared_ptr<ExceptionLog> log;
    // Background work wakes the frame loop through it when it completes; the services that run
    // work in the background receive it when they are made.
    std::shared_ptr<FrameWaker> waker;
};

// Raised when code asks for a service that the host (or test) did not register.
class MissingService : public std::logic_error {
public:
    explicit MissingService(const std::string& name)
        : std::logic_error("engine service not registered: " + name) {}
};

// The registry itself. Only the main thread changes it, and only at start-up or in a test's
// set-up; workers receive what they need when they are started.
Services& services();

// Returns the registered service or raises MissingService.
template <class T>
T& require(const std::shared_ptr<T>& service, const char* name) {
    if (!service) {
        throw MissingService(name);
    }
    return *service;
}

// Installs a registry for the length of a scope and restores the previous one afterwards.
class ScopedServices {
public:
    explicit ScopedServices(Services replacement) : m_saved(services()) {
        services() = std::move(replacement);
    }
    ~ScopedServices() { services() = std::move(m_saved); }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services m_saved;
};

}  // namespace engine
