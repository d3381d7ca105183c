#include "database/schema/schema_driver.h"
#include "database/sqlite/sql_identifier.h"

#include "common/app_logger.h"
#include "database/rules/server_config_rules.h"
#include "database/rules/song_search_order.h"
#include "database/schema/migration_steps.h"
#include "database/sqlite/connection.h"
#include "database/tables/all_tables.h"
#include "database/tables/app_settings_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// The index statements of all tables, exactly as they are run.
constexpr const char* kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_artists_name ON artists(name);",
    "CREATE INDEX IF NOT EXISTS idx_artists_provisional ON artists(is_provisional, name);",
    "CREATE INDEX IF NOT EXISTS idx_artists_catalog_generation ON artists(catalog_generation, id);",
    "CREATE INDEX IF NOT EXISTS idx_albums_artist_year ON albums(artist_id, year);",
    "CREATE INDEX IF NOT EXISTS idx_albums_year_name ON albums(year DESC, name ASC, id ASC);",
    "CREATE INDEX IF NOT EXISTS idx_albums_artist_name_sort ON albums(artist_name ASC, name ASC, id ASC);",
    "CREATE INDEX IF NOT EXISTS idx_albums_songs_hydrated ON albums(songs_hydrated, id);",
    "CREATE INDEX IF NOT EXISTS idx_albums_provisional ON albums(is_provisional, id);",
    "CREATE INDEX IF NOT EXISTS idx_albums_catalog_generation ON albums(catalog_generation, id);",
    "CREATE INDEX IF NOT EXISTS idx_songs_album_track ON songs(album_id, track);",
    "CREATE INDEX IF NOT EXISTS idx_songs_created_at ON songs(created_at DESC, id ASC);",
    "CREATE INDEX IF NOT EXISTS idx_songs_server_deleted_at ON songs(server_deleted_at, id);",
    "CREATE INDEX IF NOT EXISTS idx_songs_provisional ON songs(is_provisional, id);",
    "CREATE INDEX IF NOT EXISTS idx_songs_catalog_generation ON songs(catalog_generation, id);",
    "CREATE INDEX IF NOT EXISTS idx_playlist_songs_order ON playlist_songs(playlist_id, sort_order);",
    "CREATE INDEX IF NOT EXISTS idx_playlist_songs_song ON playlist_songs(song_id);",
    "CREATE INDEX IF NOT EXISTS idx_play_queue_items_song ON play_queue_items(song_id);",
    "CREATE INDEX IF NOT EXISTS idx_songs_artist ON songs(artist_id);",
    "CREATE INDEX IF NOT EXISTS idx_song_genre_index_key ON song_genre_index(genre_key, song_id);",
    "CREATE INDEX IF NOT EXISTS idx_song_search_text_match_title ON song_search_text(match_title);",
    "CREATE INDEX IF NOT EXISTS idx_song_search_text_match_artist ON song_search_text(match_artist);",
    "CREATE INDEX IF NOT EXISTS idx_song_search_text_search ON song_search_text(search_text);",
    "CREATE INDEX IF NOT EXISTS idx_songs_starred ON songs(starred) WHERE starred IS NOT NULL;",
    "CREATE INDEX IF NOT EXISTS idx_play_queue_items_order ON play_queue_items(queue_id, sort_order);",
    "CREATE INDEX IF NOT EXISTS idx_match_flow_songs_order ON match_flow_songs(flow_id, sort_order);",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_match_flow_unique_master ON match_flow_songs(song_id) WHERE sort_order = 0;",
    "CREATE INDEX IF NOT EXISTS idx_scrobble_queue_due ON scrobble_queue(next_attempt_at, expires_at);",
    "CREATE INDEX IF NOT EXISTS idx_network_usage_occurred_at ON network_usage_events(occurred_at);",
    "CREATE INDEX IF NOT EXISTS idx_network_usage_category_network ON network_usage_events(category, network_type);",
    "CREATE INDEX IF NOT EXISTS idx_network_usage_operation ON network_usage_events(operation, occurred_at);",
    "CREATE INDEX IF NOT EXISTS idx_listenbrainz_weekly_cache_fetched_at ON listenbrainz_weekly_cache(fetched_at);",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_entity_identity_aliases_kind_old ON entity_identity_aliases(entity_type, old_id)",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_work_due ON library_sync_work(server_id, status, not_before, priority);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_run_request_active ON library_sync_run_request(server_id, status, "
    "coalescing_key, updated_at);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_run_attempt_request ON library_sync_run_attempt(request_id, status, "
    "started_at);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_run_outcome_completed ON library_sync_run_outcome(completed_at);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_candidate_albums_pending ON library_sync_candidate_albums( server_id, "
    "generation, songs_hydrated, id);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_candidate_songs_album ON library_sync_candidate_songs( server_id, "
    "generation, album_id, id);",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_candidate_artists_unclassified ON library_sync_candidate_artists( "
    "server_id, generation, id) WHERE apply_state IS NULL;",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_candidate_albums_unclassified ON library_sync_candidate_albums( "
    "server_id, generation, id) WHERE apply_state IS NULL;",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_candidate_songs_unclassified ON library_sync_candidate_songs( "
    "server_id, generation, id) WHERE apply_state IS NULL;",
    "CREATE INDEX IF NOT EXISTS idx_library_sync_local_mutations_entity ON library_sync_local_mutations(entity_type, "
    "entity_id, created_at);",
    "CREATE INDEX IF NOT EXISTS idx_starred_absence_candidates_server ON starred_absence_candidates(server_id, "
    "entity_type, last_observed_at);",
    // A genre's summary reads the key, name and song of each of its rows:
    // read from a covering index, a genre of thousands of songs costs no
    // look-up of its own table row per song. Files of an earlier release gain
    // it when they open, as every index here.
    "CREATE INDEX IF NOT EXISTS idx_song_genre_index_key_name ON song_genre_index(genre_key, name, song_id);",
};
// Adjacent string literals join silently, so a forgotten comma would merge two statements into
// one. The count catches that, and it has to be changed along with the list.
static_assert(std::size(kIndexStatements) == 44);

// The retired group-listening columns, which only the migrations touch.
struct LegacyColumn {
    // Looked up in the table to see whether the column is already there.
    const char* name;
    // Used whole, both inside CREATE TABLE and after ADD COLUMN. SQLite adds a NOT NULL column to
    // an existing table only with a default that is not NULL, so such a definition needs its
    // DEFAULT.
    const char* definition;
};
constexpr LegacyColumn kLegacyKestrowColumns[] = {
    {"group_listening_enabled", "group_listening_enabled INTEGER NOT NULL DEFAULT 0"},
    {"kestrow_server_url", "kestrow_server_url TEXT"},
    {"kestrow_display_name", "kestrow_display_name TEXT"},
    {"kestrow_device_label", "kestrow_device_label TEXT"},
    {"kestrow_auto_follow_host", "kestrow_auto_follow_host INTEGER NOT NULL DEFAULT 1"},
};

// The version is stored in the database header and takes part in transactions. Set inside one, it
// is committed or rolled back together with the tables it describes.
void setUserVersion(Connection& connection, qint64 version)
{
    // A pragma takes no bound parameters; the value is our own constant.
    connection.execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

// Rewrites the stored copies of an address that still carry user info or
// authentication parameters (the second address, the provider fingerprint of
// the sync state) in their canonical form, then clears the old text from the
// file and its WAL. The first address is left to the configuration reader,
// which moves its user info to secure storage first. Does nothing when every
// copy is canonical.
void scrubStoredAddressCredentials(Connection& writer)
{
    // The changes are collected first and written later, so no read is still stepping through a
    // table while its rows are updated, and a file without changes never takes the write lock.
    QList<std::pair<qint64, QString>> fingerprints;
    {
        Statement read = writer.prepare(QStringLiteral(
            "SELECT server_id, provider_fingerprint FROM library_sync_state WHERE provider_fingerprint IS NOT NULL"));
        while (read.step() == StepResult::Row) {
            const QString stored = read.columnText(1);
            // "url|api_version": the version never holds a bar.
            const qsizetype bar = stored.lastIndexOf(QLatin1Char('|'));
            // Only the part before the last bar is made canonical, and the rest is put back as it
            // was. If "A" has the canonical form "B", then "A|1.2" becomes "B|1.2", and a stored
            // "A" without a bar becomes "B".
            const QString url = bar < 0 ? stored : stored.left(bar);
            const QString canonical = canonicalServerUrl(url);
            if (canonical != url) {
                fingerprints.append({read.columnInt64(0), canonical + (bar < 0 ? QString() : stored.mid(bar))});
            }
        }
    }
    QList<std::pair<qint64, QString>> alternates;
    {
        Statement read =
            writer.prepare(QStringLiteral("SELECT id, alternate_url FROM server_config WHERE alternate_url IS NOT NULL"));
        while (read.step() == StepResult::Row) {
            const QString url = read.columnText(1);
            if (const QString canonical = canonicalServerUrl(url); canonical != url) {
                alternates.append({read.columnInt64(0), canonical});
            }
        }
    }
    // The usual end on a file that was handled before. It depends on canonicalServerUrl()
    // returning its own results unchanged; otherwise every open would rewrite the rows and
    // truncate the WAL again.
    if (fingerprints.isEmpty() && alternates.isEmpty()) {
        return;
    }
    // Zeroes the old cell text in the pages rewritten below; the checkpoint
    // then folds them into the file and empties the WAL that held the old
    // versions.
    writer.execute(QStringLiteral("PRAGMA secure_delete = ON"));
    try {
        // Both kinds of address are rewritten in one transaction, so a failure part way does not
        // leave half of them changed.
        Transaction transaction(writer, Transaction::Kind::Immediate);
        for (const auto& [serverId, fingerprint] : fingerprints) {
            Statement update = writer.prepare(
                QStringLiteral("UPDATE library_sync_state SET provider_fingerprint = ? WHERE server_id = ?"));
            update.bindText(1, fingerprint);
            update.bindInt64(2, serverId);
            update.step();
        }
        for (const auto& [id, url] : alternates) {
            Statement update = writer.prepare(QStringLiteral("UPDATE server_config SET alternate_url = ? WHERE id = ?"));
            update.bindText(1, url);
            update.bindInt64(2, id);
            update.step();
        }
        transaction.commit();
    } catch (...) {
        // secure_delete is a setting of the connection and outlasts the transaction, so it is
        // switched off on the failing path as well as on the normal one.
        writer.execute(QStringLiteral("PRAGMA secure_delete = OFF"));
        throw;
    }
    writer.execute(QStringLiteral("PRAGMA secure_delete = OFF"));
    // Has to follow the commit, since SQLite cannot checkpoint while this connection has a write
    // transaction open.
    writer.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The last part of every successful open, also for a file that was already current. It must run
// outside a transaction: SQLite ignores a change of foreign_keys inside one and cannot switch to
// WAL there.
void beforeOpen(Connection& connection)
{
    // Belongs to the connection and not to the file, so it is set on each open, whereas WAL mode
    // stays recorded in the file.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    // Run on each open, so an index newly added to the list reaches existing files without a
    // schema step of its own.
    ensureIndexes(connection);
    ensureSongSearchOrder(connection);
    scrubStoredAddressCredentials(connection);
    // Stored paths move only with a phone's app container; on the desktop
    // there is no container home, so the rebase has nothing to do.
}

// Replaces everything in the file with an empty schema of the current version; no rows are carried
// over. Foreign keys are off meanwhile because with them on, DROP TABLE first deletes the table's
// rows, which can run into references from other tables.
void rebuild(Connection& writer, qint64 stored)
{
    // Foreign keys can only be switched outside a transaction.
    writer.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
        Transaction transaction(writer, Transaction::Kind::Immediate);
        // The caller read the version before the write lock was held. Without this second look, a
        // file that another connection had just rebuilt and begun to fill would be dropped again.
        if (readUserVersion(writer) != stored) {
            // Another connection changed the file meanwhile; start over.
            transaction.rollback();
            writer.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            ensureSchema(writer);
            return;
        }
        dropAllSchemaObjects(writer);
        // Committed together with the new tables, so an interrupted rebuild leaves the old file
        // with its old version.
        setUserVersion(writer, kSchemaVersion);
        transaction.commit();
    } catch (...) {
        writer.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        throw;
    }
    writer.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    AppLogger::info(QStringLiteral("Database of schema version %1 rebuilt at version %2.").arg(stored).arg(kSchemaVersion));
}

// The settings table's statement with the retired columns after its own,
// where the migrations add them: added one by one, each ALTER TABLE makes
// SQLite read the whole schema again, which was most of a new file's set-up.
// Without the place to put them the plain statement is kept and
// ensureLegacyKestrowColumns() adds them.
QString settingsTableSqlWithLegacyColumns(const TableInfo& table)
{
    QString sql = table.createTableSql();
    const QString end = QStringLiteral(");");
    if (!sql.endsWith(end)) {
        return sql;
    }
    // Starts at the closing ");", the right place for a table without key constraints, and moves
    // forward only if a constraint is found.
    qsizetype at = sql.size() - end.size();
    // Columns come before the table's key constraints.
    const qsizetype keys = sql.indexOf(QStringLiteral(", PRIMARY KEY ("));
    const qsizetype unique = sql.indexOf(QStringLiteral(", UNIQUE ("));
    // The earlier of the two constraints wins, whichever it is; indexOf() gives -1 for one that is
    // absent. With ", UNIQUE (" at 80, ", PRIMARY KEY (" at 60 and the end at 100, the columns go
    // in at 60.
    for (const qsizetype found : {keys, unique}) {
        if (found >= 0 && found < at) {
            at = found;
        }
    }
    QString columns;
    for (const LegacyColumn& column : kLegacyKestrowColumns) {
        // Each definition brings its own leading comma and none follows the last, because the text
        // after the insertion point starts with ", " or with ");".
        columns += QStringLiteral(", ") + QLatin1String(column.definition);
    }
    return sql.insert(at, columns);
}

} // namespace

// ---- SchemaException family ----

SchemaUpgradeUnavailableException::SchemaUpgradeUnavailableException(qint64 storedVersion)
    : SchemaException(QStringLiteral("The database has schema version %1; upgrading it to version %2 is not "
                                     "available yet. The file was left unchanged.")
                          .arg(storedVersion)
                          .arg(kSchemaVersion))
    , storedVersion_(storedVersion)
{
}

// Thrown by ensureSchema() before that call writes anything, which is what lets the message say
// that the file was left unchanged.
SchemaFromNewerReleaseException::SchemaFromNewerReleaseException(qint64 storedVersion)
    : SchemaException(QStringLiteral("The database has schema version %1, which belongs to a newer release than "
                                     "this one (version %2). It was not opened and was left unchanged.")
                          .arg(storedVersion)
                          .arg(kSchemaVersion))
    , storedVersion_(storedVersion)
{
}

// ---- Driver ----

void ensureSchema(Connection& writer)
{
    // Read without a lock, so this value only chooses the path.
    const qint64 stored = readUserVersion(writer);
    if (stored > kSchemaVersion) {
        throw SchemaFromNewerReleaseException(stored);
    }
    if (stored == 0) {
        // Takes the write lock at once. Of two connections that both read 0, the second waits here
        // and then finds the version set by the first.
        Transaction transaction(writer, Transaction::Kind::Immediate);
        if (readUserVersion(writer) != 0) {
            // Another connection set the file up meanwhile.
            transaction.rollback();
            // The rollback has to come first: SQLite does not nest transactions, and the new call
            // may begin one of its own.
            ensureSchema(writer);
            return;
        }
        createFreshDatabase(writer);
        // In the same transaction as the tables, so a set-up that fails leaves version 0 and the
        // next open starts afresh.
        setUserVersion(writer, kSchemaVersion);
        transaction.commit();
    } else if (stored > kLastRebuiltSchemaVersion && stored < kSchemaVersion) {
        // For versions above kLastRebuiltSchemaVersion and below the current one; a file exactly
        // at kLastRebuiltSchemaVersion is rebuilt instead. A false result leads back to the start,
        // with the version read anew.
        if (!upgradeSchema(writer, stored, kSchemaVersion)) {
            // Another connection changed the file meanwhile; start over.
            ensureSchema(writer);
            return;
        }
    } else if (stored != kSchemaVersion) {
        // Reached by a stored version that is neither 0 nor current and is not above
        // kLastRebuiltSchemaVersion. The contents of such a file are dropped.
        rebuild(writer, stored);
    }
    beforeOpen(writer);
}

// SQLite reports 0 for a file whose version was never set, and a missing result is treated the
// same way, so 0 leads to the creation of a new database.
qint64 readUserVersion(Connection& connection)
{
    return connection.queryInt64(QStringLiteral("PRAGMA user_version")).value_or(0);
}

// Creates tables, indexes and the settings row but neither opens a transaction nor sets the
// version. Callers do both, so that no half-made schema is ever marked as current.
void createFreshDatabase(Connection& connection)
{
    for (const TableInfo* table : allTables()) {
        // Compares addresses, not names: the list has to hold the same object that info() returns.
        // A different object would get the plain statement, and the retired columns would be added
        // one by one below.
        if (table == &AppSettingsTable::info()) {
            connection.execute(settingsTableSqlWithLegacyColumns(*table));
        } else {
            createTable(connection, *table);
        }
    }
    // Adds nothing to a new file; kept for a settings table left from before.
    ensureLegacyKestrowColumns(connection);
    // Follows the loop because an index can only be created on a table that exists.
    ensureIndexes(connection);
    insertDefaultSettingsRow(connection);
}

// Empties the schema and then creates it anew, so afterwards the file holds the current tables and
// the default settings row. The version is left to the caller.
void dropAllSchemaObjects(Connection& connection)
{
    struct Object {
        QString type;
        QString name;
    };
    // The names are gathered before anything is dropped, since SQLite refuses to drop a table
    // while a select on the same connection is unfinished.
    std::vector<Object> objects;
    {
        // Objects named sqlite_ belong to SQLite and cannot be dropped. GLOB takes the underscore
        // literally, where LIKE would match any character. Tables sort last (1 against 0), so
        // indexes, triggers and views go before the tables they depend on.
        Statement select = connection.prepare(QStringLiteral(
            "SELECT type, name FROM sqlite_master WHERE name NOT GLOB 'sqlite_*' AND type IN ('table', 'index', "
            "'view', 'trigger') ORDER BY CASE type WHEN 'table' THEN 1 ELSE 0 END"));
        while (select.step() == StepResult::Row) {
            objects.push_back({select.columnText(0), select.columnText(1)});
        }
    }
    for (const Object& object : objects) {
        // The type is one of the four words of the query above.
        connection.execute(QStringLiteral("DROP ") + object.type.toUpper() + QStringLiteral(" IF EXISTS ")
                           + quotedSqlIdentifier(object.name));
    }
    createFreshDatabase(connection);
}

// Every table named in the list must exist. IF NOT EXISTS goes by the index name alone, so a
// changed definition under an old name does not reach files that already have that index.
void ensureIndexes(Connection& connection)
{
    for (const char* statement : kIndexStatements) {
        connection.execute(QString::fromLatin1(statement));
    }
}

namespace {

// "CREATE [UNIQUE] INDEX IF NOT EXISTS <name> ON <table>(...)": the index
// name and its table.
std::pair<QString, QString> indexNameAndTable(const char* statement)
{
    // "CREATE INDEX IF NOT EXISTS idx_artists_name ON artists(name);" gives eight words with ON at
    // 6: word 5 is the index name, and word 7 cut at the bracket is "artists". UNIQUE shifts
    // everything by one, which is why ON is searched for and not taken from a fixed place.
    const QStringList words = QString::fromLatin1(statement).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype on = words.indexOf(QStringLiteral("ON"));
    // Without a word on each side of ON the result is two empty strings, which match no named
    // table.
    if (on < 1 || on + 1 >= words.size()) {
        return {};
    }
    const QString target = words.at(on + 1);
    return {words.at(on - 1), target.left(target.indexOf(QLatin1Char('(')))};
}

} // namespace

// Returns the full statements, so a caller that removed the indexes with dropIndexesOn() can run
// them to get the same ones back.
QStringList indexStatementsOn(const QString& table)
{
    QStringList statements;
    for (const char* statement : kIndexStatements) {
        // The whole name is compared, case included, so "albums" does not pick up the indexes of
        // library_sync_candidate_albums.
        if (indexNameAndTable(statement).second == table) {
            statements.append(QString::fromLatin1(statement));
        }
    }
    return statements;
}

// Removes the indexes listed above and no others. For "artists" these are the three on name,
// is_provisional and catalog_generation.
void dropIndexesOn(Connection& connection, const QString& table)
{
    for (const char* statement : kIndexStatements) {
        const auto [name, on] = indexNameAndTable(statement);
        if (on == table) {
            connection.execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name));
        }
    }
}

