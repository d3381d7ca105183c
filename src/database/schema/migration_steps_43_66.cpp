/*
 * Upgrades a stored schema from version 43 to 66, one function per version step, each working on
 * the file through the MigrationContext it is given. The steps share no state of their own and
 * rely on what earlier ones left in the tables, so they have to run in version order. Additions
 * are made with calls that skip what already exists, and data updates come after the columns they
 * name. Three steps hand their data work to helpers: the scrobble queue copy, the clearing of the
 * Kestrow settings and the seeding of library_sync_state from server_config.
 */
#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_step_bodies.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "utils/checked_number.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tarlo::migration {

namespace {

const QString kAppSettings = QStringLiteral("app_settings");

// ---- Scrobble queue rebuild (45 to 46) ----

void rebuildScrobbleQueue(MigrationContext& context)
{
    // SQLite cannot add a CHECK, UNIQUE or foreign key rule to an existing table, so the queue is
    // copied into a new table that has them, and that table then takes over the name.
    const QString table = QStringLiteral("scrobble_queue");
    // Columns an old queue may lack get the values a new row starts with.
    const QString attempts = context.columnExists(table, QStringLiteral("attempts")) ? QStringLiteral("attempts")
                                                                                      : QStringLiteral("0");
    const QString lastError = context.columnExists(table, QStringLiteral("last_error")) ? QStringLiteral("last_error")
                                                                                         : QStringLiteral("NULL");
    // A table already under the interim name would make the CREATE below fail.
    context.run(QStringLiteral("DROP TABLE IF EXISTS scrobble_queue_v46;"));
    context.run(QStringLiteral(
        "CREATE TABLE scrobble_queue_v46 ( id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, song_id TEXT NOT NULL "
        "REFERENCES songs(id) ON DELETE CASCADE, provider TEXT NOT NULL DEFAULT 'subsonic', submission INTEGER NOT "
        "NULL CHECK (submission IN (0, 1)), track_title TEXT NULL, artist_name TEXT NULL, album_name TEXT NULL, "
        "duration_seconds INTEGER NULL, created_at INTEGER NOT NULL, next_attempt_at INTEGER NOT NULL, attempts "
        "INTEGER NOT NULL DEFAULT 0, expires_at INTEGER NOT NULL, session_key TEXT NOT NULL, last_error TEXT NULL, "
        "UNIQUE (song_id, provider, submission, session_key) );"));
    // The new queue checks its songs: an entry whose song is gone would fail
    // the whole upgrade, so it is left behind and counted instead.
    const qint64 orphans = context.connection()
                               .queryInt64(QStringLiteral("SELECT COUNT(*) FROM scrobble_queue WHERE NOT EXISTS "
                                                          "(SELECT 1 FROM songs WHERE songs.id = scrobble_queue.song_id)"))
                               .value_or(0);
    // Ids are kept, and ORDER BY id decides which duplicate survives: if rows 7 and 9 share song,
    // submission and session key, 7 goes in first and 9 is ignored by the UNIQUE rule. OR IGNORE
    // also skips rows that break a NOT NULL or CHECK rule, but it does not cover foreign keys,
    // hence the EXISTS test. Rows skipped by OR IGNORE are not part of the orphan count.
    context.run(QStringLiteral("INSERT OR IGNORE INTO scrobble_queue_v46 ( id, song_id, provider, submission, "
                               "created_at, next_attempt_at, attempts, expires_at, session_key, last_error ) SELECT "
                               "id, song_id, 'subsonic', submission, created_at, next_attempt_at, %1, expires_at, "
                               "session_key, %2 FROM scrobble_queue WHERE EXISTS (SELECT 1 FROM songs WHERE songs.id "
                               "= scrobble_queue.song_id) ORDER BY id;")
                    .arg(attempts, lastError));
    // The old table may go only after the copy, and it must go before the rename, which needs the
    // name free. Its indexes vanish with it.
    context.run(QStringLiteral("DROP TABLE scrobble_queue;"));
    context.run(QStringLiteral("ALTER TABLE scrobble_queue_v46 RENAME TO scrobble_queue;"));
    if (orphans > 0) {
        AppLogger::warning(QStringLiteral("Scrobble queue upgrade dropped %1 entries whose song is gone.").arg(orphans));
    }
}

// ---- Kestrow retirement (52 to 53) ----

void retireKestrowSettings(MigrationContext& context)
{
    if (!context.tableExists(kAppSettings)) {
        return;
    }
    // The UPDATE below names six columns, and SQLite rejects the whole statement if one of them
    // does not exist, so the columns are put in place first.
    ensureLegacyKestrowColumns(context.connection());
    // from45To46 adds this column too, but a file stored as version 46 or later enters the list
    // after that step.
    if (!context.columnExists(kAppSettings, QStringLiteral("custom_kestrow_servers"))) {
        context.run(QStringLiteral("ALTER TABLE app_settings ADD COLUMN custom_kestrow_servers TEXT;"));
    }
    // There is no WHERE, so every settings row is reset.
    context.run(QStringLiteral("UPDATE app_settings SET group_listening_enabled = 0, kestrow_server_url = NULL, "
                               "kestrow_display_name = NULL, kestrow_device_label = NULL, kestrow_auto_follow_host "
                               "= 1, custom_kestrow_servers = NULL;"));
}

// ---- Library-sync state seed (54 to 55) ----

// The program's own block of a stored capabilities text, or an empty object.
OrderedJson readCapabilitiesBlock(const std::optional<QString>& capabilities)
{
    // Null, blank or unreadable text, a document that is not an object and a "tarlo" member that
    // is absent or not an object all end as an empty object. Each later lookup then finds nothing,
    // and the server is seeded with 'unknown' modes, nulls and offset 0.
    if (!capabilities || capabilities->trimmed().isEmpty()) {
        return OrderedJson::object();
    }
    const std::optional<OrderedJson> document = tryParseOrderedJson(*capabilities);
    if (!document || !document->is_object()) {
        return OrderedJson::object();
    }
    const auto block = document->find("tarlo");
    if (block == document->end() || !block->is_object()) {
        return OrderedJson::object();
    }
    // Returned as a copy, because the iterator points into the local document.
    return *block;
}

// Gives the trimmed text of a string member: " abc " becomes "abc". A member that is absent, blank
// or of another type gives nothing, so the column bound from it becomes NULL.
std::optional<QString> blockText(const OrderedJson& block, const char* key)
{
    const auto member = block.find(key);
    if (member == block.end() || !member->is_string()) {
        return std::nullopt;
    }
    const QString text = qStringOf(*member).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Whole seconds since 1970 of an ISO-8601 member, or nothing.
std::optional<qint64> blockDateTime(const OrderedJson& block, const char* key)
{
    const auto member = block.find(key);
    if (member == block.end() || !member->is_string()) {
        return std::nullopt;
    }
    const QString text = qStringOf(*member);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The form with milliseconds is tried first and the plain ISO form second, so text in either
    // form is accepted.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // Any fraction of a second is lost: "1970-01-01T00:01:40.900Z" gives 100. Text without a zone
    // or offset is read by Qt as local time.
    return parsed.toSecsSinceEpoch();
}

// Accepts a number or a string holding a whole number: 40 and "40" both give 40. An absent member,
// "abc", true and null give 0, so the caller always has a value to bind. Negative whole numbers
// pass through unchanged.
qint64 blockOffset(const OrderedJson& block, const char* key)
{
    const auto member = block.find(key);
    if (member == block.end()) {
        return 0;
    }
    // Anything that does not fit (NaN, infinities, huge numbers) counts as no offset.
    if (member->is_number_unsigned()) {
        // The largest qint64 is 9223372036854775807; a stored 9223372036854775808 is one too many
        // and gives 0 instead of wrapping to a negative offset.
        const auto value = member->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? static_cast<qint64>(value) : 0;
    }
    // This test is also true for unsigned values, so it has to follow the unsigned branch; placed
    // first, it would skip the range check there.
    if (member->is_number_integer()) {
        return member->get<qint64>();
    }
    if (member->is_number_float()) {
        return truncatedInRange<qint64>(member->get<double>()).value_or(0);
    }
    if (member->is_string()) {
        bool ok = false;
        const qint64 value = qStringOf(*member).toLongLong(&ok);
        return ok ? value : 0;
    }
    return 0;
}

// Gives every server_config row its starting row in library_sync_state. The servers are read into
// a vector first and the inserts follow, so no SELECT is still being stepped while rows are
// written.
void seedLibrarySyncState(MigrationContext& context)
{
    struct Server {
        qint64 id;
        std::optional<QString> capabilities;
        std::optional<qint64> lastSynced;
    };
    const QString serverConfig = QStringLiteral("server_config");
    // An old server_config may lack either column. NULL then stands in its place in the SELECT,
    // which keeps the result at three columns, so positions 1 and 2 below stay valid and the value
    // counts as not stored.
    const bool hasCapabilities = context.columnExists(serverConfig, QStringLiteral("capabilities"));
    const bool hasLastSynced = context.columnExists(serverConfig, QStringLiteral("last_synced"));
    std::vector<Server> servers;
    {
        Statement select = context.connection().prepare(
            QStringLiteral("SELECT id, %1, %2 FROM server_config ORDER BY id")
                .arg(hasCapabilities ? QStringLiteral("capabilities") : QStringLiteral("NULL"),
                     hasLastSynced ? QStringLiteral("last_synced") : QStringLiteral("NULL")));
        while (select.step() == StepResult::Row) {
            Server server{select.columnInt64(0), std::nullopt, std::nullopt};
            // A value of any other type is treated like a null: the server still gets a row, with
            // nothing taken from its capabilities.
            if (select.columnType(1) == ColumnType::Text) {
                server.capabilities = select.columnText(1);
            }
            if (select.columnType(2) == ColumnType::Integer || select.columnType(2) == ColumnType::Float) {
                server.lastSynced = select.columnInt64(2);
            }
            servers.push_back(std::move(server));
        }
    }
    for (const Server& server : servers) {
        const OrderedJson block = readCapabilitiesBlock(server.capabilities);
        const std::optional<qint64> unsupportedAt = blockDateTime(block, "libraryIndexesUnsupportedAt");
        const std::optional<qint64> cursor = blockDateTime(block, "libraryIndexesCursor");
        const std::optional<QString> bulkQuery = blockText(block, "bulkSongSearchWildcardQuery");
        // The unsupported mark wins over a cursor: a server with both gets 'unsupported', though
        // its cursor is still stored. A cursor alone gives 'reliable', neither gives 'unknown'.
        const QString indexesMode = unsupportedAt ? QStringLiteral("unsupported")
            : cursor                              ? QStringLiteral("reliable")
                                                  : QStringLiteral("unknown");

        // OR IGNORE leaves a state row already stored in place where the new one would clash with
        // a uniqueness rule of the table.
        Statement insert = context.connection().prepare(QStringLiteral(
            "INSERT OR IGNORE INTO library_sync_state (server_id, conditional_indexes_mode, bulk_search_mode, "
            "bulk_search_query, catalog_cursor, catalog_fingerprint, last_checked_at, last_catalog_synced_at, "
            "last_auxiliary_synced_at, last_audit_at, audit_offset) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.bindInt64(1, server.id);
        insert.bindText(2, indexesMode);
        insert.bindText(3, bulkQuery ? QStringLiteral("supported") : QStringLiteral("unknown"));
        insert.bindOptional(4, bulkQuery);
        insert.bindOptional(5, cursor);
        insert.bindOptional(6, blockText(block, "libraryIndexesFingerprint"));
        // last_synced fills both last_checked_at and last_catalog_synced_at. The second one
        // decides in from54To55 whether the server's generation is raised to 1.
        insert.bindOptional(7, server.lastSynced);
        insert.bindOptional(8, server.lastSynced);
        insert.bindOptional(9, blockDateTime(block, "auxiliarySyncLastSyncedAt"));
        insert.bindOptional(10, blockDateTime(block, "libraryHealthCheckedAt"));
        insert.bindInt64(11, blockOffset(block, "libraryPendingIndexesOffset"));
        insert.run();
    }
}

constexpr const char* kCatalogueTables[] = {"artists", "albums", "songs"};

} // namespace

// Leaves the file as it is. A version without changes can use it to hold its place in the step
// list, where entry i must serve version 43 + i.
void noMigration(MigrationContext&) {}

void from43To44(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"custom_download_folder_enabled", "custom_download_folder_path"});
}

void from44To45(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("cached_playback_first"));
}

