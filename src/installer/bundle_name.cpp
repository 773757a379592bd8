#include "installer/bundle_name.h"

#include <filesystem>

#include "brisk/text/utf.h"

namespace installer {

bool isPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    if (name.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string_view::npos) {
        return false;
    }
    const std::filesystem::path path(brisk::text::toUtf8(name));
    return !path.has_root_path();
}

}  // namespace installer