// Each column is checked by itself, so a table with only some of them is completed. Existing rows
// take the default from the definition, or NULL where it has none.
void ensureLegacyKestrowColumns(Connection& connection)
{
    const QString table = QStringLiteral("app_settings");
    for (const LegacyColumn& column : kLegacyKestrowColumns) {
        if (!columnExists(connection, table, QString::fromLatin1(column.name))) {
            connection.execute(QStringLiteral("ALTER TABLE app_settings ADD COLUMN %1;")
                                   .arg(QLatin1String(column.definition)));
        }
    }
}

// Writes the settings row with id 1. These are the values for a new database; changing one here
// does not alter the row in an existing file.
void insertDefaultSettingsRow(Connection& connection)
{
    AppSettingsTableCompanion row = AppSettingsTableCompanion::insert(1, QDateTime::currentDateTime());
    row.onboardingVersion = 0;
    row.wifiMaxBitRate = std::nullopt;
    row.wifiFormat = std::nullopt;
    row.cellularMaxBitRate = 192;
    row.cellularFormat = QStringLiteral("opus");
    row.cachedPlaybackFirst = false;
    row.scrobbleEnabled = true;
    row.gaplessEnabled = true;
    row.skipSilenceEnabled = false;
    row.showAlbumsPage = true;
    row.showRadioPage = true;
    row.showPlaylistsPage = true;
    row.showArtistsPage = true;
    row.showLikedPage = true;
    row.showGenresPage = true;
    row.rollingCacheBudgetMb = 2048;
    row.wifiOnlyDownloads = true;
    row.autoDownloadStarredOnWifi = false;
    row.customDownloadFolderEnabled = false;
    row.customDownloadFolderPath = std::nullopt;
    row.themeMode = QStringLiteral("dark");
    row.colorStyle = QStringLiteral("neutral");
    row.oledForAuto = false;
    row.nightScheduleEnabled = false;
    // The start, 1320, is larger than the end, 420, so code that compares a time with this pair
    // cannot assume that the start comes first. The pair 1200 and 420 below is the same.
    row.nightScheduleStartMinutes = 1320;
    row.nightScheduleEndMinutes = 420;
    row.autoThemeSource = QStringLiteral("device");
    row.autoDarkStartMinutes = 1200;
    row.autoDarkEndMinutes = 420;
    row.autoLooksEnabled = false;
    row.autoLightLookId = std::nullopt;
    row.autoDarkLookId = std::nullopt;
    row.autoLooksAppliedMode = std::nullopt;
    row.flatSurfaces = false;
    row.colorVividness = 0;
    row.surfaceDepthLight = 0;
    row.surfaceDepthDark = 0;
    // Text holding an empty JSON array, not NULL, so it can be parsed like a filled list.
    row.appearanceLooks = QStringLiteral("[]");
    row.selectedAppearanceLookId = std::nullopt;
    row.flatAreas = 7;
    row.albumArtShade = false;
    row.albumArtColoredShade = false;
    row.colorSchemeSeed = std::nullopt;
    row.useLrclib = true;
    row.replayGainMode = QStringLiteral("smart");
    row.replayGainLoudness = QStringLiteral("normal");
    row.libraryPageOrder = std::nullopt;
    row.albumQueueEnabled = true;
    row.matchFlowEnabled = false;
    row.likedQueueEnabled = true;
    row.setupHighlightsSeenRelease = std::nullopt;
    row.setupCardDismissedRelease = std::nullopt;
    // OrIgnore skips an insert that conflicts with a row already there, so settings left in the
    // table are kept and no error is raised.
    TableWriter(connection).insert(tablesOf(connection).appSettingsTable(), row, InsertMode::OrIgnore);
}

