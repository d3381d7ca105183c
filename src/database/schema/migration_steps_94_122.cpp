/*
 * Moves the schema up one version at a time, from 97 to 122, with one function for each step. The
 * steps add missing columns and tables through the MigrationContext, and a few also rewrite stored
 * values so that earlier settings carry over. Some read what an earlier one adds
 * (album_art_colored_shade, sheet_style), so they must run in ascending order. No step here opens
 * a transaction or writes the version number.
 */
#include "common/ordered_json.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_step_bodies.h"
#include "database/sqlite/connection.h"

#include <algorithm>
#include <optional>

namespace tarlo::migration {

namespace {

const QString kAppSettings = QStringLiteral("app_settings");

// Shared by the steps to 101 and to 102. A column is added only where it is missing, so the second
// call has nothing left to add after the first.
void addAppearanceColumns(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings,
                                {"color_vividness", "surface_depth_light", "surface_depth_dark", "surface_tint_light",
                                 "surface_tint_dark", "control_color", "appearance_looks",
                                 "selected_appearance_look_id"});
}

// A JSON array of the keys in ascending order of their character codes.
QString encodeSortedKeys(QStringList keys)
{
    // compare() is case-sensitive and goes by UTF-16 code units, so "Zoo" comes before "apple",
    // and "deezer" before "deezer.searchRanking". The list is the function's own copy, so the
    // caller's order is not disturbed.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    OrderedJson array = OrderedJson::array();
    for (const QString& key : keys) {
        array.push_back(jsonString(key));
    }
    return dumpOrderedJson(array);
}

} // namespace

// Runs the bodies of two earlier steps before its own, so whatever they add is in place first.
void from97To98(MigrationContext& context)
{
    from92To93(context);
    from93To94(context);
    // Each column is checked separately, so a table that already holds some of them gets just the
    // rest.
    for (const char* column : {"color_style", "oled_for_auto", "night_schedule_enabled", "night_schedule_start_minutes",
                               "night_schedule_end_minutes", "flat_surfaces", "setup_highlights_seen_release",
                               "setup_card_dismissed_release"}) {
        context.addColumnIfMissing(kAppSettings, QString::fromLatin1(column));
    }
    // A settings table without the old tint flag keeps the new default.
    if (context.addColumnIfMissing(kAppSettings, QStringLiteral("now_playing_background"))
        && context.columnExists(kAppSettings, QStringLiteral("art_tinted_now_playing"))) {
        // In SQL a NULL flag is not equal to 1, so such a row becomes 'plain', like a row holding
        // 0.
        context.run(QStringLiteral("UPDATE app_settings SET now_playing_background = CASE WHEN "
                                   "art_tinted_now_playing = 1 THEN 'tinted' ELSE 'plain' END"));
    }
    context.addColumnsIfMissing(kAppSettings, {"corner_style", "setup_highlights_seen"});
}

void from98To99(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"flat_areas", "album_art_colored_shade"});
}

void from99To100(MigrationContext& context)
{
    // The old value is copied only together with adding the new column. If album_art_shade is
    // already there, the second test is not even made and the stored choice stays.
    if (context.addColumnIfMissing(kAppSettings, QStringLiteral("album_art_shade"))
        && context.columnExists(kAppSettings, QStringLiteral("album_art_colored_shade"))) {
        // Only a 1 is carried over; rows with 0 or NULL keep the default of the new column.
        context.run(QStringLiteral("UPDATE app_settings SET album_art_shade = 1 WHERE album_art_colored_shade = 1"));
    }
}

void from100To101(MigrationContext& context)
{
    addAppearanceColumns(context);
}

// Repeats the work of the step before; a file that starts at 101 and lacks some of these columns
// gets them here.
void from101To102(MigrationContext& context)
{
    addAppearanceColumns(context);
}

void from102To103(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("download_queue"), {"failure_reason", "failure_detail", "finish_journal"});
}

void from103To104(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("playlists"), {"is_local", "read_only"});
    context.addColumnIfMissing(kAppSettings, QStringLiteral("playlist_create_on_server"));
    context.createTableIfMissing(QStringLiteral("local_radio_stations"));
    // The key column decides whether anything is cleared: without it the address and the enabled
    // flag are left alone, even if their columns exist.
    if (context.columnExists(kAppSettings, QStringLiteral("audio_muse_api_key"))) {
        // The key goes whatever else of the service the table still holds.
        QStringList assignments{QStringLiteral("audio_muse_api_key = NULL")};
        // SQLite rejects a statement that names a missing column, so an assignment is added only
        // once its column is known to exist.
        if (context.columnExists(kAppSettings, QStringLiteral("audio_muse_server_url"))) {
            assignments.prepend(QStringLiteral("audio_muse_server_url = NULL"));
        }
        if (context.columnExists(kAppSettings, QStringLiteral("audio_muse_enabled"))) {
            assignments.append(QStringLiteral("audio_muse_enabled = 0"));
        }
        // With all three columns the assignments are audio_muse_server_url = NULL,
        // audio_muse_api_key = NULL, audio_muse_enabled = 0; with the key column alone only the
        // middle one remains. There is no WHERE, so every row is cleared.
        context.run(QStringLiteral("UPDATE app_settings SET ") + assignments.join(QStringLiteral(", ")));
    }
}

