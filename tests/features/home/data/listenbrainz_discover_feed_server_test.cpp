/*
 * Runs the discover feed and the playlist rematch end to end against a real database, loopback
 * HTTP servers and a clock that moves only when a test advances it. The usual path is a first
 * resolve() that fetches the weeklies from the stub and stores them, then a change to the
 * fixture's members, then a second resolver, feed or rematch run. Results are judged by the lists
 * handed out, the rows read back and the number of requests the stub received. The in-memory state
 * outlives a single run, so tests reset it where the next run has to start from the database
 * alone.
 */
#include "features/home/data/listenbrainz_discover_feed.h"
#include "features/home/data/listenbrainz_playlist_rematch.h"

#include "api/listenbrainz_api_client.h"
#include "api/listenbrainz_weekly_playlists.h"
#include "api/support/server_test_support.h"
#include "database/dao_test_fixture.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/integrations/integration_test_support.h"
#include "features/server/fake_reachability_inputs.h"
#include "support/loopback_stream_proxy.h"
#include "database/tables/database_tables.h"


namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;
using Status = ListenBrainzRecommendationMatchStatus;

// Handed over by the token readers and given straight to the resolver. The ListenBrainz stub does
// not compare it, so a refused token has to be staged through the answer overrides.
constexpr char kToken[] = "lb-token-0123";

// These two texts are the whole of what the stub tells about a track, so matching has no recording
// id to go by.
struct WeeklyTrack {
    QString title;
    QString creator;
};

// One playlist the stub offers. The uuid forms the detail path and the patch tells which kind of
// weekly it is; a test that changes the patch turns the entry into something other than a weekly.
struct Weekly {
    QString uuid;
    QString patch;
    QString title;
    QList<WeeklyTrack> tracks;
};

QByteArray json(const OrderedJson& value)
{
    return QByteArray::fromStdString(dumpOrderedJsonUtf8(value));
}

// Builds the same playlist for both endpoints. Without tracks it stands for the list answer, where
// the track array is present but empty, so the titles can be learned only from the detail request.
OrderedJson playlistJson(const Weekly& weekly, bool withTracks)
{
    OrderedJson playlist = OrderedJson::object();
    // The identifier is a full URL, while answer() compares detail paths with the bare uuid. A
    // client that did not cut the uuid out of it would get a 404.
    playlist["identifier"] = ("https://listenbrainz.org/playlist/" + weekly.uuid).toStdString();
    playlist["title"] = weekly.title.toStdString();
    // Fixed for both weeklies, so that repeated runs see an unchanged playlist unless a test edits
    // weeklies_.
    playlist["date"] = "2026-04-27T00:00:00+00:00";
    OrderedJson algorithm = OrderedJson::object();
    algorithm["source_patch"] = weekly.patch.toStdString();
    OrderedJson additional = OrderedJson::object();
    additional["algorithm_metadata"] = algorithm;
    OrderedJson extension = OrderedJson::object();
    // The outer index creates the member named by the URL and the inner one nests the metadata in
    // it. The source patch thus sits four levels below the extension object.
    extension["https://musicbrainz.org/doc/jspf#playlist"]["additional_metadata"] = additional;
    playlist["extension"] = extension;
    OrderedJson tracks = OrderedJson::array();
    if (withTracks) {
        for (const WeeklyTrack& track : weekly.tracks) {
            OrderedJson entry = OrderedJson::object();
            entry["title"] = track.title.toStdString();
            entry["creator"] = track.creator.toStdString();
            tracks.push_back(entry);
        }
    }
    playlist["track"] = tracks;
    OrderedJson wrapped = OrderedJson::object();
    wrapped["playlist"] = playlist;
    return wrapped;
}

// Reduces a playlist to one id per recommendation and puts a dash where nothing playable was
// found. Positions are kept, so {"-", "lib-nowhere"} says that the second track matched and the
// first did not.
QStringList songIds(const ListenBrainzDiscoverPlaylist& playlist)
{
    QStringList ids;
    for (const ListenBrainzResolvedRecommendation& r : playlist.recommendations) {
        // The song is read only after isPlayable() has agreed, because an unmatched recommendation
        // may hold none.
        ids.append(isPlayable(r) ? r.song->id : QStringLiteral("-"));
    }
    return ids;
}

