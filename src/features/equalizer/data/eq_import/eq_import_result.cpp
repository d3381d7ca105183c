/*
 * Builds the messages of failed EQ imports from an error code and an optional line number. The
 * exception passes the finished text to its base class and keeps code and line, so callers can
 * tell failures apart without parsing the message.
 */
#include "features/equalizer/data/eq_import/eq_import_result.h"

namespace tarlo {

namespace {

// The switch has no default, so a compiler can warn when a new code lacks a text.
QString baseText(EqImportErrorCode code)
{
    switch (code) {
    case EqImportErrorCode::tooLarge:
        return QStringLiteral("EQ imports must be smaller than 1 MB.");
    case EqImportErrorCode::empty:
        return QStringLiteral("The EQ file is empty.");
    case EqImportErrorCode::unreadableText:
        return QStringLiteral("The EQ file text could not be read.");
    case EqImportErrorCode::invalidName:
        return QStringLiteral("Enter a preset name of 1–120 characters.");
    case EqImportErrorCode::invalidTarloPreset:
        return QStringLiteral("Invalid or unsupported Tarlo EQ preset.");
    case EqImportErrorCode::unsupportedJson:
        return QStringLiteral("This JSON file is not a supported EQ format.");
    case EqImportErrorCode::unsupportedLine:
        return QStringLiteral("Unsupported EQ instruction");
    case EqImportErrorCode::invalidValue:
        return QStringLiteral("Value outside the supported limits");
    case EqImportErrorCode::tooManyFilters:
        return QStringLiteral("EQ profiles can have at most 32 filters.");
    case EqImportErrorCode::noFilters:
        return QStringLiteral("At least one filter is required.");
    case EqImportErrorCode::invalidPreamp:
        return QStringLiteral("Preamp is outside the supported range.");
    case EqImportErrorCode::fixedBandNeedsPeaking:
        return QStringLiteral("Fixed-band profiles require peaking filters.");
    case EqImportErrorCode::graphicTooFewPoints:
        return QStringLiteral("A GraphicEQ curve needs at least two points.");
    }
    return {};
}

} // namespace

QString eqImportExceptionMessage(EqImportErrorCode code, std::optional<int> line)
{
    QString text = baseText(code);
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (line) {
        text += QStringLiteral(" (line %1)").arg(*line);
    }
    return text + QLatin1Char('.');
}

EqImportException::EqImportException(EqImportErrorCode code, std::optional<int> line)
    : FormatException(eqImportExceptionMessage(code, line))
    , code_(code)
    , line_(line)
{
}

} // namespace tarlo
