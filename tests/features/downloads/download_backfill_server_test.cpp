/*
 * Runs the artwork and lyrics backfill on a real database and artwork store, with loopback HTTP
 * servers in place of the music server and Deezer; one further test uses a real Supysonic server
 * when there is one. A test sets the fixture's switches, builds the service, adds downloaded songs
 * and then runs a pass, either on the worker directly or through the service. The service inputs
 * are lambdas that read the switches when called, so a test can move the clock or lift a back-off
 * between two passes. Results are read from the progress record, the store, the lyrics table and
 * the requests the servers saw.
 */
#include "features/downloads/download_worker_test_fixture.h"

#include "api/deezer_api_client.h"
#include "api/subsonic_api_client.h"
#include "api/support/server_test_support.h"
#include "common/file_moves.h"
#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

// The eight-byte PNG signature followed by filler, 108 bytes in all. It is no picture that could
// be drawn, but the store takes it as a cover. The placeholder below differs in both head and
// filler, so the stored bytes tell which of the two was kept.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
// What a server may send in place of a cover it lacks.
const QByteArray kPlaceholder = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 's');

// Wraps `inner`, a bare "key":value fragment without outer braces, in a successful Subsonic reply.
// The comma is added only when there is a fragment: json({}) ends right after the version, which
// keeps the JSON valid.
Response json(const QByteArray& inner)
{
    Response response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"subsonic-response":{"status":"ok","version":"1.16.1")" + (inner.isEmpty() ? QByteArray() : "," + inner)
                    + "}}";
    return response;
}

// The backfill passes of the transfer worker against a loopback server in
// place of the music server, on a real database and artwork folder.
class DownloadBackfillTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        // The server has to exist before the client, which takes its base URL from it.
        stub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            return answer(request);
        });
        client_ = std::make_unique<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                      stub_->baseUrl().toString());
    }
    // Called by the tests and not by SetUp, so that a derived fixture can build the service from
    // other inputs. The lambdas capture `this` and read the fields at each call; changing now_ or
    // lrclibUntil_ later therefore reaches a service that already runs.
    void create()
    {
        DownloadServiceInputs inputs = baseInputs();
        inputs.apiClient = [this] { return client_; };
        inputs.networkAvailable = [] { return true; };
        inputs.unmeteredNetwork = [this] { return unmetered_; };
        inputs.wifiOnlyDownloads = [this] { return wifiOnly_; };
        inputs.options.now = [this] { return now_; };
        inputs.useLrclib = [this] { return useLrclib_; };
        inputs.lrclibRateLimitedUntil = [this] { return lrclibUntil_; };
        // One millisecond between items, so that a pass over several songs does not slow the tests
        // down.
        inputs.timings.artworkBackfillPause = std::chrono::milliseconds(1);
        inputs.timings.lyricsBackfillPause = std::chrono::milliseconds(1);
        createService(std::move(inputs));
    }
    Response answer(const LoopbackHttpServer::Request& request)
    {
        if (request.path.startsWith(QStringLiteral("/rest/getCoverArt"))) {
            // The one cover id this server knows; any other id is missing, so tests can make up as
            // many absent covers as they need.
            if (request.queryValue(QStringLiteral("id")) == QStringLiteral("c-present")) {
                Response image;
                image.headers = {{"Content-Type", "image/png"}};
                image.body = kPng;
                return image;
            }
            // Imitates a server that answers with a picture where others send 404. From the status
            // alone the client cannot tell that the cover is missing.
            if (placeholderForMissing_) {
                Response standIn;
                standIn.headers = {{"Content-Type", "image/jpeg"}};
                standIn.body = kPlaceholder;
                return standIn;
            }
            Response missing;
            missing.status = 404;
            missing.reason = "Not Found";
            return missing;
        }
        // Must be tested before the plain getLyrics below: that path is a prefix of this one and
        // would catch these requests too.
        if (request.path.startsWith(QStringLiteral("/rest/getLyricsBySongId"))) {
            const QString id = request.queryValue(QStringLiteral("id"));
            if (id == QStringLiteral("sung")) {
                return json(R"("lyricsList":{"structuredLyrics":[{"lang":"xxx","synced":true,"line":[{"start":1000,"value":"la"}]}]})");
            }
            // A valid reply with no lyrics in it, which makes a miss and not a failed request. The
            // older getLyrics call below is answered just as empty, so a song other than "sung"
            // finds nothing by either way.
            return json(R"("lyricsList":{"structuredLyrics":[]})");
        }
        if (request.path.startsWith(QStringLiteral("/rest/getLyrics"))) {
            return json(R"("lyrics":{})");
        }
        return json({});
    }
    // Makes a downloaded song: a library row plus a permanent track row. Both are needed, since a
    // permanent row without its library song makes the library count as incomplete and changes
    // what the artwork pass may delete.
    void addDownload(const QString& id, std::optional<QString> cover)
    {
        addSong(id, std::nullopt, 180, cover);
        // The same artist name that the Deezer stub gives its track, so that a search there can
        // match the song.
        exec(QStringLiteral("UPDATE songs SET artist_name = 'Artist' WHERE id = ?"), {id});
        addPermanentTrack(id, dir_.filePath(id + QStringLiteral(".flac")));
    }
    // Tells three states apart: -1 when the song has no row because it was never looked up, 0 when
    // the lookup found lyrics, and 1 or more for the misses so far.
    qint64 failures(const QString& id)
    {
        const QStringList values =
            texts(QStringLiteral("SELECT CAST(failure_count AS TEXT) FROM external_lyrics_cache WHERE song_id = ?"), {id});
        return values.isEmpty() ? -1 : values.first().toLongLong();
    }
    // Counts by prefix over the server's whole life. "/rest/getLyrics" therefore covers
    // getLyricsBySongId as well, and a test that runs several passes has to compare with a count
    // taken earlier.
    int requestsFor(const QString& path)
    {
        int found = 0;
        for (const auto& request : stub_->requests()) {
            found += request.path.startsWith(path) ? 1 : 0;
        }
        return found;
    }

    // Declared before the client, so the client is destroyed first and the server outlives it.
    std::unique_ptr<LoopbackHttpServer> stub_;
    std::shared_ptr<SubsonicApiClient> client_;
    bool unmetered_ = true;
    bool wifiOnly_ = false;
    // Read once when the fixture is built and then standing still: time passes for the service
    // only when a test changes it.
    QDateTime now_ = QDateTime::currentDateTime();
    bool useLrclib_ = false;
    // No value means that LRCLIB has set no back-off.
    std::optional<QDateTime> lrclibUntil_;
    bool placeholderForMissing_ = false;
};

