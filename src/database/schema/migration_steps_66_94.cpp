/*
 * Carries a stored schema from version 66 to 94, one function per version step, all acting through
 * the MigrationContext. Beside adding tables and columns, these steps move data to a new shape and
 * then remove the old one: playlist positions, the equalizer settings, the genre data and the song
 * aliases. Where a step does both, it reads or copies the old data before it drops the source.
 * Some steps finish work begun by earlier ones, and from88To89 calls two of its predecessors
 * again, so their bodies must stay harmless when run twice.
 */
#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_step_bodies.h"
#include "database/sqlite/connection.h"

#include <optional>
#include <vector>

namespace tarlo::migration {

namespace {

const QString kAppSettings = QStringLiteral("app_settings");
constexpr const char* kCatalogueTables[] = {"artists", "albums", "songs"};

// ---- Playlist renumbering (75 to 76) ----

void renumberPlaylistMembership(MigrationContext& context)
{
    // The rows wait in a temporary table while playlist_songs is dropped and created again with
    // its declared rules. CREATE TABLE AS copies values but no constraints, so entries the new
    // table would refuse can still be held here and counted.
    context.run(QStringLiteral("CREATE TEMP TABLE playlist_membership_v75 AS SELECT * FROM playlist_songs"));
    context.dropTable(QStringLiteral("playlist_songs"));
    context.createTable(QStringLiteral("playlist_songs"));
    // The new table checks its playlists and songs: an entry whose playlist
    // or song is gone would fail the whole upgrade, so it is left behind and
    // counted, and the kept entries are numbered without it.
    const QString kept = QStringLiteral(
        "EXISTS (SELECT 1 FROM playlists WHERE playlists.id = playlist_membership_v75.playlist_id) AND EXISTS "
        "(SELECT 1 FROM songs WHERE songs.id = playlist_membership_v75.song_id)");
    // The count and the copy below use the same condition, and EXISTS is never NULL, so each old
    // entry is either copied or counted, not both.
    const qint64 orphans =
        context.connection()
            .queryInt64(QStringLiteral("SELECT COUNT(*) FROM playlist_membership_v75 WHERE NOT (") + kept
                        + QLatin1Char(')'))
            .value_or(0);
    // ROW_NUMBER starts at 1, so 1 is taken off to number each playlist from 0 without gaps. Equal
    // positions are settled by song id: songs c, b, a at positions 2, 5, 5 become c = 0, a = 1, b
    // = 2. The WHERE is applied before the numbering.
    context.run(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) SELECT playlist_id, "
                               "song_id, ROW_NUMBER() OVER ( PARTITION BY playlist_id ORDER BY sort_order, song_id) "
                               "- 1 FROM playlist_membership_v75 WHERE ")
                + kept);
    // A temporary table lives as long as its connection, so it is removed here rather than left
    // behind for the work that follows.
    context.run(QStringLiteral("DROP TABLE playlist_membership_v75"));
    if (orphans > 0) {
        AppLogger::warning(
            QStringLiteral("Playlist upgrade dropped %1 entries whose playlist or song is gone.").arg(orphans));
    }
}

// ---- Equalizer out of the settings (83 to 84) ----

bool legacyEqualizerWasInUse(MigrationContext& context)
{
    // Tells whether the old equalizer had anything set: it was on, loudness was on, or band gains
    // were stored. One of these is enough. Without the equalizer_enabled column or the settings
    // row with id 1 the answer is no.
    if (!context.columnExists(kAppSettings, QStringLiteral("equalizer_enabled"))) {
        return false;
    }
    // A settings table may hold only some of the old columns.
    const bool hasLoudness = context.columnExists(kAppSettings, QStringLiteral("loudness_enabled"));
    // As with loudness, an absent column is replaced by NULL in the SELECT, so the positions 0, 1
    // and 2 stay fixed. NULL reads as integer 0 and is not text, so it counts as not used.
    const bool hasGains = context.columnExists(kAppSettings, QStringLiteral("equalizer_band_gains"));
    Statement select = context.connection().prepare(
        QStringLiteral("SELECT equalizer_enabled, %1, %2 FROM app_settings WHERE id = 1")
            .arg(hasLoudness ? QStringLiteral("loudness_enabled") : QStringLiteral("NULL"),
                 hasGains ? QStringLiteral("equalizer_band_gains") : QStringLiteral("NULL")));
    if (select.step() != StepResult::Row) {
        return false;
    }
    if (select.columnInt64(0) != 0) {
        return true;
    }
    if (select.columnInt64(1) != 0) {
        return true;
    }
    // Stored gains count even with both switches off, since they show that the user had set up a
    // curve.
    return select.columnType(2) == ColumnType::Text && !select.columnText(2).isEmpty();
}