// A real database, a ListenBrainz stub on loopback that counts what it is
// asked, and the clock and timers of the test.
class DiscoverFeedTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base fixture has to come first: the DAOs below are built on the database it
        // provides.
        DaoTest::SetUp();
        library_ = std::make_unique<LibraryDao>(*db_);
        cache_ = std::make_unique<CacheDao>(*db_);
        settings_ = std::make_unique<AppSettingsDao>(*db_);
        // Leaves a valid token with scrobbling on and a user name, so a feed build goes straight
        // to the playlists. Tests of the token check undo this first.
        runTask(settings_->updateListenBrainz(true, true, QStringLiteral("Ann")));
        // The handler looks at the fixture's members when a request arrives, not now. That is why
        // weeklies_ can be filled further down and why tests can swap answers between runs.
        listenBrainz_ = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackHttpServer::Request& request) { return answer(request); });
        QUrl base = listenBrainz_->baseUrl();
        base.setPath(QStringLiteral("/1"));
        ExternalHttpOptions options = ListenBrainzApiClient::baseOptions(base);
        // Well below the 5000 ms that stalled answers are held back, so such an answer ends as a
        // time-out after about a second and a half of real time.
        options.receiveTimeout = std::chrono::milliseconds(1500);
        client_ = std::make_unique<ListenBrainzApiClient>(
            harness_.client(IntegrationService::listenBrainz, base, options));
        // Four tracks in two playlists. A test decides which of them the library holds; "Found
        // Elsewhere" and "Nowhere Song" are also the two titles SearchStub can find.
        weeklies_ = {
            {QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("weekly-exploration"),
             QStringLiteral("Weekly Exploration for ann, week of 2026-04-27"),
             {{QStringLiteral("Neon Road"), QStringLiteral("Aurora & The Hounds")},
              {QStringLiteral("Found Elsewhere"), QStringLiteral("Far Band")}}},
            {QStringLiteral("00000000-0000-4000-8000-000000000002"), QStringLiteral("weekly-jams"),
             QStringLiteral("Weekly Jams for ann, week of 2026-04-27"),
             {{QStringLiteral("Two"), QStringLiteral("Zed")}, {QStringLiteral("Nowhere Song"), QStringLiteral("Nobody")}}},
        };
    }
    void TearDown() override
    {
        // Goes against the order of construction: the client before the server it talks to, and
        // the DAOs before the base class takes the database down. Left to the destructors, the
        // DAOs would outlive that step.
        client_.reset();
        listenBrainz_.reset();
        settings_.reset();
        cache_.reset();
        library_.reset();
        DaoTest::TearDown();
    }

    // Routes by path. An override set by a test wins over the built answer for its endpoint, and a
    // path that fits no route, such as the detail of an unknown playlist, gets a 404.
    Response answer(const LoopbackHttpServer::Request& request)
    {
        if (request.path == QLatin1String("/1/validate-token")) {
            if (validateAnswer_) {
                return *validateAnswer_;
            }
            OrderedJson body = OrderedJson::object();
            body["code"] = 200;
            body["valid"] = tokenValid_;
            body["user_name"] = "Ann";
            return Response::json(json(body));
        }
        // Only the end of the path is compared, so the user name within it is not checked here.
        if (request.path.endsWith(QLatin1String("/playlists/recommendations"))) {
            if (listAnswer_) {
                return *listAnswer_;
            }
            OrderedJson list = OrderedJson::array();
            for (const Weekly& weekly : weeklies_) {
                list.push_back(playlistJson(weekly, false));
            }
            OrderedJson body = OrderedJson::object();
            body["playlists"] = list;
            return Response::json(json(body));
        }
        // Looks the playlist up at the time of the request, so an edit to weeklies_ shows in the
        // next detail answer.
        for (const Weekly& weekly : weeklies_) {
            if (request.path == QLatin1String("/1/playlist/") + weekly.uuid) {
                return Response::json(json(playlistJson(weekly, true)));
            }
        }
        return Response::json("{}", 404, "Not Found");
    }

    // Counts from the start of the test, earlier runs included. A test that has already resolved
    // once must therefore compare with a count taken beforehand or add up its runs.
    int asked(const char* pathEnd) const
    {
        int count = 0;
        for (const auto& request : listenBrainz_->requests()) {
            count += request.path.endsWith(QLatin1String(pathEnd)) ? 1 : 0;
        }
        return count;
    }
    // Counts by prefix, so a detail request that ended in a 404 is included.
    int detailRequests() const
    {
        int count = 0;
        for (const auto& request : listenBrainz_->requests()) {
            count += request.path.startsWith(QLatin1String("/1/playlist/")) ? 1 : 0;
        }
        return count;
    }

    // Library rows as a sync writes them, from the server's own answers.
    void seedLibraryFrom(SubsonicApiClient& server, const QStringList& titles)
    {
        const QList<Song> songs = runTask(server.search3(QString(), 0, 0, 100)).songs;
        QList<SongsTableCompanion> rows;
        for (const Song& song : songs) {
            if (titles.contains(song.title)) {
                SongsTableCompanion row = song.toSongsCompanion();
                // The album and artist rows are not part of this library.
                row.albumId = std::optional<QString>();
                row.artistId = std::optional<QString>();
                rows.append(row);
            }
        }
        // Fails when a wanted title is missing on the server or turns up twice. The assertion
        // leaves only this helper, so nothing is written but the calling test goes on.
        ASSERT_EQ(rows.size(), titles.size());
        auto write = [rows](Connection& connection) {
            TableWriter writer(connection);
            for (const SongsTableCompanion& row : rows) {
                writer.insert(unattachedTables().songsTable(), row);
            }
        };
        runTask(db_->write(write));
        // Comes after the write, since an index refreshed earlier would not hold the new songs.
        runTask(library_->refreshSongSearchIndex());
    }

    // Bundles raw pointers to the fixture's members, so a run must end before TearDown(). Contexts
    // made in one test share state_, which is how one run sees what another left behind. Without a
    // Subsonic client there is no server to search.
    ListenBrainzDiscoverContext context(std::shared_ptr<SubsonicApiClient> subsonic = nullptr)
    {
        ListenBrainzDiscoverContext c;
        c.state = &state_;
        c.listenBrainz = client_.get();
        c.subsonic = std::move(subsonic);
        c.library = library_.get();
        c.cache = cache_.get();
        // A constant, so no run finds that the identity changed while it was working.
        c.identityGeneration = [] { return qint64(1); };
        // The test clock, not the wall clock: search times are stamped with it and the age of a
        // cache is set by advance().
        c.now = [this] { return timers_->now(); };
        return c;
    }

    // One resolver run; every list it yields.
    QList<ListenBrainzDiscoverPlaylists> resolve(ListenBrainzDiscoverContext c, bool background,
                                                 ListenBrainzDiscoverPlaylists cached = {})
    {
        // Collects the lists while runTask() drives the resolver to its end. A failure of the
        // resolver comes out of this call as an exception and the collected lists are lost with
        // it.
        QList<ListenBrainzDiscoverPlaylists> lists;
        ListenBrainzDiscoverListSink sink = [&lists](ListenBrainzDiscoverPlaylists list) {
            lists.append(std::move(list));
            return true;
        };
        // The lower-case name is the key the rows are stored under, the same one cachedLists()
        // reads with. The name as the user writes it is passed separately.
        runTask(resolveListenBrainzDiscoverPlaylists(c, background, std::move(cached), !background,
                                                     QStringLiteral("ann"), QString::fromLatin1(kToken),
                                                     QStringLiteral("Ann"), sink));
        return lists;
    }

    // Reads the rows from the database on each call and joins them with the library. It therefore
    // shows what was really saved, whatever state_ holds at the time.
    ListenBrainzDiscoverPlaylists cachedLists()
    {
        return weeklyDiscoverPlaylists(runTask(cache_->loadWeeklyPlaylists(*library_, QStringLiteral("ann"))));
    }

    // A feed build as the state cell starts it.
    struct Build {
        // A Build has to outlive the task started with it, because startFeed() keeps a reference
        // and writes into it whenever the feed resumes.
        CancellationToken cancel;
        QList<ListenBrainzDiscoverPlaylists> emitted;
        bool done = false;
        // Holds what the feed threw, if it threw. Tests check that it is empty, since failures of
        // the service are meant to end in a fallback list and not in an exception.
        std::exception_ptr error;
        int syncReads = 0;
    };
    // Reads the settings before the feed starts, so a test has to store the token state first; a
    // missing row counts as no valid token. Tests pass epoch 0 for a first start, which may wait
    // for the sync or the idle delay, and 1 for a requested refresh, which here finishes without
    // the clock being moved.
    QCoro::Task<void> startFeed(Build& build, int epoch, ListenBrainzDiscoverContext c, bool offline = false)
    {
        c.cancel = build.cancel;
        const auto row = runTask(settings_->getSettings());
        AppSettingsDao* settings = settings_.get();
        std::shared_ptr<ReachabilityTimerSource> timers = timers_;
        CancellationToken cancel = build.cancel;
        ListenBrainzDiscoverFeedInputs inputs{
            .context = c,
            .featureAllowed = [this] { return featureAllowed_; },
            .epoch = epoch,
            .tokenValid = row && row->listenBrainzTokenValid,
            .userName = row ? row->listenBrainzUserName : std::nullopt,
            .offline = offline,
            .readToken = []() -> QCoro::Task<std::optional<QString>> { co_return QString::fromLatin1(kToken); },
            .updateListenBrainz = [settings](bool valid, std::optional<bool> enabled, std::optional<QString> user,
                                             bool clear) { return settings->updateListenBrainz(valid, enabled, user, clear); },
            .syncState =
                [this, &build] {
                    // Tells a test how far the build has come: the first read means that the cache
                    // step is over and the waiting has begun.
                    ++build.syncReads;
                    LibrarySyncState state;
                    state.status = syncStatus_;
                    return state;
                },
            .wait = [timers, cancel](std::chrono::milliseconds delay) { return waitOrCancel(timers, delay, cancel); },
        };
        ListenBrainzDiscoverEmit publish = [&build](ListenBrainzDiscoverPlaylists lists) {
            build.emitted.append(std::move(lists));
        };
        // Turns a throw into a stored result, so that done is set on both ways out and a test
        // waiting for it does not sit until its time limit.
        try {
            co_await runListenBrainzDiscoverFeed(std::move(inputs), publish);
        } catch (...) {
            build.error = std::current_exception();
        }
        build.done = true;
    }

    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<CacheDao> cache_;
    std::unique_ptr<AppSettingsDao> settings_;
    test::IntegrationHarness harness_;
    std::unique_ptr<LoopbackHttpServer> listenBrainz_;
    std::unique_ptr<ListenBrainzApiClient> client_;
    QList<Weekly> weeklies_;
    // While set, it answers every playlist list request in place of weeklies_. It stays until a
    // test replaces it.
    std::optional<Response> listAnswer_;
    // The same for the token check. Empty means the built answer, a valid token that belongs to
    // "Ann".
    std::optional<Response> validateAnswer_;
    bool tokenValid_ = true;
    bool featureAllowed_ = true;
    // Looked up at each poll, so changing it takes effect at the next advance of the timers.
    LibrarySyncStatus syncStatus_ = LibrarySyncStatus::idle;
    // Shared with the wait function given to the feed, and also the source of the resolver's
    // clock, so one advance() moves delays and cache age together.
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    // What the feed remembers between runs. Assigning a fresh value imitates a restart: afterwards
    // only the database can supply earlier lists.
    ListenBrainzDiscoverState state_;
};

