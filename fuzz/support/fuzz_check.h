// What the fuzz targets share: a check that stops the run with the broken invariant's name, so
// libFuzzer keeps the input that broke it, and small text helpers for the messages.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "brisk/text/utf.h"

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

inline void require(bool condition, const std::string& what) {
    if (!condition) {
        fail(what);
    }
}

inline std::string quoted(const std::u16string& text) {
    return "'" + brisk::text::toUtf8(text) + "'";
}

}  // namespace fuzz
