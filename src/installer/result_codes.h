// The texts reported for the result codes of a bundle recompression.
#pragma once

#include <string_view>

namespace installer {

// The text for a failed recompression; codes without an entry (0 among them, which is success
// and never reported) give the unknown-error text.
std::u16string_view recompressionErrorText(int resultCode);

}  // namespace installer
