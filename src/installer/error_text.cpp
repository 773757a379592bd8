/*
 * Turns a caught error into text by rethrowing it, since an exception_ptr gives no direct access
 * to its error; null yields empty text.
 */
#include "installer/error_text.h"

#include <stdexcept>

#include "brisk/text/utf.h"

namespace installer {

std::u16string errorMessage(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return brisk::text::fromUtf8(e.what());
    } catch (...) {
        return u"Unknown error";
    }
}

}  // namespace installer
