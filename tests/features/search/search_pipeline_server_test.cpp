// The search pipeline over a database synced from supysonic, the server
// behind a counting proxy, a Deezer stub on the loopback interface, and the
// debounce and catalogue budget timers handed out by the test.

#include "../library/synced_library_fixture.h"
#include "features/search/quiet_search_screen_hooks.h"

#include "../integrations/integration_test_support.h"
#include "common/completer.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/search/data/search_pipeline.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "common/state_cell.h"
#include "support/counting_proxy.h"
#include "support/manual_timers.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::CountingProxy;
using test::ManualTimers;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

// SetUp prepares everything except the pipeline. A test first sets its flags, rows and intercepts,
// then calls build(), then types through search() or through setQuery() and a fired timer. The
// closures given to the pipeline read the fixture's members when they are called, so a flag or
// api_ can still change after build().
class SearchPipelineTest : public test::SyncedLibraryFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the proxy below needs its server_.
        SyncedLibraryFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a server_ that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        proxy_ = std::make_unique<CountingProxy>(server_->baseUrl());
        // The client talks to the proxy, not to the server directly, which is what lets the tests
        // count and intercept search3 requests.
        api_ = client(proxy_->baseUrl());
        deezer_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& r) {
            return deezerAnswer(r);
        });
        // Resolving "/" against the stub's address drops its path and leaves the bare host and
        // port as the base for the Deezer options. The last argument is a wait that returns at
        // once, so it costs the tests no real time.
        deezerClient_ = std::make_unique<DeezerApiClient>(
            harness_.factory.createExternalHttpClient(
                IntegrationService::deezer, DeezerApiClient::baseOptions(deezer_->baseUrl().resolved(QUrl(QStringLiteral("/"))))),
            clock_.clock(), [](std::chrono::milliseconds) {});
        catalog_ = std::make_unique<DeezerCatalog>(*deezerClient_, cache_, clock_.clock());
    }

    void TearDown() override
    {
        // The pipeline was given a raw pointer to the database, so it goes before the base fixture
        // takes its own parts down. Where a test moved the pipeline into a screen, this is a reset
        // of a null pointer, and the screen has already been destroyed with the test body.
        pipeline_.reset();
        SyncedLibraryFixture::TearDown();
    }

    Response deezerAnswer(const LoopbackHttpServer::Request& r)
    {
        // The default for other paths, album search among them, is a valid answer with no hits. An
        // album in the results therefore cannot have come from the catalogue.
        QByteArray body = R"({"data":[]})";
        if (r.path.endsWith(QLatin1String("/search/track"))) {
            body = R"({"data":[{"id":11,"title":"Neon Road","duration":1,"artist":{"id":5,"name":"Aurora & The Hounds"},)"
                   R"("album":{"id":7,"title":"Night Drive"}}]})";
        } else if (r.path.endsWith(QLatin1String("/search/artist"))) {
            body = R"({"data":[{"id":5,"name":"Aurora & The Hounds"}]})";
        }
        Response response = Response::json(body);
        // Announcing ten bytes more than are sent, and keeping the connection open, leaves the
        // client waiting for the rest. The request neither completes nor fails by itself, so only
        // the budget timer can end the wait.
        if (holdDeezer_) {
            // The head and part of the body: the answer is still coming.
            response.announcedLength = body.size() + 10;
            response.holdOpen = true;
        }
        return response;
    }

    void build()
    {
        // Options carry the test's delay function, so debounce and budget pass only when a test
        // fires them. Spans are kept with their counts but without their duration, which would
        // differ from run to run.
        SearchPipelineInputs in{
            .database = db_.get(),
            .api = [this] { return api_; },
            .isOffline = [this] { return offline_; },
            .showGenresPage = [this] { return showGenres_; },
            .forceRemoteFailure = [] { return false; },
            .catalogAllowed = [this] { return catalogAllowed_; },
            .catalog = catalog_.get(),
            .recordSpan = [this](const QString& name, const QMap<QString, qint64>& counts,
                                 std::chrono::microseconds) { spans_.append({name, counts}); },
            .watchInputs = [this](QObject*, std::function<void()> changed) { inputsChanged_ = std::move(changed); },
            .options = {.delay = [this](std::chrono::milliseconds delay,
                                        CancellationToken token) { return timers_.wait(delay, token); }},
        };
        pipeline_ = std::make_unique<SearchPipeline>(std::move(in));
    }

    // Types the query and lets the debounce pass; waits for `emissions`.
    void search(const QString& query, int emissions)
    {
        // The order matters: setQuery() requests the debounce timer that the next line fires.
        pipeline_->setQuery(query);
        ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
        // Waits for at least this many emissions, so a test that needs an exact number checks it
        // afterwards. Tests that search repeatedly rely on the count starting again with each run.
        // The assertions here return from this helper only, not from the calling test.
        ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() >= emissions; }, kLong));
    }

    // Gives the first span recorded under the name, so after several runs it is the oldest one. An
    // empty optional means that none was recorded, which differs from a span whose counts are
    // zero.
    std::optional<QMap<QString, qint64>> span(const QString& name) const
    {
        for (const auto& [n, counts] : spans_) {
            if (n == name) {
                return counts;
            }
        }
        return std::nullopt;
    }

    // Keeps the order of the results, so value(0) on the returned list is the top song. On an
    // empty list value(0) is an empty string, and the comparison fails without reading out of
    // range.
    static QStringList titles(const QList<Song>& songs)
    {
        QStringList out;
        for (const Song& s : songs) {
            out.append(s.title);
        }
        return out;
    }

    // The kind is the last path segment: "album" counts the requests whose path ends in
    // "/search/album".
    int deezerRequests(const char* kind) const
    {
        int n = 0;
        for (const auto& r : deezer_->requests()) {
            n += r.path.endsWith(QLatin1String("/search/") + QLatin1String(kind)) ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<CountingProxy> proxy_;
    // Null means that no server is signed in. The pipeline asks for it through a closure, so
    // replacing the pointer takes effect without another build().
    std::shared_ptr<SubsonicApiClient> api_;
    test::IntegrationHarness harness_;
    test::ManualClock clock_;
    QTemporaryDir home_;
    IntegrationJsonCache cache_{[this] { return home_.path(); }, [this] { return clock_.wall; }, [](const QString&) {}};
    std::unique_ptr<LoopbackHttpServer> deezer_;
    std::unique_ptr<DeezerApiClient> deezerClient_;
    std::unique_ptr<DeezerCatalog> catalog_;
    // Declared before pipeline_ and so destroyed after it, since the pipeline's delay function
    // uses these timers.
    ManualTimers timers_;
    std::unique_ptr<SearchPipeline> pipeline_;
    bool offline_ = false;
    bool catalogAllowed_ = true;
    // Read for each request as the stub answers it, so it must be set before the debounce fires.
    bool holdDeezer_ = false;
    bool showGenres_ = true;
    // Filled when the pipeline registers its watch. Calling it plays the part of a changed input.
    std::function<void()> inputsChanged_;
    QList<std::pair<QString, QMap<QString, qint64>>> spans_;
};

TEST_F(SearchPipelineTest, SpacesAnswerNoneAtOnceWithoutATimer)
{
    build();
    pipeline_->setQuery(QStringLiteral("   "));
    // Checked without any wait: blank text has to settle inside setQuery() itself, with no state
    // and no loading phase.
    EXPECT_FALSE(pipeline_->isLoading());
    EXPECT_FALSE(pipeline_->state().has_value());
    EXPECT_EQ(timers_.requested(SearchPipeline::kDebounce), 0);
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 0);
}

