// Catalogue snapshots against a private supysonic behind a counting
// loopback proxy: a whole generation staged, gated and published in one
// transaction; removals deleted or kept provisional; large removals held
// until confirmed; an interrupted collection resumed page by page; a
// failing apply rolled back and resumed.

#include "../server/server_repository_fixture.h"

#include "api/support/server_test_support.h"

#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/sqlite/connection.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using test::SupysonicServer;
using Response = LoopbackHttpServer::Response;

// Gives 24 albums and 25 songs. Most checks are written in terms of this number, but the page
// offsets, the six list requests and the removals of two and three albums are plain figures that
// fit 12 artists, so change them together.
constexpr int kArtists = 12;

// 12 artists with two albums of one track each; the first album of the
// first artist has a second track.
QList<SupysonicServer::TrackSpec> generatedLibrary()
{
    QList<SupysonicServer::TrackSpec> tracks;
    for (int a = 1; a <= kArtists; ++a) {
        // Artist and album numbers are padded, and the tests use these exact names both to look
        // albums up and to find their folders, as in "Artist 02/Album 02-1". The song titles are
        // not padded.
        const QString artist = QStringLiteral("Artist %1").arg(a, 2, 10, QLatin1Char('0'));
        for (int b = 1; b <= 2; ++b) {
            const QString album = QStringLiteral("Album %1-%2").arg(a, 2, 10, QLatin1Char('0')).arg(b);
            tracks.append({artist, album, QStringLiteral("Song %1-%2").arg(a).arg(b), QStringLiteral("Rock"), 1,
                           false});
            // Album 01-1 thus has two songs, which the test with a download needs: one song is
            // downloaded, the other is not.
            if (a == 1 && b == 1) {
                tracks.append({artist, album, QStringLiteral("Second Song"), QStringLiteral("Rock"), 2, false});
            }
        }
    }
    return tracks;
}

// Forwards one request to the server and gives its answer back.
Response forward(quint16 port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return Response::json("{}", 502, "Bad Gateway");
    }
    // HTTP/1.0 without keep-alive lets the server mark the end of its answer by closing the
    // connection. The loop below depends on that, as it does not look at any length header.
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    // Ends when the server closes the connection or sends nothing for 20 seconds. The read after
    // the loop picks up bytes that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    Response response;
    // "HTTP/1.0 200 OK" splits at the spaces into three parts, and the second is the status, 200.
    // An empty answer has no second part and becomes a 502.
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    response.status = status.size() > 1 ? status[1].toInt() : 502;
    response.reason = "Forwarded";
    // The server's own headers are dropped and the content type is fixed, so the proxy suits the
    // JSON endpoints of the sync and not media.
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // The body starts four bytes after the first blank line is found, past its two line ends.
    // Without a blank line the body is empty.
    response.body = split >= 0 ? answer.mid(split + 4) : QByteArray();
    return response;
}

class LibraryCandidateScanTest : public test::ServerRepositoryFixture {
protected:
    static void SetUpTestSuite()
    {
        // One server is started for the whole suite, so its music folder is shared and a test that
        // changes it has to put it back. If the start fails, server_ stays null, and the kept
        // error text is shown by the skip in SetUp().
        server_ = new SupysonicServer(QStringLiteral("127.0.0.1"), generatedLibrary());
        QString error;
        if (!server_->start(&error)) {
            startError_ = error;
            delete server_;
            server_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        test::ServerRepositoryFixture::SetUp();
        if (!server_) {
            GTEST_SKIP() << "supysonic is not available: " << startError_.toStdString();
        }
        const quint16 port = server_->baseUrl().port();
        // The port is copied into the handler, so the handler does not depend on the fixture. All
        // traffic of the client passes through here, which is what lets the tests count requests.
        proxy_ = std::make_unique<LoopbackHttpServer>(
            [port](const LoopbackHttpServer::Request& request) { return forward(port, request.target); });
        ServerConfigModel model;
        // The saved server is the proxy's address, the same one the client is given below.
        model.url = proxy_->baseUrl().toString();
        model.username = server_->username();
        model.password = server_->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        runTask(repository_->save(model));
        // Saving gives the server its id. The sync state, the ledger and the deletion
        // confirmations are all looked up by it.
        serverId_ = *runTask(repository_->getServerConfig())->id;
        SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                                SubsonicAuthType::legacyPassword};
        // The password is registered with the captured log before the client exists, so it is
        // known as a secret before the first request.
        test::CapturedLog::instance().addSecret(server_->password());
        client_ = std::make_shared<SubsonicApiClient>(auth, proxy_->baseUrl().toString(), test::capturedOptions());
        buildEngine();
    }