// Three downloads name two covers, as "a" and "b2" share c-present. The pass therefore counts two
// items, not three, and sends two requests. The cover "stale" is in the store but belongs to no
// download, so it is the one to be dropped.
TEST_F(DownloadBackfillTest, ArtworkPassStoresMissingCoversAndDropsOnesNoDownloadUses)
{
    create();
    addDownload(QStringLiteral("a"), QStringLiteral("c-present"));
    addDownload(QStringLiteral("b"), QStringLiteral("c-absent"));
    addDownload(QStringLiteral("b2"), QStringLiteral("c-present"));
    ASSERT_TRUE(runTask(service_->artworkStore().storeBytes(QStringLiteral("stale"), kPng)));

    EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));

    EXPECT_TRUE(runTask(service_->artworkStore().fileFor(QStringLiteral("c-present"))));
    EXPECT_FALSE(runTask(service_->artworkStore().fileFor(QStringLiteral("c-absent"))));
    EXPECT_FALSE(runTask(service_->artworkStore().fileFor(QStringLiteral("stale"))));
    const BackfillProgress progress = service_->backfillProgress();
    EXPECT_EQ(progress.phase, BackfillPhase::artwork);
    EXPECT_EQ(progress.total, 2);
    // An absent cover counts as done too: done tells how many were tried, artworkStored how many
    // came out of it.
    EXPECT_EQ(progress.done, 2);
    EXPECT_EQ(progress.lastResult.artworkStored, 1);
    // One request per cover, the shared one included.
    EXPECT_EQ(requestsFor(QStringLiteral("/rest/getCoverArt")), 2);
}

