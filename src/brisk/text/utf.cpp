#include "brisk/text/utf.h"

#include <unicode/ustring.h>

#include <climits>
#include <stdexcept>

namespace brisk::text {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

int32_t checkedLength(size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) {
        throw std::length_error("text too long to convert");
    }
    return static_cast<int32_t>(size);
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    const int32_t length = checkedLength(text.size());
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), checkedLength(out.size()), &written, text.data(), length,
                       kReplacement, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("UTF-16 to UTF-8 conversion failed: ") +
                                 u_errorName(status));
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int32_t length = checkedLength(text.size());
    std::u16string out(static_cast<size_t>(length), u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &written, text.data(), length, kReplacement, nullptr,
                         &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("UTF-8 to UTF-16 conversion failed: ") +
                                 u_errorName(status));
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace brisk::text