    void TearDown() override
    {
        // Each object is released before the one it uses: the engine refers to the API object,
        // that one fetches the client, and the client talks to the proxy. This also runs after a
        // skipped SetUp(), where the pointers are still null and reset() does nothing.
        engine_.reset();
        api_.reset();
        client_.reset();
        proxy_.reset();
        // Folders a test took away are moved back and the server reads its library again, so the
        // next test starts from 24 albums. The check is an EXPECT so that the base fixture is torn
        // down even when the rescan fails.
        if (server_ && !hidden_.isEmpty()) {
            for (const auto& [from, to] : hidden_) {
                QDir().rename(to, from);
            }
            hidden_.clear();
            QString error;
            EXPECT_TRUE(server_->rescan(&error)) << error.toStdString();
        }
        test::ServerRepositoryFixture::TearDown();
    }

    void buildEngine()
    {
        // The engine holds a reference to the API object, so it has to go before that object is
        // replaced on the next line.
        engine_.reset();
        api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
        LibrarySyncEngineOptions options;
        options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
        // Small pages make one collection take several requests: 24 albums come as 5, 5, 5, 5 and
        // 4. The tests that resume a run depend on these boundaries. The short poll interval keeps
        // waits for a server scan brief.
        options.albumPageSize = 5;
        options.scanPollInterval = std::chrono::milliseconds(10);
        LibrarySyncPhases phases;
        // The scan and the scan status read are plugged in as phases; the phases are moved into
        // the engine, so set them before that line.
        phases.candidateScan = catalogCandidateScanPhase();
        phases.readScanStatus = scanStatusReadPhase();
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options, std::move(phases));
    }

    // Runs one plan to its end and returns the last state. onProgress sees the states on the way,
    // and a confirmation is passed with the request to release a held removal.
    LibrarySyncState snapshot(LibrarySyncPlanKind kind = LibrarySyncPlanKind::catalogSnapshot,
                              std::optional<HeldDeletionConfirmation> confirmation = std::nullopt,
                              SyncProgressCallback onProgress = {})
    {
        SyncExecutionPlan plan;
        plan.kind = kind;
        plan.request.origin = SyncRunOrigin::settingsRepair;
        plan.request.intent = kind == LibrarySyncPlanKind::fullRepair ? SyncRunIntent::repairLibrary
                                                                       : SyncRunIntent::manualCatalogCheck;
        plan.request.confirmation = confirmation;
        // Taken right before the run, so lastRunRequests() leaves out the traffic of earlier runs
        // in the same test.
        proxy_requests_before_ = proxy_->requests().size();
        return runTask(engine_->execute(plan, onProgress), std::chrono::seconds(120));
    }

    // The requests of the last run, as "endpoint" or "endpoint@offset" for
    // the alphabetical album list.
    QStringList lastRunRequests() const
    {
        QStringList seen;
        const QList<LoopbackHttpServer::Request> all = proxy_->requests();
        for (qsizetype i = proxy_requests_before_; i < all.size(); ++i) {
            const LoopbackHttpServer::Request& r = all[i];
            // A path ending in getAlbumList2.view becomes "getAlbumList2", and with its type and
            // offset added it reads "getAlbumList2:alphabeticalByName@5". Other endpoints keep
            // their bare name.
            QString endpoint = r.path.section(QLatin1Char('/'), -1).remove(QStringLiteral(".view"));
            if (endpoint == QStringLiteral("getAlbumList2")) {
                endpoint += QLatin1Char(':') + r.queryValue(QStringLiteral("type")) + QLatin1Char('@') +
                            r.queryValue(QStringLiteral("offset"));
            }
            seen.append(endpoint);
        }
        return seen;
    }

    // Matches by prefix, so "getAlbum" also counts the getAlbumList2 entries. To count album
    // details alone, the tests subtract the list requests.
    static qsizetype countOf(const QStringList& requests, const QString& prefix)
    {
        return std::count_if(requests.cbegin(), requests.cend(),
                             [&](const QString& r) { return r.startsWith(prefix); });
    }

    LibraryCatalogCounts counts() { return runTask(LibraryDao(*db_).getCatalogCounts()); }
    LibrarySyncDao::StateRow syncState() { return runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_)); }

    // The song table's indexes as the schema holds them, by name.
    QStringList songIndexes()
    {
        // Name and SQL are joined, so an index that came back under its old name with other
        // columns would still show as a difference. Sorting by name makes the result independent
        // of the order of creation.
        return runTask(db_->read([](Connection& c) {
            Statement select = c.prepare(QStringLiteral(
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'songs' ORDER BY name"));
            QStringList indexes;
            while (select.step() == StepResult::Row) {
                indexes.append(select.columnText(0) + QLatin1Char('|') + select.columnText(1));
            }
            return indexes;
        }));
    }

    // Reads the first column of the first row. -1 means that no row matched; count(*) yields a row
    // in any case, so there it cannot be confused with a zero.
    qint64 scalar(const QString& sql, const SqlParams& params = {})
    {
        return runTask(db_->read([sql, params](Connection& c) {
            const RowMapper<qint64> first = [](const Statement& r) { return r.columnInt64(0); };
            const std::vector<qint64> rows = selectRows<qint64>(c, sql, params, first);
            return rows.empty() ? qint64(-1) : rows.front();
        }));
    }

    QString albumIdNamed(const QString& name)
    {
        const QString sql = QStringLiteral("SELECT id FROM albums WHERE name = ?");
        return runTask(db_->read([sql, name](Connection& c) {
            const RowMapper<QString> first = [](const Statement& r) { return r.columnText(0); };
            const std::vector<QString> rows = selectRows<QString>(c, sql, {name}, first);
            // An empty id means no such album, so the tests check for it before they use the id in
            // other queries.
            return rows.empty() ? QString() : rows.front();
        }));
    }

    struct LedgerEntry {
        QString operation;
        QString reason;
        OrderedJson details;
    };
    // The highest id is the newest entry. The result is empty if nothing has been noted for this
    // server yet.
    std::optional<LedgerEntry> latestLedgerEntry()
    {
        const qint64 id = serverId_;
        return runTask(db_->read([id](Connection& c) {
            const RowMapper<LedgerEntry> map = [](const Statement& r) {
                return LedgerEntry{r.columnText(0), r.columnText(1), OrderedJson::parse(r.columnText(2).toStdString())};
            };
            const std::vector<LedgerEntry> rows = selectRows<LedgerEntry>(
                c,
                QStringLiteral("SELECT operation, reason, details_json FROM library_sync_operation_ledger WHERE "
                               "server_id = ? ORDER BY id DESC LIMIT 1"),
                {id}, map);
            return rows.empty() ? std::optional<LedgerEntry>() : std::optional<LedgerEntry>(rows.front());
        }));
    }

    // Takes an album's folder away from the server and rescans.
    void removeAlbums(const QStringList& albumPaths)
    {
        const QString hiddenRoot = server_->directory() + QStringLiteral("/hidden");
        QDir().mkpath(hiddenRoot);
        for (const QString& path : albumPaths) {
            const QString from = server_->musicDirectory() + QLatin1Char('/') + path;
            // The slash becomes an underscore, "Artist 02/Album 02-1" to "Artist 02_Album 02-1",
            // so each album is a single folder under the hidden root and no artist folder has to
            // be made there.
            const QString to = hiddenRoot + QLatin1Char('/') + QString(path).replace(QLatin1Char('/'), QLatin1Char('_'));
            ASSERT_TRUE(QDir().rename(from, to)) << from.toStdString();
            // Noted right after each move, so TearDown() can undo the moves made so far even if a
            // later one fails.
            hidden_.append({from, to});
        }
        QString error;
        ASSERT_TRUE(server_->rescan(&error)) << error.toStdString();
    }

    static void expectSucceeded(const LibrarySyncState& state)
    {
        EXPECT_EQ(state.status, LibrarySyncStatus::succeeded) << state.errorMessage.value_or(QString()).toStdString();
    }

    static inline SupysonicServer* server_ = nullptr;
    static inline QString startError_;
    std::unique_ptr<LoopbackHttpServer> proxy_;
    // Index of the last run's first request in the proxy's list.
    qsizetype proxy_requests_before_ = 0;
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
    qint64 serverId_ = 0;
    // Pairs of the original place and the hidden place of each folder taken away.
    QList<std::pair<QString, QString>> hidden_;
};

TEST_F(LibraryCandidateScanTest, AFullSnapshotIsStagedGatedAndPublishedAsOneGeneration)
{
    // Taken before the run for the comparison further down. The minimum of seven makes sure that
    // two empty lists are not found equal.
    const QStringList indexes = songIndexes();
    ASSERT_GE(indexes.size(), 7);
    QList<LibrarySyncState> published;
    const LibrarySyncState final = snapshot(LibrarySyncPlanKind::catalogSnapshot, std::nullopt,
                                            [&](const LibrarySyncState& s) { published.append(s); });
    expectSucceeded(final);
    EXPECT_TRUE(final.catalogPublishedThisRun);
    EXPECT_EQ(final.freshness, LibrarySyncFreshness::current);
    // Publishing ends the candidate: its generation becomes the current one, its number and status
    // are cleared, and the staged album rows are removed.
    EXPECT_FALSE(final.candidateGeneration.has_value());
    EXPECT_EQ(counts(), (LibraryCatalogCounts{kArtists, 2 * kArtists, 2 * kArtists + 1}));

    const LibrarySyncDao::StateRow state = syncState();
    EXPECT_EQ(state.currentGeneration, 1);
    EXPECT_FALSE(state.candidateGeneration.has_value());
    EXPECT_FALSE(state.candidateStatus.has_value());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_candidate_albums")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM albums WHERE recently_added_rank IS NOT NULL")),
              2 * kArtists);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE catalog_generation = 1 AND is_provisional = 0")),
              2 * kArtists + 1);
    // Written into the empty library without them, the song indexes are
    // back as the schema makes them, and the planner finds them.
    EXPECT_EQ(songIndexes(), indexes);
    // INDEXED BY makes SQLite refuse the statement if it cannot use the named index, so a result
    // at all shows that the index exists and fits the query.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs INDEXED BY idx_songs_album_track WHERE album_id > ''")),
              2 * kArtists + 1);
    const std::optional<LedgerEntry> ledger = latestLedgerEntry();
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->operation, QStringLiteral("catalogPromotion"));
    EXPECT_EQ(ledger->reason, QStringLiteral("validatedFullCandidate"));

    // Pages of five: 24 albums end with an empty page at offset 24.
    const QStringList requests = lastRunRequests();
    // The offset moves on by the rows received, which gives 0, 5, 10, 15, 20 and, after the last
    // four albums, 24: six requests. The check after it expects one detail request for each of the
    // 24 albums.
    EXPECT_EQ(countOf(requests, QStringLiteral("getAlbumList2:alphabeticalByName@")), 6);
    EXPECT_EQ(countOf(requests, QStringLiteral("getAlbum")) - countOf(requests, QStringLiteral("getAlbumList2")),
              2 * kArtists);
    std::vector<LibrarySyncStage> stages;
    for (const LibrarySyncState& s : published) {
        // States of the same stage that follow each other are folded into one entry. The loop
        // after this asks whether each stage was reached, not in which order.
        if (stages.empty() || stages.back() != s.stage) {
            stages.push_back(s.stage);
        }
    }
    for (LibrarySyncStage stage : {LibrarySyncStage::fetchingArtists, LibrarySyncStage::fetchingAlbums,
                                   LibrarySyncStage::validatingCandidate, LibrarySyncStage::applyingCandidate,
                                   LibrarySyncStage::cleaningCandidate, LibrarySyncStage::finalizing}) {
        EXPECT_NE(std::find(stages.begin(), stages.end(), stage), stages.end()) << syncEnumName(stage).toStdString();
    }

    // The next snapshot of the unchanged server: a new generation, nothing
    // lost, and the stored songs carried into it instead of fetched again.
    const LibrarySyncState again = snapshot();
    expectSucceeded(again);
    EXPECT_EQ(syncState().currentGeneration, 2);
    EXPECT_EQ(counts(), (LibraryCatalogCounts{kArtists, 2 * kArtists, 2 * kArtists + 1}));
}