void from45To46(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"last_fm_scrobbling_enabled", "last_fm_session_connected",
                                               "listen_brainz_scrobbling_enabled", "listen_brainz_token_valid",
                                               "custom_kestrow_servers"});
    // The rebuild reads the old queue, so it would fail on a file that has none.
    if (context.tableExists(QStringLiteral("scrobble_queue"))) {
        rebuildScrobbleQueue(context);
    }
}

void from46To47(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("network_usage_events"));
}

void from47To48(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("listen_brainz_user_name"));
}

void from48To49(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("songs"), QStringLiteral("recording_mbid"));
    context.createTableIfMissing(QStringLiteral("listenbrainz_feedback_queue"));
}

void from49To50(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("library_page_order"));
}

void from50To51(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("show_albums_page"));
}

void from51To52(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("listenbrainz_weekly_cache"));
}

void from52To53(MigrationContext& context)
{
    retireKestrowSettings(context);
}

void from53To54(MigrationContext& context)
{
    for (const char* table : kCatalogueTables) {
        context.addColumnIfMissing(QString::fromLatin1(table), QStringLiteral("is_provisional"));
    }
    // This table is an interim one: from78To79 copies its rows to entity_identity_aliases, and
    // from93To94 copies them again and drops it. Its layout is therefore written out here.
    if (!context.tableExists(QStringLiteral("song_identity_aliases"))) {
        context.run(QStringLiteral("CREATE TABLE song_identity_aliases ( old_song_id TEXT NOT NULL PRIMARY KEY, "
                                   "canonical_song_id TEXT NOT NULL, match_reason TEXT NOT NULL, matched_at INTEGER "
                                   "NOT NULL)"));
    }
}

