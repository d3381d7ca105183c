/*
 * Runs the artist catalogue cells and the view models built on them against a real supysonic
 * library and a loopback stub that plays the outside catalogue. The suite starts both servers,
 * points the integrations of one AppGraph at the stub, syncs the library and looks up Zed's id.
 * The tests then compare what the cells and pages show with the stub's answers, and use the
 * recorded request paths and fetch spans to tell a new fetch from a reused one. That graph is
 * shared, so a test that changes a feature or the account scope puts it back before it ends.
 */
#include "providers/artist_catalogue_cells.h"
#include "app/wiring/library_screens.h"

#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "artist_detail_test_inputs.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/library/data/artist_top_track_match_store.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "support/enum_key.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QMetaProperty>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

constexpr int kZedOnDeezer = 77;

// Wraps ready JSON objects in a data array. The comma goes ahead of the second item onwards, so an
// empty list gives {"data":[]}.
QByteArray deezerList(const QList<QByteArray>& items)
{
    QByteArray body = R"({"data":[)";
    for (qsizetype i = 0; i < items.size(); ++i) {
        body += (i ? "," : "") + items.at(i);
    }
    return body + "]}";
}

// The catalogue as the artist page meets it: Zed with seven top tracks
// the library holds, a fan, a photo, related artists and albums.
class CatalogueStub {
public:
    // Answers by exact path and falls through to a 404. The path is noted first, so unknown ones
    // count in total() as well.
    Response answer(const LoopbackHttpServer::Request& r)
    {
        {
            // The lock ends with the block, so the answer is put together without it; the tests
            // read paths_ through total() and count() under the same mutex.
            QMutexLocker lock(&mutex_);
            paths_.append(r.path);
        }
        if (r.path == QLatin1String("/search/artist")) {
            return Response::json(
                QStringLiteral(R"({"data":[{"id":%1,"name":"Zed","nb_fan":1}]})").arg(kZedOnDeezer).toUtf8());
        }
        if (r.path == QStringLiteral("/artist/%1/top").arg(kZedOnDeezer)) {
            // Seven hits the library holds and, fourth, one it lacks.
            QList<QByteArray> tracks;
            // The last track sent ranks fourth: Hit 3 has 1000 - 6 = 994, Ghost 993 and Hit 4 992.
            // The tests therefore also show that the order comes from rank and not from the place
            // in the answer.
            for (int i = 1; i <= 8; ++i) {
                // Each arg call fills the lowest marker left, so the values go in as id, rank,
                // artist id and title, although the title comes second in the text.
                tracks.append(QStringLiteral(R"({"id":%1,"title":"%4","duration":2,"rank":%2,)"
                                             R"("artist":{"id":%3,"name":"Zed"},"album":{"id":5,"title":"Plus Side"}})")
                                  .arg(i)
                                  .arg(i == 8 ? 993 : 1000 - 2 * i)
                                  .arg(kZedOnDeezer)
                                  .arg(i == 8 ? QStringLiteral("Ghost") : QStringLiteral("Hit %1").arg(i))
                                  .toUtf8());
            }
            return Response::json(deezerList(tracks));
        }
        // No search finds a track, so the top list cannot be filled up from here; the span's
        // searchFill count of 0 rests on this.
        if (r.path == QLatin1String("/search/track")) {
            return Response::json(deezerList({}));
        }
        if (r.path == QStringLiteral("/artist/%1").arg(kZedOnDeezer)) {
            return Response::json(QStringLiteral(R"({"id":%1,"name":"Zed","nb_fan":1,"picture_xl":"%2"})")
                                      .arg(kZedOnDeezer)
                                      .arg(photo)
                                      .toUtf8());
        }
        // Three kinds of related artist: Stranger is not in the library, Kay is, and ZED is the
        // artist itself in other letter case, which the page must leave out.
        if (r.path == QStringLiteral("/artist/%1/related").arg(kZedOnDeezer)) {
            return Response::json(deezerList({R"({"id":5,"name":"Stranger","picture_big":"https://img.example/s.jpg"})",
                                              R"({"id":6,"name":"Kay"})", R"({"id":7,"name":"ZED"})"}));
        }
        // Of these the page should report Fresh alone as missing. Record is held as Record (Deluxe
        // Edition) from 2019, and Lonely is a single.
        if (r.path == QStringLiteral("/artist/%1/albums").arg(kZedOnDeezer)) {
            return Response::json(deezerList({
                R"({"id":40,"title":"Record","release_date":"2019-01-01","record_type":"album"})",
                R"({"id":41,"title":"Fresh","release_date":"2021-05-01","record_type":"ep"})",
                R"({"id":42,"title":"Lonely","release_date":"2022-01-01","record_type":"single"})",
            }));
        }
        return Response::json("{}", 404, "Not Found");
    }

