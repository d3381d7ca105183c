#include "features/settings/data/appearance_snapshot_apply.h"

#include "database/tables/app_settings_table.h"
#include "common/settings_exceptions.h"
#include "features/settings/domain/settings_writes.h"

#include <algorithm>

namespace tarlo {

namespace {

// The snapshot's members are named after the row's fields, except density.
QString columnOfMember(const char* member)
{
    const QLatin1String field = qstrcmp(member, "density") == 0 ? QLatin1String("homeDensity") : QLatin1String(member);
    for (const ColumnInfo& column : AppSettingsTable::kColumns) {
        if (field == QLatin1String(column.fieldName)) {
            return QString::fromLatin1(column.sqlName);
        }
    }
    return {};
}

qint64 storedInteger(const SettingsRow& row, const char* column)
{
    return row.value(QString::fromLatin1(column)).toLongLong();
}

QCoro::Task<void> applyInTransaction(AppSettingsStore& tx, AppearanceSnapshot snapshot)
{
    const auto row = co_await tx.getSettings();
    if (!row) {
        throw SettingsException("The settings row does not exist");
    }
    auto tuningValue = [&](const std::optional<qint64>& value, const char* column, qint64 low, qint64 high) {
        return std::clamp<qint64>(value ? *value : storedInteger(*row, column), low, high);
    };
    SettingsColumnValues values{
        {QStringLiteral("color_vividness"), columnInteger(tuningValue(snapshot.colorVividness, "color_vividness", -5, 5))},
        {QStringLiteral("surface_depth_light"),
         columnInteger(tuningValue(snapshot.surfaceDepthLight, "surface_depth_light", -5, 5))},
        {QStringLiteral("surface_depth_dark"),
         columnInteger(tuningValue(snapshot.surfaceDepthDark, "surface_depth_dark", -5, 5))},
        {QStringLiteral("surface_tint_light"),
         columnInteger(tuningValue(snapshot.surfaceTintLight, "surface_tint_light", 0, 5))},
        {QStringLiteral("surface_tint_dark"), columnInteger(tuningValue(snapshot.surfaceTintDark, "surface_tint_dark", 0, 5))},
    };
    const std::optional<QString> controls =
        snapshot.controlColor ? snapshot.controlColor
                              : std::optional<QString>(row->value(QStringLiteral("control_color")).toString());
    values.append({QStringLiteral("control_color"), storedName(parseTarloControlColor(controls))});

    auto addText = [&](const char* member, const std::optional<QString>& value) {
        if (value) {
            values.append({columnOfMember(member), *value});
        }
    };
    auto addBool = [&](const char* member, const std::optional<bool>& value) {
        if (value) {
            values.append({columnOfMember(member), *value});
        }
    };
    auto addInt = [&](const char* member, const std::optional<qint64>& value) {
        if (value) {
            values.append({columnOfMember(member), columnInteger(*value)});
        }
    };
    addText("themeMode", snapshot.themeMode);
    addBool("oledForAuto", snapshot.oledForAuto);
    addText("colorStyle", snapshot.colorStyle);
    addBool("dynamicAlbumColorEnabled", snapshot.dynamicAlbumColorEnabled);
    addBool("nightScheduleEnabled", snapshot.nightScheduleEnabled);
    addInt("nightScheduleStartMinutes", snapshot.nightScheduleStartMinutes);
    addInt("nightScheduleEndMinutes", snapshot.nightScheduleEndMinutes);
    addBool("albumArtShade", snapshot.albumArtShade);
    addBool("albumArtColoredShade", snapshot.albumArtColoredShade);
    addBool("flatSurfaces", snapshot.flatSurfaces);
    addInt("flatAreas", snapshot.flatAreas);
    addText("cornerStyle", snapshot.cornerStyle);
    addText("coverArtShape", snapshot.coverArtShape);
    addText("nowPlayingArtShape", snapshot.nowPlayingArtShape);
    addText("artistCardShape", snapshot.artistCardShape);
    addText("gridArtworkSize", snapshot.gridArtworkSize);
    addText("density", snapshot.density);
    addText("artistViewMode", snapshot.artistViewMode);
    addText("nowPlayingBackground", snapshot.nowPlayingBackground);
    if (snapshot.colorSchemeSeedCleared) {
        values.append({QStringLiteral("color_scheme_seed"), QVariant()});
    } else {
        addInt("colorSchemeSeed", snapshot.colorSchemeSeed);
    }
    if (snapshot.albumGridDensityCleared) {
        values.append({QStringLiteral("album_grid_density"), QVariant()});
    } else {
        addInt("albumGridDensity", snapshot.albumGridDensity);
    }
    co_await tx.updateSettingsRow(values);
}

} // namespace

QCoro::Task<void> applyAppearanceSnapshot(AppSettingsStore& store, AppearanceSnapshot snapshot)
{
    auto body = [snapshot](AppSettingsStore& tx) { return applyInTransaction(tx, snapshot); };
    co_await store.transaction(body);
}

} // namespace tarlo
