/*
 * Checks the declared tables against a real, freshly created schema: required fields, SQL
 * defaults, keys, unique indexes and the text and JSON forms of rows. Most tests build a
 * companion, which is a row with some columns possibly absent, write it through TableWriter and
 * read it back as a data object. Two kinds of refusal are kept apart: InvalidDataException when
 * validation stops a row, and SqliteException when a constraint of the database does. The bulk
 * upsert is compared with single upserts on separate files.
 */
#include <gtest/gtest.h>

#include "database/schema/schema_driver.h"
#include "database/tables/app_settings_table.h"
#include "database/tables/cache_system_state_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/entity_identity_aliases_table.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/library_sync_state_table.h"
#include "database/tables/network_usage_table.h"
#include "database/tables/scrobble_queue_table.h"
#include "database/tables/server_config_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace tarlo {
namespace {

// The declared tables on a fresh schema.
class TableDeclarationBehaviourTest : public ::testing::Test {
protected:
    // The order is fixed: the writer works on the open connection and its tables have to exist.
    // writer_ is an optional because it can only be built once there is a connection to give it.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("t.sqlite")));
        ensureSchema(*db_);
        writer_.emplace(*db_);
    }

    // A query without a value gives -1, which cannot be mistaken for the 0 of an empty table.
    qint64 count(const QString& table)
    {
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM ") + table).value_or(-1);
    }

    // Maps the first row that matches, so the condition should single out one row; the tests pass
    // "1" where the table holds just one. The mapping happens while the statement still stands on
    // that row.
    template <typename Table>
    typename Table::Data readOne(const Table& table, const QString& where)
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM ") + table.actualTableName()
                                        + QStringLiteral(" WHERE ") + where);
        EXPECT_EQ(select.step(), StepResult::Row);
        return table.map(select);
    }

    // Returns the new row's id, or -1 if the insert reported none. Repeated calls store the same
    // address again and still create separate servers, which the tests on ids and cascades use.
    qint64 addServer()
    {
        return writer_
            ->insert(unattachedTables().serverConfigTable(),
                     ServerConfigTableCompanion::insert(QStringLiteral("https://music.example"), QStringLiteral("me"),
                                                        QStringLiteral("1.16.1")))
            .value_or(-1);
    }

    QTemporaryDir dir_;
    std::unique_ptr<Connection> db_;
    std::optional<TableWriter> writer_;
};

QStringList fields(const QList<ValidationFailure>& failures)
{
    QStringList names;
    for (const ValidationFailure& failure : failures) {
        names.append(failure.field);
    }
    return names;
}

TEST_F(TableDeclarationBehaviourTest, EmptyInsertsReportTheRequiredFieldsInOrder)
{
    // The second argument says that the companion is meant for an insert, so columns that are
    // absent and have no default count as failures.
    EXPECT_EQ(fields(unattachedTables().entityIdentityAliasTable().validateIntegrity({}, true)),
              (QStringList{QStringLiteral("entityType"), QStringLiteral("oldId"), QStringLiteral("newId"),
                           QStringLiteral("matchReason"), QStringLiteral("matchedAt")}));
    EXPECT_EQ(fields(unattachedTables().networkUsageTable().validateIntegrity({}, true)),
              (QStringList{QStringLiteral("category"), QStringLiteral("networkType"), QStringLiteral("occurredAt")}));
    EXPECT_EQ(fields(unattachedTables().serverConfigTable().validateIntegrity({}, true)),
              (QStringList{QStringLiteral("url"), QStringLiteral("username"), QStringLiteral("apiVersion")}));
    // The enumeration columns go through converters and are left to NOT NULL.
    EXPECT_EQ(fields(unattachedTables().downloadQueueTable().validateIntegrity({}, true)), QStringList{QStringLiteral("addedAt")});
    // A rowid key and the write stamp.
    EXPECT_EQ(fields(unattachedTables().appSettingsTable().validateIntegrity({}, true)),
              (QStringList{QStringLiteral("id"), QStringLiteral("updatedAt")}));
    // Not inserting, an absent column only means that it is left alone, so even an empty companion
    // passes.
    EXPECT_TRUE(unattachedTables().appSettingsTable().validateIntegrity({}, false).isEmpty());
}

