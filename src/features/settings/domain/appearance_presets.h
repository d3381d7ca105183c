#pragma once

#include "features/settings/domain/settings_json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarlo {

// The 27 members of a snapshot in their fixed (JSON) order:
// TEXT(name, accepted values...), BOOL(name), INT(name, min, max).
#define TARLO_APPEARANCE_SNAPSHOT_MEMBERS(TEXT, BOOL, INT)                               \
    TEXT(themeMode, "system", "light", "dark", "oled")                                   \
    BOOL(oledForAuto)                                                                    \
    TEXT(colorStyle, "neutral", "pastel", "immersive", "night")                          \
    INT(colorSchemeSeed, 0, 4294967295LL)                                                \
    BOOL(dynamicAlbumColorEnabled)                                                       \
    BOOL(nightScheduleEnabled)                                                           \
    INT(nightScheduleStartMinutes, 0, 1439)                                              \
    INT(nightScheduleEndMinutes, 0, 1439)                                                \
    BOOL(albumArtShade)                                                                  \
    BOOL(albumArtColoredShade)                                                           \
    INT(colorVividness, -5, 5)                                                           \
    INT(surfaceDepthLight, -5, 5)                                                        \
    INT(surfaceDepthDark, -5, 5)                                                         \
    INT(surfaceTintLight, 0, 5)                                                          \
    INT(surfaceTintDark, 0, 5)                                                           \
    TEXT(controlColor, "accent", "white")                                                \
    BOOL(flatSurfaces)                                                                   \
    INT(flatAreas, 0, 7)                                                                 \
    TEXT(cornerStyle, "rounded", "soft", "square")                                       \
    TEXT(coverArtShape, "square", "rounded", "circle")                                   \
    TEXT(nowPlayingArtShape, "square", "rounded", "circle")                              \
    TEXT(artistCardShape, "square", "rounded", "circle")                                 \
    TEXT(gridArtworkSize, "auto", "small", "medium", "large")                            \
    INT(albumGridDensity, 1, 100)                                                        \
    TEXT(density, "comfortable", "compact")                                              \
    TEXT(artistViewMode, "list", "grid")                                                 \
    TEXT(nowPlayingBackground, "tinted", "artwork", "plain")

// The appearance settings a look carries. An empty member is not part of the
// look; the two cleared marks say the look empties the seed or the density.
struct AppearanceSnapshot {
#define TARLO_SNAPSHOT_TEXT(name, ...) std::optional<QString> name;
#define TARLO_SNAPSHOT_BOOL(name) std::optional<bool> name;
#define TARLO_SNAPSHOT_INT(name, min, max) std::optional<qint64> name;
    TARLO_APPEARANCE_SNAPSHOT_MEMBERS(TARLO_SNAPSHOT_TEXT, TARLO_SNAPSHOT_BOOL, TARLO_SNAPSHOT_INT)
#undef TARLO_SNAPSHOT_TEXT
#undef TARLO_SNAPSHOT_BOOL
#undef TARLO_SNAPSHOT_INT
    bool colorSchemeSeedCleared = false;
    bool albumGridDensityCleared = false;

    SettingsJson toJson() const;
    // Reads every member on its own; a rejected value leaves it empty.
    static AppearanceSnapshot fromJson(const SettingsJson& object);

    // Equal when the JSON forms have the same members with equal values.
    bool operator==(const AppearanceSnapshot& other) const { return toJson() == other.toJson(); }
    std::size_t hash() const;

private:
    bool clearedMark(std::string_view key) const;
};

// The snapshot without theme mode, OLED flag and night schedule: what the
// automatic light/dark switch applies.
AppearanceSnapshot autoLookSnapshot(const AppearanceSnapshot& snapshot);

// Keys the automatic switch owns while automatic looks run on "system".
const QSet<QString>& autoSwitchOwnedKeys();

struct AppearanceLook {
    QString id;
    QString name;
    int version = 1;
    AppearanceSnapshot snapshot;

    SettingsJson toJson() const;
    static std::optional<AppearanceLook> fromJson(const SettingsJson& value);

    bool operator==(const AppearanceLook&) const = default;
};

// The stored list of looks: unreadable entries and repeated ids or names
// (ignoring case) are skipped, the first one wins; bad JSON gives no looks.
QList<AppearanceLook> decodeUniqueLooks(const QString& text);
QString encodeAppearanceLooks(const QList<AppearanceLook>& looks);

// Every member of the look's snapshot is ignored or equal in the current one.
bool appearanceLookMatches(const AppearanceLook& look, const AppearanceSnapshot& current,
                           const QSet<QString>& ignoredKeys);

// The stored custom accent colours; one bad element empties the whole list.
QList<qint64> decodeAccentSeeds(const std::optional<QString>& text);

} // namespace tarlo
