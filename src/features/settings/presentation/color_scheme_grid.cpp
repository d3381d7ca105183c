/*
 * Turns the stored accent presets and the chosen seed into an ordered list of colour chips, and
 * edits those presets in the database. `setInputs` and `setTint` both lead to `rebuild`, which
 * merges named and custom colours through `buildSwatchEntries` and hands the new rows to the list
 * model; `data` then answers from `rows_`. The save and delete functions do not touch the model,
 * so their result shows only once a caller passes the new values to `setInputs`.
 */
#include "features/settings/presentation/color_scheme_grid.h"

#include "common/ordered_json.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/domain/appearance_presets.h"
#include "features/settings/domain/color_namer.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

struct Hsv {
    double hue = 0; // degrees; 0 for greys
    double saturation = 0;
    double value = 0;
};

Hsv hsvOf(qint64 argb)
{
    float h = 0;
    float s = 0;
    float v = 0;
    QColor::fromRgba(static_cast<QRgb>(argb)).getHsvF(&h, &s, &v);
    // Qt reports hue −1 for a colour without one; it becomes 0 here, and other hues are scaled
    // from 0..1 to degrees.
    return Hsv{h < 0 ? 0.0 : double(h) * 360.0, double(s), double(v)};
}

} // namespace

const QList<NamedColor>& namedAccentColors()
{
    // A colour's index is its sort key, and `customColorHueKey` relies on these positions: Red at
    // 15 and Grey last at 18. Adding or moving an entry means adjusting the constants there.
    static const QList<NamedColor> colors = {
        {"Deep Orange", 0xFFFF5722LL}, {"Orange", 0xFFFF9800LL}, {"Amber", 0xFFFFC107LL},
        {"Yellow", 0xFFFFEB3BLL},      {"Lime", 0xFFCDDC39LL},   {"Green", 0xFF4CAF50LL},
        {"Light Green", 0xFF8BC34ALL}, {"Teal", 0xFF009688LL},   {"Cyan", 0xFF00BCD4LL},
        {"Light Blue", 0xFF03A9F4LL},  {"Blue", 0xFF2196F3LL},   {"Indigo", 0xFF3F51B5LL},
        {"Deep Purple", 0xFF673AB7LL}, {"Purple", 0xFF9C27B0LL}, {"Pink", 0xFFE91E63LL},
        {"Red", 0xFFF44336LL},         {"Brown", 0xFF795548LL},  {"Blue Grey", 0xFF607D8BLL},
        {"Grey", 0xFF9E9E9ELL},
    };
    return colors;
}

double customColorHueKey(qint64 argb)
{
    const Hsv hsv = hsvOf(argb);
    // This test must precede the grey one, which would also catch near whites. The key −0.5 puts
    // them ahead of −0.25, the lowest key a hue can give.
    if (hsv.saturation < 0.08 && hsv.value > 0.92) {
        return -0.5;
    }
    if (hsv.saturation < 0.12) {
        // Keys run from 19 to 20, past Grey at 18, and grow as the colour darkens: 0xFF808080 has
        // value 0.502 and gets about 19.498.
        return 19.0 + (1.0 - hsv.value);
    }
    const QList<NamedColor>& named = namedAccentColors();
    for (int i = 0; i < named.size(); ++i) {
        const Hsv own = hsvOf(named.at(i).value);
        if (own.saturation >= 0.12 && own.hue >= hsv.hue) {
            // A quarter step below the index lands between two named colours. Hue 100 passes Lime
            // (about 66) and stops at Green (about 122, index 5), giving 4.75. The table is not in
            // strict hue order, so the first match counts, not the nearest.
            return i - 0.25;
        }
    }
    // Hues beyond Pink's, about 340, match nothing and share Red's key; the tie-break in
    // `buildSwatchEntries` then places them right after Red.
    return 15.0;
}

