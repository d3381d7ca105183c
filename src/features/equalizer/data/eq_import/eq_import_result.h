#pragma once

#include "common/eq_import_warning.h"
#include "features/equalizer/domain/eq_presets.h"

#include <QList>
#include <QObject>

#include <optional>

namespace tarlo {

namespace EqImportErrorCodes {
Q_NAMESPACE
enum class EqImportErrorCode {
    tooLarge,
    empty,
    unreadableText,
    invalidName,
    invalidTarloPreset,
    unsupportedJson,
    unsupportedLine,
    invalidValue,
    tooManyFilters,
    noFilters,
    invalidPreamp,
    fixedBandNeedsPeaking,
    graphicTooFewPoints,
};
Q_ENUM_NS(EqImportErrorCode)
} // namespace EqImportErrorCodes

using EqImportErrorCodes::EqImportErrorCode;

// Files and texts over this many bytes are refused before decoding.
inline constexpr qsizetype kEqImportByteLimit = 1'048'576;

// The base text of the code, its final period dropped, " (line N)" when a
// line is known, and one period.
QString eqImportExceptionMessage(EqImportErrorCode code, std::optional<int> line = std::nullopt);

// A profile the import cannot read; a format error like any other.
class EqImportException : public FormatException {
public:
    explicit EqImportException(EqImportErrorCode code, std::optional<int> line = std::nullopt);

    EqImportErrorCode code() const { return code_; }
    std::optional<int> line() const { return line_; }
    const char* typeName() const override { return "EqImportException"; }

private:
    EqImportErrorCode code_;
    std::optional<int> line_;
};

struct EqImportResult {
    EqPreset preset;
    // In the order they arose.
    QList<EqImportWarning> warnings;
};

} // namespace tarlo
