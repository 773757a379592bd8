/*
 * Turns caught C++ errors into text and records them through spdlog, in memory, or both as the log
 * was built. logException picks the log registered in the services, or a stderr one when there is
 * none; the log formats the error with describe and passes the text to write.
 */
#include "engine/log.h"

#include <cxxabi.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "engine/services.h"

namespace engine {

namespace {

// Turns "St13runtime_error" into "std::runtime_error", or returns the name as it came when that
// fails. The demangler allocates its result with malloc, hence std::free.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

ExceptionLog& fallbackLog() {
    static std::shared_ptr<ExceptionLog> log = ExceptionLog::toStderr();
    return *log;
}

ExceptionLog& currentLog() {
    const auto& registered = services().log;
    return registered ? *registered : fallbackLog();
}

// std::throw_with_nested wraps the thrown type in a library template; the type thrown is the
// one worth reading.
std::string thrownType(const std::exception& error) {
    std::string name = demangle(typeid(error).name());
    constexpr std::string_view wrapper = "std::_Nested_exception<";
    if (name.starts_with(wrapper) && name.ends_with('>')) {
        // For "std::_Nested_exception<std::runtime_error>", 42 characters with a wrapper of 23,
        // this takes 42 - 23 - 1 = 18 characters from position 23: "std::runtime_error".
        name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
    }
    return name;
}

}  // namespace

std::string describe(const std::exception& error) {
    std::string text = thrownType(error) + ": " + error.what();
    // An error raised with std::throw_with_nested carries its cause; name that as well.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
        nested && nested->nested_ptr()) {
        // Rethrowing is the way to reach the cause with its real type. The null check above
        // matters, because rethrow_nested calls std::terminate when there is no cause. The
        // recursion follows the chain until an error carries none.
        try {
            nested->rethrow_nested();
        } catch (const std::exception& cause) {
            text += "; caused by " + describe(cause);
        } catch (...) {
            text += "; caused by an unknown error";
        }
    }
    return text;
}

namespace {

// The logger is not entered in spdlog's registry, so several logs can use the same name side by
// side.
std::shared_ptr<spdlog::logger> loggerTo(std::vector<spdlog::sink_ptr> sinks) {
    auto logger = std::make_shared<spdlog::logger>("exceptions", sinks.begin(), sinks.end());
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
    // write logs at error level, so each record is flushed at once and not left in a buffer.
    logger->flush_on(spdlog::level::err);
    return logger;
}

}  // namespace

std::shared_ptr<ExceptionLog> ExceptionLog::toStderr(
    const std::optional<std::filesystem::path>& file) {
    if (file) {
        return toFile(*file, true);
    }
    auto logger = loggerTo({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()});
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<ExceptionLog>(new ExceptionLog(std::move(logger), false));
}

std::shared_ptr<ExceptionLog> ExceptionLog::toFile(const std::filesystem::path& file,
                                                   bool alsoToStderr) {
    std::vector<spdlog::sink_ptr> sinks{
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string())};
    if (alsoToStderr) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    }
    return std::shared_ptr<ExceptionLog>(new ExceptionLog(loggerTo(std::move(sinks)), false));
}

std::shared_ptr<ExceptionLog> ExceptionLog::capturing() {
    return std::shared_ptr<ExceptionLog>(new ExceptionLog(nullptr, true));
}

ExceptionLog::ExceptionLog(std::shared_ptr<spdlog::logger> logger, bool capture)
    : m_logger(std::move(logger)), m_capture(capture) {}

ExceptionLog::~ExceptionLog() = default;

void ExceptionLog::exception(const std::exception& error) {
    write(describe(error));
}

// A null pointer records nothing; rethrowing one would be undefined.
void ExceptionLog::exception(const std::exception_ptr& error) {
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        exception(e);
    } catch (...) {
        write("unknown error");
    }
}

void ExceptionLog::error(std::string_view message) {
    write(std::string(message));
}

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<std::string> ExceptionLog::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

void ExceptionLog::write(std::string record) {
    if (m_logger) {
        // Passed as a plain message, not a format string, so braces in an error's text are kept.
        // The sinks do their own locking; m_mutex guards only m_records. This comes before the
        // capture, which moves the record away.
        m_logger->error(record);
    }
    if (m_capture) {
        std::lock_guard lock(m_mutex);
        m_records.push_back(std::move(record));
    }
}

// The log is looked up at each call, so one registered later takes over from the stderr fallback.
void logException(const std::exception& error) {
    currentLog().exception(error);
}

void logException(const std::exception_ptr& error) {
    currentLog().exception(error);
}

}  // namespace engine