TEST_F(SearchPipelineTest, QuickKeystrokesRunOneSearchForTheWholeText)
{
    build();
    pipeline_->setQuery(QStringLiteral("N"));
    pipeline_->setQuery(QStringLiteral("Ne"));
    pipeline_->setQuery(QStringLiteral("Neon"));
    EXPECT_EQ(timers_.requested(SearchPipeline::kDebounce), 3);
    // Each keystroke requests a timer and cancels the one before it: three requested, two
    // cancelled, one left to fire.
    EXPECT_EQ(timers_.cancelled(), 2);
    EXPECT_TRUE(pipeline_->isLoading());
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    // Online there are two emissions, first the library's answer and then the one that includes
    // the server.
    ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() == 2; }, kLong));
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 1);
    bool asked = false;
    // A query is a list of key and value pairs, so the loop looks for the pair that carries the
    // whole text and not just "N" or "Ne".
    for (const auto& [k, v] : proxy_->queries(QStringLiteral("search3")).value(0)) {
        asked = asked || (k == QLatin1String("query") && v == QLatin1String("Neon"));
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(titles(pipeline_->state()->results.songs).value(0), QStringLiteral("Neon Road"));
}

TEST_F(SearchPipelineTest, OfflineAnswersOnceFromTheLibrary)
{
    offline_ = true;
    build();
    search(QStringLiteral("Neon"), 1);
    ASSERT_TRUE(pipeline_->state().has_value());
    EXPECT_FALSE(pipeline_->state()->isLoadingRemote);
    EXPECT_FALSE(pipeline_->state()->remoteFailed);
    EXPECT_EQ(titles(pipeline_->state()->results.songs).value(0), QStringLiteral("Neon Road"));
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 0);
    EXPECT_TRUE(deezer_->requests().isEmpty());
    // search() is content with one or more emissions. This pins the number to exactly one.
    EXPECT_EQ(pipeline_->emissionCount(), 1);
}