// A Subsonic stub whose search finds "Found Elsewhere" on the server and an
// outside copy of "Nowhere Song".
struct SearchStub {
    // Declared before the server because the handler increments it and members are built in this
    // order.
    int searches = 0;
    // The handler captures this object's address, so a stub has to stay where it was created and
    // outlive the clients made from it.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& r) {
        // Other endpoints get an empty success and are not counted, which keeps the number equal
        // to the searches alone.
        if (!r.path.endsWith(QLatin1String("search3.view"))) {
            return Response::subsonicOk();
        }
        ++searches;
        const QString query = r.queryValue(QStringLiteral("query"));
        // Compares the beginning only, so the query may carry more after the title, such as the
        // artist.
        if (query.startsWith(QLatin1String("Found Elsewhere"))) {
            return Response::subsonicOk(R"("searchResult3":{"song":[)"
                                        R"({"id":"srv-found","title":"Found Elsewhere","artist":"Far Band",)"
                                        R"("album":"Away","albumId":"al-away","isDir":false,"duration":200}]})");
        }
        if (query.startsWith(QLatin1String("Nowhere Song"))) {
            return Response::subsonicOk(R"("searchResult3":{"song":[)"
                                        R"({"id":"ext-deezer-song-9","title":"Nowhere Song","artist":"Nobody",)"
                                        R"("isDir":false}]})");
        }
        // A valid answer with no songs. The track then counts as searched and not found, which
        // differs from a failed search.
        return Response::subsonicOk(R"("searchResult3":{})");
    }};
    std::shared_ptr<SubsonicApiClient> client()
    {
        return std::shared_ptr<SubsonicApiClient>(test::makeClient(
            server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                                                 SubsonicAuthType::token}));
    }
};