void from54To55(MigrationContext& context)
{
    for (const char* table : kCatalogueTables) {
        context.addColumnIfMissing(QString::fromLatin1(table), QStringLiteral("catalog_generation"));
    }
    context.addColumnIfMissing(QStringLiteral("network_usage_events"), QStringLiteral("operation"));
    context.createTableIfMissing(QStringLiteral("library_sync_state"));
    context.createTableIfMissing(QStringLiteral("library_sync_work"));
    // The seed reads one table and writes the other, so both must be there. It also has to come
    // before the last update of this step, which works on the seeded rows.
    if (context.tableExists(QStringLiteral("server_config")) && context.tableExists(QStringLiteral("library_sync_state"))) {
        seedLibrarySyncState(context);
    }
    for (const char* table : kCatalogueTables) {
        const QString name = QString::fromLatin1(table);
        // Confirmed rows without a generation join generation 1. Provisional rows and rows that
        // already have a generation, say 3, are left alone. The column check keeps the UPDATE from
        // failing on a table that lacks either column.
        if (context.hasColumns(name, {"is_provisional", "catalog_generation"})) {
            context.run(QStringLiteral("UPDATE %1 SET catalog_generation = 1 WHERE is_provisional = 0 AND "
                                       "(catalog_generation IS NULL OR catalog_generation = 0)")
                            .arg(name));
        }
    }
    // Brings the state in line with the catalogue rows just set to 1. A server with a last
    // catalogue sync goes from generation 0 to 1; one that never synced stays at 0.
    if (context.hasColumns(QStringLiteral("library_sync_state"), {"current_generation", "last_catalog_synced_at"})) {
        context.run(QStringLiteral("UPDATE library_sync_state SET current_generation = 1 WHERE "
                                   "last_catalog_synced_at IS NOT NULL AND current_generation = 0"));
    }
}