// ---- Equalizer workspaces (84 to 85) ----

std::optional<QString> workspacesFrom(const QString& configurationJson, const QString& workspaceKey)
{
    // Wraps one configuration in the nested form, keyed first by workspace and then by mode. With
    // the key "custom", {"mode":"m1","x":1} becomes
    // {"custom":{"mode":"m1","curves":{"m1":{"mode":"m1","x":1}}}}. Text that is not a JSON
    // object, or has no string "mode", gives nothing.
    const std::optional<OrderedJson> configuration = tryParseOrderedJson(configurationJson);
    if (!configuration || !configuration->is_object()) {
        return std::nullopt;
    }
    const auto mode = configuration->find("mode");
    if (mode == configuration->end() || !mode->is_string()) {
        return std::nullopt;
    }
    const std::string modeText = mode->get<std::string>();
    OrderedJson curves = OrderedJson::object();
    // The whole configuration is copied, its own "mode" included, so the curve entry stays
    // complete by itself.
    curves[modeText] = *configuration;
    OrderedJson workspace = OrderedJson::object();
    workspace["mode"] = modeText;
    workspace["curves"] = std::move(curves);
    OrderedJson workspaces = OrderedJson::object();
    workspaces[workspaceKey.toStdString()] = std::move(workspace);
    return dumpOrderedJson(workspaces);
}

// Fills workspaces_json for the equalizer rows that have none. Rows are collected before the first
// update, because the updates change the very column that the SELECT filters on.
void convertEqualizerWorkspaces(MigrationContext& context)
{
    struct Row {
        qint64 id;
        std::optional<QString> configuration;
        QString workspaceKey;
    };
    std::vector<Row> rows;
    {
        Statement select = context.connection().prepare(QStringLiteral(
            "SELECT id, configuration_json, selected_preset_id, origin_preset_id FROM eq_state WHERE "
            "workspaces_json IS NULL"));
        while (select.step() == StepResult::Row) {
            Row row{select.columnInt64(0), std::nullopt, QStringLiteral("custom")};
            if (!select.columnIsNull(1)) {
                row.configuration = select.columnText(1);
            }
            // The key is the selected preset, else the origin preset, else "custom". A row with
            // origin "p2" and no selected preset is filed under "p2".
            if (!select.columnIsNull(2)) {
                row.workspaceKey = select.columnText(2);
            } else if (!select.columnIsNull(3)) {
                row.workspaceKey = select.columnText(3);
            }
            rows.push_back(std::move(row));
        }
    }
    for (const Row& row : rows) {
        // Without a configuration there is nothing to wrap, and workspaces_json stays NULL.
        if (!row.configuration) {
            continue;
        }
        // A configuration that cannot be read stays as it is; the equalizer
        // falls back to its defaults for it.
        const std::optional<QString> workspaces = workspacesFrom(*row.configuration, row.workspaceKey);
        if (!workspaces) {
            continue;
        }
        Statement update = context.connection().prepare(QStringLiteral("UPDATE eq_state SET workspaces_json = ? WHERE id = ?"));
        update.bindText(1, *workspaces);
        update.bindInt64(2, row.id);
        update.run();
    }
}