// Adds a row with just an id, a title and an artist, then refreshes the index so that the next run
// can match it. Tests call it between runs to make a track appear in the library.
void seedOneSong(TarloDatabase& db, LibraryDao& library, const char* id, const char* title, const char* artist)
{
    auto row = SongsTableCompanion::insert(QString::fromLatin1(id), QString::fromLatin1(title));
    row.artistName = std::optional<QString>(QString::fromLatin1(artist));
    auto write = [row](Connection& connection) { TableWriter(connection).insert(unattachedTables().songsTable(), row); };
    runTask(db.write(write));
    runTask(library.refreshSongSearchIndex());
}

// Takes the four tracks through every outcome the resolver can reach with a match: two are in the
// library, one is found on the server and one comes back as an outside copy.
TEST_F(DiscoverFeedTest, ResolverMatchesLocallyThenByServerSearchAndSavesTheWeeklyRows)
{
    seedOneSong(*db_, *library_, "lib-neon", "Neon Road", "Aurora & The Hounds");
    seedOneSong(*db_, *library_, "lib-two", "Two", "Zed");
    SearchStub stub;
    const auto lists = resolve(context(stub.client()), true);
    ASSERT_EQ(lists.size(), 1);
    const ListenBrainzDiscoverPlaylists& result = lists.front();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].playlist.sourcePatch, QStringLiteral("weekly-exploration"));
    EXPECT_EQ(songIds(result[0]), (QStringList{"lib-neon", "srv-found"}));
    // An outside copy is a match that plays but is no library row.
    EXPECT_EQ(songIds(result[1]), (QStringList{"lib-two", "ext-deezer-song-9"}));
    EXPECT_TRUE(isConfirmedLocalMatch(result[0].recommendations[1]));
    EXPECT_FALSE(isConfirmedLocalMatch(result[1].recommendations[1]));
    for (const ListenBrainzDiscoverPlaylist& playlist : result) {
        EXPECT_TRUE(playlist.matchingComplete);
        EXPECT_EQ(playlist.searchedAt, timers_->now());
    }
    // Only the two tracks the library lacked were searched.
    EXPECT_EQ(stub.searches, 2);
    // The song found on the server gets a provisional row, which is what lets the saved list refer
    // to it. The outside copy gets none.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE is_provisional = 1 ORDER BY id")),
              QStringList{"srv-found"});
    EXPECT_EQ(state_.lastResolved, result);
    EXPECT_EQ(state_.lastPresented, result);

    const ListenBrainzDiscoverPlaylists saved = cachedLists();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(songIds(saved[0]), (QStringList{"lib-neon", "srv-found"}));
    // Choosing targets from the playlists read back yields the saved lists again, so the database
    // keeps what the comparison of targets depends on.
    EXPECT_TRUE(sameListenBrainzDiscoverTargets(selectListenBrainzDiscoverTargets({saved[0].playlist, saved[1].playlist}),
                                                saved));
}

// The library holds all four tracks, so no search is needed at all and the request counts show the
// cache at work. The playlist list is still fetched on each of the three runs.
TEST_F(DiscoverFeedTest, AnUnchangedFreshCacheIsShownWithoutFetchingOrSearching)
{
    seedOneSong(*db_, *library_, "lib-neon", "Neon Road", "Aurora & The Hounds");
    seedOneSong(*db_, *library_, "lib-two", "Two", "Zed");
    seedOneSong(*db_, *library_, "lib-found", "Found Elsewhere", "Far Band");
    seedOneSong(*db_, *library_, "lib-nowhere", "Nowhere Song", "Nobody");
    SearchStub stub;
    resolve(context(stub.client()), true);
    const int details = detailRequests();
    // One detail request for each of the two weeklies. The later runs must leave this number as it
    // is.
    EXPECT_EQ(details, 2);

    // The clock stood still during the first run, so the lists are now exactly 23 hours old, one
    // hour short of the day after which searching is due.
    timers_->advance(std::chrono::hours(23));
    const auto lists = resolve(context(stub.client()), true, cachedLists());
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(songIds(lists.front()[1]), (QStringList{"lib-two", "lib-nowhere"}));
    EXPECT_EQ(detailRequests(), details);
    EXPECT_EQ(stub.searches, 0);

    // A day on, the search is due again: only the list is fetched.
    timers_->advance(std::chrono::hours(1));
    resolve(context(stub.client()), true, cachedLists());
    EXPECT_EQ(detailRequests(), details);
    // Three runs, one list request each. Even a fresh cache is compared with the current list
    // before it is shown.
    EXPECT_EQ(asked("/playlists/recommendations"), 3);
}

// The limit applies to matching, not to the playlist: of 40 tracks 35 get a recommendation, while
// the playlist itself keeps its full length.
TEST_F(DiscoverFeedTest, OnlyTheFirst35TracksAreMatchedAndNoServerMeansUnmatched)
{
    weeklies_.removeLast();
    weeklies_[0].tracks.clear();
    for (int i = 0; i < 40; ++i) {
        weeklies_[0].tracks.append({QStringLiteral("Track %1").arg(i), QStringLiteral("Band")});
    }
    const auto lists = resolve(context(), true);
    ASSERT_EQ(lists.size(), 1);
    const ListenBrainzDiscoverPlaylist& only = lists.front().front();
    EXPECT_EQ(only.playlist.tracks.size(), 40);
    ASSERT_EQ(only.recommendations.size(), 35);
    for (const ListenBrainzResolvedRecommendation& r : only.recommendations) {
        EXPECT_EQ(r.status, Status::unmatched);
    }
    // Kept although nothing matched.
    EXPECT_EQ(cachedLists().size(), 1);
}

// The list is read without trouble but holds no weekly. That is a real answer, so it yields one
// empty result and removes the stored rows, unlike a list that could not be read.
TEST_F(DiscoverFeedTest, WithoutWeeklyPatchesTheUsersRowsGo)
{
    resolve(context(), true);
    ASSERT_EQ(cachedLists().size(), 2);
    for (Weekly& weekly : weeklies_) {
        weekly.patch = QStringLiteral("daily-jams");
    }
    const auto lists = resolve(context(), true, cachedLists());
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists.front().isEmpty());
    EXPECT_TRUE(cachedLists().isEmpty());
}