// Without its key an insert into these tables would get a fresh row id: a
// second settings or state row, or a sync state for whatever server happens
// to own that number.
TEST_F(TableDeclarationBehaviourTest, RowIdKeyedTablesRefuseInsertsWithoutTheKey)
{
    // With a server in place, a row id chosen by SQLite could happen to match it, and then the
    // foreign key would not stop the first insert below. The refusal has to come from validation.
    const qint64 server = addServer();

    LibrarySyncStateTableCompanion noServer;
    noServer.currentGeneration = 3;
    EXPECT_THROW(writer_->insert(unattachedTables().librarySyncStateTable(), noServer), InvalidDataException);

    CacheSystemStateTableCompanion noId;
    noId.cacheSystemVersion = 1002;
    EXPECT_THROW(writer_->insert(unattachedTables().cacheSystemStateTable(), noId), InvalidDataException);

    AppSettingsTableCompanion settingsNoId;
    settingsNoId.updatedAt = QDateTime::currentDateTime();
    EXPECT_THROW(writer_->insert(unattachedTables().appSettingsTable(), settingsNoId), InvalidDataException);

    EXPECT_EQ(count(QStringLiteral("library_sync_state")), 0);
    EXPECT_EQ(count(QStringLiteral("cache_system_state")), 0);
    // The one row comes with the fresh schema, since the test adds none; the refused insert must
    // not have made a second.
    EXPECT_EQ(count(QStringLiteral("app_settings")), 1);

    // With the key given the insert goes through, and the columns left absent are filled from the
    // defaults checked below.
    writer_->insert(unattachedTables().librarySyncStateTable(), LibrarySyncStateTableCompanion::insert(server));
    const LibrarySyncStateTableData state = readOne(unattachedTables().librarySyncStateTable(), QStringLiteral("server_id = %1").arg(server));
    EXPECT_EQ(state.plannerVersion, 2);
    EXPECT_EQ(state.conditionalIndexesMode, QStringLiteral("unknown"));
    EXPECT_EQ(state.safePageSize, 500);
    EXPECT_FALSE(state.androidBackgroundSyncEnabled);
    EXPECT_FALSE(state.candidateGeneration.has_value());
}

TEST_F(TableDeclarationBehaviourTest, ServerIdsOnlyGrowAndDeletingAServerCascades)
{
    const qint64 first = addServer();
    const qint64 second = addServer();
    EXPECT_GT(second, first);
    const ServerConfigTableData row = readOne(unattachedTables().serverConfigTable(), QStringLiteral("id = %1").arg(first));
    EXPECT_TRUE(row.isAuthenticated);
    EXPECT_FALSE(row.alternateIsInternal);
    EXPECT_FALSE(row.useLegacyAuth);
    EXPECT_FALSE(row.name.has_value());

    writer_->insert(unattachedTables().librarySyncStateTable(), LibrarySyncStateTableCompanion::insert(second));
    EntityIdentityAliasTableCompanion alias = EntityIdentityAliasTableCompanion::insert(
        QStringLiteral("song"), QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("sameId"),
        QDateTime::currentDateTime());
    // insert() takes only the required fields, and the server is optional for an alias. It is set
    // here so that the alias goes away with the server.
    alias.serverId = second;
    writer_->insert(unattachedTables().entityIdentityAliasTable(), alias);
    db_->execute(QStringLiteral("DELETE FROM server_config WHERE id = %1").arg(second));
    EXPECT_EQ(count(QStringLiteral("library_sync_state")), 0);
    EXPECT_EQ(count(QStringLiteral("entity_identity_aliases")), 0);
    // The deleted server had the highest id. A plain SQLite row id would be handed out again, so
    // after ids 1 and 2 and the removal of 2 the next would be 2; here it has to be 3 or more.
    EXPECT_GT(addServer(), second);
}