QList<ColorSwatchEntry> buildSwatchEntries(const QList<qint64>& presets)
{
    // Starting with white in the set drops a stored white preset by the same test that drops
    // repeats and named colours. It also keeps identifiers unique, since each value yields one
    // entry.
    QSet<qint64> shown{kNoSeedColor};
    QList<ColorSwatchEntry> entries;
    const QList<NamedColor>& named = namedAccentColors();
    for (int i = 0; i < named.size(); ++i) {
        const qint64 value = named.at(i).value;
        shown.insert(value);
        entries.append(ColorSwatchEntry{QString::fromLatin1(named.at(i).name), value, double(i),
                                        QStringLiteral("preset-") + QString::number(value), false});
    }
    for (qint64 value : presets) {
        if (shown.contains(value)) {
            continue;
        }
        shown.insert(value);
        entries.append(ColorSwatchEntry{QStringLiteral("Custom: ") + colorName(quint32(value)), value,
                                        customColorHueKey(value), QStringLiteral("custom-") + QString::number(value),
                                        true});
    }
    // Equal keys are common among customs: every one between Lime and Green gets 4.75. Named
    // colours win a tie, then the lower ARGB value goes first, so the order does not depend on the
    // order of saving.
    std::stable_sort(entries.begin(), entries.end(), [](const ColorSwatchEntry& a, const ColorSwatchEntry& b) {
        if (a.sortKey != b.sortKey) {
            return a.sortKey < b.sortKey;
        }
        if (a.custom != b.custom) {
            return !a.custom;
        }
        return a.value < b.value;
    });
    return entries;
}

std::optional<qint64> normalizeSeed(std::optional<qint64> value)
{
    if (value && *value == kNoSeedColor) {
        return std::nullopt;
    }
    return value;
}

bool colorIsLight(quint32 argb)
{
    // Undoes the sRGB transfer curve for one 0..255 channel, because luminance weights apply to
    // linear light.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor colour = QColor::fromRgba(argb);
    const double luminance =
        0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
    // The limit equals a luminance of about 0.337. Mid grey 0xFF808080 has about 0.216, giving
    // 0.071, and so counts as dark.
    return (luminance + 0.05) * (luminance + 0.05) > 0.15;
}

std::optional<QString> encodeAccentSeeds(const QList<qint64>& presets)
{
    // An empty list is stored as no value rather than as "[]".
    if (presets.isEmpty()) {
        return std::nullopt;
    }
    OrderedJson list = OrderedJson::array();
    for (qint64 colour : presets) {
        list.push_back(colour);
    }
    return dumpOrderedJson(list);
}

QCoro::Task<bool> saveCustomColorPreset(TarloDatabase& database, qint64 value)
{
    const std::optional<qint64> normalized = normalizeSeed(value);
    if (!normalized) {
        co_return false;
    }
    const qint64 colour = *normalized;
    // The closure is a named local because its coroutine reads the capture after suspending; it
    // has to live until the transaction has been awaited.
    std::function<QCoro::Task<void>(AppSettingsDao&)> body = [colour](AppSettingsDao& dao) -> QCoro::Task<void> {
        const std::optional<AppSettingsDao::Row> row = co_await dao.getSettings();
        QList<qint64> presets = decodeAccentSeeds(row ? row->customColorPresets : std::nullopt);
        if (!presets.contains(colour)) {
            presets.append(colour);
        }
        co_await dao.setCustomColorPresets(encodeAccentSeeds(presets));
    };
    co_await database.appSettingsDao().transaction(body);
    // True also when the colour was already in the list: it means the value was storable, not that
    // it was new.
    co_return true;
}

QCoro::Task<void> deleteCustomColorPreset(TarloDatabase& database, qint64 value)
{
    std::function<QCoro::Task<void>(AppSettingsDao&)> body = [value](AppSettingsDao& dao) -> QCoro::Task<void> {
        const std::optional<AppSettingsDao::Row> row = co_await dao.getSettings();
        QList<qint64> presets = decodeAccentSeeds(row ? row->customColorPresets : std::nullopt);
        presets.removeOne(value);
        co_await dao.setCustomColorPresets(encodeAccentSeeds(presets));
        // The seed is compared with the row read before the list was written; a different seed, or
        // a missing row, leaves the setting alone.
        if (row && row->colorSchemeSeed == std::optional<qint64>(value)) {
            co_await dao.setColorSchemeSeed(std::nullopt);
        }
    };
    co_await database.appSettingsDao().transaction(body);
}

