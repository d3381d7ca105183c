/*
 * Turns a settings row into an AppSettingsModel and back into column values, and derives copies,
 * appearance snapshots and policies from it. fromRow runs one reader per row of the field table:
 * the stored... helpers check the kind of the value, and the read... functions decode it or choose
 * a substitute. It then keeps the result of saveAllValues as the baseline for later saves. Column
 * order and conversions on the way out are written by hand in saveAllValues, while the way in is
 * driven by the table.
 */
#include "features/settings/domain/app_settings.h"

#include "common/app_logger.h"
#include "features/settings/domain/settings_decoders.h"
#include "common/settings_exceptions.h"

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// A malformed stored value falls back to the field's default. Each bad value
// of a column is reported once per process, so a watch that re-reads the
// row does not repeat the line; the value itself is not logged.
void reportUnreadable(const QString& column, const QVariant& value)
{
    // Both statics are shared by the whole process, so the mutex guards the set when rows are read
    // on several threads. It is released before the logger is called.
    static QMutex mutex;
    static QSet<QString> reported;
    {
        QMutexLocker lock(&mutex);
        // The key joins column, type and text with a separator character, so the text "5" and the
        // integer 5 in one column are two different bad values. Reading "abc" twice from the same
        // column logs once, and a later "abd" logs again.
        const QString key = column + QLatin1Char('\x1f') + QString::fromLatin1(value.typeName()) + QLatin1Char('\x1f')
            + value.toString();
        if (reported.contains(key)) {
            return;
        }
        reported.insert(key);
    }
    AppLogger::warning(QStringLiteral("Settings column %1 holds an unreadable value; using its default").arg(column));
}

// Bool counts as an integer here, so a flag can arrive either as true or as 1. Doubles and texts
// do not count, even when they hold a whole number: 5.0 and "5" are both refused.
bool isIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Separates two kinds of none: when the row reports no value, the flag stays untouched, and when
// the value has the wrong kind, the flag is set. The flag is never cleared here, so the caller
// must start it at false.
std::optional<qint64> storedInteger(const SettingsRow& row, const QString& column, bool& unreadable)
{
    if (!row.has(column)) {
        return std::nullopt;
    }
    const QVariant value = row.value(column);
    if (!isIntegerType(value)) {
        unreadable = true;
        return std::nullopt;
    }
    return value.toLongLong();
}

