#pragma once

#include "common/ordered_json.h"
#include "features/equalizer/data/eq_import/eq_import_result.h"

#include <QByteArray>
#include <QRegularExpression>

#include <optional>

namespace tarlo {

// Reads an outside equalizer profile (the app's own preset JSON,
// EasyEffects, Equalizer APO and REW filter texts, AutoEQ's ParametricEQ,
// FixedBandEQ and GraphicEQ) into a preview preset. No state: one parser
// per import, one call.
class EqImportParser {
public:
    struct SourceArguments {
        std::optional<QString> measurementSource;
        std::optional<QString> revision;
        std::optional<QString> sourceUrl;
    };

    // Throws EqImportException. `fixedBand`: true for a FixedBandEQ text,
    // false never, absent lets the reader decide.
    EqImportResult parse(const QString& text, std::optional<bool> fixedBand, const QString& name,
                         const SourceArguments& source = {}) const;
    EqPreset parsePreset(const QString& text, bool fixedBand, const QString& name, const QString& measurementSource,
                         const QString& revision, const QString& sourceUrl) const;
    EqImportResult parseBytes(const QByteArray& bytes, const QString& name) const;

    EqImportResult buildResult(const EqConfiguration& configuration, const QString& name, const EqSource& source,
                               const QList<EqImportWarning>& warnings) const;

    // Line texts.
    EqImportResult readText(const QString& text, std::optional<bool> fixedBand, const QString& name,
                            const EqSource& source) const;
    std::optional<EqFilter> readFilterLine(const QString& filterText, int line, QList<EqImportWarning>& warnings) const;
    double readNumber(const QString& token, int line) const;
    double shelfSlopeToQ(int line, double slopeDbPerOctave, double gainDb) const;
    bool isTenBandLayout(const QList<EqFilter>& filters) const;

    // JSON.
    EqImportResult readJson(const QString& text, const QString& name, const EqSource& source) const;
    EqImportResult readTarloPreset(const OrderedJson& object, const QString& name) const;
    std::optional<OrderedJson> findEasyEffectsEqualizer(const OrderedJson& object) const;
    EqImportResult readEasyEffects(const OrderedJson& equalizer, const QString& name, const EqSource& source) const;
};

} // namespace tarlo