// Counts tables only, not views. The name is compared with its case, although SQLite itself
// ignores case in table names.
bool tableExists(Connection& connection, const QString& table)
{
    Statement select = connection.prepare(
        QStringLiteral("SELECT 1 AS value FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1;"));
    select.bindText(1, table);
    return select.step() == StepResult::Row;
}

bool columnExists(Connection& connection, const QString& table, const QString& column)
{
    // The table-valued form takes the table name as a bound value.
    Statement select = connection.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    select.bindText(1, table);
    while (select.step() == StepResult::Row) {
        if (select.columnText(0) == column) {
            return true;
        }
    }
    return false;
}

void createTable(Connection& connection, const TableInfo& table)
{
    connection.execute(table.createTableSql());
}

// SQLite reports an error if the column already exists, so callers need to check with
// columnExists() first. It also refuses to add a PRIMARY KEY or UNIQUE column this way, and a NOT
// NULL column needs a default that is not NULL.
void addColumn(Connection& connection, const TableInfo& table, const ColumnInfo& column)
{
    connection.execute(QStringLiteral("ALTER TABLE ") + quotedSqlIdentifier(QString::fromLatin1(table.sqlName))
                       + QStringLiteral(" ADD COLUMN ") + column.definitionSql() + QLatin1Char(';'));
}

} // namespace tarlo