TEST_F(SearchPipelineTest, TheAlbumsFilterAsksOnlyForAlbums)
{
    build();
    // Set before the text is typed, so the single run already has the filter.
    pipeline_->setFilter(SearchResultType::albums);
    search(QStringLiteral("Night"), 2);
    const CountingProxy::Query query = proxy_->queries(QStringLiteral("search3")).value(0);
    QMap<QString, QString> asked;
    for (const auto& [k, v] : query) {
        asked.insert(k, v);
    }
    // Kinds that were filtered out are still sent, with a count of 0, while albums get 20.
    EXPECT_EQ(asked.value(QStringLiteral("artistCount")), QStringLiteral("0"));
    EXPECT_EQ(asked.value(QStringLiteral("albumCount")), QStringLiteral("20"));
    EXPECT_EQ(asked.value(QStringLiteral("songCount")), QStringLiteral("0"));
    EXPECT_EQ(deezerRequests("album"), 1);
    EXPECT_EQ(deezerRequests("artist") + deezerRequests("track"), 0);
    const SearchResultsState& state = *pipeline_->state();
    EXPECT_TRUE(state.results.artists.isEmpty());
    EXPECT_TRUE(state.results.songs.isEmpty());
    ASSERT_FALSE(state.results.albums.isEmpty());
    EXPECT_EQ(state.results.albums.first().name, QStringLiteral("Night Drive"));
    EXPECT_TRUE(state.genres.isEmpty()) << "no genres under a filter";
}

TEST_F(SearchPipelineTest, PlaylistsFilterAnswersOnceWithoutANetworkRequest)
{
    build();
    pipeline_->setFilter(SearchResultType::playlists);
    search(QStringLiteral("Night"), 1);
    const SearchResultsState& state = *pipeline_->state();
    // The library has an album "Night Drive" that matches this text, so an empty list shows that
    // the filter held it back.
    EXPECT_TRUE(state.results.albums.isEmpty());
    EXPECT_TRUE(state.genres.isEmpty());
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 0);
    EXPECT_TRUE(deezer_->requests().isEmpty());
}