std::optional<double> storedReal(const SettingsRow& row, const QString& column, bool& unreadable)
{
    if (!row.has(column)) {
        return std::nullopt;
    }
    const QVariant value = row.value(column);
    // Integers are accepted too, so a stored 1 is read as 1.0 rather than treated as damaged.
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float && !isIntegerType(value)) {
        unreadable = true;
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<QString> storedText(const SettingsRow& row, const QString& column, bool& unreadable)
{
    if (!row.has(column)) {
        return std::nullopt;
    }
    const QVariant value = row.value(column);
    // Nothing is converted to text: a stored number 12 sets the flag instead of becoming "12".
    if (value.typeId() != QMetaType::QString) {
        unreadable = true;
        return std::nullopt;
    }
    return value.toString();
}

// The readers of the field table. A NOT NULL column that is missing or holds
// a value of the wrong kind gives the fallback; an optional column that is
// NULL gives none.
template <typename T>
T orFallback(const SettingsRow& row, const std::optional<T>& value, const T& fallback, bool unreadable,
             const QString& column)
{
    // The flag arrives by value, so it must already be final when this function is called. The row
    // is read again only to name the bad value in the key that reportUnreadable uses.
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return value ? *value : fallback;
}

bool readBool(const SettingsRow& row, const QString& column, bool fallback)
{
    bool unreadable = false;
    // The value is read in its own statement, which settles the flag before orFallback receives
    // its copy. Any number other than zero is true, so a stored 2 reads as true and 0 as false.
    const auto value = storedInteger(row, column, unreadable);
    return orFallback<bool>(row, value ? std::optional<bool>(*value != 0) : std::nullopt, fallback, unreadable, column);
}

qint64 readInt(const SettingsRow& row, const QString& column, qint64 fallback)
{
    bool unreadable = false;
    return orFallback(row, storedInteger(row, column, unreadable), fallback, unreadable, column);
}

double readReal(const SettingsRow& row, const QString& column, double fallback)
{
    bool unreadable = false;
    return orFallback(row, storedReal(row, column, unreadable), fallback, unreadable, column);
}

QString readText(const SettingsRow& row, const QString& column, const QString& fallback)
{
    bool unreadable = false;
    return orFallback(row, storedText(row, column, unreadable), fallback, unreadable, column);
}

// The default parameter is unnamed because none is a real setting for these fields. A NULL in
// cellular_max_bit_rate therefore gives none, not the 192 that the field table names for a fresh
// model.
OptInt readOptInt(const SettingsRow& row, const QString& column, const OptInt&)
{
    bool unreadable = false;
    const auto value = storedInteger(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return value;
}

OptReal readOptReal(const SettingsRow& row, const QString& column, const OptReal&)
{
    bool unreadable = false;
    const auto value = storedReal(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return value;
}

OptText readOptText(const SettingsRow& row, const QString& column, const OptText&)
{
    bool unreadable = false;
    const auto value = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return value;
}

FlatAreas readFlatAreas(const SettingsRow& row, const QString& column, const FlatAreas& fallback)
{
    bool unreadable = false;
    const auto bits = storedInteger(row, column, unreadable);
    // No bits and no flag means there is no stored value, which falls through to the fallback
    // without a log line. Bits that fromBits refuses are turned into the unreadable case, so they
    // take the same fallback but are reported.
    if (bits && !unreadable) {
        try {
            return FlatAreas::fromBits(*bits);
        } catch (const SettingsRangeException&) {
            // Only this system's setter writes the column and it checks the
            // range; a value outside it must not make every read fail.
            unreadable = true;
        }
    }
    return orFallback<FlatAreas>(row, std::nullopt, fallback, unreadable, column);
}

// Fills one field from two columns. The field table can name only one of them, so the name of the
// second is fixed here and has to be changed here if that column is renamed. Each half falls back
// separately, so a damaged mask does not lose the stored on or off state.
HapticsPrefs readHaptics(const SettingsRow& row, const QString& column, const HapticsPrefs& fallback)
{
    const bool enabled = readBool(row, column, fallback.enabled());
    const qint64 mask = readInt(row, QStringLiteral("haptics_disabled"), fallback.disabledMask());
    return HapticsPrefs(enabled, mask);
}

QList<AppearanceLook> readLooks(const SettingsRow& row, const QString& column, const QList<AppearanceLook>& fallback)
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    // The fallback stands in only when there is no readable text. Any readable text, an empty one
    // included, goes to the decoder.
    return text ? decodeUniqueLooks(*text) : fallback;
}

QList<qint64> readAccentSeeds(const SettingsRow& row, const QString& column, const QList<qint64>&)
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    // The optional itself is passed on, so decodeAccentSeeds decides what no stored text means,
    // and the default in the field table plays no part.
    return decodeAccentSeeds(text);
}

// The parser receives the optional and chooses the result for none as well. Changing the default
// in the field table therefore changes a fresh model but not what this reader gives for an empty
// column. The readers for corner style, loudness, artwork size and density work the same way.
NowPlayingBackground readNowPlayingBackground(const SettingsRow& row, const QString& column,
                                              NowPlayingBackground)
{
    bool unreadable = false;
    return parseNowPlayingBackground(storedText(row, column, unreadable));
}

TarloCornerStyle readCornerStyle(const SettingsRow& row, const QString& column, TarloCornerStyle)
{
    bool unreadable = false;
    return parseTarloCornerStyle(storedText(row, column, unreadable));
}

ReplayGainLoudness readReplayGainLoudness(const SettingsRow& row, const QString& column, ReplayGainLoudness)
{
    bool unreadable = false;
    return parseReplayGainLoudness(storedText(row, column, unreadable));
}

GridArtworkSize readGridArtworkSize(const SettingsRow& row, const QString& column, GridArtworkSize)
{
    bool unreadable = false;
    return parseGridArtworkSize(storedText(row, column, unreadable));
}

// A value of the wrong kind is logged and gives the default; a text the
// enumeration does not know goes through the family's parser.
template <typename E>
E readModeText(const SettingsRow& row, const QString& column, E fallback, E (*parse)(const std::optional<QString>&))
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return text ? parse(text) : fallback;
}