// Checks the two conditions that hold back the clean-up, one after the other. The pass itself
// still succeeds in both cases; it just leaves in the store a cover that no known download uses,
// since the list of downloads may not be the whole truth at that moment.
TEST_F(DownloadBackfillTest, StaleArtworkStaysWhileARepairIsPendingOrTheLibraryIsIncomplete)
{
    create();
    addDownload(QStringLiteral("a"), QStringLiteral("c-present"));
    ASSERT_TRUE(runTask(service_->artworkStore().storeBytes(QStringLiteral("stale"), kPng)));
    writeEmptyFileFlushed(repairMarkerFile(databasePath()));
    EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));
    EXPECT_TRUE(runTask(service_->artworkStore().fileFor(QStringLiteral("stale"))));

    // The marker has to go before the second half. Otherwise "stale" would stay because of the
    // repair and the incomplete library would not be tested at all.
    QFile::remove(repairMarkerFile(databasePath()));
    // A permanent row whose song is not in the library.
    addPermanentTrack(QStringLiteral("unknown"), dir_.filePath(QStringLiteral("unknown.flac")));
    EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));
    EXPECT_TRUE(runTask(service_->artworkStore().fileFor(QStringLiteral("stale"))));
}

// Needs both switches: downloads limited to Wi-Fi and a metered network. The passes return false
// because they did not run, and the reason stays readable in the progress. The empty request list
// shows that the check comes before any contact with the server.
TEST_F(DownloadBackfillTest, WifiOnlyOnAMeteredNetworkFetchesNothing)
{
    wifiOnly_ = true;
    unmetered_ = false;
    create();
    addDownload(QStringLiteral("a"), QStringLiteral("c-present"));
    EXPECT_FALSE(runTask(worker_->backfillArtwork(false)));
    EXPECT_FALSE(runTask(worker_->backfillLyrics(false)));
    EXPECT_EQ(service_->backfillProgress().blockedReason, BackfillBlockedReason::wifiOnly);
    EXPECT_TRUE(stub_->requests().isEmpty());
}

// One song with lyrics and one without go through three passes: the first looks up both, the
// second, two days later, finds nothing to do, and the third is forced and asks again for the
// miss.
TEST_F(DownloadBackfillTest, LyricsMissesAreRememberedAndOnlyAForcedPassAsksAgainWithinAWeek)
{
    create();
    addDownload(QStringLiteral("quiet"), std::nullopt);
    addDownload(QStringLiteral("sung"), std::nullopt);

    EXPECT_TRUE(runTask(worker_->backfillLyrics(false)));
    EXPECT_EQ(failures(QStringLiteral("quiet")), 1);
    EXPECT_EQ(failures(QStringLiteral("sung")), 0);
    EXPECT_EQ(service_->backfillProgress().lastResult.lyricsResolved, 1);
    EXPECT_EQ(service_->backfillProgress().total, 2);
    // The set of songs already tried belongs to a cycle under way; once the pass has come to its
    // end it is empty again.
    EXPECT_TRUE(service_->lyricsAttempted().isEmpty());

    // Two days later the miss is still fresh: the automatic pass skips it.
    now_ = now_.addDays(2);
    // Taken before the second pass, because the server's list still holds the requests of the
    // first.
    const int asked = requestsFor(QStringLiteral("/rest/getLyrics"));
    EXPECT_TRUE(runTask(worker_->backfillLyrics(false)));
    EXPECT_EQ(requestsFor(QStringLiteral("/rest/getLyrics")), asked);
    // Nothing is due: "sung" is resolved and the miss of "quiet" is two days old.
    EXPECT_EQ(service_->backfillProgress().total, 0);

    EXPECT_TRUE(runTask(worker_->backfillLyrics(true)));
    EXPECT_GT(requestsFor(QStringLiteral("/rest/getLyrics")), asked);
    // Up from 1 to 2: the forced pass adds to the existing row and does not start the count
    // afresh.
    EXPECT_EQ(failures(QStringLiteral("quiet")), 2);
}

// Runs both kinds of backfill through one call. Each song succeeds in one kind and misses in the
// other, so the counts of 1 and 1 show that the lyrics step keeps the artwork result in the shared
// record.
TEST_F(DownloadBackfillTest, TheManualRunFillsCoversAndLyricsThroughTheService)
{
    create();
    addDownload(QStringLiteral("quiet"), QStringLiteral("c-present"));
    addDownload(QStringLiteral("sung"), QStringLiteral("c-absent"));

    runTask(service_->backfillNow());

    const BackfillProgress progress = service_->backfillProgress();
    // Back to idle here, while a pass called directly on the worker leaves its own phase standing.
    EXPECT_EQ(progress.phase, BackfillPhase::idle);
    EXPECT_EQ(progress.blockedReason, BackfillBlockedReason::none);
    EXPECT_EQ(progress.lastResult.artworkStored, 1);
    EXPECT_EQ(progress.lastResult.lyricsResolved, 1);
    EXPECT_TRUE(runTask(service_->artworkStore().fileFor(QStringLiteral("c-present"))));
    EXPECT_EQ(failures(QStringLiteral("quiet")), 1);
    EXPECT_TRUE(service_->artworkGateDone());
    // The wish to ask again for recent misses ends with the run that carried it out.
    EXPECT_FALSE(service_->forceLyrics());
}

