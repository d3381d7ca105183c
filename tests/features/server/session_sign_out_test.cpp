/*
 * Signs out of a server over a filled database and checks what goes, what stays and how failures
 * are reported. SetUp() puts rows in every table, secrets in the keyring and track files on disk,
 * so an empty result afterwards is the work of the sign-out. service() builds the service over
 * these parts, and a test may pass its own actions and options to make a step hang, throw, count
 * or record its order. Results are read back from the tables, the keyring, the files, the warning
 * log and the recorded transitions.
 */
#include "features/server/teardown_test_actions.h"
#include "features/server/data/session_lifecycle_service.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "database/daos/library_sync_dao.h"
#include "database/sqlite/sqlite_error.h"
#include "database/tables/all_tables.h"
#include "features/server/data/server_data_reset_service.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "server_repository_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// One row in every table of a real database file, and a signed-in server
// whose secrets are in the (in-memory) keyring.
class SignOutTest : public ServerRepositoryFixture {
protected:
    void SetUp() override
    {
        // Comes first, since everything below needs the open database, the stores and the
        // temporary directory.
        ServerRepositoryFixture::SetUp();
        files_ = QDir(dir_.filePath(QStringLiteral("files")));
        for (const char* sub : {"cache", "own"}) {
            ASSERT_TRUE(files_.mkpath(QString::fromLatin1(sub)));
        }
        // A file written through own-link lies in own, though its path does not say so. The third
        // stored track relies on this.
        ASSERT_TRUE(QFile::link(files_.filePath(QStringLiteral("own")), files_.filePath(QStringLiteral("own-link"))));
        fillEveryTable();
        // Uses the same storage as the server credentials, so a single look at keyring_ covers the
        // secrets of both.
        scrobbleCredentials_ = std::make_unique<SecureExternalScrobbleCredentialStore>(*storage_);
        runTask(scrobbleCredentials_->saveListenBrainzToken(QStringLiteral("lb-token-1")));
        runTask(credentials_->savePassword(QStringLiteral("pw-7f3e")));
        runTask(credentials_->saveUserInfo(QStringLiteral("me:pw-7f3e")));
        // Both folders are handed to the reset service, so being listed here does not alone decide
        // that a file is deleted: a clearing sign-out removes cache/a.flac and leaves own/b.flac.
        reset_ = std::make_unique<ServerDataResetService>(
            *db_, QStringList{files_.filePath(QStringLiteral("cache")), files_.filePath(QStringLiteral("own"))});
        QObject::connect(&transitions_, &SessionTransitionController::changed,
                         [this](SessionTransition t) { transitionsSeen_.append(t); });
    }

    void TearDown() override
    {
        // The service refers to the reset service, the scrobble credentials, the repository and
        // the database, so it goes first. The base class then closes what is left.
        service_.reset();
        reset_.reset();
        scrobbleCredentials_.reset();
        ServerRepositoryFixture::TearDown();
    }

    void exec(const QString& sql, SqlParams params = {}) { runTask(db_->execute(sql, std::move(params))); }
    qint64 rows(const QString& table)
    {
        // The name goes into the SQL unquoted, so it has to be a plain identifier.
        return scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
    }