// With every album on the server, a repair asks for each one again and
// keeps nothing from the stored catalogue, so it reports no album kept.
TEST_F(LibraryCandidateScanTest, ARepairOfAnUnchangedCatalogueFetchesEveryAlbumAndKeepsNone)
{
    // The first run fills the catalogue, so there are stored songs that the repair could have
    // carried over.
    expectSucceeded(snapshot());
    const LibrarySyncState repaired = snapshot(LibrarySyncPlanKind::fullRepair);
    expectSucceeded(repaired);
    EXPECT_TRUE(repaired.catalogPublishedThisRun);
    EXPECT_EQ(repaired.carriedForwardEntityCount, 0);
    // Same subtraction as above: what remains are the detail requests, 24 for 24 albums. The
    // stored state must report no carried album either, not just the state returned by the run.
    EXPECT_EQ(countOf(lastRunRequests(), QStringLiteral("getAlbum")) -
                  countOf(lastRunRequests(), QStringLiteral("getAlbumList")),
              2 * kArtists);
    EXPECT_EQ(syncState().candidateCarriedForwardCount, 0);
    EXPECT_EQ(counts(), (LibraryCatalogCounts{kArtists, 2 * kArtists, 2 * kArtists + 1}));
}

TEST_F(LibraryCandidateScanTest, ARemovedAlbumIsDeletedAndADownloadedSongsAlbumIsKeptProvisional)
{
    expectSucceeded(snapshot());
    // The ids are looked up now because the row of Album 02-1 will be gone after the sync, and its
    // absence is checked by id.
    const QString plain = albumIdNamed(QStringLiteral("Album 02-1"));
    const QString downloaded = albumIdNamed(QStringLiteral("Album 01-1"));
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_FALSE(downloaded.isEmpty());
    const QString songSql = QStringLiteral("SELECT count(*) FROM songs WHERE album_id = ?");
    ASSERT_EQ(scalar(songSql, {downloaded}), 2);
    // One of the two songs of the album is a finished download.
    const QString file = dir_.filePath(QStringLiteral("download.mp3"));
    {
        // The content does not matter; the file is there so that the end of the test can show that
        // the sync leaves it on disk.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("ID3 not really audio");
    }
    const QString downloadedAlbum = downloaded;
    // Marks one song of the album as a finished, permanent download. ORDER BY with LIMIT 1 picks a
    // single one of the two.
    runTask(db_->write([downloadedAlbum, file](Connection& c) {
        executeStatement(c,
                         QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, "
                                        "last_accessed_at, cache_type, download_status) SELECT id, ?, 20, 'mp3', 0, "
                                        "'permanent', 'complete' FROM songs WHERE album_id = ? ORDER BY id LIMIT 1"),
                         {file, downloadedAlbum});
    }));

    // Two of 24 albums are about 8 percent, below the tenth that holds a removal back, so this
    // snapshot publishes without a confirmation.
    removeAlbums({QStringLiteral("Artist 02/Album 02-1"), QStringLiteral("Artist 01/Album 01-1")});
    const LibrarySyncState final = snapshot();
    expectSucceeded(final);
    EXPECT_TRUE(final.catalogPublishedThisRun);

    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM albums WHERE id = ?"), {plain}), 0);
    EXPECT_EQ(scalar(songSql, {plain}), 0);
    // One downloaded song keeps the whole album: the row and both songs stay but turn provisional,
    // including the song that was not downloaded.
    EXPECT_EQ(scalar(QStringLiteral("SELECT is_provisional FROM albums WHERE id = ?"), {downloaded}), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE album_id = ? AND is_provisional = 1"),
                     {downloaded}),
              2);
    EXPECT_TRUE(QFile::exists(file));
    // Both artists still have their second album on the server.
    EXPECT_EQ(counts().artistRows, kArtists);
    // 24 albums less the deleted one and the provisional one leave 22 catalogue albums.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM albums WHERE is_provisional = 0")), 2 * kArtists - 2);
    const std::optional<LedgerEntry> ledger = latestLedgerEntry();
    ASSERT_TRUE(ledger.has_value());
    const OrderedJson& details = ledger->details;
    // The ledger tells the two outcomes apart: one album removed, and one retained with its two
    // songs.
    EXPECT_EQ(details["removed"]["albums"], 1);
    EXPECT_EQ(details["retained"]["albums"], 1);
    EXPECT_EQ(details["retained"]["songs"], 2);
}