ThemeMode readThemeMode(const SettingsRow& row, const QString& column, ThemeMode fallback)
{
    return readModeText(row, column, fallback, parseThemeMode);
}

ReplayGainMode readReplayGainMode(const SettingsRow& row, const QString& column, ReplayGainMode fallback)
{
    return readModeText(row, column, fallback, parseReplayGainMode);
}

ArtistViewMode readArtistViewMode(const SettingsRow& row, const QString& column, ArtistViewMode fallback)
{
    return readModeText(row, column, fallback, parseArtistViewMode);
}

TarloDensity readDensity(const SettingsRow& row, const QString& column, TarloDensity)
{
    bool unreadable = false;
    return parseTarloDensity(storedText(row, column, unreadable));
}

QList<PlaybackPreset> readPlaybackPresets(const SettingsRow& row, const QString& column,
                                          const QList<PlaybackPreset>& fallback)
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return text ? decodePlaybackPresets(*text) : fallback;
}

// Limits the value after the fallback has been chosen, so a stored 1.4 is loaded as 1.0.
double readVolume(const SettingsRow& row, const QString& column, double fallback)
{
    return sanitizeVolume(readReal(row, column, fallback));
}

double readAudibleVolume(const SettingsRow& row, const QString& column, double fallback)
{
    return sanitizeAudibleVolume(readReal(row, column, fallback));
}

// The decoder gets the optional and can return none, which keeps "no list stored" apart from an
// empty list.
OptTextList readStringList(const SettingsRow& row, const QString& column, const OptTextList&)
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return decodeStringList(text);
}

QStringList readHighlights(const SettingsRow& row, const QString& column, const QStringList&)
{
    bool unreadable = false;
    const auto text = storedText(row, column, unreadable);
    if (unreadable) {
        reportUnreadable(column, row.value(column));
    }
    return decodeSetupHighlightsSeen(text);
}

// These overloads fix which variant type is written for each field type. A string literal passed
// directly would pick the bool overload, because a pointer converts to bool before it converts to
// QString, so texts must arrive as QString.
QVariant columnValue(bool value) { return QVariant(value); }
QVariant columnValue(qint64 value) { return QVariant::fromValue<qint64>(value); }
QVariant columnValue(double value) { return QVariant(value); }
QVariant columnValue(const QString& value) { return QVariant(value); }
// The mode is written by its name, since readReplayGainMode accepts only text from this column.
QVariant columnValue(ReplayGainMode value) { return QVariant(storedName(value)); }
template <typename T>
QVariant columnValue(const std::optional<T>& value)
{
    // None becomes an invalid QVariant, so an unset bit rate is not confused with a bit rate of 0.
    return value ? columnValue(*value) : QVariant();
}

} // namespace

double sanitizeVolume(double volume)
{
    // NaN would pass through clamp unchanged because its comparisons are false. Infinities of
    // either sign also give full volume, whereas ordinary values are clamped: 1.4 gives 1.0 and
    // -0.2 gives 0.0.
    if (!std::isfinite(volume)) {
        return 1.0;
    }
    return std::clamp(volume, 0.0, 1.0);
}

double sanitizeAudibleVolume(double volume)
{
    const double sanitized = sanitizeVolume(volume);
    // Anything at or below 0.001 counts as silence and gives full volume, so 0.0 and 0.0005 become
    // 1.0 while 0.05 is kept. A negative input is first clamped to 0.0 and so ends at 1.0 too.
    return sanitized <= 0.001 ? 1.0 : sanitized;
}

