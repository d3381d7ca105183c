#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace EqImportWarningCodes {
Q_NAMESPACE
// What the equalizer's preset import noticed; summarised for the user.
enum class EqImportWarningCode {
    preampSummed,
    preampMissing,
    instructionIgnored,
    filterDropped,
    channelsLimited,
    splitChannels,
    graphicFitted,
};
Q_ENUM_NS(EqImportWarningCode)
} // namespace EqImportWarningCodes

using EqImportWarningCodes::EqImportWarningCode;

struct EqImportWarning {
    EqImportWarningCode code = EqImportWarningCode::preampSummed;
    // The 1-based line of the text it concerns, where there is one.
    std::optional<int> line;
    // For graphicFitted: "<filter count>|<average difference dB>|<more>".
    std::optional<QString> detail;

    bool operator==(const EqImportWarning&) const = default;
};

} // namespace tarlo