TEST_F(LibraryCandidateScanTest, ALargeRemovalIsHeldUntilTheUserConfirmsIt)
{
    expectSucceeded(snapshot());
    // Three of 24 albums: more than a tenth.
    removeAlbums({QStringLiteral("Artist 03/Album 03-1"), QStringLiteral("Artist 04/Album 04-1"),
                  QStringLiteral("Artist 05/Album 05-1")});

    // Three of 24 are 12.5 percent. The new generation 2 is staged and kept, but the library still
    // shows all 24 albums.
    const LibrarySyncState held = snapshot();
    EXPECT_EQ(held.candidateStatus, QStringLiteral("awaitingDeletionConfirmation"));
    EXPECT_EQ(held.freshness, LibrarySyncFreshness::repairRecommended);
    EXPECT_FALSE(held.catalogPublishedThisRun);
    EXPECT_EQ(counts().albumRows, 2 * kArtists);
    const LibrarySyncDao::StateRow stored = syncState();
    EXPECT_EQ(stored.candidateStatus, SyncCandidateStatus::awaitingDeletionConfirmation);
    EXPECT_EQ(stored.candidateGeneration, 2);
    EXPECT_EQ(stored.deletionCandidateCount, 6); // three albums and their songs
    ASSERT_TRUE(stored.deletionCandidateFingerprint.has_value());
    EXPECT_EQ(stored.deletionCandidateFingerprint->size(), 64);

    // A confirmation of other deletions does not publish.
    const HeldDeletionConfirmation wrong{serverId_, 2, 6, QString(64, QLatin1Char('0'))};
    // Server, generation and count match the held removal and the fingerprint alone differs, so
    // the first three are not enough to publish.
    snapshot(LibrarySyncPlanKind::fullRepair, wrong);
    EXPECT_EQ(counts().albumRows, 2 * kArtists);
    const LibrarySyncDao::StateRow stillHeld = syncState();
    EXPECT_EQ(stillHeld.candidateStatus, SyncCandidateStatus::awaitingDeletionConfirmation);
    // The unchanged fingerprint shows that the refused attempt did not disturb the held candidate,
    // so it can still be confirmed afterwards.
    EXPECT_EQ(stillHeld.deletionCandidateFingerprint, stored.deletionCandidateFingerprint);

    // Built from the state read back after the refusal, as all four values have to match what is
    // held now.
    const HeldDeletionConfirmation confirmed{serverId_, *stillHeld.candidateGeneration,
                                             stillHeld.deletionCandidateCount, *stillHeld.deletionCandidateFingerprint};
    const LibrarySyncState final = snapshot(LibrarySyncPlanKind::fullRepair, confirmed);
    expectSucceeded(final);
    EXPECT_TRUE(final.catalogPublishedThisRun);
    EXPECT_EQ(counts().albumRows, 2 * kArtists - 3);
    const LibrarySyncDao::StateRow after = syncState();
    // The confirmed run publishes the held generation 2 and does not open a third. The album count
    // falls from 24 to 21, and the fingerprint and count of the removal are cleared.
    EXPECT_EQ(after.currentGeneration, 2);
    EXPECT_FALSE(after.deletionCandidateFingerprint.has_value());
    EXPECT_EQ(after.deletionCandidateCount, 0);
}