    int total() const
    {
        QMutexLocker lock(&mutex_);
        return int(paths_.size());
    }
    int count(const QString& path) const
    {
        QMutexLocker lock(&mutex_);
        return int(paths_.count(path));
    }

    // Filled in once the stub's address is known, before the graph exists; answer() reads it
    // without taking the mutex.
    QString photo;

private:
    mutable QMutex mutex_;
    QStringList paths_;
};

// The library has the seven hits but no Ghost, so one of the eight catalogue tracks stays
// unmatched. Kay is there to be a related artist the library knows.
QList<test::SupysonicServer::TrackSpec> catalogueLibrary()
{
    QList<test::SupysonicServer::TrackSpec> tracks;
    for (int i = 1; i <= 7; ++i) {
        tracks.append({QStringLiteral("Zed"), QStringLiteral("Plus Side"), QStringLiteral("Hit %1").arg(i),
                       QStringLiteral("Rock"), i, false});
    }
    tracks.append({QStringLiteral("Zed"), QStringLiteral("Record (Deluxe Edition)"), QStringLiteral("Bonus"),
                   QStringLiteral("Rock"), 1, false, 2019});
    tracks.append({QStringLiteral("Kay"), QStringLiteral("Kay Album"), QStringLiteral("Kay Song"),
                   QStringLiteral("Rock"), 1, false});
    return tracks;
}

// Counts the seed fetches among the recorder's recent spans. Spans of earlier tests can be among
// them, so callers compare with a count taken before.
int fetchSpans(AppGraph& graph)
{
    int n = 0;
    for (const IntegrationSpan& span : graph.integrations().callRecorder().recentSpans()) {
        n += span.name == QLatin1String("topSongs.sourceFetch") ? 1 : 0;
    }
    return n;
}

class ArtistCatalogueServerTest : public ::testing::Test {
protected:
    // Later steps lean on earlier ones: the handler calls the stub, the photo URL needs the
    // listener's address, and the graph takes the stub's base URL and the connections when it is
    // built. A failed assertion leaves the later pointers null.
    static void SetUpTestSuite()
    {
        home_ = new test::FreshHome;
        server_ = new test::SupysonicServer(QStringLiteral("127.0.0.1"), catalogueLibrary());
        QString error;
        ASSERT_TRUE(server_->start(&error)) << error.toStdString();
        stub_ = new CatalogueStub;
        outside_ = new LoopbackHttpServer([](const LoopbackHttpServer::Request& r) { return stub_->answer(r); });
        stub_->photo = outside_->baseUrl().resolved(QUrl(QStringLiteral("/photo.jpg"))).toString();
        connections_ = new test::SwitchableConnections;
        AppGraphOverrides overrides = test::graphOverrides(*connections_);
        const QUrl base = outside_->baseUrl().resolved(QUrl(QStringLiteral("/")));
        // Every service gets the same base, so a Last.fm request made through it would also land
        // on the stub and be recorded.
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = new AppGraph(overrides);
        ASSERT_TRUE(test::waitUntil([] { return graph_->serverConfigState().isLoaded(); }));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server_)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        // Both the request and the active run are waited for, as the artist lookup below reads the
        // tables the sync fills.
        runTask(sync.requestLibrarySync(true, false), 120s);
        runTask(sync.waitForActiveRun(), 120s);
        // The server gives the ids out, so Zed's is found by name; the tests cannot run without
        // it.
        for (const ArtistsTableData& artist : runTask(LibraryDao(graph_->database()).getAllArtists())) {
            if (artist.name == QLatin1String("Zed")) {
                zed_ = artist.id;
            }
        }
        ASSERT_FALSE(zed_.isEmpty());
        ASSERT_TRUE(test::waitUntil([] {
            return graph_->integrations().policy().value().allowsFeature(IntegrationFeature::deezerTopSongs);
        }));
    }
    // Goes down from user to used: the graph finishes its own shutdown before it is deleted, then
    // the listener goes before the stub its handler calls. The check covers a setup that failed
    // before there was a graph.
    static void TearDownTestSuite()
    {
        if (graph_) {
            runTask(graph_->dispose(), 60s);
        }
        delete graph_;
        graph_ = nullptr;
        delete connections_;
        delete outside_;
        delete stub_;
        delete server_;
        delete home_;
    }

    // Waits until the policy reports the asked value, so the caller's next line sees the change.
    // That suits features whose switch alone decides. Last.fm has no key here, and waiting for it
    // to be allowed would run out, so the tests turn it back on through the repository directly.
    static void setFeature(IntegrationFeature feature, bool enabled)
    {
        runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(integrationFeatureKey(feature), enabled));
        ASSERT_TRUE(test::waitUntil(
            [feature, enabled] { return graph_->integrations().policy().value().allowsFeature(feature) == enabled; }));
    }

    // One field of each row of a list of a typed row, by its property's name.
    template <typename Row>
    static QStringList field(const QList<Row>& rows, const char* name)
    {
        // Reads by property name, so Row must be a gadget with that property. An unknown name
        // gives an invalid property and a list of empty strings rather than an error.
        const QMetaProperty property = Row::staticMetaObject.property(Row::staticMetaObject.indexOfProperty(name));
        QStringList values;
        for (const Row& row : rows) {
            values.append(property.readOnGadget(&row).toString());
        }
        return values;
    }

    static inline test::FreshHome* home_ = nullptr;
    static inline test::SupysonicServer* server_ = nullptr;
    static inline CatalogueStub* stub_ = nullptr;
    static inline LoopbackHttpServer* outside_ = nullptr;
    static inline test::SwitchableConnections* connections_ = nullptr;
    static inline AppGraph* graph_ = nullptr;
    static inline QString zed_;
};