TEST_F(TableDeclarationBehaviourTest, UpsertOnAUniqueIndexReplacesTheAliasInPlace)
{
    const qint64 server = addServer();
    EntityIdentityAliasTableCompanion first = EntityIdentityAliasTableCompanion::insert(
        QStringLiteral("song"), QStringLiteral("old"), QStringLiteral("new1"), QStringLiteral("sameId"),
        QDateTime::fromSecsSinceEpoch(1000));
    first.serverId = server;
    writer_->insert(unattachedTables().entityIdentityAliasTable(), first);

    EntityIdentityAliasTableCompanion second = EntityIdentityAliasTableCompanion::insert(
        QStringLiteral("song"), QStringLiteral("old"), QStringLiteral("new2"), QStringLiteral("recordingMbid"),
        QDateTime::fromSecsSinceEpoch(2000));
    // Assigning nullopt makes the column present with NULL, unlike leaving it absent. The upsert
    // therefore clears the stored server instead of keeping it.
    second.serverId = std::nullopt;
    // The type and old id repeat those of the first alias, so a plain insert runs into the unique
    // index. The upsert names these two columns as its conflict target and updates the row.
    EXPECT_THROW(writer_->insert(unattachedTables().entityIdentityAliasTable(), second), SqliteException);
    writer_->upsert(unattachedTables().entityIdentityAliasTable(), second, {"entity_type", "old_id"});

    EXPECT_EQ(count(QStringLiteral("entity_identity_aliases")), 1);
    const EntityIdentityAliasTableData row = readOne(unattachedTables().entityIdentityAliasTable(), QStringLiteral("old_id = 'old'"));
    EXPECT_EQ(row.newId, QStringLiteral("new2"));
    EXPECT_FALSE(row.serverId.has_value());
    EXPECT_EQ(row.matchedAt.toSecsSinceEpoch(), 2000);

    // A conflict column the table does not have is rejected as a bad argument, not reported as a
    // SQLite error.
    EXPECT_THROW(writer_->upsert(unattachedTables().entityIdentityAliasTable(), second, {"no_such_column"}), std::invalid_argument);
}

