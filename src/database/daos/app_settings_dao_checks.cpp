/*
 * Gathers the reasons why a change to the app_settings row can't be accepted and throws them
 * together, so that a caller sees all the bad fields at once instead of the first one. A common
 * pass over the present members serves both ordinary updates and the whole-settings save; the save
 * then adds an allow-list of columns on top. Single arguments that have no change set go through a
 * one-failure throw instead. Nothing is corrected or written here: a check either returns silently
 * or throws InvalidDataException. The only shared state is two constant column lists, built on
 * first use.
 */
#include "database/daos/app_settings_dao_checks.h"

#include <cmath>

namespace tarlo::app_settings_checks {

namespace {

// Only the schema upgrades write these; haptics_disabled changes only
// through the bit-wise UPDATE of one category.
const QStringList& unwritableColumns()
{
    static const QStringList columns{
        QStringLiteral("art_tinted_now_playing"),     QStringLiteral("sheet_style"),
        QStringLiteral("customize_queue_menus"),      QStringLiteral("queue_background"),
        QStringLiteral("menu_background"),            QStringLiteral("audio_muse_server_url"),
        QStringLiteral("audio_muse_api_key"),         QStringLiteral("audio_muse_enabled"),
        QStringLiteral("cover_art_border_radius"),    QStringLiteral("now_playing_art_border_radius"),
        QStringLiteral("last_fm_scrobbling_enabled"), QStringLiteral("last_fm_session_connected"),
        QStringLiteral("custom_kestrow_servers"),     QStringLiteral("haptics_disabled"),
    };
    return columns;
}

// Accepts a member of whatever type the visitor hands over. The branches are chosen at compile
// time, so std::isfinite is never instantiated for text or other types that it can't take.
template <typename T>
bool isNonFinite(const T& value)
{
    if constexpr (std::is_same_v<T, double>) {
        return !std::isfinite(value);
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        // A null is not a bad number and passes; only a held NaN or infinity counts.
        return value && !std::isfinite(*value);
    } else {
        return false;
    }
}

// Returns the failures instead of throwing, so that checkSaveAll can append its own before
// deciding.
QList<ValidationFailure> failuresOf(const AppSettingsTable& table, const AppSettingsTableCompanion& change)
{
    QList<ValidationFailure> failures = table.validateIntegrity(change, false);
    // Absent members are skipped before value() is read. The index passed by visit also picks the
    // entry in kColumns, so both must keep the same column order.
    AppSettingsTableCompanion::visit(change, [&](int i, const auto& member) {
        if (member.isAbsent()) {
            return;
        }
        const ColumnInfo& column = AppSettingsTable::kColumns[i];
        const QString field = QString::fromLatin1(column.fieldName);
        // Compared by SQL name but reported by field name. A listed column is refused whatever its
        // value, so its number is not examined as well.
        if (unwritableColumns().contains(QLatin1String(column.sqlName))) {
            failures.append({field, QString::fromLatin1(kNotWrittenHere)});
        } else if (isNonFinite(member.value())) {
            failures.append({field, QString::fromLatin1(kNotFinite)});
        }
    });
    // A present null passes, which is how the key gets cleared; a present text is refused.
    if (change.lastFmApiKey.isPresent() && change.lastFmApiKey.value()) {
        failures.append({QStringLiteral("lastFmApiKey"), QString::fromLatin1(kCredentialColumn)});
    }
    return failures;
}

} // namespace

// Always throws, so code after a call to it is not reached.
void refuse(const QString& name, const QString& reason)
{
    throw InvalidDataException(QString::fromLatin1(AppSettingsTable::info().sqlName), {{name, reason}});
}

void checkChange(const AppSettingsTable& table, const AppSettingsTableCompanion& change)
{
    const QList<ValidationFailure> failures = failuresOf(table, change);
    if (!failures.isEmpty()) {
        throw InvalidDataException(QString::fromLatin1(AppSettingsTable::info().sqlName), failures);
    }
}

// The values and the update list are checked separately. Failures from values are keyed by field
// name, those from updateColumns by the column name as given.
void checkSaveAll(const AppSettingsTable& table, const AppSettingsTableCompanion& values, const QStringList& updateColumns)
{
    QList<ValidationFailure> failures = failuresOf(table, values);
    AppSettingsTableCompanion::visit(values, [&](int i, const auto& member) {
        const ColumnInfo& column = AppSettingsTable::kColumns[i];
        // This adds to the common failures: a present haptics_disabled is reported twice, first as
        // not written here, then as not in the whole save.
        if (member.isPresent() && !wholeSaveColumns().contains(QLatin1String(column.sqlName))) {
            failures.append({QString::fromLatin1(column.fieldName), QString::fromLatin1(kNotInWholeSave)});
        }
    });
    for (const QString& column : updateColumns) {
        if (!wholeSaveColumns().contains(column)) {
            failures.append({column, QString::fromLatin1(kNotInWholeSave)});
        }
    }
    if (!failures.isEmpty()) {
        throw InvalidDataException(QString::fromLatin1(AppSettingsTable::info().sqlName), failures);
    }
}

void checkHapticCategoryBit(qint64 bit)
{
    // A power of two shares no bits with the number below it: 8 & 7 is 0 and passes, 12 & 11 is 8
    // and is refused. The range test must stay, since 0 would pass the bit test and so would 128.
    if (bit < 1 || bit > 64 || (bit & (bit - 1)) != 0) {
        refuse(QStringLiteral("category"), QStringLiteral("Not a haptic category bit: %1").arg(bit));
    }
}

// Holds SQL column names, not field names. A column added to the whole-settings save must be
// listed here too, or checkSaveAll refuses it.
const QStringList& wholeSaveColumns()
{
    static const QStringList columns{
        QStringLiteral("album_queue_enabled"),
        QStringLiteral("auto_download_starred_on_wifi"),
        QStringLiteral("cached_playback_first"),
        QStringLiteral("cellular_format"),
        QStringLiteral("cellular_max_bit_rate"),
        QStringLiteral("custom_download_folder_enabled"),
        QStringLiteral("custom_download_folder_path"),
        QStringLiteral("gapless_enabled"),
        QStringLiteral("library_page_order"),
        QStringLiteral("liked_queue_enabled"),
        QStringLiteral("match_flow_enabled"),
        QStringLiteral("replay_gain_loudness"),
        QStringLiteral("replay_gain_mode"),
        QStringLiteral("scrobble_enabled"),
        QStringLiteral("show_albums_page"),
        QStringLiteral("show_artists_page"),
        QStringLiteral("show_genres_page"),
        QStringLiteral("show_liked_page"),
        QStringLiteral("show_playlists_page"),
        QStringLiteral("show_radio_page"),
        QStringLiteral("skip_silence_enabled"),
        QStringLiteral("wifi_format"),
        QStringLiteral("wifi_max_bit_rate"),
        QStringLiteral("wifi_only_downloads"),
        QStringLiteral("fast_seeking_enabled"),
        QStringLiteral("prefetch_next_on_mobile_data"),
        QStringLiteral("app_locale"),
        QStringLiteral("crossfade_enabled"),
        QStringLiteral("crossfade_duration_seconds"),
        QStringLiteral("crossfade_type"),
        QStringLiteral("update_channel"),
        QStringLiteral("sync_interval_minutes"),
        QStringLiteral("background_sync_unmetered_only"),
        QStringLiteral("replay_gain_preamp"),
        QStringLiteral("replay_gain_untagged_db"),
        QStringLiteral("home_recommendations_auto_advance"),
        QStringLiteral("home_recommendations_interval_seconds"),
        QStringLiteral("desktop_focus_player_mode_enabled"),
        QStringLiteral("desktop_playback_volume"),
        QStringLiteral("desktop_last_audible_volume"),
        QStringLiteral("desktop_navbar_style"),
        QStringLiteral("desktop_navbar_autohide"),
        QStringLiteral("tablet_medium_sidebar"),
        QStringLiteral("queue_end_start_again"),
    };
    return columns;
}

} // namespace tarlo::app_settings_checks