    QString file(const QString& relative) const { return files_.filePath(relative); }
    void writeFile(const QString& path)
    {
        // Opening for writing creates the file but not its folder, which SetUp() has to have made.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }

    // Values that readers of the sign-out must understand; every other
    // column gets a plain value of its type, keys pointing at the one row of
    // the table they reference.
    SqlValue valueFor(const TableInfo& table, const ColumnInfo& column) const
    {
        // Builds the lookup key as table.column, for example "download_queue.status".
        const QString name = QLatin1String(table.sqlName) + QLatin1Char('.') + QLatin1String(column.sqlName);
        const QHash<QString, SqlValue>& fixed = fixedValues();
        if (const auto it = fixed.constFind(name); it != fixed.cend()) {
            return *it;
        }
        // Tested before the SQL type, because the text fallback "x" further down is no list that a
        // reader could parse.
        if (column.kind == ColumnKind::StringList || column.kind == ColumnKind::ArtistRefList) {
            return SqlValue(QStringLiteral("[]"));
        }
        if (column.kind == ColumnKind::Real) {
            return SqlValue(1.0);
        }
        // Keys need no care of their own: a column and the column it references have the same
        // type, so both sides get 1, or both get "x", and the reference holds.
        if (QLatin1String(column.sqlType()) == QLatin1String("INTEGER")) {
            return SqlValue(qint64(1));
        }
        return SqlValue(QStringLiteral("x"));
    }

    // An entry here also makes insertRow() write a column that would otherwise keep its default.
    // fillEveryTable() checks every key against the schema, so a renamed column fails the setup
    // instead of quietly losing its value.
    static const QHash<QString, SqlValue>& fixedValues()
    {
        static const QHash<QString, SqlValue> fixed{
            {QStringLiteral("server_config.url"), SqlValue(QStringLiteral("https://music.example/?u=me&p=pw-7f3e"))},
            {QStringLiteral("server_config.username"), SqlValue(QStringLiteral("me"))},
            {QStringLiteral("server_config.api_version"), SqlValue(QStringLiteral("1.16.1"))},
            {QStringLiteral("server_config.is_authenticated"), SqlValue(qint64(1))},
            {QStringLiteral("server_config.last_synced"), SqlValue(qint64(1700000000))},
            {QStringLiteral("server_config.capabilities"), SqlValue(QStringLiteral("{\"extensions\":[]}"))},
            {QStringLiteral("app_settings.id"), SqlValue(qint64(1))},
            {QStringLiteral("app_settings.listen_brainz_scrobbling_enabled"), SqlValue(qint64(1))},
            {QStringLiteral("app_settings.listen_brainz_token_valid"), SqlValue(qint64(1))},
            {QStringLiteral("app_settings.listen_brainz_user_name"), SqlValue(QStringLiteral("lb-user"))},
            {QStringLiteral("library_sync_state.candidate_generation"), SqlValue(qint64(4))},
            {QStringLiteral("library_sync_state.candidate_status"), SqlValue(QStringLiteral("running"))},
            {QStringLiteral("library_sync_execution_lease.owner_kind"), SqlValue(QStringLiteral("foreground"))},
            {QStringLiteral("library_sync_execution_lease.expires_at"), SqlValue(qint64(4000000000))},
            {QStringLiteral("download_queue.status"), SqlValue(QStringLiteral("queued"))},
            {QStringLiteral("cached_tracks.cache_type"), SqlValue(QStringLiteral("permanent"))},
            {QStringLiteral("cached_tracks.download_status"), SqlValue(QStringLiteral("complete"))},
        };
        return fixed;
    }

    static QString referencedTable(const ColumnInfo& column)
    {
        const QString constraint = column.constraint ? QString::fromLatin1(column.constraint) : QString();
        const qsizetype at = constraint.indexOf(QLatin1String("REFERENCES "));
        // Skips the 11 characters of "REFERENCES " and cuts at the first space, then at the first
        // bracket. Both "REFERENCES songs (id)" and "REFERENCES songs(id)" give "songs". A column
        // without a reference gives an empty string.
        return at < 0 ? QString() : constraint.mid(at + 11).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('('), 0, 0);
    }