// Applies the id prefixes of from58To59 to rows not yet marked external. The parentheses in the
// condition matter: AND binds tighter than OR, so without them the is_external test would cover
// the first prefix alone.
void markExternalRows(MigrationContext& context)
{
    for (const char* table : kCatalogueTables) {
        const QString name = QString::fromLatin1(table);
        if (context.hasColumns(name, {"is_external", "is_provisional"})) {
            context.run(QStringLiteral("UPDATE %1 SET is_external = 1, is_provisional = 1 WHERE is_external = 0 AND "
                                       "( lower(id) LIKE 'ext-%' OR lower(id) LIKE 'remote-%' OR lower(id) LIKE "
                                       "'pl-deezer-%' );")
                            .arg(name));
        }
    }
}

} // namespace

void from66To67(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("cached_tracks"), QStringLiteral("storage_kind"));
}

void from67To68(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("custom_download_folder_storage_kind"));
}

void from68To69(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("onboarding_version"));
    // No step adds these two; a settings table without them keeps what it has.
    QStringList assignments;
    for (const char* column : {"album_queue_enabled", "liked_queue_enabled"}) {
        if (context.columnExists(kAppSettings, QString::fromLatin1(column))) {
            assignments.append(QString::fromLatin1(column) + QStringLiteral(" = 1"));
        }
    }
    // With both columns present the text reads SET album_queue_enabled = 1, liked_queue_enabled =
    // 1; with one, just that one. With none the statement is skipped, as an empty SET is not valid
    // SQL.
    if (!assignments.isEmpty()) {
        context.run(QStringLiteral("UPDATE app_settings SET ") + assignments.join(QStringLiteral(", "))
                    + QLatin1Char(';'));
    }
}

void from69To70(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("albums"), QStringLiteral("recently_added_rank"));
}

void from70To71(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("library_sync_run_request"));
    context.createTableIfMissing(QStringLiteral("library_sync_run_attempt"));
    context.createTableIfMissing(QStringLiteral("library_sync_run_outcome"));
}

void from71To72(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_albums"), QStringLiteral("recently_added_rank"));
}

void from72To73(MigrationContext& context)
{
    // from58To59 has marked such rows before; this pass catches those that were stored after it.
    markExternalRows(context);
}

void from73To74(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("star_sync_queue"),
                                {"operation", "attempt_count", "not_before", "last_error_type"});
}

void from74To75(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("albums"), QStringLiteral("songs_verified_at"));
}

void from75To76(MigrationContext& context)
{
    renumberPlaylistMembership(context);
    context.createTableIfMissing(QStringLiteral("annotation_dispatch_lease"));
}

void from76To77(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("library_sync_run_attempt"), QStringLiteral("telemetry_json"));
}

void from77To78(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("library_sync_state"), QStringLiteral("initial_catalog_usable_at"));
}

void from78To79(MigrationContext& context)
{
    // entity_identity_aliases has to exist before the copy at the end of this step writes to it.
    context.createTableIfMissing(QStringLiteral("library_scan_observation"));
    context.createTableIfMissing(QStringLiteral("library_recovery_review"));
    context.createTableIfMissing(QStringLiteral("entity_identity_aliases"));
    context.addColumnsIfMissing(QStringLiteral("songs"),
                                {"cover_art_revision", "album_mbid", "artist_mbid", "catalog_availability"});
    context.addColumnsIfMissing(QStringLiteral("albums"), {"cover_art_revision", "release_mbid", "catalog_availability"});
    context.addColumnsIfMissing(QStringLiteral("artists"), {"cover_art_revision", "artist_mbid", "catalog_availability"});
    // This step adds catalog_availability but not server_deleted_at, so both are checked. Songs
    // without a deletion time keep the value the new column gave them.
    if (context.hasColumns(QStringLiteral("songs"), {"catalog_availability", "server_deleted_at"})) {
        context.run(QStringLiteral(
            "UPDATE songs SET catalog_availability = 'confirmedMissing' WHERE server_deleted_at IS NOT NULL;"));
    }
    // Copies the song aliases with no server, as the old table names none. The old table stays for
    // now; from93To94 reads it once more before dropping it.
    if (context.tableExists(QStringLiteral("song_identity_aliases"))) {
        context.run(QStringLiteral(
            "INSERT OR IGNORE INTO entity_identity_aliases (server_id, entity_type, old_id, new_id, match_reason, "
            "matched_at) SELECT NULL, 'song', old_song_id, canonical_song_id, match_reason, matched_at FROM "
            "song_identity_aliases;"));
    }
}