void from55To56(MigrationContext& context)
{
    context.addColumnsIfMissing(QStringLiteral("library_sync_state"),
                                {"candidate_generation", "candidate_status", "candidate_started_at",
                                 "candidate_carried_forward_count", "last_apply_duration_ms"});
    context.createTableIfMissing(QStringLiteral("library_sync_candidate_artists"));
    context.createTableIfMissing(QStringLiteral("library_sync_candidate_albums"));
    context.createTableIfMissing(QStringLiteral("library_sync_candidate_songs"));
    context.createTableIfMissing(QStringLiteral("library_sync_local_mutations"));
}

void from56To57(MigrationContext& context)
{
    // The three candidate tables come from from55To56; a column they already have is left as it
    // is.
    context.addColumnIfMissing(QStringLiteral("library_sync_state"), QStringLiteral("last_promotion_diagnostics_json"));
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_artists"), QStringLiteral("apply_state"));
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_albums"), QStringLiteral("apply_state"));
    context.addColumnIfMissing(QStringLiteral("library_sync_candidate_songs"), QStringLiteral("apply_state"));
}

void from57To58(MigrationContext& context)
{
    context.addColumnIfMissing(kAppSettings, QStringLiteral("background_sync_unmetered_only"));
    context.addColumnIfMissing(QStringLiteral("library_sync_work"), QStringLiteral("work_class"));
}