    // A value in given wins over the fixed one, and that over the plain one. Names, marks and
    // params grow together, so the n-th mark belongs to the n-th name.
    void insertRow(const TableInfo& table, const QHash<QString, SqlValue>& given = {})
    {
        QStringList names;
        QStringList marks;
        SqlParams params;
        for (const ColumnInfo& column : table.columns) {
            const QString name = QLatin1String(column.sqlName);
            // Columns with a default keep it, unless given or a key.
            const bool key = !referencedTable(column).isEmpty();
            // An auto-increment column is left out even when given. A column with a reference is
            // written although it could stay empty, so that the row really hangs on its parent.
            if (column.isAutoIncrement()
                || (!column.requiredOnInsert && !key && !given.contains(name) && !fixedValues().contains(
                        QLatin1String(table.sqlName) + QLatin1Char('.') + name))) {
                continue;
            }
            names << QStringLiteral("\"%1\"").arg(QLatin1String(column.sqlName));
            marks << QStringLiteral("?");
            params.push_back(given.value(QLatin1String(column.sqlName), valueFor(table, column)));
        }
        // REPLACE lets the insert succeed where the table already holds a row with the same key.
        exec(QStringLiteral("INSERT OR REPLACE INTO \"%1\" (%2) VALUES (%3)")
                 .arg(QLatin1String(table.sqlName), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             params);
    }

    // Fills parents before children, whatever the order of allTables(): each pass takes the first
    // table whose referenced tables are filled already. A pass removes one table, so the loop
    // ends; if none is ready, the assertion stops it.
    void fillEveryTable()
    {
        std::vector<const TableInfo*> pending = allTables();
        QSet<QString> filled;
        while (!pending.empty()) {
            const auto ready = std::find_if(pending.begin(), pending.end(), [&](const TableInfo* table) {
                for (const ColumnInfo& column : table->columns) {
                    const QString parent = referencedTable(column);
                    // A table may reference itself, as its row gets the same value for key and
                    // reference and so points to itself. Waiting for it to be filled would never
                    // end.
                    if (!parent.isEmpty() && parent != QLatin1String(table->sqlName) && !filled.contains(parent)) {
                        return false;
                    }
                }
                return true;
            });
            ASSERT_NE(ready, pending.end()) << "tables that reference each other";
            // Refers to the table info itself and not to the vector's element, so it does not
            // depend on the erase below.
            const TableInfo& table = **ready;
            const QString tableName = QLatin1String(table.sqlName);
            // The cached tracks are filled below, with real files.
            if (tableName != QLatin1String("cached_tracks")) {
                insertRow(table);
            }
            filled.insert(tableName);
            pending.erase(ready);
        }
        const TableInfo* cachedTracks = *std::find_if(allTables().begin(), allTables().end(), [](const TableInfo* t) {
            return QLatin1String(t->sqlName) == QLatin1String("cached_tracks");
        });
        // Three stored tracks: in the app's cache, in the user's own folder,
        // and in the user's folder reached through a link.
        const struct {
            const char* song;
            const char* path;
            const char* kind;
        } tracks[] = {{"s-cache", "cache/a.flac", "rolling"},
                      {"s-own", "own/b.flac", "permanent"},
                      {"s-link", "own-link/c.flac", "permanent"}};
        for (const auto& t : tracks) {
            writeFile(file(QLatin1String(t.path)));
            // The song goes in first, so that the track's song_id has a row to point to. These
            // songs come on top of the one from the loop.
            exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 'T')"), {QLatin1String(t.song)});
            insertRow(*cachedTracks, {{QStringLiteral("song_id"), SqlValue(QLatin1String(t.song))},
                                      {QStringLiteral("file_path"), SqlValue(file(QLatin1String(t.path)))},
                                      {QStringLiteral("cache_type"), SqlValue(QLatin1String(t.kind))}});
        }
        // The setting names the folder itself, while c.flac is stored under the link. Comparing
        // the path texts would not show that this file, too, belongs to the user.
        exec(QStringLiteral("UPDATE app_settings SET custom_download_folder_enabled = 1, custom_download_folder_path = ?"),
             {file(QStringLiteral("own"))});
        // Later checks for empty tables prove something only if each table had a row before.
        for (const TableInfo* table : allTables()) {
            ASSERT_GE(rows(QLatin1String(table->sqlName)), 1) << table->sqlName;
        }
        // Splits the key at the dot, "server_config.url" into table and column, and asks SQLite
        // whether that column exists.
        for (const QString& fixed : fixedValues().keys()) {
            ASSERT_TRUE(scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'")
                                   .arg(fixed.section(QLatin1Char('.'), 0, 0), fixed.section(QLatin1Char('.'), 1)))
                            .toInt())
                << fixed.toStdString();
        }
        // The two flags and the name are joined into one text, 1, 1 and lb-user, so one comparison
        // covers all three.
        ASSERT_EQ(scalar(QStringLiteral("SELECT listen_brainz_scrobbling_enabled || listen_brainz_token_valid || "
                                        "listen_brainz_user_name FROM app_settings"))
                      .toString(),
                  QStringLiteral("11lb-user"));
    }

    // Replaces the service of an earlier call, so a reference from that call must not be used any
    // more. The default actions are idle ones, which leaves the database, keyring and file work to
    // be tested.
    SessionLifecycleService& service(SessionTeardownActions actions = test::idleTeardownActions(), SessionLifecycleService::Options options = {})
    {
        service_ = std::make_unique<SessionLifecycleService>(*db_, *repository_, *scrobbleCredentials_, transitions_,
                                                             *reset_, std::move(actions), std::move(options));
        return *service_;
    }

    static std::optional<QString> lastWarning(const QString& start)
    {
        const QList<LogEntry> entries = AppLogger::warningEntries();
        // Searches from the newest entry back. The log is static and may still hold warnings of
        // earlier tests or cases with the same words.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->text.contains(start)) {
                return it->text;
            }
        }
        return std::nullopt;
    }

    // The tables the sign-out empties in either case.
    static QStringList queueTables()
    {
        // The keeping test reads this list both ways: these tables must be empty and every other
        // one must still have a row. The lease table is not in it, because the fence leaves its
        // own row there.
        return {QStringLiteral("play_queue_items"),
                QStringLiteral("play_queue"),
                QStringLiteral("download_queue"),
                QStringLiteral("star_sync_queue"),
                QStringLiteral("scrobble_queue"),
                QStringLiteral("listenbrainz_feedback_queue"),
                QStringLiteral("library_sync_candidate_songs"),
                QStringLiteral("library_sync_candidate_albums"),
                QStringLiteral("library_sync_candidate_artists"),
                QStringLiteral("library_sync_local_mutations"),
                QStringLiteral("library_sync_work")};
    }

    QDir files_;
    std::unique_ptr<SecureExternalScrobbleCredentialStore> scrobbleCredentials_;
    std::unique_ptr<ServerDataResetService> reset_;
    // Belongs to the fixture and not to the service, so all services of one test report to the
    // same list.
    SessionTransitionController transitions_;
    QList<SessionTransition> transitionsSeen_;
    std::unique_ptr<SessionLifecycleService> service_;
};