// A list that cannot be read is a failure: the weekly rows stay and the
// caller hears of it.
TEST_F(DiscoverFeedTest, AFailedPlaylistListLeavesTheWeeklyRows)
{
    resolve(context(), true);
    ASSERT_EQ(cachedLists().size(), 2);
    Response stalled = Response::json("{}");
    stalled.delayMs = 5000;
    // The third case matters most: it is valid JSON with status 200, yet without the playlists
    // member it must count as a failure. Taken for an empty list it would delete both rows.
    const struct {
        const char* name;
        Response answer;
    } cases[] = {
        {"server error", Response::json(R"({"error":"boom"})", 500, "Internal Server Error")},
        {"not json", Response::json("<html>busy</html>")},
        {"no playlist member", Response::json(R"({"count":0})")},
        {"time-out", stalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listAnswer_ = c.answer;
        // Matching against what is kept would not start before a list.
        EXPECT_ANY_THROW(resolve(context(), false, cachedLists()));
        EXPECT_EQ(cachedLists().size(), 2);
    }
}

// Measures concurrency by holding back the answers: a search that has been sent keeps its
// connection open, so the open connections at the proxy equal the searches in flight. Needs a
// running server and is skipped without one.
TEST_F(DiscoverFeedTest, SearchesInFlightAtTheServerStayWithinTheModeLimit)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    weeklies_.removeLast();
    weeklies_[0].tracks.clear();
    for (int i = 0; i < 35; ++i) {
        // Titles the library does not hold, so that each of the 35 tracks needs a search of its
        // own.
        weeklies_[0].tracks.append({QStringLiteral("Unheard %1").arg(i), QStringLiteral("Band")});
    }
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        const SubsonicAuthConfig auth{server->username(), server->password(), QStringLiteral("1.16.1"),
                                      SubsonicAuthType::legacyPassword};
        if (background) {
            // Done in the first pass only. The row is still there in the second, and inserting the
            // same id again would clash with it.
            seedLibraryFrom(*test::makeClient(server->baseUrl(), auth), {QStringLiteral("Neon Road")});
        }
        // A new proxy for each mode, so that the highest connection count of the first pass does
        // not carry over into the second.
        test::LoopbackStreamProxy proxy(server->baseUrl());
        std::shared_ptr<SubsonicApiClient> api(test::makeClient(proxy.relayed(server->baseUrl()), auth));
        // Keeps the foreground pass from starting with what the background pass has resolved.
        state_ = ListenBrainzDiscoverState();
        const int limit = background ? kListenBrainzDiscoverBackgroundSearches : kListenBrainzDiscoverForegroundSearches;
        // Answers are held: each search keeps its connection until released.
        proxy.setBodyAllowance(0);
        QList<ListenBrainzDiscoverPlaylists> lists;
        ListenBrainzDiscoverListSink sink = [&lists](ListenBrainzDiscoverPlaylists list) {
            lists.append(std::move(list));
            return true;
        };
        bool finished = false;
        // The coroutine reaches the locals through this closure, so the closure needs a name and
        // has to live until the task has ended. Calling a temporary lambda would leave the
        // captures dangling after the first suspension.
        auto run = [&]() -> QCoro::Task<void> {
            co_await resolveListenBrainzDiscoverPlaylists(context(api), background, ListenBrainzDiscoverPlaylists(),
                                                          !background,
                                                          QStringLiteral("ann"), QString::fromLatin1(kToken),
                                                          QStringLiteral("Ann"), sink);
            finished = true;
        };
        QCoro::Task<void> running = run();
        // Kept in a variable and checked later. An assertion here would leave the test while the
        // answers are held and the resolver is still running.
        const bool reached =
            test::waitUntil([&] { return proxy.connectionCount() >= limit; }, std::chrono::seconds(20));
        // Read before the release, when no search has been able to finish and make room for
        // another. A resolver without a limit would show more connections here.
        const int openWhileHeld = proxy.maxOpenConnections();
        // Lifts the hold, so the waiting searches complete and the remaining ones follow.
        proxy.setBodyAllowance(std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
        EXPECT_TRUE(reached);
        EXPECT_EQ(openWhileHeld, limit);
        // The resolver passes on the search's last list only.
        ASSERT_EQ(lists.size(), 1);
        EXPECT_EQ(lists.last().front().recommendations.size(), 35);
        for (const auto& r : lists.last().front().recommendations) {
            EXPECT_EQ(r.status, Status::unmatched);
        }
    }
}

// Follows a first start from the placeholders to the fetched lists. A running library sync holds
// the fetch back, and its end is noticed at the next poll.
TEST_F(DiscoverFeedTest, FirstStartWithoutCacheShowsPlaceholdersAndFetchesOnceTheSyncStops)
{
    syncStatus_ = LibrarySyncStatus::running;
    Build build;
    QCoro::Task<void> running = startFeed(build, 0, context());
    // Waits for the first look at the sync state, by which time the placeholders have been
    // emitted. Advancing the clock earlier could miss a timer that has not been set yet.
    ASSERT_TRUE(test::waitUntil([&] { return build.syncReads == 1; }));
    ASSERT_EQ(build.emitted.size(), 1);
    EXPECT_EQ(build.emitted.front(), listenBrainzDiscoverPlaceholders());
    // Two polls while the sync runs: nothing is asked of ListenBrainz.
    timers_->advance(std::chrono::milliseconds(500));
    // One read at the start and one for each 250 ms that passed: 1 + 2 = 3.
    EXPECT_EQ(build.syncReads, 3);
    EXPECT_EQ(asked("/playlists/recommendations"), 0);

    syncStatus_ = LibrarySyncStatus::succeeded;
    timers_->advance(std::chrono::milliseconds(250));
    // No idle delay without a cache.
    ASSERT_TRUE(test::waitUntil([&] { return build.done; }, std::chrono::seconds(20)));
    EXPECT_EQ(asked("/playlists/recommendations"), 1);
    ASSERT_EQ(build.emitted.size(), 2);
    EXPECT_EQ(build.emitted.last().size(), 2);
    EXPECT_FALSE(build.error);
    // The stored user was valid: the token was not asked about.
    EXPECT_EQ(asked("/validate-token"), 0);
}