// upsertAll against one upsert per row on a second file: the same rows in
// the same state, across multi-row statements, runs of other columns and
// ids repeated within one call.
TEST_F(TableDeclarationBehaviourTest, UpsertAllLeavesWhatOneUpsertPerRowLeaves)
{
    // Sets only the id and title, while withArtist fills two more columns. The two kinds of row
    // thus need different column lists in a statement.
    const auto song = [](int n, const QString& title) {
        return SongsTableCompanion::insert(QStringLiteral("s%1").arg(n), title);
    };
    const auto withArtist = [&song](int n, const QString& title) {
        SongsTableCompanion row = song(n, title);
        row.artistName = QStringLiteral("Artist %1").arg(n);
        row.track = n;
        return row;
    };
    struct Case {
        const char* name;
        QList<SongsTableCompanion> rows;
    };
    QList<SongsTableCompanion> many;
    // Ids s0 to s100. Of these, the 34 with a number divisible by three are stored beforehand, so
    // one call mixes 34 updates with 67 inserts.
    for (int n = 0; n < 101; ++n) {
        many.append(withArtist(n, QStringLiteral("New %1").arg(n)));
    }
    QList<SongsTableCompanion> mixed;
    for (int n = 0; n < 40; ++n) {
        // Gives runs of three plain rows and four full ones: 0 to 2 plain, 3 to 6 full, 7 to 9
        // plain again. The column list changes at the border of each run.
        mixed.append(n % 7 < 3 ? song(n, QStringLiteral("Plain %1").arg(n)) : withArtist(n, QStringLiteral("Full %1").arg(n)));
    }
    QList<SongsTableCompanion> repeated;
    for (int n = 0; n < 70; ++n) {
        // Seventy rows share nine ids, so the order within the call decides the result: s0 must
        // end as "Take 63" and s6 as "Take 69", the last rows written for them.
        repeated.append(withArtist(n % 9, QStringLiteral("Take %1").arg(n)));
    }
    const Case cases[] = {
        {"101 rows over stored ones", many},
        {"runs of other columns", mixed},
        {"ids repeated in one call", repeated},
        {"one row", {withArtist(3, QStringLiteral("Alone"))}},
    };
    // The row id is part of the output, so new rows must also have been inserted in the same
    // order, not just hold the same values. NULL is shown as "-" or -1 to keep it visible in the
    // comparison.
    const auto dump = [](Connection& db) {
        QStringList rows;
        Statement select = db.prepare(QStringLiteral(
            "SELECT rowid, id, title, coalesce(artist_name, '-'), coalesce(track, -1) FROM songs ORDER BY rowid"));
        while (select.step() == StepResult::Row) {
            rows.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(select.columnInt64(0))
                            .arg(select.columnText(1), select.columnText(2), select.columnText(3))
                            .arg(select.columnInt64(4)));
        }
        return rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the connections and so destroyed after them, which closes both files
        // before the directory is removed.
        QTemporaryDir dir;
        auto each = Connection::open(dir.filePath(QStringLiteral("each.sqlite")));
        auto all = Connection::open(dir.filePath(QStringLiteral("all.sqlite")));
        for (Connection* db : {each.get(), all.get()}) {
            ensureSchema(*db);
            TableWriter writer(*db);
            // Stored rows first, every third of them, so that some rows update.
            for (int n = 0; n < 101; n += 3) {
                writer.upsert(unattachedTables().songsTable(), song(n, QStringLiteral("Old %1").arg(n)));
            }
        }
        TableWriter one(*each);
        for (const SongsTableCompanion& row : c.rows) {
            one.upsert(unattachedTables().songsTable(), row);
        }
        TableWriter(*all).upsertAll(unattachedTables().songsTable(), c.rows);
        EXPECT_EQ(dump(*all), dump(*each));
    }

    // A refused row anywhere writes none of them.
    QList<SongsTableCompanion> refused = many;
    // Takes the required title out of a row that has 80 valid ones before it. They must not be
    // left behind when the call throws.
    refused[80].title = absent;
    const qint64 before = count(QStringLiteral("songs"));
    EXPECT_THROW(writer_->upsertAll(unattachedTables().songsTable(), refused), InvalidDataException);
    EXPECT_EQ(count(QStringLiteral("songs")), before);
}