TEST_F(SearchPipelineTest, TheCatalogueInTimeLendsTopResults)
{
    build();
    // The budget timer is not fired in this test, so the catalogue cannot run out of time.
    search(QStringLiteral("Neon Road"), 2);
    const SearchResultsState& state = *pipeline_->state();
    EXPECT_FALSE(state.isLoadingRemote);
    ASSERT_FALSE(state.topResults.isEmpty());
    // A top result is a variant of several kinds, so the held type is asserted before std::get,
    // which would throw on another kind.
    ASSERT_TRUE(std::holds_alternative<TopSongResult>(state.topResults.first()));
    EXPECT_EQ(std::get<TopSongResult>(state.topResults.first()).song.title, QStringLiteral("Neon Road"));
    const auto rank = span(QStringLiteral("search.deezerRank"));
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(rank->value(QStringLiteral("inTime")), 1);
    EXPECT_GE(rank->value(QStringLiteral("ranked")), 1);
    const auto deezer = span(QStringLiteral("search.deezer"));
    ASSERT_TRUE(deezer.has_value());
    // One track, as the stub's answer for tracks holds a single entry.
    EXPECT_EQ(deezer->value(QStringLiteral("tracks")), 1);
    EXPECT_EQ(deezer->value(QStringLiteral("failed")), 0);
}

TEST_F(SearchPipelineTest, ACatalogueAfterItsBudgetTakesNoPart)
{
    holdDeezer_ = true;
    build();
    pipeline_->setQuery(QStringLiteral("Neon Road"));
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    // The server has answered when the budget starts.
    ASSERT_TRUE(waitUntil([&] { return timers_.requested(SearchPipeline::kCatalogBudget) == 1; }, kLong));
    ASSERT_TRUE(timers_.fire(SearchPipeline::kCatalogBudget));
    ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() == 2; }, kLong));
    const SearchResultsState& state = *pipeline_->state();
    EXPECT_TRUE(state.topResults.isEmpty());
    // A catalogue that is too slow costs only the top results. It does not count as a failed
    // server, and the songs stay.
    EXPECT_FALSE(state.remoteFailed);
    EXPECT_EQ(titles(state.results.songs).value(0), QStringLiteral("Neon Road"));
    const auto rank = span(QStringLiteral("search.deezerRank"));
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(rank->value(QStringLiteral("inTime")), 0);
    EXPECT_EQ(rank->value(QStringLiteral("topResults")), 0);
}

TEST_F(SearchPipelineTest, TheCatalogueSwitchedOffIsNeverAsked)
{
    catalogAllowed_ = false;
    build();
    search(QStringLiteral("Neon Road"), 2);
    EXPECT_TRUE(deezer_->requests().isEmpty());
    // With the catalogue off no span is recorded at all, not even one with zero counts.
    EXPECT_TRUE(spans_.isEmpty());
    EXPECT_TRUE(pipeline_->state()->topResults.isEmpty());
}

TEST_F(SearchPipelineTest, AServerThatIsDownLeavesTheLocalResultsWithRetry)
{
    // Nothing listens on this port, so the connection is refused. The catalogue is switched off as
    // well, which leaves the server as the only remote source that can fail.
    api_ = client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())));
    catalogAllowed_ = false;
    build();
    // A failure still makes a second emission, which ends the loading state and sets remoteFailed.
    search(QStringLiteral("Neon"), 2);
    const SearchResultsState& state = *pipeline_->state();
    EXPECT_TRUE(state.remoteFailed);
    EXPECT_FALSE(state.isLoadingRemote);
    EXPECT_EQ(titles(state.results.songs).value(0), QStringLiteral("Neon Road"));
    // Retry runs the whole search again.
    api_ = client(proxy_->baseUrl());
    // A restart goes through the debounce again, so the timer must be fired once more. The new run
    // picks up the working client through the closure.
    pipeline_->restart();
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() == 2; }, kLong));
    EXPECT_FALSE(pipeline_->state()->remoteFailed);
}