// Walks one page through its collapsed, expanded and filtered forms. Ghost has no match in the
// library, so the section works with seven tracks, not the catalogue's eight.
TEST_F(ArtistCatalogueServerTest, TopTracksSectionShowMoreFilterAndThisIsCard)
{
    QList<std::pair<QStringList, int>> played;
    ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
    inputs.timers = std::make_shared<test::FakeTimerSource>();
    inputs.playSongs = [&played](QList<Song> songs, int index) {
        QStringList titles;
        for (const Song& song : songs) {
            titles.append(song.title);
        }
        played.append({titles, index});
    };
    ArtistDetailViewModel vm(artistDetailDepsOf(*graph_), zed_, std::nullopt, std::move(inputs));
    ASSERT_TRUE(test::waitUntil([&] { return vm.topTracksState() == ArtistTopTracksState::list; }, 30000ms)) << int(vm.topTracksState());
    // The list state alone is not enough, as rows may still be getting matched; this holds on
    // until all seven are there.
    ASSERT_TRUE(test::waitUntil([&] { return vm.visibleTopTracks().size() == 7; }, 30000ms)) << vm.visibleTopTracks().size();

    EXPECT_EQ(field(vm.topTrackRows(), "title"),
              (QStringList{"Hit 1", "Hit 2", "Hit 3", "Hit 4", "Hit 5"}));
    EXPECT_EQ(vm.topTracksToggleLabel(), QStringLiteral("Show More"));
    EXPECT_EQ(vm.topTracksCaption(), QStringLiteral("From Deezer"));
    EXPECT_FALSE(vm.topTracksCaptionLinked());
    vm.toggleTopTracks();
    EXPECT_EQ(vm.topTrackRows().size(), 7);
    EXPECT_EQ(vm.topTracksToggleLabel(), QStringLiteral("Show Less"));

    EXPECT_TRUE(vm.thisIsVisible());
    EXPECT_EQ(vm.thisIsTitle(), QStringLiteral("This Is Zed"));
    EXPECT_FALSE(vm.thisIsCoverIds().isEmpty());

    vm.playTopTrack(1);
    ASSERT_EQ(played.size(), 1);
    // The whole matched list is handed to the player with the place of the chosen track, so
    // playback can go on from Hit 2 to the others.
    EXPECT_EQ(played.first().first.size(), 7);
    EXPECT_EQ(played.first().second, 1);
    EXPECT_FALSE(vm.topTracksPlaying());

    // A filter that finds a top track only: the albums show no "no results".
    vm.setSearchQuery(QStringLiteral("hit 3"));
    // With one row left there is nothing to expand, hence the empty label below.
    EXPECT_EQ(field(vm.topTrackRows(), "title"), QStringList{QStringLiteral("Hit 3")});
    EXPECT_TRUE(vm.topTracksToggleLabel().isEmpty());
    EXPECT_NE(vm.sectionsState(), ArtistSectionsState::noResults);
    vm.setSearchQuery(QStringLiteral("nowhere at all"));
    EXPECT_EQ(vm.topTracksState(), ArtistTopTracksState::hidden);
    EXPECT_EQ(vm.sectionsState(), ArtistSectionsState::noResults);
}

