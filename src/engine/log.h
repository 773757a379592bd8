// The engine's exception log: every caught error that the system turns into a neutral result or a
// user text is written here with its type and message. Backed by spdlog.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace engine {

class ExceptionLog {
public:
    // Writes to stderr and, when the host names a file, appends to that file as well (its
    // directory is created). Throws when the file cannot be opened.
    static std::shared_ptr<ExceptionLog> toStderr(
        const std::optional<std::filesystem::path>& file = std::nullopt);
    // Appends to the file (its directory is created), and writes to stderr as well when asked.
    // Throws when the file cannot be opened.
    static std::shared_ptr<ExceptionLog> toFile(const std::filesystem::path& file,
                                                bool alsoToStderr);
    // Keeps every record in memory (and writes nothing), for tests that check what was logged.
    static std::shared_ptr<ExceptionLog> capturing();

    ~ExceptionLog();
    ExceptionLog(const ExceptionLog&) = delete;
    ExceptionLog& operator=(const ExceptionLog&) = delete;

    // Records "<type>: <message>" of the caught error. Safe from any thread.
    void exception(const std::exception& error);
    void exception(const std::exception_ptr& error);
    void error(std::string_view message);

    // The records kept so far by a capturing log (empty for the others).
    std::vector<std::string> records() const;

private:
    ExceptionLog(std::shared_ptr<spdlog::logger> logger, bool capture);
    void write(std::string record);

    std::shared_ptr<spdlog::logger> m_logger;
    bool m_capture;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_records;
};

// Describes an error as "<type>: <message>" with the demangled type name, followed by
// "; caused by <type>: <message>" for each error nested in it.
std::string describe(const std::exception& error);

// Writes to the registered log, or to stderr when the registry has none.
void logException(const std::exception& error);
void logException(const std::exception_ptr& error);

}  // namespace engine