TEST_F(SearchPipelineTest, AServerSongNotYetSyncedFollowsTheLocalOnes)
{
    // Removed from the local database only. The server still has the song, so "Two" can reach the
    // results solely through search3.
    exec(QStringLiteral("DELETE FROM songs WHERE title = 'Two'"));
    catalogAllowed_ = false;
    build();
    search(QStringLiteral("o"), 2);
    const QStringList found = titles(pipeline_->state()->results.songs);
    ASSERT_TRUE(found.contains(QStringLiteral("Two"))) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(found.first(), QStringLiteral("One + One")) << "the prefix match first";
    // All three titles contain an "o". The server's song must come after the local "Neon Road",
    // even though that is no prefix match.
    EXPECT_GT(found.indexOf(QStringLiteral("Two")), found.indexOf(QStringLiteral("Neon Road")));
}

TEST_F(SearchPipelineTest, PatternCharactersMatchLiterally)
{
    // One row of each kind holds all five characters, so each of the queries below has exactly one
    // artist and one album to find.
    exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('odd', 'Odd *?[%_ Title')"));
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('odd-artist', 'Odd *?[%_ Artist')"));
    exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('odd-album', 'Odd *?[%_ Album')"));
    // Offline, the answer comes from the library's own matching alone.
    offline_ = true;
    build();
    for (const char* text : {"*", "?", "[", "%", "_"}) {
        SCOPED_TRACE(text);
        pipeline_->setQuery(QLatin1String(text));
        ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
        ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() >= 1; }, kLong));
        const SearchResult3& r = pipeline_->state()->results;
        // If "%" or "*" acted as a wildcard, the other albums would match too and the size would
        // not be 1. The assertion also guards first() below.
        ASSERT_EQ(r.albums.size(), 1);
        EXPECT_EQ(r.albums.first().name, QStringLiteral("Odd *?[%_ Album"));
        ASSERT_EQ(r.artists.size(), 1);
        EXPECT_EQ(r.artists.first().name, QStringLiteral("Odd *?[%_ Artist"));
        // The song text search folds punctuation away: no wildcard lets the
        // whole library through.
        EXPECT_TRUE(r.songs.isEmpty()) << titles(r.songs).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(SearchPipelineTest, GenresOnlyWithoutAFilterAndWithTheGenresPage)
{
    catalogAllowed_ = false;
    offline_ = true;
    build();
    struct Case {
        const char* name;
        bool genresPage;
        std::optional<SearchResultType> filter;
        QStringList genres;
    };
    // The third case keeps the genres page shown, so only the filter can be what empties the list.
    const Case cases[] = {
        {"all kinds, genres page shown", true, std::nullopt, {QStringLiteral("Synthwave")}},
        {"the genres page hidden", false, std::nullopt, {}},
        {"a filter", true, SearchResultType::songs, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showGenres_ = c.genresPage;
        pipeline_->setFilter(c.filter);
        // The first two cases share both text and filter and differ only in showGenres_. Clearing
        // the query makes typing "synth" a change again, so that a new run reads the flag.
        pipeline_->setQuery(QString());
        search(QStringLiteral("synth"), 1);
        QStringList names;
        for (const GenreSummary& genre : pipeline_->state()->genres) {
            names.append(genre.name);
        }
        EXPECT_EQ(names, c.genres);
    }
}

TEST_F(SearchPipelineTest, WithoutAServerOneLocalAnswerAndASignInRunsTheSearchAgain)
{
    // Keeps the client alive while api_ is null, so that the sign-in further down can put the same
    // one back.
    const std::shared_ptr<SubsonicApiClient> signedIn = api_;
    api_.reset();
    build();
    search(QStringLiteral("Neon"), 1);
    EXPECT_FALSE(pipeline_->state()->isLoadingRemote);
    EXPECT_FALSE(pipeline_->state()->remoteFailed);
    EXPECT_EQ(titles(pipeline_->state()->results.songs).value(0), QStringLiteral("Neon Road"));
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 0);
    // Without a server the catalogue is left alone too, although it is allowed here.
    EXPECT_TRUE(deezer_->requests().isEmpty());

    // The server's client is a watched input: a new run, now with the server.
    api_ = signedIn;
    ASSERT_TRUE(inputsChanged_);
    // Called by hand, as the fixture's watch only stores the callback. The run begins at once, but
    // its work still waits for the debounce.
    inputsChanged_();
    EXPECT_TRUE(pipeline_->isLoading());
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    ASSERT_TRUE(waitUntil([&] { return pipeline_->emissionCount() == 2; }, kLong));
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 1);
}

