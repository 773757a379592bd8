// Byte sizes as the user reads them: units of 1024, two decimals, the current culture.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/decimal.h"
#include "engine/number_format.h"
#include "installer/installer.h"

namespace installer {

namespace {

struct SizeUnit {
    std::int64_t bytes;  // the unit's size, also where its range starts
    std::u16string_view suffix;
};

// Largest first; a size below every unit (negative sizes too) is shown in bytes.
constexpr std::array<SizeUnit, 3> kUnits = {{
    {1073741824, u"GB"},
    {1048576, u"MB"},
    {1024, u"KB"},
}};
constexpr std::u16string_view kBytes = u"B";

}  // namespace

std::u16string Installer::GetSizeString(std::int64_t size) {
    for (const auto& unit : kUnits) {
        if (size >= unit.bytes) {
            return engine::formatN2(engine::Decimal::quotient(size, unit.bytes)) +
                   std::u16string(unit.suffix);
        }
    }
    return engine::formatN2(engine::Decimal(size)) + std::u16string(kBytes);
}

}  // namespace installer