// The back-off is already in force when the pass starts. The pass then returns false, records when
// to try again and sends nothing to the music server either: the whole cycle waits, not just the
// LRCLIB part of it.
TEST_F(DownloadBackfillTest, AnLrclibBackOffStopsTheLyricsCycleAndItResumesWithTheRest)
{
    useLrclib_ = true;
    lrclibUntil_ = now_.addSecs(3600);
    create();
    addDownload(QStringLiteral("quiet"), std::nullopt);
    addDownload(QStringLiteral("sung"), std::nullopt);

    EXPECT_FALSE(runTask(worker_->backfillLyrics(false)));
    EXPECT_TRUE(service_->lyricsWaitingOnRateLimit());
    EXPECT_EQ(service_->backfillProgress().blockedReason, BackfillBlockedReason::rateLimited);
    EXPECT_EQ(service_->backfillProgress().retryAt, lrclibUntil_);
    EXPECT_EQ(requestsFor(QStringLiteral("/rest/getLyrics")), 0);

    // Past the deadline the cycle goes on with the songs not yet tried.
    lrclibUntil_.reset();
    // The clock has not moved; the wait ends because the deadline is no longer reported.
    EXPECT_TRUE(runTask(worker_->backfillLyrics(false)));
    EXPECT_FALSE(service_->lyricsWaitingOnRateLimit());
    EXPECT_EQ(service_->backfillProgress().blockedReason, BackfillBlockedReason::none);
    EXPECT_GT(requestsFor(QStringLiteral("/rest/getLyrics")), 0);
}

// A manual run asks again for lyrics that failed lately; when LRCLIB stops
// it, the cycle that resumes after the back-off still does.
TEST_F(DownloadBackfillTest, AManualCycleStoppedByAnLrclibBackOffResumesAsAManualOne)
{
    useLrclib_ = true;
    create();
    addDownload(QStringLiteral("quiet"), std::nullopt);
    // An ordinary pass first, to leave a miss on record. LRCLIB is switched on but not limited
    // yet.
    EXPECT_TRUE(runTask(worker_->backfillLyrics(false)));
    ASSERT_EQ(failures(QStringLiteral("quiet")), 1);

    // Two days is recent enough for an automatic pass to skip the song. If its count rises later,
    // it can only be because the cycle is still a forced one.
    now_ = now_.addDays(2);
    lrclibUntil_ = now_.addSecs(3600);
    runTask(service_->backfillNow());
    EXPECT_TRUE(service_->lyricsWaitingOnRateLimit());
    // The run was stopped before it looked up anything, so the flag has to stay set and the count
    // stays at 1.
    EXPECT_TRUE(service_->forceLyrics());
    EXPECT_EQ(failures(QStringLiteral("quiet")), 1);

    lrclibUntil_.reset();
    // Resumed through the background entry, which by itself would not force; the flag left by the
    // manual run does.
    runTask(service_->runBackgroundBackfill());
    EXPECT_EQ(failures(QStringLiteral("quiet")), 2) << "the recent miss was asked for again";
    EXPECT_FALSE(service_->forceLyrics());
}

// Runs against a real server and skips itself when that is not running or has no song with a
// cover, so a skip says nothing about the backfill.
TEST_F(DownloadBackfillTest, RealServerCoversFillTheStore)
{
    SupysonicServer* server = SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    std::shared_ptr<SubsonicApiClient> api =
        makeClient(server->baseUrl(), SubsonicAuthConfig{server->username(), server->password(),
                                                         QStringLiteral("1.16.1"), SubsonicAuthType::legacyPassword});
    DownloadServiceInputs inputs = baseInputs();
    inputs.apiClient = [&api] { return api; };
    inputs.networkAvailable = [] { return true; };
    inputs.timings.artworkBackfillPause = std::chrono::milliseconds(1);
    createService(std::move(inputs));
    int added = 0;
    for (const Song& song : runTask(api->search3(QString(), 0, 0, 50)).songs) {
        // Three songs are enough; more would only add downloads to the test.
        if (song.coverArt && added < 3) {
            addSong(song.id, std::nullopt, 0, *song.coverArt);
            addPermanentTrack(song.id, dir_.filePath(song.id));
            ++added;
        }
    }
    if (added == 0) {
        GTEST_SKIP() << "no song with a cover";
    }
    EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));
    // At least one and not the number of songs added, since songs of one album may share a cover
    // and then count once.
    EXPECT_GE(service_->backfillProgress().lastResult.artworkStored, 1);
    EXPECT_EQ(service_->backfillProgress().done, service_->backfillProgress().total);
}