void from79To80(MigrationContext& context)
{
    // These match the columns that from78To79 adds to albums and artists, so candidate rows can
    // carry the same ids.
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_albums"), QStringLiteral("release_mbid"));
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_artists"), QStringLiteral("artist_mbid"));
}

void from80To81(MigrationContext& context)
{
    // Without the old density every row keeps the new column's default, auto.
    if (context.addColumnIfMissing(kAppSettings, QStringLiteral("grid_artwork_size"))
        && context.columnExists(kAppSettings, QStringLiteral("album_grid_density"))) {
        // Runs only when the column was added just now, so a size already stored is not
        // overwritten. Density 2 gives 'large', 3 'medium' and 5 'small'; NULL or any other number
        // falls to 'auto'.
        context.run(QStringLiteral("UPDATE app_settings SET grid_artwork_size = CASE WHEN album_grid_density IN (1, "
                                   "2) THEN 'large' WHEN album_grid_density = 3 THEN 'medium' WHEN album_grid_density "
                                   "IN (4, 5) THEN 'small' ELSE 'auto' END;"));
    }
    context.addColumnIfMissing(kAppSettings, QStringLiteral("home_recommendations_auto_advance"));
}

void from81To82(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings,
                                {"playback_pitch_semitones", "playback_presets", "selected_playback_preset_id"});
}

void from82To83(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("lock_pitch_to_speed"));
}

void from83To84(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("eq_presets"));
    context.createTableIfMissing(QStringLiteral("eq_state"));
    // Has to be asked before the loop below drops the columns it reads.
    const bool notice = legacyEqualizerWasInUse(context);
    // OR IGNORE keeps a state row with id 1 that is already there, along with its own notice flag.
    Statement insert = context.connection().prepare(
        QStringLiteral("INSERT OR IGNORE INTO eq_state (id, legacy_reset_notice) VALUES (1, ?)"));
    insert.bindBool(1, notice);
    insert.run();
    for (const char* column : {"equalizer_enabled", "equalizer_band_gains", "loudness_enabled", "loudness_target_gain_db"}) {
        context.dropColumnIfPresent(kAppSettings, QString::fromLatin1(column));
    }
}

void from84To85(MigrationContext& context)
{
    // The new column must come first: the conversion selects the rows where it is NULL and then
    // writes to it.
    context.addColumnIfMissing(QStringLiteral("eq_state"), QStringLiteral("workspaces_json"));
    convertEqualizerWorkspaces(context);
}

void from85To86(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("song_search_text"));
}

void from86To87(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("song_search_text"), {"match_title", "match_artist", "match_album"});
    context.createTableIfMissing(QStringLiteral("album_artist_index"));
}

void from87To88(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("play_queue_items"), QStringLiteral("original_order"));
}

void from88To89(MigrationContext& context)
{
    // A file stored as version 88 enters the list here without running these two. For a file that
    // has just been through them they find everything in place and change nothing.
    from86To87(context);
    from87To88(context);
    context.run(QStringLiteral("DROP TABLE IF EXISTS genres"));
    context.dropColumnIfPresent(QStringLiteral("albums"), QStringLiteral("genre"));
    context.dropColumnIfPresent(QStringLiteral("library_sync_candidate_albums"), QStringLiteral("genre"));
    context.dropColumnIfPresent(QStringLiteral("library_sync_state"), QStringLiteral("last_genres_synced_at"));
    if (context.tableExists(QStringLiteral("library_sync_work"))) {
        context.run(QStringLiteral("DELETE FROM library_sync_work WHERE entity_id = '@genres'"));
    }
    // Outcomes and attempts are found through the ids of their requests, so the requests go last;
    // deleted first, they would leave the two subqueries empty and the dependent rows behind.
    // from70To71 creates the three tables together, so one check serves for all.
    if (context.tableExists(QStringLiteral("library_sync_run_request"))) {
        context.run(QStringLiteral("DELETE FROM library_sync_run_outcome WHERE request_id IN (SELECT id FROM "
                                   "library_sync_run_request WHERE target_kind = 6)"));
        context.run(QStringLiteral("DELETE FROM library_sync_run_attempt WHERE request_id IN (SELECT id FROM "
                                   "library_sync_run_request WHERE target_kind = 6)"));
        context.run(QStringLiteral("DELETE FROM library_sync_run_request WHERE target_kind = 6"));
    }
}

