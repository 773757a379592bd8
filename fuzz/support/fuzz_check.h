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

// The text in quotes, with control characters (a NUL would end the message) as \xNN.
inline std::string quoted(const std::u16string& text) {
    std::string out = "'";
    for (const char c : brisk::text::toUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace fuzz