TEST_F(LibraryCandidateScanTest, AResumedCollectionRequestsOnlyLaterPagesAndTheVerification)
{
    // Stop the run once three pages are staged.
    bool cancelled = false;
    const LibrarySyncState stopped = snapshot(
        LibrarySyncPlanKind::catalogSnapshot, std::nullopt, [&](const LibrarySyncState& s) {
            // Three pages of five make 15 processed albums. The flag keeps later progress states
            // from asking for the cancel again, and a state without a count is taken as 0.
            if (!cancelled && s.stage == LibrarySyncStage::fetchingAlbums && s.processed.value_or(0) >= 15) {
                cancelled = true;
                engine_->cancelSync();
            }
        });
    EXPECT_EQ(stopped.status, LibrarySyncStatus::cancelled);
    // The fourth page may have been asked for while the third was staged;
    // it is not staged after the cancel.
    const qsizetype asked = countOf(lastRunRequests(), QStringLiteral("getAlbumList2:alphabeticalByName@"));
    EXPECT_GE(asked, 3);
    EXPECT_LE(asked, 4);
    // The candidate survives the cancel, so the next run can go on with it, while the library
    // itself is still empty.
    EXPECT_EQ(syncState().candidateGeneration, 1);
    EXPECT_EQ(counts().albumRows, 0);

    // Runs on the same engine, so a cancel must end with its run and not stop the next one.
    const LibrarySyncState final = snapshot();
    expectSucceeded(final);
    QStringList pages;
    for (const QString& r : lastRunRequests()) {
        if (r.startsWith(QStringLiteral("getAlbumList2:alphabeticalByName@"))) {
            // Keeps what follows the last @, so "getAlbumList2:alphabeticalByName@10" gives "10".
            // The order of the requests is kept and compared as well.
            pages.append(r.section(QLatin1Char('@'), -1));
        }
    }
    // The first and the last checkpoint are read again; page 5 is not.
    EXPECT_EQ(pages, (QStringList{QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("15"),
                                  QStringLiteral("20"), QStringLiteral("24")}));
    // Generation 1 is the one begun by the stopped run; the resume finishes it and does not start
    // another.
    EXPECT_EQ(syncState().currentGeneration, 1);
    EXPECT_EQ(counts(), (LibraryCatalogCounts{kArtists, 2 * kArtists, 2 * kArtists + 1}));
}