void from89To90(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"download_quality_mode", "download_max_bit_rate", "download_format",
                                               "download_quality_prompted", "max_concurrent_downloads",
                                               "downloads_paused"});
}

void from90To91(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings,
                                {"external_integrations_enabled", "disabled_integrations", "integrations_notice_dismissed"});
    // The UPDATE names all three columns, and two of them are not added by this step, so it is
    // skipped unless each exists.
    if (context.hasColumns(kAppSettings,
                           {"disabled_integrations", "listen_brainz_scrobbling_enabled", "listen_brainz_token_valid"})) {
        OrderedJson keys = OrderedJson::array();
        keys.push_back("listenbrainz.feedback");
        // A user with a valid token who had scrobbling off gets the feedback integration disabled
        // as well. Only a list that is still exactly '[]' is replaced, so one that already names
        // an integration is kept.
        Statement update = context.connection().prepare(
            QStringLiteral("UPDATE app_settings SET disabled_integrations = ? WHERE listen_brainz_scrobbling_enabled = "
                           "0 AND listen_brainz_token_valid = 1 AND disabled_integrations = '[]'"));
        update.bindText(1, dumpOrderedJson(keys));
        update.run();
    }
}

void from91To92(MigrationContext& context)
{
    // Each of the two sources is matched in both spellings, camel case and underscore. Lyrics from
    // other sources stay cached.
    if (context.columnExists(QStringLiteral("external_lyrics_cache"), QStringLiteral("source"))) {
        context.run(QStringLiteral("DELETE FROM external_lyrics_cache WHERE source IN ('lrclibSynced', "
                                   "'lrclibPlain', 'lrclib_synced', 'lrclib_plain')"));
    }
}

void from92To93(MigrationContext& context)
{
    context.run(QStringLiteral("DROP TABLE IF EXISTS library_sync_provider_profile"));
    context.run(QStringLiteral("DROP TABLE IF EXISTS library_sync_repair_session"));
}

void from93To94(MigrationContext& context)
{
    // The old aliases are dropped below; without a table to take them they
    // would be lost.
    const bool hasOldAliases = context.tableExists(QStringLiteral("song_identity_aliases"));
    if (hasOldAliases) {
        context.createTableIfMissing(QStringLiteral("entity_identity_aliases"));
    }
    // Reached without the table only when there were no old aliases either, so nothing needs
    // moving or tidying.
    if (!context.tableExists(QStringLiteral("entity_identity_aliases"))) {
        return;
    }
    // The old table has the last word for its songs: entries with the same old id, such as those
    // from78To79 copied, are deleted first and then inserted afresh.
    if (hasOldAliases) {
        context.run(QStringLiteral("DELETE FROM entity_identity_aliases WHERE entity_type = 'song' AND old_id IN "
                                   "(SELECT old_song_id FROM song_identity_aliases)"));
        context.run(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, "
                                   "matched_at, server_id) SELECT 'song', old_song_id, canonical_song_id, "
                                   "match_reason, matched_at, NULL FROM song_identity_aliases"));
    }
    // Keeps the newest entry for each kind and old id: of ids 4 and 9 for the same pair, 9 stays.
    // This has to precede the unique index below, which cannot be created while duplicates exist.
    context.run(QStringLiteral("DELETE FROM entity_identity_aliases WHERE id NOT IN ( SELECT MAX(id) FROM "
                               "entity_identity_aliases GROUP BY entity_type, old_id)"));
    context.run(QStringLiteral("UPDATE entity_identity_aliases SET server_id = NULL WHERE entity_type = 'song'"));
    context.run(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_entity_identity_aliases_kind_old ON "
                               "entity_identity_aliases(entity_type, old_id)"));
    // Dropped last, once its rows are in the new table.
    context.run(QStringLiteral("DROP TABLE IF EXISTS song_identity_aliases"));
}

} // namespace tarlo::migration