TEST_F(TableDeclarationBehaviourTest, OptionalColumnsTakeTheirSqlDefaults)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    writer_->insert(unattachedTables().networkUsageTable(),
                    NetworkUsageTableCompanion::insert(QStringLiteral("cover_art"), QStringLiteral("wifi"), now));
    const NetworkUsageTableData usage = readOne(unattachedTables().networkUsageTable(), QStringLiteral("1"));
    EXPECT_EQ(usage.bytes, 0);
    EXPECT_EQ(usage.requestCount, 1);
    EXPECT_FALSE(usage.operation.has_value());

    writer_->insert(unattachedTables().externalLyricsCacheTable(),
                    ExternalLyricsCacheTableCompanion::insert(QStringLiteral("s"), QStringLiteral("lrclibSynced"), now));
    const ExternalLyricsCacheTableData lyrics = readOne(unattachedTables().externalLyricsCacheTable(), QStringLiteral("1"));
    EXPECT_FALSE(lyrics.instrumental);
    EXPECT_EQ(lyrics.ttlSeconds, 86400);
    EXPECT_EQ(lyrics.failureCount, 0);
    EXPECT_FALSE(lyrics.lastFailedAt.has_value());

    // Only the status and the date are required; the song id is optional and set separately.
    DownloadQueueTableCompanion download = DownloadQueueTableCompanion::insert(DownloadStatus::queued, now);
    download.songId = QStringLiteral("s");
    const auto id = writer_->insert(unattachedTables().downloadQueueTable(), download);
    ASSERT_TRUE(id.has_value());
    const DownloadQueueTableData queued = readOne(unattachedTables().downloadQueueTable(), QStringLiteral("id = %1").arg(*id));
    EXPECT_EQ(queued.status, DownloadStatus::queued);
    EXPECT_EQ(queued.progress, 0.0);
    EXPECT_EQ(queued.retryCount, 0);
    EXPECT_FALSE(queued.failureReason.has_value());
    const nlohmann::ordered_json json = queued.toJson();
    EXPECT_EQ(json["status"], "queued");
    // A progress of zero has to stay a floating-point number in the JSON and not turn into the
    // integer 0.
    EXPECT_TRUE(json["progress"].is_number_float());
    // Times leave as milliseconds since the epoch: 1,700,000,000 seconds become 1,700,000,000,000.
    EXPECT_EQ(json["addedAt"], 1700000000000LL);

    // Without a status the NOT NULL constraint refuses the row.
    DownloadQueueTableCompanion noStatus;
    // Validation leaves the status column to the database, so this row gets past it and the
    // failure is a SqliteException, not an InvalidDataException.
    noStatus.addedAt = now;
    EXPECT_THROW(writer_->insert(unattachedTables().downloadQueueTable(), noStatus), SqliteException);
}

TEST_F(TableDeclarationBehaviourTest, ScrobbleQueueIgnoresASecondRowOfTheSamePlay)
{
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("s"), QStringLiteral("T")));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    const ScrobbleQueueTableCompanion row = ScrobbleQueueTableCompanion::insert(
        QStringLiteral("s"), false, now, now, now.addSecs(7200), QStringLiteral("s_1"));
    EXPECT_TRUE(writer_->insert(unattachedTables().scrobbleQueueTable(), row, InsertMode::OrIgnore).has_value());
    // The empty result is how a caller learns that nothing was stored. SQLite's own last insert id
    // would still show the earlier row after an ignored insert. In the default mode the same row
    // raises an error instead.
    EXPECT_FALSE(writer_->insert(unattachedTables().scrobbleQueueTable(), row, InsertMode::OrIgnore).has_value());
    EXPECT_THROW(writer_->insert(unattachedTables().scrobbleQueueTable(), row), SqliteException);
    EXPECT_EQ(readOne(unattachedTables().scrobbleQueueTable(), QStringLiteral("1")).provider, QStringLiteral("subsonic"));
}

TEST_F(TableDeclarationBehaviourTest, SettingsTextFormKeepsApiKeysOut)
{
    // Both values contain the same marker word, so a single search in the text form covers the two
    // keys.
    db_->execute(QStringLiteral("UPDATE app_settings SET last_fm_api_key = 'lfm-secret', "
                                "audio_muse_api_key = 'muse-secret'"));
    const AppSettingsTableData row = readOne(unattachedTables().appSettingsTable(), QStringLiteral("id = 1"));
    // The data object itself still carries the real key, and the text form keeps the field's name.
    // Only the value is left out, also in the companion made from the row.
    EXPECT_EQ(row.lastFmApiKey, QStringLiteral("lfm-secret"));
    const QString text = row.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("AppSettingsTableData(id: 1, ")));
    EXPECT_TRUE(text.contains(QStringLiteral("lastFmApiKey: ")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    AppSettingsTableCompanion change = row.toCompanion();
    EXPECT_FALSE(change.toString().contains(QStringLiteral("secret")));
    // Counts the members of the JSON object, so a setting added to or dropped from it changes this
    // number.
    EXPECT_EQ(row.toJson().size(), 131u);
}

} // namespace
} // namespace tarlo