TEST_F(ArtistCatalogueServerTest, CatalogueFanCountPhotoMissingAlbumsAndFansAlsoLike)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
    inputs.timers = timers;
    QStringList opened;
    inputs.openRemoteAlbum = [&opened](QString id, QString name, QString artist) {
        opened.append(id + QLatin1Char('|') + name + QLatin1Char('|') + artist);
    };
    inputs.openArtist = [&opened](QString id, QString hint) { opened.append(id + QLatin1Char('|') + hint); };
    ArtistDetailViewModel vm(artistDetailDepsOf(*graph_), zed_, std::nullopt, std::move(inputs));

    ASSERT_TRUE(test::waitUntil([&] { return vm.subtitle().contains(QStringLiteral("1 fan on Deezer")); }, 30000ms));
    ASSERT_TRUE(test::waitUntil([&] { return field(vm.missingAlbums(), "title") == QStringList{QStringLiteral("Fresh")}; }, 30000ms))
        << field(vm.missingAlbums(), "title").join(u',').toStdString();
    EXPECT_EQ(field(vm.missingAlbums(), "subtitle"), QStringList{QStringLiteral("2021 • EP")});
    vm.openMissingAlbum(0);
    // takeFirst also empties the list, so the artist opened later is again the first entry. The id
    // is a prefix plus the stub's 41.
    EXPECT_EQ(opened.takeFirst(), QStringLiteral("ext-deezer-album-41|Fresh|Zed"));

    ASSERT_TRUE(test::waitUntil([&] { return vm.relatedTitle() == QStringLiteral("Fans Also Like"); }, 30000ms)) << "vm.relatedTitle()";
    EXPECT_EQ(vm.relatedKey(), QStringLiteral("artist-fans-also-like"));
    EXPECT_EQ(vm.relatedSubtitle(), QStringLiteral("From Deezer"));
    // The library's Kay first, the catalogue's Stranger after; Zed itself never.
    EXPECT_EQ(field(vm.relatedArtists(), "name"), (QStringList{"Kay", "Stranger"}));
    vm.openRelatedArtist(1);
    EXPECT_EQ(opened.takeFirst(), QStringLiteral("ext-deezer-artist-5|Stranger"));

    // The catalogue's photo; once it fails to load the monogram header.
    ASSERT_TRUE(test::waitUntil([&] { return vm.photoSource() == stub_->photo; }, 30000ms)) << "vm.photoSource()";
    vm.photoFailedAt(stub_->photo);
    EXPECT_TRUE(vm.photoSource().isEmpty());
    EXPECT_EQ(vm.monogram(), QStringLiteral("Z"));
}