TEST_F(SignOutTest, KeepingTheDataLeavesTheRetainedServerAndTheLibrary)
{
    runTask(service().signOut(false));

    for (const QString& table : queueTables()) {
        EXPECT_EQ(rows(table), 0) << table.toStdString();
    }
    const QStringList emptied = queueTables();
    // The other direction: a table emptied without being listed fails here.
    for (const TableInfo* table : allTables()) {
        const QString name = QLatin1String(table->sqlName);
        if (!emptied.contains(name)) {
            EXPECT_GE(rows(name), 1) << table->sqlName;
        }
    }
    const auto server = row();
    ASSERT_TRUE(server);
    // The stored URL carried the user name and password in its query. The address is kept for the
    // next sign-in, the query must not be.
    EXPECT_EQ(server->url, QStringLiteral("https://music.example/"));
    EXPECT_FALSE(server->isAuthenticated);
    EXPECT_TRUE(server->lastSynced);
    EXPECT_EQ(server->capabilities, QStringLiteral("{\"extensions\":[]}"));
    ServerConfigModel again;
    // Written without the final slash of the stored URL and still expected to match, so the
    // comparison must not be one of plain text.
    again.url = QStringLiteral("https://music.example");
    again.username = QStringLiteral("me");
    EXPECT_EQ(runTask(repository_->matchRetainedServer(again)), RetainedServerMatch::same);
    // The row itself stays; only the unfinished run is taken out of it, which began as generation
    // 4 with the status running.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_state WHERE candidate_generation IS NULL AND "
                                    "candidate_status IS NULL AND candidate_carried_forward_count = 0"))
                  .toInt(),
              1);
    // The fence replaced the sync run's lease.
    EXPECT_EQ(scalar(QStringLiteral("SELECT owner_kind FROM library_sync_execution_lease")).toString(),
              QStringLiteral("signout"));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT owner_token FROM library_sync_execution_lease"))
                    .toString()
                    .startsWith(QLatin1String("signout:")));
    // In SQLite joining with NULL gives NULL, so the removed name is turned into "-". Two cleared
    // flags and no name then read "00-".
    EXPECT_EQ(scalar(QStringLiteral("SELECT listen_brainz_scrobbling_enabled || listen_brainz_token_valid || "
                                    "ifnull(listen_brainz_user_name, '-') FROM app_settings"))
                  .toString(),
              QStringLiteral("00-"));
    // On failure this prints the names of the entries left over, not their values.
    EXPECT_TRUE(keyring_.entries().isEmpty()) << keyring_.entries().keys().join(',').toStdString();
    for (const char* path : {"cache/a.flac", "own/b.flac", "own-link/c.flac"}) {
        EXPECT_TRUE(QFile::exists(file(QLatin1String(path)))) << path;
    }
    // The whole list is compared, so an extra or repeated state fails too. clearingData is passed
    // through even when the library is kept, as the queues are emptied either way.
    EXPECT_EQ(transitionsSeen_, (QList<SessionTransition>{SessionTransition::stoppingSync,
                                                          SessionTransition::clearingData, SessionTransition::finishing,
                                                          SessionTransition::idle}));
}