const AppSettingsModel& AppSettingsModel::defaults()
{
    // A function-local static is built on first use, and its initialisation is thread-safe. The
    // returned reference stays valid until the program's statics are destroyed.
    static const AppSettingsModel model;
    return model;
}

AppSettingsModel AppSettingsModel::fromRow(const SettingsRow& row)
{
    AppSettingsModel model;
#define TARLO_SETTINGS_READ(Type, name, def, column, reader)                                                      \
    model.name##_ = reader(row, QStringLiteral(column), model.name##_);
    // Expands to one assignment per table row. Each member still holds its table default when its
    // reader runs, so passing the member as the fallback is enough, and no reader depends on a
    // field read before it.
    TARLO_APP_SETTINGS_FIELDS(TARLO_SETTINGS_READ)
#undef TARLO_SETTINGS_READ
    model.baseline_ = std::make_shared<const SettingsColumnValues>(model.saveAllValues());
    // The baseline holds decoded values, so it must be taken after all fields are read. A stored
    // volume of 3.0 is already 1.0 in it, and comparing it with a later save shows no change for
    // that column.
    return model;
}

AppSettingsModel AppSettingsModel::copyWith(const Changes& changes) const
{
    AppSettingsModel copy = *this;
#define TARLO_SETTINGS_COPY(name)                                                                                 \
    if (changes.name) {                                                                                           \
        copy.name##_ = *changes.name;                                                                             \
    }
    // Tests whether a replacement is present, not what it is, so a given false or 0 still replaces
    // the old value.
    TARLO_APP_SETTINGS_COPYABLE(TARLO_SETTINGS_COPY)
#undef TARLO_SETTINGS_COPY
    if (changes.clearWifiBitRate) copy.wifiMaxBitRate_.reset();
    // The clear flags are applied after the replacements, and that order is what lets them win:
    // wifiFormat set to "mp3" together with clearWifiFormat ends as none.
    if (changes.clearWifiFormat) copy.wifiFormat_.reset();
    if (changes.clearCellularBitRate) copy.cellularMaxBitRate_.reset();
    if (changes.clearCellularFormat) copy.cellularFormat_.reset();
    if (changes.clearColorSchemeSeed) copy.colorSchemeSeed_.reset();
    if (changes.clearReplayGainUntaggedDb) copy.replayGainUntaggedDb_.reset();
    if (changes.clearLastFmApiKey) copy.lastFmApiKey_.reset();
    return copy;
}

IntegrationPolicy AppSettingsModel::integrationPolicy(bool lastFmKeyUsable) const
{
    // Six bool arguments follow one another here, so swapping two of them would still compile.
    // Keep their order in step with fromSettings when either side changes.
    return IntegrationPolicy::fromSettings(disabledIntegrations_, lastFmKeyUsable, listenBrainzScrobblingEnabled_,
                                           listenBrainzTokenValid_, externalIntegrationsEnabled_,
                                           updateCheckEnabled_, useLrclib_);
}

bool AppSettingsModel::lastFmAvailable(const std::function<bool()>& hasLastFmApiKeyProvider) const
{
    // The key of the build decides which source is asked. If it is not blank, the provider
    // answers, and a missing provider counts as no. Otherwise the stored key counts, and one made
    // only of spaces is treated as absent.
    if (!QString::fromLatin1(kBuildLastFmApiKey).trimmed().isEmpty()) {
        return hasLastFmApiKeyProvider && hasLastFmApiKeyProvider();
    }
    return lastFmApiKey_ && !lastFmApiKey_->trimmed().isEmpty();
}

SavedPlaybackAdjustments AppSettingsModel::savedPlaybackAdjustments() const
{
    // The selected id is copied without checking that the preset list contains it, so the receiver
    // has to cope with an id that matches nothing.
    return SavedPlaybackAdjustments{
        .values = PlaybackAdjustments{playbackSpeed(), playbackPitchSemitones(), lockPitchToSpeed()},
        .presets = playbackPresets(),
        .selectedPresetId = selectedPlaybackPresetId(),
    };
}