TEST_F(ArtistCatalogueServerTest, SeedsOutliveTheirListsFiveMinutesAndFollowThePolicy)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    // These cells are the test's own, on fake timers: waiting for a fetch takes real time, while
    // the 300 seconds pass through advance() alone.
    ArtistCatalogueCells cells(*graph_, {timers});
    const ArtistDetailScreenKey key{zed_, QStringLiteral("Zed")};
    const int before = fetchSpans(*graph_);
    {
        // The inner block is what releases the list: the seeds are kept for 300 s from the moment
        // it goes out of scope.
        auto list = cells.topTracks(key);
        // Rows can show up while their match is still being looked up, so the wait also needs the
        // last row to be done.
        ASSERT_TRUE(test::waitUntil([&] { return list->state().value && !list->state().value->isEmpty()
                                     && !list->state().value->last().matching; }, 30000ms));
    }
    EXPECT_EQ(fetchSpans(*graph_), before + 1);
    IntegrationSpan fetch;
    // With no break, the last span of that name in the list is the one kept.
    for (const IntegrationSpan& span : graph_->integrations().callRecorder().recentSpans()) {
        if (span.name == QLatin1String("topSongs.sourceFetch")) {
            fetch = span;
        }
    }
    EXPECT_EQ(fetch.counts.keys(), (QStringList{"cacheHit", "deezer", "failed", "lastFm", "searchFill", "seeds", "top"}));
    // The default of -1 keeps a missing key from passing as 0. Where 8 or 1 is expected, a missing
    // key fails without help.
    EXPECT_EQ(fetch.counts.value("failed", -1), 0);
    EXPECT_EQ(fetch.counts.value("seeds"), 8);
    EXPECT_EQ(fetch.counts.value("deezer"), 1) << "the first seed is Deezer's";
    EXPECT_EQ(fetch.counts.value("top"), 8);
    EXPECT_EQ(fetch.counts.value("searchFill", -1), 0);
    EXPECT_EQ(fetch.counts.value("lastFm", -1), 0) << "Last.fm has no key here";
    EXPECT_TRUE(cells.seedsLive(key)) << "kept for 300 s after the last list went";
    {
        auto playlist = cells.topTracksPlaylist(key);
        ASSERT_TRUE(test::waitUntil([&] { return playlist->state().value.has_value(); }, 30000ms));
        // Eight, because the playlist also shows the unmatched Ghost.
        EXPECT_EQ(playlist->state().value->size(), 8);
    }
    EXPECT_EQ(fetchSpans(*graph_), before + 1) << "the kept seeds were reused";
    // One second short of the limit the seeds are still there; the next second makes it 300 and
    // drops them.
    timers->advance(299s);
    EXPECT_TRUE(cells.seedsLive(key));
    timers->advance(1s);
    EXPECT_FALSE(cells.seedsLive(key));

    // Both top-song features off: no list, no fetch.
    setFeature(IntegrationFeature::deezerTopSongs, false);
    setFeature(IntegrationFeature::lastFmTopSongs, false);
    EXPECT_FALSE(cells.topSongsAllowed());
    // Taken after the switches go off, so that equal counts afterwards mean the list settled empty
    // without a request.
    const int topRequests = stub_->count(QStringLiteral("/artist/%1/top").arg(kZedOnDeezer));
    {
        auto list = cells.topTracks(key);
        ASSERT_TRUE(test::waitUntil([&] { return list->state().value.has_value(); }, 30000ms));
        EXPECT_TRUE(list->state().value->isEmpty());
    }
    EXPECT_EQ(stub_->count(QStringLiteral("/artist/%1/top").arg(kZedOnDeezer)), topRequests);
    // Last.fm stays off without a key; only its switch goes back.
    runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(
        integrationFeatureKey(IntegrationFeature::lastFmTopSongs), true));
    setFeature(IntegrationFeature::deezerTopSongs, true);

    // A blank name asks nobody.
    const int spans = fetchSpans(*graph_);
    // Two spaces are a name with nothing in it: the list settles empty with no new span.
    auto blank = cells.topTracks({zed_, QStringLiteral("  ")});
    ASSERT_TRUE(test::waitUntil([&] { return blank->state().value.has_value(); }, 30000ms));
    EXPECT_TRUE(blank->state().value->isEmpty());
    EXPECT_EQ(fetchSpans(*graph_), spans);
}