// With a cache the order is the other way round: the stored lists come first and the network
// waits. The boundary is tested from both sides, with nothing asked after 119 seconds and a fetch
// at 120.
TEST_F(DiscoverFeedTest, ACacheIsShownAtOnceAndRefreshedAfterTheIdleDelay)
{
    resolve(context(), true);
    // Ages the cache but stays far below the day after which searching is due, so the refresh has
    // no reason to change the lists.
    timers_->advance(std::chrono::hours(2));
    state_ = ListenBrainzDiscoverState();
    const int listsBefore = asked("/playlists/recommendations");

    Build build;
    QCoro::Task<void> running = startFeed(build, 0, context());
    ASSERT_TRUE(test::waitUntil([&] { return build.syncReads == 1; }));
    ASSERT_EQ(build.emitted.size(), 1);
    EXPECT_EQ(build.emitted.front(), cachedLists());
    timers_->advance(std::chrono::seconds(119));
    EXPECT_EQ(asked("/playlists/recommendations"), listsBefore);
    timers_->advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return build.done; }, std::chrono::seconds(20)));
    EXPECT_EQ(asked("/playlists/recommendations"), listsBefore + 1);
    // It shows the same as the cache: nothing new is emitted.
    EXPECT_EQ(build.emitted.size(), 1);
    // The run is recorded as resolved although it emitted nothing, so a missing emission must not
    // be read as a refresh that did not happen.
    ASSERT_TRUE(state_.lastResolved);
    EXPECT_TRUE(sameListenBrainzDiscoverPlaylists(*state_.lastResolved, build.emitted.front()));
}

// Contrasts with the resolver used alone, where the same failures are thrown. The feed catches
// them and emits the lists it had shown, so both emissions are equal and no error is left.
TEST_F(DiscoverFeedTest, AFailingFetchFallsBackToTheShownPlaylists)
{
    resolve(context(), true);
    state_ = ListenBrainzDiscoverState();
    Response stalled = Response::json("{}");
    stalled.delayMs = 5000;
    for (const Response& failure : {Response::json("{}", 500, "Internal Server Error"), stalled}) {
        listAnswer_ = failure;
        Build build;
        // A requested refresh after a library sync reads the cache first.
        state_.rematchPending = true;
        runTask(startFeed(build, 1, context()));
        EXPECT_FALSE(build.error);
        ASSERT_EQ(build.emitted.size(), 2);
        EXPECT_EQ(build.emitted[0], build.emitted[1]);
        EXPECT_EQ(build.emitted[1].size(), 2);
        EXPECT_EQ(cachedLists().size(), 2);
    }
}

TEST_F(DiscoverFeedTest, ARefusalTurnsListenBrainzOffAndClearsTheUserName)
{
    resolve(context(), true);
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        // Restores what the previous pass has cleared. Without it the 403 case would start with an
        // invalid token and meet the token check before the playlists.
        runTask(settings_->updateListenBrainz(true, true, QStringLiteral("Ann"), false));
        listAnswer_ = Response::json(R"({"error":"refused"})", status, status == 401 ? "Unauthorized" : "Forbidden");
        state_ = ListenBrainzDiscoverState();
        Build build;
        runTask(startFeed(build, 1, context()));
        EXPECT_FALSE(build.error);
        const auto row = runTask(settings_->getSettings());
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->listenBrainzTokenValid);
        EXPECT_FALSE(row->listenBrainzScrobblingEnabled);
        EXPECT_EQ(row->listenBrainzUserName, std::nullopt);
        ASSERT_FALSE(build.emitted.isEmpty());
        // The last emission is empty although two rows are still stored: a refusal hides the
        // playlists instead of falling back to them as a server error does.
        EXPECT_TRUE(build.emitted.last().isEmpty());
        // The refusal never removes what is cached.
        EXPECT_EQ(cachedLists().size(), 2);
    }
}

// A token the settings do not mark valid is asked about first; only a valid
// answer with a user name is stored and goes on to the playlists.
TEST_F(DiscoverFeedTest, AnUnconfirmedTokenIsValidatedBeforeAnythingIsFetched)
{
    // An empty answer means that the stub confirms "Ann". The last column serves twice, for
    // whether the playlists are fetched and for whether the token ends up marked valid, since both
    // must go together.
    const struct {
        const char* name;
        std::optional<Response> answer;
        bool offline;
        bool fetches;
    } cases[] = {
        {"valid with a user name", std::nullopt, false, true},
        {"valid without a user name", Response::json(R"({"code":200,"valid":true})"), false, false},
        {"valid with a blank user name", Response::json(R"({"code":200,"valid":true,"user_name":"  "})"), false, false},
        {"not valid", Response::json(R"({"code":200,"valid":false})"), false, false},
        {"the check fails", Response::json(R"({"error":"boom"})", 500, "Internal Server Error"), false, false},
        {"offline", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the token invalid and clears the name, but passes no value for scrobbling. That
        // setting keeps the true from SetUp(), which the check further down relies on.
        runTask(settings_->updateListenBrainz(false, std::nullopt, std::nullopt, true));
        state_ = ListenBrainzDiscoverState();
        validateAnswer_ = c.answer;
        const int validations = asked("/validate-token");
        const int lists = asked("/playlists/recommendations");
        Build build;
        runTask(startFeed(build, 1, context(), c.offline));
        EXPECT_FALSE(build.error);
        // Counts are compared with those taken at the start of the case, because the cases share
        // one stub. Offline, not even the token check may go out.
        EXPECT_EQ(asked("/validate-token"), validations + (c.offline ? 0 : 1));
        EXPECT_EQ(asked("/playlists/recommendations"), lists + (c.fetches ? 1 : 0));
        const auto row = runTask(settings_->getSettings());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->listenBrainzTokenValid, c.fetches);
        EXPECT_EQ(row->listenBrainzUserName, c.fetches ? std::optional<QString>(QStringLiteral("Ann")) : std::nullopt);
        // Scrobbling is not this check's to change.
        EXPECT_TRUE(row->listenBrainzScrobblingEnabled);
        ASSERT_FALSE(build.emitted.isEmpty());
        if (c.fetches) {
            EXPECT_EQ(build.emitted.last().size(), 2);
        } else {
            // Exactly one emission, and an empty one. A build that stops at the token check still
            // has to publish something, or its consumer would keep waiting.
            ASSERT_EQ(build.emitted.size(), 1);
            EXPECT_TRUE(build.emitted.front().isEmpty());
        }
    }
}