// The fields are copied by hand, not through the table. A new appearance setting must be added
// here as well, or matchingAppearanceLook cannot notice that it changed. Enumerations go in under
// their stored names.
AppearanceSnapshot AppSettingsModel::appearanceSnapshot() const
{
    AppearanceSnapshot snapshot;
    snapshot.themeMode = storedName(themeMode_);
    snapshot.oledForAuto = oledForAuto_;
    snapshot.colorStyle = colorStyle_;
    snapshot.colorSchemeSeed = colorSchemeSeed_;
    // The extra flag states outright that there is no seed. It tests presence, so a seed of 0 is
    // still a seed and leaves the flag false.
    snapshot.colorSchemeSeedCleared = !colorSchemeSeed_;
    snapshot.dynamicAlbumColorEnabled = dynamicAlbumColorEnabled_;
    snapshot.nightScheduleEnabled = nightScheduleEnabled_;
    snapshot.nightScheduleStartMinutes = nightScheduleStartMinutes_;
    snapshot.nightScheduleEndMinutes = nightScheduleEndMinutes_;
    snapshot.albumArtShade = albumArtShade_;
    snapshot.albumArtColoredShade = albumArtColoredShade_;
    snapshot.colorVividness = colorVividness_;
    snapshot.surfaceDepthLight = surfaceDepthLight_;
    snapshot.surfaceDepthDark = surfaceDepthDark_;
    snapshot.surfaceTintLight = surfaceTintLight_;
    snapshot.surfaceTintDark = surfaceTintDark_;
    snapshot.controlColor = controlColor_;
    snapshot.flatSurfaces = flatSurfaces_;
    snapshot.flatAreas = flatAreas_.bits();
    snapshot.cornerStyle = storedName(cornerStyle_);
    snapshot.coverArtShape = coverArtShape_;
    snapshot.nowPlayingArtShape = nowPlayingArtShape_;
    snapshot.artistCardShape = artistCardShape_;
    snapshot.gridArtworkSize = storedName(gridArtworkSize_);
    snapshot.albumGridDensity = albumGridDensity_;
    snapshot.albumGridDensityCleared = !albumGridDensity_;
    snapshot.density = storedName(density_);
    snapshot.artistViewMode = storedName(artistViewMode_);
    snapshot.nowPlayingBackground = storedName(nowPlayingBackground_);
    return snapshot;
}

std::optional<QString> AppSettingsModel::matchingAppearanceLook(const std::optional<QString>& prefer) const
{
    const AppearanceSnapshot current = appearanceSnapshot();
    // While looks switch automatically with the system theme, the keys owned by that switch are
    // left out of the comparison, so a change made by the switch does not make a look stop
    // matching.
    const QSet<QString> ignored = autoLooksEnabled_ && themeMode_ == ThemeMode::system ? autoSwitchOwnedKeys()
                                                                                            : QSet<QString>{};
    // A given id takes the place of the saved selection, which is then not tried separately.
    // Suppose looks A and B both match: with B preferred the answer is B, and with nothing
    // preferred it is A, the first in the list. If B no longer matches, A is the answer as well.
    const std::optional<QString> preferred = prefer ? prefer : selectedAppearanceLookId_;
    if (preferred) {
        for (const auto& look : appearanceLooks_) {
            if (look.id == *preferred && appearanceLookMatches(look, current, ignored)) {
                return preferred;
            }
        }
    }
    for (const auto& look : appearanceLooks_) {
        if (appearanceLookMatches(look, current, ignored)) {
            return look.id;
        }
    }
    return std::nullopt;
}