// The page lists all eight ranked tracks, while playing covers the seven matched ones, so row
// numbers and song positions drift apart after Ghost.
TEST_F(ArtistCatalogueServerTest, ThisIsPageRanksEveryTrackAndPlaysWithinTheMatchedOnes)
{
    struct Played {
        QStringList titles;
        int index = 0;
        std::optional<QStringList> original;
    };
    QList<Played> played;
    QStringList searches;
    ArtistTopTracksPlaylistViewModel::Inputs inputs = test::artistTopTracksInputsOver(*graph_);
    inputs.openSearch = [&searches](QString query) { searches.append(query); };
    const auto record = [&played](QList<Song> songs, int index, std::optional<QStringList> original) {
        Played p;
        for (const Song& song : songs) {
            p.titles.append(song.title);
        }
        p.index = index;
        p.original = original;
        played.append(p);
    };
    inputs.playSongs = record;
    // Tapping has no original order to pass, so the shared recorder gets an empty one.
    inputs.playTapped = [record](QList<Song> songs, int index) { record(std::move(songs), index, std::nullopt); };
    // inputs is copied, not moved, as the page for the unknown artist below takes it too.
    ArtistTopTracksPlaylistViewModel page(artistTopTracksDepsOf(*graph_), zed_, inputs);
    ASSERT_TRUE(test::waitUntil([&] { return page.bodyState() == TopTracksPlaylistBody::list; }, 30000ms))
        << int(page.bodyState());
    EXPECT_EQ(page.barTitle(), QStringLiteral("This Is Zed"));
    EXPECT_EQ(page.subtitle(), QStringLiteral("Zed · 8 songs")) << "every row counts, matched or not";
    const QList<RankedTrackRow> rows = page.rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.at(3).title, QStringLiteral("Ghost"));
    EXPECT_EQ(test::enumKey(rows.at(3).status), QStringLiteral("unavailable"));
    EXPECT_TRUE(page.canPlay());

    // The fifth row is the fourth matched song.
    page.tapRow(4);
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.first().titles.size(), 7);
    // Row 4 is Hit 4. Ghost sits at row 3 and is left out of the songs, so the position becomes 4
    // - 1 = 3.
    EXPECT_EQ(played.first().index, 3);
    EXPECT_EQ(played.first().titles.at(3), QStringLiteral("Hit 4"));
    page.tapRow(3);
    EXPECT_EQ(played.size(), 1) << "an unavailable row does not play";
    page.searchRow(3);
    EXPECT_EQ(searches, QStringList{QStringLiteral("Ghost Zed")});

    page.play(true);
    ASSERT_EQ(played.size(), 2);
    EXPECT_EQ(played.last().index, 0);
    ASSERT_TRUE(played.last().original.has_value());
    EXPECT_EQ(played.last().original->size(), 7) << "the rank order goes along as the unshuffled order";
    // Without shuffling there is no other order to restore, so none is passed.
    page.play(false);
    EXPECT_FALSE(played.last().original.has_value());

    // Both top-song features off while the page is open: once the list has
    // been worked out again, there are no top tracks.
    setFeature(IntegrationFeature::deezerTopSongs, false);
    setFeature(IntegrationFeature::lastFmTopSongs, false);
    // The open page is told nothing directly; it must pick up the changed policy on its own.
    EXPECT_TRUE(test::waitUntil([&] { return page.bodyState() == TopTracksPlaylistBody::empty; }, 30000ms))
        << int(page.bodyState());
    EXPECT_FALSE(page.canPlay());
    runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(
        integrationFeatureKey(IntegrationFeature::lastFmTopSongs), true));
    setFeature(IntegrationFeature::deezerTopSongs, true);
    EXPECT_TRUE(test::waitUntil([&] { return page.bodyState() == TopTracksPlaylistBody::list && page.rows().size() == 8; },
                                30000ms))
        << int(page.bodyState());

    // With no such artist there is no name to put in the title, so the bar falls back to a plain
    // one.
    ArtistTopTracksPlaylistViewModel missing(artistTopTracksDepsOf(*graph_), QStringLiteral("no-such-artist"), inputs);
    ASSERT_TRUE(test::waitUntil([&] { return missing.bodyState() == TopTracksPlaylistBody::notFound; }, 30000ms));
    EXPECT_EQ(missing.barTitle(), QStringLiteral("Playlist"));
}

