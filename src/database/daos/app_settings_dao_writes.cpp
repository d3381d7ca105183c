// The single-setting writes: each builds one change set of its own columns
// and hands it to the common update, which stamps updated_at. Nothing is
// read first, so writes of different settings never undo each other.

#include "database/daos/app_settings_dao.h"

#include "common/flat_area_bits.h"
#include "database/daos/app_settings_dao_checks.h"

#include <algorithm>

namespace tarlo {

namespace {

// Holds a time of day in minutes to 0 (00:00) through 1439 (23:59). A value past the end stops
// there and does not wrap: 1500 becomes 1439, not 60, and -5 becomes 0.
qint64 clampMinutes(qint64 minutes)
{
    return std::clamp<qint64>(minutes, 0, 1439);
}

// A look id trimmed; an empty result clears the column.
OptionalText trimmedLookId(const QString& id)
{
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() ? OptionalText() : OptionalText(trimmed);
}

// Exact, case-sensitive match: with a list that starts with "rounded", "soft" comes back as it is
// if listed, while "Soft" falls back to "rounded". The list must not be empty, because its first
// entry is the fallback and is read without a check.
QString firstNameOrDefault(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate)) {
            return name;
        }
    }
    return QString::fromLatin1(*names.begin());
}

} // namespace

// Body shared by the settings that need no clamp, fallback or refusal of their own. The method
// moves its value into the one named field, so the other settings stay out of the update.
#define TARLO_DEFINE_PLAIN_WRITE(method, field, Type)                                                             \
    QCoro::Task<void> AppSettingsDao::method(Type value)                                                          \
    {                                                                                                             \
        Change change;                                                                                            \
        change.field = std::move(value);                                                                          \
        co_await updateSettingsRow(std::move(change));                                                            \
    }
// Expands to one method definition per entry of the list, with the body above.
TARLO_APP_SETTINGS_PLAIN_WRITES(TARLO_DEFINE_PLAIN_WRITE)
#undef TARLO_DEFINE_PLAIN_WRITE

QCoro::Task<void> AppSettingsDao::updateListeningSettings(ListeningSettingsChanges changes)
{
    Change change;
    change.wifiMaxBitRate = changes.wifiMaxBitRate;
    change.wifiFormat = changes.wifiFormat;
    change.cellularMaxBitRate = changes.cellularMaxBitRate;
    change.cellularFormat = changes.cellularFormat;
    change.cachedPlaybackFirst = changes.cachedPlaybackFirst;
    change.scrobbleEnabled = changes.scrobbleEnabled;
    change.gaplessEnabled = changes.gaplessEnabled;
    change.crossfadeEnabled = changes.crossfadeEnabled;
    change.crossfadeDurationSeconds = changes.crossfadeDurationSeconds;
    change.crossfadeType = changes.crossfadeType;
    change.albumQueueEnabled = changes.albumQueueEnabled;
    change.likedQueueEnabled = changes.likedQueueEnabled;
    co_await updateSettingsRow(std::move(change));
}

