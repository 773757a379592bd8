/*
 * Checks bundle names as text, without touching the disk.
 */
#include "installer/bundle_name.h"

#include <filesystem>

#include "brisk/text/unicode.h"
#include "brisk/text/utf.h"
#include "installer/file_names.h"

namespace installer {

bool isPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    // The explicit length 3 keeps the NUL in the search set; a view made from the bare literal
    // would end before it.
    if (name.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string_view::npos) {
        return false;
    }
    const std::filesystem::path path(brisk::text::toUtf8(name));
    return !path.has_root_path();
}

bool isLegacyRecordName(std::u16string_view name) {
    return brisk::text::toUpperInvariant(name) ==
           brisk::text::toUpperInvariant(names::kLegacyRecord);
}

}  // namespace installer
