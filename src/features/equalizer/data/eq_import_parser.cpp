/*
 * Checks an incoming profile, hands it to the JSON or the text reader by its first character, and
 * wraps what they read in a preview preset. Bytes are decoded first and then take the same path as
 * text. Both readers come back through buildResult, except for the app's own presets, which are
 * read whole.
 */
#include "features/equalizer/data/eq_import_parser.h"

#include "features/equalizer/data/eq_import/eq_import_decoding.h"

namespace tarlo {

EqImportResult EqImportParser::parse(const QString& text, std::optional<bool> fixedBand, const QString& name,
                                     const SourceArguments& arguments) const
{
    // Measured in UTF-8 bytes, not in QString units: "é" counts as two.
    if (text.toUtf8().size() > kEqImportByteLimit) {
        throw EqImportException(EqImportErrorCode::tooLarge);
    }
    QString cleaned = text;
    cleaned.remove(QChar(0xFEFF));
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty()) {
        throw EqImportException(EqImportErrorCode::empty);
    }
    // Keeps the text as it was passed in, before byte order marks and outer white space are
    // removed.
    const EqSource source{text, arguments.sourceUrl, arguments.revision, arguments.measurementSource, std::nullopt};
    if (cleaned.startsWith(QLatin1Char('{'))) {
        return readJson(cleaned, name, source);
    }
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty() || trimmedName.size() > kEqPresetNameLimit) {
        throw EqImportException(EqImportErrorCode::invalidName);
    }
    return readText(cleaned, fixedBand, trimmedName, source);
}

EqPreset EqImportParser::parsePreset(const QString& text, bool fixedBand, const QString& name,
                                     const QString& measurementSource, const QString& revision,
                                     const QString& sourceUrl) const
{
    // The three strings are matched by position, so swapping two would still compile.
    return parse(text, fixedBand, name, SourceArguments{measurementSource, revision, sourceUrl}).preset;
}

EqImportResult EqImportParser::parseBytes(const QByteArray& bytes, const QString& name) const
{
    return parse(decodeEqImportBytes(bytes), std::nullopt, name);
}

EqImportResult EqImportParser::buildResult(const EqConfiguration& configuration, const QString& name,
                                           const EqSource& source, const QList<EqImportWarning>& warnings) const
{
    // Last check on the configuration as a whole, after the readers have checked single filters.
    if (!configuration.isValid()) {
        throw EqImportException(EqImportErrorCode::invalidValue);
    }
    return EqImportResult{EqPreset{QStringLiteral("preview"), name.trimmed(), configuration, source, false}, warnings};
}

} // namespace tarlo