// The server lacks a cover; a loopback Deezer answers the search with one
// track of the song's album and serves that album's cover.
class DeezerCoverFallbackTest : public DownloadBackfillTest {
protected:
    // The base SetUp comes first, as it prepares the music server and its client. The policy is
    // switched on and checked here: were Deezer images off from the start, the cases that expect
    // no Deezer cover would pass for the wrong reason.
    void SetUp() override
    {
        DownloadBackfillTest::SetUp();
        deezerStub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            return answerDeezer(request);
        });
        deezer_ = std::make_unique<DeezerApiClient>(std::make_unique<ExternalHttpClient>(
            &network_, DeezerApiClient::baseOptions(deezerStub_->baseUrl().resolved(QUrl(QStringLiteral("/"))))));
        policy_.master = true;
        ASSERT_TRUE(policy_.allows(IntegrationFeature::deezerArtistImages));
    }
    // An empty `server` means the fixture's own client, and a null `store` leaves the service to
    // use its own artwork store. A store passed in is not owned by the service and has to outlive
    // it. The Deezer client is handed out as a plain pointer as well and stays with the fixture.
    void createWithDeezer(std::function<std::shared_ptr<SubsonicApiClient>()> server = {},
                          PermanentArtworkStore* store = nullptr)
    {
        DownloadServiceInputs inputs = baseInputs();
        inputs.artworkStore = store;
        // The lambda is wrapped in std::function by hand because both branches of the conditional
        // need one common type.
        inputs.apiClient = server ? std::move(server) : std::function<std::shared_ptr<SubsonicApiClient>()>([this] { return client_; });
        inputs.networkAvailable = [] { return true; };
        inputs.timings.artworkBackfillPause = std::chrono::milliseconds(1);
        inputs.deezerClient = [this] { return deezer_.get(); };
        inputs.integrationPolicy = [this] { return policy_; };
        createService(std::move(inputs));
    }
    // Gives the same single track whatever the search asks for; just the album title changes from
    // test to test. Whether the cover is accepted is thus up to the caller's comparison. The cover
    // address points back to this server, so fetching it is counted here too.
    Response answerDeezer(const LoopbackHttpServer::Request& request)
    {
        Response response;
        response.headers = {{"Content-Type", "application/json"}};
        if (request.path.startsWith(QStringLiteral("/search/track"))) {
            const QByteArray cover = deezerStub_->baseUrl().resolved(QUrl(QStringLiteral("/cover/xl.png"))).toEncoded();
            response.body = R"({"data":[{"id":901,"title":"Song","duration":180,"artist":{"id":3,"name":"Artist"},)"
                            R"("album":{"id":44,"title":")"
                            + deezerAlbum_.toUtf8() + R"(","cover_xl":")" + cover + R"("}}]})";
            return response;
        }
        if (request.path == QStringLiteral("/cover/xl.png")) {
            response.headers = {{"Content-Type", "image/png"}};
            // Pads the cover to coverBytes_ in total: for 20971520 it adds 20971412 bytes to the
            // 108 of kPng. With 0 the difference is negative, max() makes it 0 and the plain kPng
            // is sent.
            response.body = kPng + QByteArray(std::max<qint64>(0, coverBytes_ - kPng.size()), 'x');
            return response;
        }
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    // Title and album are what the Deezer stub's track is compared with; the duration of 180 set
    // by addDownload equals the stub's as well.
    void addAlbumDownload(const QString& id, const QString& cover)
    {
        addDownload(id, cover);
        exec(QStringLiteral("UPDATE songs SET title = 'Song', album_name = 'Record' WHERE id = ?"), {id});
    }
    int deezerRequestsFor(const QString& path)
    {
        int found = 0;
        for (const auto& request : deezerStub_->requests()) {
            found += request.path.startsWith(path) ? 1 : 0;
        }
        return found;
    }

    // Declared before the client that holds a pointer to it, so it is destroyed after that client.
    QNetworkAccessManager network_;
    std::unique_ptr<LoopbackHttpServer> deezerStub_;
    std::unique_ptr<DeezerApiClient> deezer_;
    IntegrationPolicy policy_;
    QString deezerAlbum_ = QStringLiteral("Record (Deluxe)");
    // Zero stands for no padding, not for an empty cover.
    qint64 coverBytes_ = 0;
};