// The screen over the pipeline: a top artist without a cover of its own
// shows its library row's, following that row; the hero card is tinted by
// its artwork's seed colour once that is known.
TEST_F(SearchPipelineTest, TopCardsTakeTheLibraryCoverAndTheHerosSeedColour)
{
    build();
    // The pipeline moves into the screen below, which empties pipeline_. This pointer stays usable
    // for as long as the screen lives.
    SearchPipeline* pipeline = pipeline_.get();
    // This and the next locals are captured by reference in the hooks, so they are declared before
    // the screen and outlive it.
    StateCell artistRow(QStringLiteral("artist row"));
    QString libraryCover = QStringLiteral("row-cover");
    QStringList asked;
    std::function<void(std::optional<quint32>)> seen;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    hooks.libraryArtistCover = [&](const QString&) {
        // The cell lives on the stack, so the shared pointer gets a deleter that does nothing.
        return LibraryCoverWatch{std::shared_ptr<StateCell>(&artistRow, [](StateCell*) {}),
                                 [&]() -> std::optional<QString> { return libraryCover; }};
    };
    hooks.watchArtworkSeed = [&](const QString& cover, int size, std::function<void(std::optional<quint32>)> s) {
        // Recorded as "cover@size", so one string checks both which artwork was asked for and at
        // what size.
        asked << cover + QLatin1Char('@') + QString::number(size);
        seen = std::move(s);
        return std::make_unique<QObject>();
    };
    SearchScreenViewModel screen(*db_, std::move(pipeline_), std::move(hooks));
    screen.setQuery(QStringLiteral("Aurora"));
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    ASSERT_TRUE(waitUntil([&] { return pipeline->emissionCount() >= 2 && !pipeline->state()->isLoadingRemote; }, kLong));
    // Reads the screen's current lines on each call, so later checks see updated cards and not a
    // saved copy.
    const auto cards = [&] {
        for (const SearchResultLine& line : screen.lines().lines()) {
            if (line.kind == SearchLineKind::top) {
                return line.cards;
            }
        }
        return QVariantList();
    };
    const auto artistCard = [&] {
        for (const QVariant& card : cards()) {
            if (card.toMap().value(QStringLiteral("kind")).value<SearchLineKind>() == SearchLineKind::artist) {
                return card.toMap();
            }
        }
        return QVariantMap();
    };
    ASSERT_FALSE(artistCard().isEmpty()) << "the catalogue's artist is a top result";
    EXPECT_EQ(artistCard().value(QStringLiteral("artworkId")).toString(), QStringLiteral("row-cover"));
    libraryCover = QStringLiteral("row-cover-2");
    // Changing the string alone tells the screen nothing. The signal makes it read the cover
    // again, so the value must be set first.
    emit artistRow.changed();
    EXPECT_EQ(artistCard().value(QStringLiteral("artworkId")).toString(), QStringLiteral("row-cover-2"));

    // The hero asks for its artwork's colour at twice its 104 px.
    const QString hero = cards().value(0).toMap().value(QStringLiteral("artworkId")).toString();
    ASSERT_FALSE(hero.isEmpty());
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), hero + QStringLiteral("@208"));
    EXPECT_EQ(cards().value(0).toMap().value(QStringLiteral("tint")).toString(), QString()) << "no colour yet";
    // The value is alpha, red, green, blue. The leading FF is the alpha and is dropped, and 33, 66
    // and 99 give "#336699".
    seen(0xFF336699u);
    EXPECT_EQ(cards().value(0).toMap().value(QStringLiteral("tint")).toString(), QStringLiteral("#336699"));
    // A colour that is withdrawn has to clear the tint, not leave the last one in place.
    seen(std::nullopt);
    EXPECT_EQ(cards().value(0).toMap().value(QStringLiteral("tint")).toString(), QString());
}

