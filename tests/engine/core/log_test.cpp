/*
 * Checks how exceptions become log lines: the type name, a colon and the message, with nested
 * causes appended. A capturing log keeps its lines in memory for comparison, while another writes
 * to a file that is read back. `logException` takes no log argument and reaches the one in the
 * registered services, so those tests install theirs first.
 */
#include "engine/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "brisk/text/util.h"
#include "engine/services.h"

namespace engine {
namespace {

// The expected record spells out this type's full name, including the unnamed namespace, so moving
// or renaming it changes that text.
struct CustomError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(LogTest, RecordsTheErrorsTypeAndMessage) {
    auto log = ExceptionLog::capturing();
    Services registry;
    registry.log = log;
    ScopedServices services(registry);
    logException(std::invalid_argument("bad name"));
    logException(CustomError("custom"));
    logException(std::make_exception_ptr(std::out_of_range("Index was out of range.")));
    // An `int` carries no message and is recorded as "unknown error". The null pointer after it
    // adds nothing, so five calls leave four records.
    logException(std::make_exception_ptr(42));
    logException(std::exception_ptr{});
    EXPECT_EQ(log->records(), (std::vector<std::string>{
                                  "std::invalid_argument: bad name",
                                  "engine::(anonymous namespace)::CustomError: custom",
                                  "std::out_of_range: Index was out of range.",
                                  "unknown error",
                              }));
}

TEST(LogTest, NamesNestedCauses) {
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // Must be thrown inside the handler: it captures the exception being handled as the
            // cause.
            std::throw_with_nested(std::logic_error("saving Version.json"));
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(describe(error),
                  "std::logic_error: saving Version.json; caused by "
                  "std::runtime_error: disk full");
    }
}

TEST(LogTest, WritesToTheFileTheHostNames) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("engine_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    const auto file = dir / "logs" / "installer.log";
    {
        // Neither `dir` nor `logs` exists yet, so the log has to create them. The block destroys
        // the log before the file is read.
        auto log = ExceptionLog::toStderr(file);
        log->exception(
            std::system_error(std::make_error_code(std::errc::no_space_on_device), "write"));
    }
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("std::system_error: write: No space left on device"),
              std::string::npos)
        << content.str();
    std::filesystem::remove_all(dir);
}

TEST(LogTest, TheTextLibraryReportsToTheRegisteredLog) {
    auto log = ExceptionLog::capturing();
    Services replacement;
    replacement.log = log;
    ScopedServices scoped(std::move(replacement));
    brisk::text::Util::logException(std::invalid_argument("bad template"));
    EXPECT_EQ(log->records(), std::vector<std::string>{"std::invalid_argument: bad template"});
}

}  // namespace
}  // namespace engine
