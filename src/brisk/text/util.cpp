/*
 * Holds the parts of Util that need ICU or the full Slice type: ignore-case equality, the Slice
 * makers, the exception log and the expansion of {name} variables. replaceWith finds variables
 * with one shared compiled pattern, lets the lookup append each value, and hands errors to
 * logException. That calls the process-wide sink, which is atomic so that it can be exchanged
 * while other threads log.
 */
#include "brisk/text/util.h"

#include <cxxabi.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "brisk/text/slice.h"
#include "brisk/text/utf.h"

namespace brisk::text {

namespace {

void writeToStderr(const std::exception& error) {
    int status = 0;
    const char* mangled = typeid(error).name();
    // __cxa_demangle returns a malloc'ed buffer, so it is released with free; on a non-zero status
    // the mangled name is printed instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::fprintf(stderr, "%s: %s\n", status == 0 ? demangled.get() : mangled, error.what());
}

// Never null, because setExceptionSink turns null into the default; logException relies on this.
std::atomic<Util::ExceptionSink> g_sink{&writeToStderr};

// Compiled once per process, on first use; a compiled pattern may be matched from any thread.
const icu::RegexPattern& varMatcher() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"\\{([_A-Za-z0-9]+)\\}"), UREGEX_DOTALL, where, status));
        if (U_FAILURE(status)) {
            // Throwing leaves the static uninitialised, so the next call compiles again. The error
            // ends up in replaceWith's handler.
            throw std::runtime_error(std::string("cannot compile the variable pattern: ") +
                                     u_errorName(status));
        }
        return compiled;
    }();
    return *pattern;
}

void checkIcu(UErrorCode status) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("variable matching failed: ") + u_errorName(status));
    }
}

}  // namespace

bool Util::equal(TextArg left, TextArg right) {
    return Slice::equals(left.slice(), right.slice(), true);
}

Slice Util::slice(const std::u16string& buf) {
    return Slice::create(buf);
}
Slice Util::slice(const std::u16string& buf, int32_t start) {
    return Slice::create(buf, start);
}
// The last argument is a length, whereas range takes an end: on "abcdef", (2, 3) gives "cde" here
// and "c" there.
Slice Util::slice(const std::u16string& buf, int32_t start, int32_t len) {
    return Slice::create(buf).slice(start, len);
}
Slice Util::range(const std::u16string& buf, int32_t start, int32_t end) {
    return Slice::create(buf, start, end);
}
Slice Util::segment(const std::u16string& buf, int32_t len) {
    return Slice::create(buf).segment(len);
}
Slice Util::sliceUnchecked(const std::u16string& buf, int32_t start, int32_t len) {
    return Slice::createUnchecked(buf, start, len);
}

void Util::setExceptionSink(ExceptionSink sink) noexcept {
    g_sink.store(sink == nullptr ? &writeToStderr : sink);
}

void Util::logException(const std::exception& error) noexcept {
    try {
        g_sink.load()(error);
    } catch (...) {
        // A failing log must not turn a handled error into a new one.
    }
}

std::u16string Util::replaceWith(std::u16string intStr, const Lookup& lookup) {
    try {
        // Aliases intStr's characters without copying (false: not necessarily NUL-terminated), and
        // the matcher refers to input in turn. intStr must therefore stay unmodified while
        // matching, and the result grows in built.
        const icu::UnicodeString input(false, intStr.data(), static_cast<int32_t>(intStr.size()));
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexMatcher> matcher(varMatcher().matcher(input, status));
        checkIcu(status);
        if (!matcher->find()) {
            return intStr;
        }
        std::u16string built;
        built.reserve(intStr.size() + 32);
        size_t copied = 0;
        do {
            const auto start = static_cast<size_t>(matcher->start(status));
            const auto end = static_cast<size_t>(matcher->end(status));
            const auto nameStart = static_cast<size_t>(matcher->start(1, status));
            const auto nameEnd = static_cast<size_t>(matcher->end(1, status));
            // One check covers the four calls above, since ICU functions do nothing once status
            // holds a failure.
            checkIcu(status);
            // copied is the end of the input already handled. For "x{a}y" the match is [1, 4) and
            // the name [2, 3): "x" is appended, then the value, copied becomes 4, and the final
            // append adds "y".
            built.append(intStr, copied, start - copied);
            const std::u16string_view name =
                std::u16string_view(intStr).substr(nameStart, nameEnd - nameStart);
            // The lookup writes straight into built and returns true for a known name even if its
            // value is absent, which adds nothing; only an unknown name gets the marker.
            if (!lookup(name, built)) {
                built += u"(UNDEFINED-";
                built += name;
                built += u')';
            }
            copied = end;
        } while (matcher->find());
        built.append(intStr, copied);
        return built;
    } catch (const std::exception& error) {
        logException(error);
        // Whatever built held is dropped; intStr was only read, so the caller gets the whole input
        // back.
        return intStr;
    }
}

// Defined here because util.h only declares Slice. An absent buffer becomes the empty alternative,
// while an empty view over a present text stays a text.
FormatArg::FormatArg(const Slice& value) noexcept
    : m_value(value.hasBuffer() ? Value(value.view()) : Value()) {}

}  // namespace brisk::text