TEST_F(DeezerCoverFallbackTest, OnlyAMatchingAlbumsCoverWithinTheSizeLimitIsStored)
{
    struct Case {
        const char* name;
        QString deezerAlbum;
        qint64 coverBytes;
        bool deezerAllowed;
        bool stored;
        int coverRequests;
    };
    // The limit is 20 * 1024 * 1024 = 20971520 bytes, and that size itself is still accepted. The
    // last column tells the refusals apart: a cover one byte too large is requested and then
    // thrown away, a wrong album ends after the search, and with Deezer images off there is not
    // even a search.
    const QList<Case> cases{
        {"similar album title", QStringLiteral("Record (Deluxe)"), 0, true, true, 1},
        {"cover of exactly 20 MiB", QStringLiteral("Record"), 20971520, true, true, 1},
        {"cover past 20 MiB", QStringLiteral("Record"), 20971521, true, false, 1},
        {"another album", QStringLiteral("Greatest Hits"), 0, true, false, 0},
        {"Deezer images off", QStringLiteral("Record"), 0, false, false, 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deezerAlbum_ = c.deezerAlbum;
        coverBytes_ = c.coverBytes;
        policy_.disabled = c.deezerAllowed ? QSet<QString>() : QSet<QString>{integrationFeatureKey(IntegrationFeature::deezerArtistImages)};
        // The Deezer stub lives through all cases, so each one counts from where the last one
        // stopped.
        const int before = deezerRequestsFor(QStringLiteral("/cover/"));
        const int searchesBefore = deezerRequestsFor(QStringLiteral("/search/track"));
        createWithDeezer();
        // A fresh song and cover id in each case; a cover stored by an earlier case would
        // otherwise be found in place of a new one.
        const QString song = QStringLiteral("s%1").arg(++round);
        const QString cover = QStringLiteral("c-absent-%1").arg(round);
        addAlbumDownload(song, cover);

        EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));

        EXPECT_EQ(runTask(service_->artworkStore().fileFor(cover)).has_value(), c.stored);
        EXPECT_EQ(service_->backfillProgress().lastResult.artworkStored, c.stored ? 1 : 0);
        EXPECT_EQ(deezerRequestsFor(QStringLiteral("/cover/")) - before, c.coverRequests);
        EXPECT_EQ(deezerRequestsFor(QStringLiteral("/search/track")) - searchesBefore, c.deezerAllowed ? 1 : 0);
        // Leaves the next case with its own song only. Otherwise a cover refused before, such as
        // c-absent-3, would be looked for again and the search count would be 2 instead of 1.
        exec(QStringLiteral("DELETE FROM cached_tracks"));
    }
}

// The server sends a stand-in image for a cover it lacks: the store knows
// it for what it is, and the Deezer cover is stored in its place.
TEST_F(DeezerCoverFallbackTest, TheServersPlaceholderLeadsToTheDeezerCover)
{
    // From here on the music server answers the missing cover with a picture, so a 404 cannot be
    // what sends the pass to Deezer.
    placeholderForMissing_ = true;
    deezerAlbum_ = QStringLiteral("Record");
    PermanentArtworkStoreOptions options;
    options.supportDirectory = [this] { return dir_.filePath(QStringLiteral("support")); };
    options.learnServerPlaceholder = true;
    // A local object that the service merely points to, which is why the service is disposed of
    // and reset before the test returns.
    PermanentArtworkStore store(options);
    createWithDeezer({}, &store);
    addAlbumDownload(QStringLiteral("s"), QStringLiteral("c-absent"));

    EXPECT_TRUE(runTask(worker_->backfillArtwork(false)));

    const auto file = runTask(store.fileFor(QStringLiteral("c-absent")));
    ASSERT_TRUE(file.has_value());
    QFile stored(*file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // That a file exists would not be enough, as a stored placeholder would pass too; the bytes
    // show that it is the Deezer cover.
    EXPECT_EQ(stored.readAll(), kPng);
    EXPECT_EQ(deezerRequestsFor(QStringLiteral("/cover/")), 1);
    // Gone before the store it was given.
    runTask(service_->dispose());
    service_.reset();
}

} // namespace
} // namespace tarlo::test