ColorSchemeGridModel::ColorSchemeGridModel(QObject* parent)
    : KeyedListModel(parent)
{
    // Without inputs the grid already holds 20 rows: "Default", selected, and the 19 named
    // colours.
    rebuild();
}

void ColorSchemeGridModel::setInputs(Inputs inputs)
{
    if (inputs == inputs_) {
        return;
    }
    inputs_ = std::move(inputs);
    rebuild();
    emit changed();
}

void ColorSchemeGridModel::setTint(Tint tint)
{
    tint_ = std::move(tint);
    // Functions cannot be compared, so each call rebuilds. `changed` is not emitted because its
    // properties depend on `inputs_` alone.
    rebuild();
}

QString ColorSchemeGridModel::dynamicNote()
{
    return QStringLiteral("Dynamic Album Color is on: album art replaces your accent when a cover has one.");
}

QColor ColorSchemeGridModel::pickerInitialColor() const
{
    return QColor::fromRgba(static_cast<QRgb>(inputs_.seed.value_or(kNoSeedColor)));
}

void ColorSchemeGridModel::rebuild()
{
    // A white seed counts as none, so it selects "Default". A seed that is neither named nor among
    // the presets selects no chip at all.
    const std::optional<qint64> seed = normalizeSeed(inputs_.seed);
    auto display = [this](qint64 colour) { return tint_ ? tint_(quint32(colour)) : quint32(colour); };
    QList<Row> next;
    next.append(Row{QStringLiteral("default"), QStringLiteral("Default"), display(kNoSeedColor), quint32(kNoSeedColor),
                    !seed, false, std::nullopt});
    for (const ColorSwatchEntry& entry : buildSwatchEntries(inputs_.presets)) {
        next.append(Row{entry.identifier, entry.name, display(entry.value), quint32(entry.value),
                        seed == std::optional<qint64>(entry.value), entry.custom, entry.value});
    }
    // Identifiers derive from the colour value, not the position, so a chip keeps its identity
    // when others are added or removed. A new selection or tint leaves the identifier alone but
    // makes the row unequal.
    applyRows(
        rows_, std::move(next), [](const Row& row) { return row.identifier; },
        [](const Row& a, const Row& b) { return a == b; });
}

int ColorSchemeGridModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ColorSchemeGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Row& row = rows_.at(index.row());
    switch (role) {
    case IdentifierRole:
        return row.identifier;
    case LabelRole:
        return row.label;
    case DisplayColorRole:
        return QColor::fromRgba(row.display);
    case SeedColorRole:
        return QColor::fromRgba(row.seed);
    case SelectedRole:
        return row.selected;
    case CustomRole:
        return row.custom;
    case ValueRole:
        // "Default" has no value and yields an invalid variant, not white.
        return row.value ? QVariant(*row.value) : QVariant();
    case TooltipRole:
        return row.custom ? row.label + QStringLiteral(" (long-press to delete)") : row.label;
    case AccessibleNameRole:
        return row.custom ? row.label + QStringLiteral(", custom color") : row.label;
    case DisplayLightRole:
        return colorIsLight(row.display);
    default:
        return {};
    }
}

QHash<int, QByteArray> ColorSchemeGridModel::roleNames() const
{
    return {{IdentifierRole, "identifier"}, {LabelRole, "label"},       {DisplayColorRole, "displayColor"},
            {SeedColorRole, "seedColor"},   {SelectedRole, "selected"}, {CustomRole, "custom"},
            {ValueRole, "value"},           {TooltipRole, "tooltip"},   {AccessibleNameRole, "accessibleName"},
            {DisplayLightRole, "displayLight"}};
}

QVariant ColorSchemeGridModel::valueAt(int row) const
{
    // An out-of-range row and "Default" give the same empty answer, so callers cannot tell them
    // apart.
    if (row < 0 || row >= rows_.size() || !rows_.at(row).value) {
        return {};
    }
    return *rows_.at(row).value;
}

} // namespace tarlo