// The screen over the pipeline shows a new query's own answers only: not
// the old ones while it waits for the debounce and the library, and not the
// old query's server answer that comes in after the new query was typed.
TEST_F(SearchPipelineTest, ANewQueryNeverShowsThePreviousQuerysResults)
{
    catalogAllowed_ = false;
    std::function<void()> sendLateAnswer;
    // Only the first search3 request is caught, the one for "Neon". The request for "Zed" goes
    // through to the server.
    proxy_->interceptOnce(QStringLiteral("search3"), [&](CountingProxy::Query&) {
        Response late = Response::subsonicOk(
            R"json("searchResult3":{"song":[{"id":"late-neon","title":"Neon Road (late)","isDir":false}]})json");
        // The answer is not sent now. The test keeps the send function and decides when the old
        // answer arrives.
        late.defer = [&](std::function<void()> send) { sendLateAnswer = std::move(send); };
        return std::optional(late);
    });
    build();
    SearchScreenViewModel screen(*db_, std::move(pipeline_), test::quietSearchScreenHooks());
    const auto shownTitles = [&] {
        QStringList out;
        for (const SearchResultLine& line : screen.lines().lines()) {
            if (line.kind != SearchLineKind::header) {
                out.append(line.title);
            }
        }
        return out;
    };
    screen.setQuery(QStringLiteral("Neon"));
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    // Both conditions are needed: the old request is held at the proxy, and the old local rows are
    // on screen for the new query to clear.
    ASSERT_TRUE(waitUntil([&] { return sendLateAnswer && shownTitles().contains(QStringLiteral("Neon Road")); }, kLong));
    ASSERT_TRUE(screen.remoteLoading());

    QList<QStringList> shownUnderZed;
    // Takes a snapshot at each change signal, so old rows that appear only briefly are caught as
    // well as those in the final state.
    QObject::connect(&screen, &SearchScreenViewModel::changed, &screen, [&] {
        if (screen.query() == QLatin1String("Zed")) {
            shownUnderZed.append(shownTitles());
        }
    });
    for (const char* typed : {"Z", "Ze", "Zed"}) {
        screen.setQuery(QString::fromLatin1(typed));
    }
    EXPECT_TRUE(screen.resultsLoading());
    // Checked before the debounce fires: the old rows must go when the text changes, not when new
    // ones arrive.
    EXPECT_TRUE(shownTitles().isEmpty());
    ASSERT_TRUE(timers_.fire(SearchPipeline::kDebounce));
    ASSERT_TRUE(waitUntil([&] { return shownTitles().contains(QStringLiteral("Two")); }, kLong));
    // The old answer goes out before the new query's server request.
    sendLateAnswer();
    ASSERT_TRUE(waitUntil([&] { return !screen.remoteLoading() && !screen.resultsLoading(); }, kLong));
    // One request for "Neon" and one for "Zed". The keystrokes "Z" and "Ze" cost none.
    EXPECT_EQ(proxy_->count(QStringLiteral("search3")), 2);
    // With no snapshots the loop below would pass without checking anything.
    ASSERT_FALSE(shownUnderZed.isEmpty());
    for (const QStringList& shown : shownUnderZed) {
        // contains() compares whole titles, so the late server title is listed beside the local
        // one.
        for (const char* old : {"Neon Road", "Neon Road (late)", "Night Drive", "Aurora & The Hounds"}) {
            EXPECT_FALSE(shown.contains(QString::fromUtf8(old))) << old << " under \"Zed\": "
                                                                 << shown.join(QStringLiteral(", ")).toStdString();
        }
    }
    EXPECT_TRUE(shownTitles().contains(QStringLiteral("Two")));
    EXPECT_FALSE(screen.showsError());
}

} // namespace
} // namespace tarlo