TEST_F(LibraryCandidateScanTest, ARunStoppedBeforeHydrationKeepsTheNewestRanksAndTheResumeDoesNotWalkAgain)
{
    // Stop the run as soon as the albums are in and hydration is next.
    bool cancelled = false;
    const LibrarySyncState stopped = snapshot(
        LibrarySyncPlanKind::catalogSnapshot, std::nullopt, [&](const LibrarySyncState& s) {
            if (!cancelled && s.stage == LibrarySyncStage::persistingMetadata) {
                cancelled = true;
                engine_->cancelSync();
            }
        });
    // If the stage had never been reported, the run would have gone through to the end, and
    // nothing below would say anything about a stopped one.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(stopped.status, LibrarySyncStatus::cancelled);
    EXPECT_GE(countOf(lastRunRequests(), QStringLiteral("getAlbumList2:newest")), 1);
    // The ranks are already stored with the 24 staged albums, although none of them has reached
    // the library yet.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_candidate_albums "
                                    "WHERE recently_added_rank IS NOT NULL")),
              2 * kArtists);
    EXPECT_EQ(counts().albumRows, 0);

    const LibrarySyncState final = snapshot();
    expectSucceeded(final);
    // No newest list is requested in the second run, so the ranks that end up on the published
    // albums can come just from the staged rows.
    EXPECT_EQ(countOf(lastRunRequests(), QStringLiteral("getAlbumList2:newest")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM albums WHERE recently_added_rank IS NOT NULL")),
              2 * kArtists);
}