// The two volumes go out in one update, so the row never holds a new playback volume beside the
// last audible volume of an earlier call.
QCoro::Task<void> AppSettingsDao::setDesktopVolumes(double playbackVolume, double lastAudibleVolume)
{
    Change change;
    change.desktopPlaybackVolume = playbackVolume;
    change.desktopLastAudibleVolume = lastAudibleVolume;
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::markDownloadQualityPrompted()
{
    Change change;
    change.downloadQualityPrompted = true;
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setMaxConcurrentDownloads(qint64 count)
{
    Change change;
    change.maxConcurrentDownloads = clampMaxConcurrentDownloads(count);
    co_await updateSettingsRow(std::move(change));
}

// An argument left out keeps its column out of the update. Start and end are clamped separately
// and not compared, so a night across midnight, such as 1320 to 360 (22:00 to 06:00), is stored as
// given.
QCoro::Task<void> AppSettingsDao::updateNightSchedule(std::optional<bool> enabled, std::optional<qint64> startMinutes,
                                                      std::optional<qint64> endMinutes)
{
    Change change;
    if (enabled) {
        change.nightScheduleEnabled = *enabled;
    }
    if (startMinutes) {
        change.nightScheduleStartMinutes = clampMinutes(*startMinutes);
    }
    if (endMinutes) {
        change.nightScheduleEndMinutes = clampMinutes(*endMinutes);
    }
    co_await updateSettingsRow(std::move(change));
}

// Writes the autoThemeSource and autoDark columns, not the nightSchedule columns that
// updateNightSchedule writes; the two sets are independent.
QCoro::Task<void> AppSettingsDao::setNightSchedule(OptionalText source, std::optional<qint64> darkStartMinutes,
                                                   std::optional<qint64> darkEndMinutes)
{
    Change change;
    // A source other than these two names is dropped without an error, while minutes passed in the
    // same call are still written.
    if (source && (*source == QLatin1String("device") || *source == QLatin1String("schedule"))) {
        change.autoThemeSource = *source;
    }
    if (darkStartMinutes) {
        change.autoDarkStartMinutes = clampMinutes(*darkStartMinutes);
    }
    if (darkEndMinutes) {
        change.autoDarkEndMinutes = clampMinutes(*darkEndMinutes);
    }
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setAutoLooks(std::optional<bool> enabled, OptionalText lightLookId,
                                               OptionalText darkLookId)
{
    Change change;
    if (enabled) {
        change.autoLooksEnabled = *enabled;
    }
    // Two levels of absence: no argument leaves the stored look alone, and a blank one reaches
    // trimmedLookId and clears the column.
    if (lightLookId) {
        change.autoLightLookId = trimmedLookId(*lightLookId);
    }
    if (darkLookId) {
        change.autoDarkLookId = trimmedLookId(*darkLookId);
    }
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setAutoLooksAppliedMode(QString mode)
{
    // An unknown mode ends the call before the common update, so nothing is written and updated_at
    // stays as it was.
    if (mode != QLatin1String("light") && mode != QLatin1String("dark")) {
        co_return;
    }
    Change change;
    change.autoLooksAppliedMode = OptionalText(mode);
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setColorTuning(ColorTuningColumns tuning)
{
    // refuse() throws and does not return, so a wrong control name leaves the other five columns
    // unwritten as well.
    if (tuning.controls != QLatin1String("accent") && tuning.controls != QLatin1String("white")) {
        app_settings_checks::refuse(QStringLiteral("controls"), QStringLiteral("Not a control colour"));
    }
    Change change;
    change.colorVividness = tuning.vividness;
    change.surfaceDepthLight = tuning.lightDepth;
    change.surfaceDepthDark = tuning.darkDepth;
    change.surfaceTintLight = tuning.lightTint;
    change.surfaceTintDark = tuning.darkTint;
    change.controlColor = tuning.controls;
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setFlatAreas(qint64 bits)
{
    // FlatAreas::fromBits's own check, before the row is touched.
    Change change;
    change.flatAreas = checkedFlatAreaBits(bits);
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setCornerStyle(QString name)
{
    Change change;
    // An unknown name is stored as "rounded", where setHomeDensity throws for one.
    change.cornerStyle = firstNameOrDefault(name, {"rounded", "soft", "square"});
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setNowPlayingBackground(QString name)
{
    Change change;
    change.nowPlayingBackground = firstNameOrDefault(name, {"tinted", "artwork", "plain"});
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setHomeDensity(QString storedName)
{
    if (storedName != QLatin1String("comfortable") && storedName != QLatin1String("compact")) {
        app_settings_checks::refuse(QStringLiteral("density"), QStringLiteral("Not a layout density"));
    }
    Change change;
    change.homeDensity = storedName;
    co_await updateSettingsRow(std::move(change));
}

// The token flag is written on each call, the other two columns on request. clearUserName wins
// over a name given with it: userName "ann" with clearUserName true stores null. With neither, the
// stored name stays.
QCoro::Task<void> AppSettingsDao::updateListenBrainz(bool tokenValid, std::optional<bool> enabled,
                                                     OptionalText userName, bool clearUserName)
{
    Change change;
    change.listenBrainzTokenValid = tokenValid;
    if (enabled) {
        change.listenBrainzScrobblingEnabled = *enabled;
    }
    if (clearUserName) {
        change.listenBrainzUserName = OptionalText();
    } else if (userName) {
        change.listenBrainzUserName = userName;
    }
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setLastFmApiKey(OptionalText key)
{
    // A null or empty key passes, and either way null is written below, so this method can clear
    // the column but never fill it.
    if (key && !key->isEmpty()) {
        // Refused before any SQL runs: the row is not a place for credentials.
        app_settings_checks::refuse(QStringLiteral("lastFmApiKey"),
                                    QString::fromLatin1(app_settings_checks::kCredentialColumn));
    }
    Change change;
    // An explicit null is a present value in the change set, unlike a field never assigned, so the
    // update does clear the column.
    change.lastFmApiKey = OptionalText();
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setIntegrationsNoticeDismissed()
{
    Change change;
    change.integrationsNoticeDismissed = true;
    co_await updateSettingsRow(std::move(change));
}

QCoro::Task<void> AppSettingsDao::setOnboardingVersion()
{
    Change change;
    // Overwrites whatever is stored with 1; the old value is not read.
    change.onboardingVersion = qint64(1);
    co_await updateSettingsRow(std::move(change));
}

} // namespace tarlo