TEST_F(SignOutTest, ClearingTheDataRemovesTheServerAndItsLibraryButNotTheUsersFiles)
{
    runTask(service().signOut(true));

    // Device-wide data stays (the dispatch lease is a lock between
    // processes); everything of the server and its library goes, the rows
    // that reference the server row with it.
    const QStringList kept{QStringLiteral("app_settings"), QStringLiteral("eq_presets"), QStringLiteral("eq_state"),
                           QStringLiteral("cache_system_state"), QStringLiteral("annotation_dispatch_lease")};
    // Counts are exact here: one row in each kept table, none elsewhere. The sync lease is not
    // among the kept ones, so no fence row may be left behind either.
    for (const TableInfo* table : allTables()) {
        const QString name = QLatin1String(table->sqlName);
        EXPECT_EQ(rows(name), kept.contains(name) ? 1 : 0) << table->sqlName;
    }
    EXPECT_TRUE(keyring_.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("cache/a.flac"))));
    // Both files were stored as permanent and have lost their rows, yet they lie in the folder the
    // user chose, one of them reached through the link.
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("own/b.flac"))));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("own-link/c.flac"))));
    EXPECT_EQ(transitions_.state(), SessionTransition::idle);
}

TEST_F(SignOutTest, AFailedDataResetKeepsTheServerRowAndFailsTheSignOut)
{
    // The library rows hold no link to the server row: deleting the row
    // would leave the library for whichever server signs in next.
    const qint64 songs = rows(QStringLiteral("songs"));
    ASSERT_GT(songs, 0);
    // RAISE(ABORT) undoes the whole DELETE statement, so every song stays and the reset cannot
    // finish.
    exec(QStringLiteral("CREATE TRIGGER keep_songs BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    // The exception has to come at the end of the sign-out, not in place of it: the checks below
    // expect the login, the keyring and the queues to be cleared all the same.
    EXPECT_THROW(runTask(service().signOut(true)), ServerDataResetIncompleteException);

    EXPECT_EQ(rows(QStringLiteral("songs")), songs);
    const auto server = row();
    ASSERT_TRUE(server) << "kept for the next sign-in";
    EXPECT_FALSE(server->isAuthenticated);
    EXPECT_TRUE(keyring_.entries().isEmpty()) << "the rest of the sign-out ran";
    for (const QString& table : queueTables()) {
        EXPECT_EQ(rows(table), 0) << table.toStdString();
    }
    EXPECT_EQ(transitions_.state(), SessionTransition::idle);
    // Same user name but another address. The retained row is what tells the next sign-in that the
    // library belongs to a different server.
    ServerConfigModel elsewhere;
    elsewhere.url = QStringLiteral("https://other.example");
    elsewhere.username = QStringLiteral("me");
    EXPECT_EQ(runTask(repository_->matchRetainedServer(elsewhere)), RetainedServerMatch::different)
        << "a sign-in elsewhere asks to reset again";

    // Once the reset can run, the next clearing sign-out removes both.
    exec(QStringLiteral("DROP TRIGGER keep_songs"));
    // Starts from a row that is already signed out, with an empty keyring and empty queues, and
    // still has to finish the reset.
    runTask(service().signOut(true));
    EXPECT_EQ(rows(QStringLiteral("songs")), 0);
    EXPECT_FALSE(row());
}

TEST_F(SignOutTest, AStepThatNeverEndsTimesOutAndIsNamedInTheSummary)
{
    // Nobody completes it, so a step that waits for it ends only through its time limit.
    const Completer<Unit> never;
    QStringList order;
    SessionTeardownActions actions = test::idleTeardownActions();
    actions.cancelLibrarySync = [never, &order]() -> QCoro::Task<void> {
        order << QStringLiteral("sync");
        co_await never.wait();
    };
    SessionLifecycleService::Options options;
    // Limits are looked up by the name of the step, the same one that the warnings show.
    options.timeLimits.insert(QStringLiteral("cancel library sync"), 200ms);
    // Notes its turn and then writes the real lease, as the owner is read back below.
    options.writeFence = [this, &order](QDateTime now) -> QCoro::Task<void> {
        order << QStringLiteral("fence");
        co_await LibrarySyncDao(*db_).writeSignOutLease(now);
    };
    // The message contains a URL on purpose: the warning may name the type of the exception, but
    // not repeat its text.
    actions.stopDownloads = []() -> QCoro::Task<void> { throw SqliteException(1, QStringLiteral("at https://a")); };

    QElapsedTimer watch;
    watch.start();
    runTask(service(actions, options).signOut(false));
    // Shows that the step was given its full limit. There is no upper bound, which a slow machine
    // could exceed.
    EXPECT_GE(watch.elapsed(), 200);

    // The fence comes after the sync step even when that step was given up and did not end by
    // itself.
    EXPECT_EQ(order, (QStringList{QStringLiteral("sync"), QStringLiteral("fence")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT owner_kind FROM library_sync_execution_lease")).toString(),
              QStringLiteral("signout"));
    // Only the beginning is compared, because the measured time follows it.
    const auto timedOut = lastWarning(QStringLiteral("Session teardown step timed out (cancel library sync) after "));
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(lastWarning(QStringLiteral("Session teardown step failed (stop downloads)")),
              QStringLiteral("Session teardown step failed (stop downloads): SqliteException."));
    // Both problems are counted, and the steps are named in the order in which they ran.
    EXPECT_EQ(lastWarning(QStringLiteral("Session signed out with")),
              QStringLiteral("Session signed out with 2 cleanup warning(s): cancel library sync, stop downloads."));
    // The rest of the sequence ran.
    EXPECT_FALSE(row()->isAuthenticated);
    EXPECT_EQ(rows(QStringLiteral("play_queue")), 0);
}

TEST_F(SignOutTest, SignOutsJoinOrChain)
{
    int teardowns = 0;
    // Copies share their state: the lambda holds one, and completing this one releases it. Until
    // then the teardown stays open, so the second request arrives while the first is running.
    const Completer<Unit> hold;
    SessionTeardownActions actions = test::idleTeardownActions();
    actions.cancelApiRequests = [&teardowns, hold]() -> QCoro::Task<void> {
        ++teardowns;
        co_await hold.wait();
    };
    // The actions are passed by value, so assigning a new one further down does not change this
    // service.
    SessionLifecycleService& signOut = service(actions);
    const Completer<Unit> first = share(signOut.signOut(false));
    const Completer<Unit> second = share(signOut.signOut(false));
    EXPECT_TRUE(signOut.isSigningOut());
    hold.complete();
    runTask(first.wait());
    runTask(second.wait());
    // Both callers got their result from a single teardown.
    EXPECT_EQ(teardowns, 1);
    EXPECT_FALSE(signOut.isSigningOut());
    // Keeping data: the row stays.
    EXPECT_TRUE(row());

    // A clearing request behind one that keeps data runs a second, full
    // teardown; a keeping request during a clearing one joins it.
    teardowns = 0;
    // A new one is needed, as the first is completed and would hold nothing back.
    const Completer<Unit> hold2;
    actions.cancelApiRequests = [&teardowns, hold2]() -> QCoro::Task<void> {
        ++teardowns;
        co_await hold2.wait();
    };
    SessionLifecycleService& again = service(actions);
    // The clearing request cannot join the keeping one, which would leave the data, so it runs
    // after it. The last request asks for less than the clearing one already waiting and joins
    // that. Together this makes two teardowns for three requests.
    const Completer<Unit> keeping = share(again.signOut(false));
    const Completer<Unit> clearing = share(again.signOut(true));
    const Completer<Unit> joining = share(again.signOut(false));
    const Completer<Unit> waiting = share(again.waitForSignOut());
    // Releases both teardowns: the second one finds it completed and does not stop.
    hold2.complete();
    runTask(keeping.wait());
    runTask(clearing.wait());
    runTask(joining.wait());
    runTask(waiting.wait());
    EXPECT_EQ(teardowns, 2);
    EXPECT_FALSE(row());
    EXPECT_EQ(rows(QStringLiteral("songs")), 0);
    // With no sign-out running the wait has to return by itself, or the test would hang here.
    runTask(again.waitForSignOut());
}

TEST_F(SignOutTest, TheFenceRetriesWhileTheDatabaseIsBusy)
{
    struct Case {
        const char* label;
        qint64 busyForMs;
        std::chrono::milliseconds budget;
        QList<qint64> waits; // the pauses before each retry, roughly
        bool written;
    };
    // The pauses double from 50 ms, so tries start near 0, 50, 150 and 350 ms. With 200 ms of busy
    // time the fourth is the first to succeed: three pauses, four tries. In the second case the
    // tries near 0, 50, 150, 350 and 750 ms all fail within the budget of 1 s.
    const Case cases[] = {
        {"busy for 200 ms", 200, 30s, {50, 100, 200}, true},
        // The fence's budget and its step's time limit end together here:
        // whichever comes first, nothing is written after them.
        {"busy throughout", 100000, 1s, {50, 100, 200, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the row left by the setup or by the case before, so that a row found at the end
        // was written in this case.
        exec(QStringLiteral("DELETE FROM library_sync_execution_lease"));
        QElapsedTimer busy;
        busy.start();
        QList<qint64> tries;
        SessionLifecycleService::Options options;
        options.timeLimits.insert(QStringLiteral("fence library sync"), c.budget);
        options.writeFence = [this, &busy, &tries, c](QDateTime now) -> QCoro::Task<void> {
            tries << busy.elapsed();
            // 517 is 2 * 256 + 5: SQLite keeps the primary code in the low byte. The retry must
            // therefore recognise extended codes as busy, not just a plain 5.
            if (busy.elapsed() < c.busyForMs) {
                // SQLITE_BUSY_SNAPSHOT: primary code 5.
                throw SqliteException(517, QStringLiteral("database is locked"));
            }
            co_await LibrarySyncDao(*db_).writeSignOutLease(now);
        };
        runTask(service(test::idleTeardownActions(), options).signOut(false));
        if (c.written) {
            ASSERT_EQ(tries.size(), c.waits.size() + 1);
        } else {
            // One more try may fit in before the budget ends, so the number is a minimum. The last
            // try must still lie close to the limit of 1000 ms.
            ASSERT_GE(tries.size(), c.waits.size() + 1);
            EXPECT_LE(tries.back(), 1100);
        }
        for (qsizetype i = 0; i < c.waits.size(); ++i) {
            const qint64 waited = tries[i + 1] - tries[i];
            // Timers may fire slightly early, and a loaded machine adds delay. A pause of 200 ms
            // passes from 195 up to 349 ms.
            EXPECT_GE(waited, c.waits[i] - 5) << i;
            EXPECT_LT(waited, c.waits[i] + 150) << i;
        }
        // Without a successful try the table has to stay empty: no fence may appear once the step
        // was given up.
        EXPECT_EQ(rows(QStringLiteral("library_sync_execution_lease")), c.written ? 1 : 0);
        if (!c.written) {
            EXPECT_TRUE(lastWarning(QStringLiteral("Session signed out with"))->contains(QLatin1String("fence library sync")));
        }
        // The teardown went on past the fence.
        EXPECT_EQ(rows(QStringLiteral("download_queue")), 0);
    }
}

TEST_F(SignOutTest, WithoutAServerRowTheQueuesAreStillClearedAndTheStateEndsIdle)
{
    // Clearing the queues must not depend on finding a server to sign out of.
    exec(QStringLiteral("DELETE FROM server_config"));
    runTask(service().signOut(false));
    for (const QString& table : queueTables()) {
        EXPECT_EQ(rows(table), 0) << table.toStdString();
    }
    EXPECT_EQ(transitions_.state(), SessionTransition::idle);
}

} // namespace
} // namespace tarlo::test