void from104To105(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("external_lyrics_cache"), QStringLiteral("instrumental"));
}

void from105To106(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("fast_seeking_enabled"));
}

void from106To107(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("prefetch_next_on_mobile_data"));
}

void from107To108(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("songs"), QStringLiteral("genres"));
    // The candidate table of the sync gains the column in the same step as songs, so neither is
    // without it at 108.
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_songs"), QStringLiteral("genres"));
    context.createTableIfMissing(QStringLiteral("song_genre_index"));
    context.addColumnIfMissing(kAppSettings, QStringLiteral("show_genres_page"));
}

void from108To109(MigrationContext& context)
{
    // This step changes values only. Rows with another style than 'comfortable' are not touched.
    if (context.columnExists(kAppSettings, QStringLiteral("desktop_navbar_style"))) {
        context.run(QStringLiteral(
            "UPDATE app_settings SET desktop_navbar_style = 'compact' WHERE desktop_navbar_style = 'comfortable'"));
    }
}

// Adds "deezer.searchRanking" to the disabled integrations if "deezer" is already among them or
// external integrations are off altogether. For example, ["deezer"] becomes
// ["deezer","deezer.searchRanking"], and [] with integrations off becomes
// ["deezer.searchRanking"], while [] with integrations on stays as it is.
void from109To110(MigrationContext& context)
{
    if (!context.hasColumns(kAppSettings, {"disabled_integrations", "external_integrations_enabled"})) {
        return;
    }
    QString stored;
    bool integrationsEnabled = true;
    {
        // The block ends the life of the select before the update of the same row is prepared.
        Statement select = context.connection().prepare(QStringLiteral(
            "SELECT disabled_integrations, external_integrations_enabled FROM app_settings WHERE id = 1"));
        if (select.step() != StepResult::Row) {
            return;
        }
        stored = select.columnText(0);
        integrationsEnabled = select.columnInt64(1) != 0;
    }
    // A stored list that is not a JSON array is left for the settings code.
    const std::optional<OrderedJson> document = tryParseOrderedJson(stored);
    if (!document || !document->is_array()) {
        return;
    }
    QStringList keys;
    for (const OrderedJson& item : *document) {
        // An item that is not a string is kept as its JSON text, so the number 5 becomes the key
        // "5". This and the removal of duplicates reach the table only if the update below is run.
        const QString key = item.is_string() ? qStringOf(item) : QString::fromStdString(item.dump());
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    if (!keys.contains(QStringLiteral("deezer")) && integrationsEnabled) {
        return;
    }
    const QString searchRanking = QStringLiteral("deezer.searchRanking");
    // Makes a repeated run harmless: a list that has the key is not rewritten, not even to sort
    // it.
    if (keys.contains(searchRanking)) {
        return;
    }
    keys.append(searchRanking);
    Statement update = context.connection().prepare(QStringLiteral("UPDATE app_settings SET disabled_integrations = ? WHERE id = 1"));
    update.bindText(1, encodeSortedKeys(keys));
    update.run();
}

void from110To111(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("replay_gain_untagged_db"));
}

void from111To112(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"haptics_enabled", "haptics_disabled"});
}

void from112To113(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"auto_theme_source", "auto_dark_start_minutes", "auto_dark_end_minutes",
                                               "auto_looks_enabled", "auto_light_look_id", "auto_dark_look_id",
                                               "auto_looks_applied_mode"});
}

void from113To114(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("sheet_style"));
}

void from114To115(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("keep_title_version_visible"));
}

void from115To116(MigrationContext& context)
{
    // Has to be read before the columns are added; afterwards the column would be found every time
    // and the values below would never be filled in.
    const bool hadCustomizeColumn = context.columnExists(kAppSettings, QStringLiteral("customize_queue_menus"));
    context.addColumnsIfMissing(kAppSettings, {"customize_queue_menus", "queue_background", "menu_background"});
    // If customize_queue_menus was there before, its value is kept. sheet_style comes from an
    // earlier step and is checked too, because both updates name it.
    if (!hadCustomizeColumn
        && context.hasColumns(kAppSettings, {"customize_queue_menus", "queue_background", "menu_background", "sheet_style"})) {
        context.run(QStringLiteral("UPDATE app_settings SET customize_queue_menus = 1, queue_background = 'plain', "
                                   "menu_background = 'plain' WHERE sheet_style = 'theme'"));
        // Only the switch is turned on here, and the two backgrounds keep their defaults. Rows
        // with any style other than 'theme' or 'album_color' keep the defaults of all three
        // columns.
        context.run(QStringLiteral("UPDATE app_settings SET customize_queue_menus = 1 WHERE sheet_style = 'album_color'"));
    }
}

void from116To117(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("tablet_medium_sidebar"));
}

void from117To118(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("queue_end_start_again"));
}

void from118To119(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("replay_gain_loudness"));
}

void from119To120(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("server_config"), {"alternate_url", "alternate_is_internal"});
}

void from120To121(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("server_config"), QStringLiteral("use_legacy_auth"));
}

void from121To122(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("home_recommendations_interval_seconds"));
}

} // namespace tarlo::migration
