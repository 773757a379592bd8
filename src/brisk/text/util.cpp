#include "brisk/text/util.h"

#include "brisk/text/slice.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

bool Util::equal(const std::optional<std::u16string>& left,
                 const std::optional<std::u16string>& right) noexcept {
    if (!left || !right) {
        return !left && !right;
    }
    return equal(std::u16string_view(*left), std::u16string_view(*right));
}

bool Util::equal(std::u16string_view left, std::u16string_view right) noexcept {
    return Slice::equals(Slice(left), Slice(right), true);
}

Slice Util::slice(const std::u16string& buf) {
    return Slice::create(buf);
}
Slice Util::slice(const std::u16string& buf, int32_t start) {
    return Slice::create(buf, start);
}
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

}  // namespace brisk::text
