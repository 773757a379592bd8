/*
 * Turns the numeric result of a bundle recompression into a user text by indexing a constant
 * table. The position in the table is the code, so inserting an entry shifts the texts of the
 * codes after it. The returned views point into string literals and stay valid for the whole run.
 */
#include "installer/result_codes.h"

#include <array>
#include <cstddef>

namespace installer {

namespace {

// Indexed by result code; 0 is success and has no text.
constexpr std::array<std::u16string_view, 15> kErrorTexts = {
    u"",
    u"The operation was cancelled",
    u"The decompressed Asset data did not match the precomputed CRC",
    u"The Asset Bundle was not successfully cached",
    u"This does not appear to be a valid Asset Bundle",
    u"The Asset Bundle does not contain any serialized data",
    u"The AssetBundle is incompatible with this version of Korvel",
    u"The Asset Bundle is already loaded",
    u"Failed to read the Asset Bundle file",
    u"Failed to decompress the Asset Bundle",
    u"Failed to write to the file system",
    u"The target path given for the Recompression operation could not be deleted",
    u"The target path given for the Recompression operation is an Archive that is currently "
    u"loaded",
    u"The target path given for the Recompression operation exists but is not an Archive "
    u"container",
    u"The installed bundle is not the version this update applies to (another version, damaged "
    u"or missing)",
};

constexpr std::u16string_view kUnknownError = u"Unknown Asset Bundle Recompression operation error";

}  // namespace

std::u16string_view recompressionErrorText(int resultCode) {
    // With 15 entries, codes 1 to 14 reach the table and 15 gives the unknown-error text. Testing
    // the sign first keeps a negative code out of the unsigned cast.
    if (resultCode <= 0 || static_cast<std::size_t>(resultCode) >= kErrorTexts.size()) {
        return kUnknownError;
    }
    return kErrorTexts[static_cast<std::size_t>(resultCode)];
}

}  // namespace installer