void from58To59(MigrationContext& context)
{
    for (const char* table : kCatalogueTables) {
        context.addColumnIfMissing(QString::fromLatin1(table), QStringLiteral("is_external"));
    }
    for (const char* table : kCatalogueTables) {
        const QString name = QString::fromLatin1(table);
        if (context.hasColumns(name, {"is_external", "is_provisional"})) {
            // The prefix must start the id and its case does not matter: 'EXT-12' matches,
            // 'next-12' does not. A matching row becomes provisional even if it was confirmed
            // before; its catalog_generation is not touched.
            context.run(QStringLiteral("UPDATE %1 SET is_external = 1, is_provisional = 1 WHERE lower(id) LIKE "
                                       "'ext-%' OR lower(id) LIKE 'remote-%' OR lower(id) LIKE 'pl-deezer-%';")
                            .arg(name));
        }
    }
}

void from59To60(MigrationContext& context)
{
    context.addColumnsIfMissing(kAppSettings, {"desktop_playback_volume", "desktop_last_audible_volume"});
}

void from60To61(MigrationContext& context)
{
    const QString serverConfig = QStringLiteral("server_config");
    context.addColumnIfMissing(serverConfig, QStringLiteral("is_authenticated"));
    // Checked again because the call above adds nothing when server_config itself is absent. Rows
    // with NULL become authenticated, while a stored 0 stays 0.
    if (context.columnExists(serverConfig, QStringLiteral("is_authenticated"))) {
        context.run(QStringLiteral("UPDATE server_config SET is_authenticated = 1 WHERE is_authenticated IS NULL"));
    }
}

void from61To62(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("starred_absence_candidates"));
}

void from62To63(MigrationContext& context)
{
    context.addColumnIfMissing(QStringLiteral("library_sync_state"), QStringLiteral("next_automatic_check_at"));
}

void from63To64(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("library_sync_operation_ledger"));
}

void from64To65(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("library_sync_execution_lease"));
    // No platform is tested here, so the android_ columns are added on desktop files too and the
    // schema is the same everywhere.
    context.addColumnsIfMissing(
        QStringLiteral("library_sync_state"),
        {"android_background_sync_enabled", "android_schedule_reconciled_at", "android_requested_interval_minutes",
         "android_work_id", "android_work_state", "android_work_attempt_count", "android_worker_started_at",
         "android_worker_completed_at", "android_worker_duration_ms", "android_worker_result",
         "android_worker_stop_reason"});
}

void from65To66(MigrationContext& context)
{
    context.createTableIfMissing(QStringLiteral("cache_system_state"));
}

} // namespace tarlo::migration