TEST_F(DiscoverFeedTest, OfflineOrDisallowedNothingIsFetched)
{
    resolve(context(), true);
    // Taken after the first run has made its requests. The same number at the end proves that
    // neither the offline nor the disallowed build reached the stub.
    const int before = int(listenBrainz_->requests().size());
    state_ = ListenBrainzDiscoverState();
    Build offline;
    runTask(startFeed(offline, 0, context(), true));
    // The cache twice: as read and as the offline answer.
    ASSERT_EQ(offline.emitted.size(), 2);
    EXPECT_EQ(offline.emitted[1], cachedLists());

    featureAllowed_ = false;
    // Filled on purpose so that the test can see the disallowed build drop it. After the reset
    // above it could be empty for other reasons.
    state_.lastResolved = cachedLists();
    Build disallowed;
    runTask(startFeed(disallowed, 0, context()));
    ASSERT_EQ(disallowed.emitted.size(), 1);
    EXPECT_TRUE(disallowed.emitted.front().isEmpty());
    EXPECT_FALSE(state_.lastResolved);
    EXPECT_EQ(int(listenBrainz_->requests().size()), before);
}

// Adds a rematch controller to the feed fixture. It works on the same state, cache and library, so
// a feed-like run through resolve() prepares the rows that the controller then changes.
class WeeklyRematchTest : public DiscoverFeedTest {
protected:
    // The token is a parameter so that a blank one can be tried. The client is captured by value
    // and stays alive as long as the controller can ask for a context.
    std::unique_ptr<ListenBrainzPlaylistRematchController> controller(std::shared_ptr<SubsonicApiClient> api = nullptr,
                                                                      QString token = QString::fromLatin1(kToken))
    {
        ListenBrainzPlaylistRematchController::Inputs inputs{
            .context = [this, api] { return context(api); },
            .userName = [] { return std::optional<QString>(QStringLiteral("Ann")); },
            .readToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; },
            .invalidateFeed = [this] { ++invalidations_; },
        };
        return std::make_unique<ListenBrainzPlaylistRematchController>(std::move(inputs));
    }
    // Reads the database again for each call, so a copy taken before a rematch can be compared
    // with the row after it. When the patch is missing the test is marked as failed but goes on
    // with an empty playlist.
    ListenBrainzDiscoverPlaylist cachedOf(const char* patch)
    {
        for (const ListenBrainzDiscoverPlaylist& playlist : cachedLists()) {
            if (playlist.playlist.sourcePatch == QLatin1String(patch)) {
                return playlist;
            }
        }
        ADD_FAILURE() << "no cached " << patch;
        return {};
    }
    int invalidations_ = 0;
};

// The first run has neither library songs nor a server, so both tracks of each weekly are stored
// unmatched. Then one song is added, and the rematch of its playlist has to find it while the
// other weekly's row stays as it was.
TEST_F(WeeklyRematchTest, ARematchWithNoKeptListsStoresOnlyItsOwnRow)
{
    resolve(context(), true);
    const ListenBrainzDiscoverPlaylist exploration = cachedOf("weekly-exploration");
    state_ = ListenBrainzDiscoverState();
    seedOneSong(*db_, *library_, "lib-nowhere", "Nowhere Song", "Nobody");
    SearchStub stub;
    auto rematch = controller(stub.client());
    const ListenBrainzDiscoverPlaylist result = runTask(rematch->rematch(cachedOf("weekly-jams")));
    EXPECT_EQ(songIds(result), (QStringList{"-", "lib-nowhere"}));
    // Complete although "Two" remained unmatched: the flag says that the matching was carried
    // through, not that everything was found.
    EXPECT_TRUE(result.matchingComplete);
    // Every track not confirmed locally was searched, cached matches off.
    EXPECT_EQ(stub.searches, 1);
    EXPECT_EQ(songIds(cachedOf("weekly-jams")), (QStringList{"-", "lib-nowhere"}));
    EXPECT_EQ(cachedOf("weekly-exploration"), exploration);
    EXPECT_EQ(invalidations_, 1);
    EXPECT_TRUE(rematch->matching().isEmpty());
    EXPECT_TRUE(rematch->progress().isEmpty());
    ASSERT_TRUE(state_.lastResolved);
    // Holds just the rematched playlist. The other weekly is in the database but is not read in to
    // complete the list.
    EXPECT_EQ(*state_.lastResolved, ListenBrainzDiscoverPlaylists{result});
}