SettingsColumnValues AppSettingsModel::saveAllValues() const
{
    // Built once and then shared by all calls. It lets the list below name fields only, while the
    // column names come from the table.
    static const QHash<QString, QString> columnOfField = [] {
        QHash<QString, QString> map;
#define TARLO_SETTINGS_COLUMN(Type, name, def, column, reader) map.insert(QStringLiteral(#name), QStringLiteral(column));
        TARLO_APP_SETTINGS_FIELDS(TARLO_SETTINGS_COLUMN)
#undef TARLO_SETTINGS_COLUMN
        return map;
    }();
    SettingsColumnValues values;
#define TARLO_SAVE_AS_IS(name) values.append({columnOfField.value(QStringLiteral(#name)), columnValue(name##_)});
    // This list sets the order of the saved columns. Each name is also used as a member, so a
    // misspelled one fails to compile. A field that is in the table but not listed here or below
    // is loaded but not written by this save.
    TARLO_SAVE_AS_IS(wifiMaxBitRate) TARLO_SAVE_AS_IS(wifiFormat) TARLO_SAVE_AS_IS(cellularMaxBitRate)
    TARLO_SAVE_AS_IS(cellularFormat) TARLO_SAVE_AS_IS(cachedPlaybackFirst) TARLO_SAVE_AS_IS(scrobbleEnabled)
    TARLO_SAVE_AS_IS(gaplessEnabled) TARLO_SAVE_AS_IS(fastSeekingEnabled) TARLO_SAVE_AS_IS(prefetchNextOnMobileData)
    TARLO_SAVE_AS_IS(skipSilenceEnabled) TARLO_SAVE_AS_IS(showAlbumsPage) TARLO_SAVE_AS_IS(showRadioPage)
    TARLO_SAVE_AS_IS(showPlaylistsPage) TARLO_SAVE_AS_IS(showArtistsPage) TARLO_SAVE_AS_IS(showLikedPage)
    TARLO_SAVE_AS_IS(showGenresPage) TARLO_SAVE_AS_IS(wifiOnlyDownloads) TARLO_SAVE_AS_IS(autoDownloadStarredOnWifi)
    TARLO_SAVE_AS_IS(customDownloadFolderEnabled) TARLO_SAVE_AS_IS(customDownloadFolderPath)
    TARLO_SAVE_AS_IS(appLocale) TARLO_SAVE_AS_IS(crossfadeEnabled) TARLO_SAVE_AS_IS(crossfadeDurationSeconds)
    TARLO_SAVE_AS_IS(crossfadeType) TARLO_SAVE_AS_IS(updateChannel) TARLO_SAVE_AS_IS(syncIntervalMinutes)
    TARLO_SAVE_AS_IS(backgroundSyncUnmeteredOnly) TARLO_SAVE_AS_IS(replayGainMode) TARLO_SAVE_AS_IS(replayGainPreamp)
    TARLO_SAVE_AS_IS(replayGainUntaggedDb) TARLO_SAVE_AS_IS(homeRecommendationsAutoAdvance)
    TARLO_SAVE_AS_IS(homeRecommendationsIntervalSeconds) TARLO_SAVE_AS_IS(desktopFocusPlayerModeEnabled)
    TARLO_SAVE_AS_IS(desktopNavbarStyle) TARLO_SAVE_AS_IS(desktopNavbarAutohide) TARLO_SAVE_AS_IS(tabletMediumSidebar)
    TARLO_SAVE_AS_IS(queueEndStartAgain) TARLO_SAVE_AS_IS(albumQueueEnabled) TARLO_SAVE_AS_IS(matchFlowEnabled)
    TARLO_SAVE_AS_IS(likedQueueEnabled)
#undef TARLO_SAVE_AS_IS
    values.append({QStringLiteral("replay_gain_loudness"), storedName(replayGainLoudness_)});
    // Volumes are limited again on the way out, so the saved values are within range however the
    // fields were filled. These last four entries repeat their column names as literals, so a
    // rename in the table must be repeated here.
    values.append({QStringLiteral("desktop_playback_volume"), sanitizeVolume(desktopPlaybackVolume_)});
    values.append({QStringLiteral("desktop_last_audible_volume"), sanitizeAudibleVolume(desktopLastAudibleVolume_)});
    values.append({QStringLiteral("library_page_order"), columnValue(encodeLibraryPageOrder(libraryPageOrder_))});
    return values;
}

} // namespace tarlo