TEST_F(LibraryCandidateScanTest, AFailingApplyRollsEverythingBackAndTheNextRunResumesIt)
{
    const QStringList indexes = songIndexes();
    // The trigger hits inserts into songs. Collected songs go to the candidate tables first, so
    // the run gets through collecting and fails when the candidate is applied.
    runTask(db_->write([](Connection& c) {
        c.execute(QStringLiteral("CREATE TRIGGER injected_failure BEFORE INSERT ON songs BEGIN "
                                 "SELECT RAISE(ABORT, 'injected constraint failure'); END"));
    }));
    const LibrarySyncState failed = snapshot();
    EXPECT_EQ(failed.status, LibrarySyncStatus::failed);
    // Artists and albums are at zero too, so whatever was written before the songs failed has been
    // undone. The song indexes are in place again as well.
    EXPECT_EQ(counts(), (LibraryCatalogCounts{0, 0, 0}));
    EXPECT_EQ(songIndexes(), indexes);
    const LibrarySyncDao::StateRow state = syncState();
    EXPECT_EQ(state.currentGeneration, 0);
    EXPECT_EQ(state.candidateGeneration, 1);
    // The status records how far the run came. Together with the 25 staged songs it lets the next
    // run take up the apply without collecting again.
    EXPECT_EQ(state.candidateStatus, SyncCandidateStatus::applying);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_candidate_songs")), 2 * kArtists + 1);
    // A promotion entry would claim a generation that was never published, so none may remain
    // after the rollback.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger WHERE reason = "
                                    "'validatedFullCandidate'")),
              0);

    runTask(db_->write([](Connection& c) { c.execute(QStringLiteral("DROP TRIGGER injected_failure")); }));
    const LibrarySyncState final = snapshot();
    expectSucceeded(final);
    EXPECT_EQ(syncState().currentGeneration, 1);
    EXPECT_EQ(counts(), (LibraryCatalogCounts{kArtists, 2 * kArtists, 2 * kArtists + 1}));
    // Everything was staged: only the two verification pages are read.
    const QStringList requests = lastRunRequests();
    // The two pages are the first and the last checkpoint, read again to verify the staged list.
    // No album detail is requested, as the subtraction below gives 0.
    EXPECT_EQ(countOf(requests, QStringLiteral("getAlbumList2:alphabeticalByName@")), 2);
    EXPECT_EQ(countOf(requests, QStringLiteral("getAlbumList2:newest")), 0);
    EXPECT_EQ(countOf(requests, QStringLiteral("getAlbum")) - countOf(requests, QStringLiteral("getAlbumList2")), 0);
}

} // namespace
} // namespace tarlo