TEST_F(WeeklyRematchTest, OnePatchAtATimeOthersAlongside)
{
    resolve(context(), true);
    // Gives the state both lists, so the end of the test can show that each rematch replaces its
    // own entry: the size stays 2 and does not grow to 4.
    state_.lastResolved = cachedLists();
    auto rematch = controller();
    int changes = 0;
    QObject::connect(rematch.get(), &ListenBrainzPlaylistRematchController::changed, [&changes] { ++changes; });
    // Both tasks begin when they are called and suspend at their first wait, which is why
    // matching() names both patches before either has been awaited.
    QCoro::Task<ListenBrainzDiscoverPlaylist> jams = rematch->rematch(cachedOf("weekly-jams"));
    QCoro::Task<ListenBrainzDiscoverPlaylist> exploration = rematch->rematch(cachedOf("weekly-exploration"));
    EXPECT_EQ(rematch->matching(), (QSet<QString>{"weekly-jams", "weekly-exploration"}));
    try {
        // Must be refused while the first rematch of this patch is under way. Awaiting that one
        // beforehand would free the patch and the call would succeed.
        runTask(rematch->rematch(cachedOf("weekly-jams")));
        ADD_FAILURE() << "a second rematch of one patch ran";
    } catch (const ListenBrainzRematchException& error) {
        EXPECT_STREQ(error.what(), "ListenBrainz playlist is already matching.");
    }
    EXPECT_EQ(runTask(std::move(jams)).playlist.sourcePatch, QStringLiteral("weekly-jams"));
    EXPECT_EQ(runTask(std::move(exploration)).playlist.sourcePatch, QStringLiteral("weekly-exploration"));
    EXPECT_TRUE(rematch->matching().isEmpty());
    // At least one signal when each of the two rematches starts and one when it ends. Progress may
    // add more, so only the lower bound is checked.
    EXPECT_GE(changes, 4);
    ASSERT_TRUE(state_.lastResolved);
    EXPECT_EQ(state_.lastResolved->size(), 2);
}

TEST_F(WeeklyRematchTest, WithoutItsDetailTheFirst35TracksAreMatched)
{
    ListenBrainzDiscoverPlaylist given;
    // An identifier the stub does not know. The detail request ends in a 404 and the rematch has
    // to use the tracks it was given.
    given.playlist.identifier = QStringLiteral("00000000-0000-4000-8000-0000000000ff");
    given.playlist.sourcePatch = QStringLiteral("weekly-jams");
    for (int i = 0; i < 40; ++i) {
        given.playlist.tracks.append(ListenBrainzPlaylistTrack{QStringLiteral("T%1").arg(i)});
    }
    // The temporary controller lives until the end of this full expression, and runTask() has
    // finished the rematch by then.
    const ListenBrainzDiscoverPlaylist result = runTask(controller()->rematch(given));
    EXPECT_EQ(result.recommendations.size(), 35);
    EXPECT_EQ(result.playlist.tracks.size(), 40);
}

TEST_F(WeeklyRematchTest, GuardFailuresNameTheirCause)
{
    resolve(context(), true);
    ListenBrainzDiscoverPlaylist noPatch = cachedOf("weekly-jams");
    // Blank but not empty: the guard must treat a patch made of spaces as missing. The token of
    // the second case is a single space for the same reason.
    noPatch.playlist.sourcePatch = QStringLiteral("  ");
    ListenBrainzDiscoverPlaylist noTracks = cachedOf("weekly-jams");
    // The unknown identifier is needed here. With its own, the detail request would bring back the
    // two tracks and the guard would not be reached.
    noTracks.playlist.identifier = QStringLiteral("00000000-0000-4000-8000-0000000000fe");
    noTracks.playlist.tracks.clear();
    const struct {
        const char* name;
        ListenBrainzDiscoverPlaylist playlist;
        QString token;
        const char* message;
    } cases[] = {
        {"no patch", noPatch, QString::fromLatin1(kToken), "ListenBrainz playlist is missing a source patch."},
        {"no token", cachedOf("weekly-jams"), QStringLiteral(" "), "ListenBrainz credentials are unavailable."},
        {"no tracks", noTracks, QString::fromLatin1(kToken), "ListenBrainz playlist has no tracks to match."},
    };
    for (const auto& c : cases) {
        auto rematch = controller(nullptr, c.token);
        try {
            runTask(rematch->rematch(c.playlist));
            ADD_FAILURE() << c.name;
        } catch (const ListenBrainzRematchException& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
        // A refused rematch must not leave its patch marked as matching, since later attempts for
        // that patch would then be turned away.
        EXPECT_TRUE(rematch->matching().isEmpty()) << c.name;
        EXPECT_EQ(invalidations_, 0) << c.name;
    }
}

// Five songs with one id twice. "a" and "d" are queued, "b" throws and "c" reports 0, so the count
// is 2 although four downloads were asked for.
TEST(WeeklyDownloadTest, TheCountIsWhatWasQueuedAndAFailureStopsNothing)
{
    QList<SongsTableData> songs;
    for (const char* id : {"a", "b", "a", "c", "d"}) {
        SongsTableData row;
        row.id = QString::fromLatin1(id);
        row.albumId = QStringLiteral("al-") + row.id;
        songs.append(row);
    }
    QStringList asked;
    EnqueueSongDownload enqueue = [&asked](QString id, std::optional<QString> format, std::optional<QString> quality,
                                           std::optional<QString> albumId) -> QCoro::Task<int> {
        // Records the call as id/format/quality/album, with an empty part for a missing value.
        // This shows that "192" arrives as the quality and "mp3" as the format, and that each song
        // keeps its own album.
        asked.append(id + QLatin1Char('/') + format.value_or(QString()) + QLatin1Char('/') + quality.value_or(QString()) +
                     QLatin1Char('/') + albumId.value_or(QString()));
        if (id == QLatin1String("b")) {
            // Thrown inside the coroutine, so it reaches the queueing code when the task is
            // awaited. "c" and "d" must still be asked for afterwards.
            throw std::runtime_error("disk full");
        }
        // "c" is downloaded already: the service queues nothing.
        co_return id == QLatin1String("c") ? 0 : 1;
    };
    auto queued = std::make_shared<QSet<QString>>();
    const int count = runTask(queueVirtualAlbumDownloads(songs, DownloadQualityChoice{QStringLiteral("192"),
                                                                                      QStringLiteral("mp3"), false},
                                                         enqueue, queued));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(asked, (QStringList{"a/mp3/192/al-a", "b/mp3/192/al-b", "c/mp3/192/al-c", "d/mp3/192/al-d"}));
    // Holds every id that was tried, including the one that failed and the one that was there
    // already, so its size of 4 differs from the count of 2.
    EXPECT_EQ(*queued, (QSet<QString>{"a", "b", "c", "d"}));
}

} // namespace
} // namespace tarlo