TEST_F(ArtistCatalogueServerTest, SyncBridgeRematchesOnANewSuccessOnly)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    ArtistCatalogueCells cells(*graph_, {timers});
    QSignalSpy rematched(&cells, &ArtistCatalogueCells::rematched);
    auto stateOf = [](LibrarySyncStatus status) {
        LibrarySyncState state;
        state.status = status;
        return state;
    };
    const ArtistDetailScreenKey key{zed_, QStringLiteral("Zed")};
    auto list = cells.topTracks(key);
    ASSERT_TRUE(test::waitUntil([&] { return list->state().value && !list->state().value->isEmpty(); }, 30000ms));

    // A success counts when it is a change of status: running to succeeded brings the first
    // rematch.
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::running));
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::succeeded));
    ASSERT_TRUE(test::waitUntil([&] { return rematched.count() == 1; }, 10000ms)) << "rematched.count()";
    // The open list resolves again and keeps its rows meanwhile.
    EXPECT_FALSE(list->state().value->isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !list->state().loading && !list->state().value->isEmpty(); }, 30000ms));

    // Another succeeded, a failure, a skip: nothing; then partial: again.
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::succeeded));
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::failed));
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::skipped));
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::partial));
    ASSERT_TRUE(test::waitUntil([&] { return rematched.count() == 2; }, 10000ms)) << "rematched.count()";
    // Partial to succeeded is a change again, so this success counts where the repeated one above
    // did not: 1 + 1 + 1 makes 3.
    cells.onLibrarySyncState(stateOf(LibrarySyncStatus::succeeded));
    ASSERT_TRUE(test::waitUntil([&] { return rematched.count() == 3; }, 10000ms)) << "rematched.count()";
}

TEST_F(ArtistCatalogueServerTest, WithTheDeezerFeaturesOffTheCatalogueCellsAskNobody)
{
    const QList<IntegrationFeature> features{IntegrationFeature::deezerArtistImages,
                                             IntegrationFeature::deezerSimilarArtists,
                                             IntegrationFeature::deezerMissingAlbums};
    for (IntegrationFeature feature : features) {
        setFeature(feature, false);
    }
    auto timers = std::make_shared<test::FakeTimerSource>();
    ArtistCatalogueCells cells(*graph_, {timers});
    // A name nobody has asked the catalogue about yet.
    const ArtistDetailScreenKey key{zed_, QStringLiteral("Zed Unasked")};
    // total() counts any path, so a stray request from one of the three cells would show.
    const int before = stub_->total();
    auto details = cells.deezerDetails(key);
    auto fans = cells.fansAlsoLike(key);
    auto albums = cells.deezerAlbums(key);
    ASSERT_TRUE(test::waitUntil([&] { return !details->state().loading && !fans->state().loading
                                             && !albums->state().loading; }, 30000ms));
    // The outer optional says the cell has settled, the inner one that there is no artist to show.
    EXPECT_TRUE(details->state().value.has_value() && !details->state().value->has_value());
    EXPECT_TRUE(fans->state().value.has_value() && fans->state().value->isEmpty());
    EXPECT_TRUE(albums->state().value.has_value() && albums->state().value->isEmpty());
    EXPECT_EQ(stub_->total(), before) << "no outside request";
    for (IntegrationFeature feature : features) {
        setFeature(feature, true);
    }
}

TEST_F(ArtistCatalogueServerTest, SigningOutReplacesTheMatchStoreWithTheSignedOutOne)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    ArtistCatalogueCells cells(*graph_, {timers});
    // The pointer is read again after the account has changed, so the cells must keep the replaced
    // store alive that long.
    ArtistTopTrackMatchStore* old = &cells.matchStore();
    const qint64 generation = old->generation();
    ArtistTopTrackMatchEntry entry;
    entry.songId = QStringLiteral("s1");
    entry.checkedAt = QDateTime::currentDateTimeUtc();
    ArtistTopTrackMatchStore::Entries entries;
    entries.insert(QStringLiteral("seed"), entry);
    // A save carries the generation it was started with, and the store raises its own when the
    // account goes. A save still carrying the older number can then be told apart and dropped.
    runTask(old->save(QStringLiteral("artist:zed"), entries, generation));
    ASSERT_FALSE(old->load(QStringLiteral("artist:zed")).isEmpty());

    ValueCell<std::optional<QString>>& scope = graph_->integrations().accountScope();
    const std::optional<QString> signedIn = scope.value();
    ASSERT_TRUE(signedIn.has_value());
    // The check comes straight after with no wait, so the cells must react within this call.
    scope.setValue(std::nullopt);
    EXPECT_GT(old->generation(), generation) << "saves still pending from the account are dropped";
    ArtistTopTrackMatchStore& fresh = cells.matchStore();
    EXPECT_NE(&fresh, old);
    EXPECT_TRUE(fresh.load(QStringLiteral("artist:zed")).isEmpty()) << "the signed-out scope holds none of the account's";
    scope.setValue(signedIn);
}

} // namespace
} // namespace tarlo
