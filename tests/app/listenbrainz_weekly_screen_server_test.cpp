// The weekly ListenBrainz page in an offscreen 1280 x 800 window, over a
// library synced from supysonic and a loopback ListenBrainz: its rows and
// actions found by objectName, "Download Album" followed by a rematch, the
// states of a missing playlist, and what the page does with outside texts
// and pictures.

#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/home_screens.h"
#include "common/ordered_json.h"
#include "database/daos/app_settings_dao.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "quick_items.h"
#include "routing/app_router.h"
#include "tarlo_app_fixture.h"
#include "support/enum_key.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/paths.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QDir>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpServer::Response;

// Both the playlist's identifier and the path that serves its tracks are built from this, so the
// id a client takes from the list finds the full playlist.
constexpr char kJamsUuid[] = "00000000-0000-4000-8000-000000000002";

// Stands in for the player and notes each queue it is given, so a test can tell which songs a
// click would have played.
class RecordingHandler : public FakePlaybackHandler {
public:
    QCoro::Task<void> replaceQueue(QStringList ids, ReplaceQueueOptions options) override
    {
        replaced.append(ids);
        starts.append(options.startIndex);
        co_return;
    }
    // Keeps only the ids and goes through replaceQueue(), so a test reads `replaced` without
    // caring which of the two calls the app chose.
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        co_await replaceQueue(ids, options);
    }
    // Each replacement is the current selection: the remote path goes on.
    bool isSelectionTraceCurrent(int) const override { return true; }
    QList<QStringList> replaced;
    QList<int> starts;
};

struct Track {
    QString title;
    QString creator;
};

// ListenBrainz with one weekly playlist, "weekly-jams", whose tracks and
// picture the test changes; it keeps what it was asked.
class ListenBrainzStub {
public:
    // The server's handler reads the other fields through `this`. server_ is therefore declared
    // last: it starts when they are built and is destroyed before them.
    ListenBrainzStub()
        : server_([this](const LoopbackHttpServer::Request& r) { return answer(r); })
    {
    }
    // The "/1" prefix is part of the base URL, and answer() compares whole paths, so the two must
    // change together.
    QUrl base() const
    {
        QUrl url = server_.baseUrl();
        url.setPath(QStringLiteral("/1"));
        return url;
    }
    // Takes effect with the next request. A page that has already loaded keeps its tracks until it
    // asks again.
    void setTracks(QList<Track> tracks)
    {
        QMutexLocker lock(&mutex_);
        tracks_ = std::move(tracks);
    }
    void setImage(std::optional<QString> image)
    {
        QMutexLocker lock(&mutex_);
        image_ = std::move(image);
    }
    void setListed(bool listed)
    {
        QMutexLocker lock(&mutex_);
        listed_ = listed;
    }

private:
    // Holds the lock for the whole reply, so one response never mixes old and new settings.
    // Requests it doesn't know get a 404 with an empty object.
    Response answer(const LoopbackHttpServer::Request& r)
    {
        QMutexLocker lock(&mutex_);
        if (r.path == QLatin1String("/1/validate-token")) {
            return Response::json(R"({"code":200,"valid":true,"user_name":"Ann"})");
        }
        // Matched by its ending, so the user name in the path doesn't matter. The listed playlist
        // has an empty track array; the tracks come only from the request by id below.
        if (r.path.endsWith(QLatin1String("/playlists/recommendations"))) {
            OrderedJson list = OrderedJson::array();
            if (listed_) {
                list.push_back(playlist(false));
            }
            OrderedJson body = OrderedJson::object();
            body["playlists"] = list;
            return Response::json(QByteArray::fromStdString(dumpOrderedJsonUtf8(body)));
        }
        if (r.path == QLatin1String("/1/playlist/") + QLatin1String(kJamsUuid)) {
            return Response::json(QByteArray::fromStdString(dumpOrderedJsonUtf8(playlist(true))));
        }
        return Response::json("{}", 404, "Not Found");
    }
    // Reads the fields without locking, because answer() already holds the mutex, and a QMutex
    // can't be locked twice by the same thread.
    OrderedJson playlist(bool withTracks) const
    {
        OrderedJson p = OrderedJson::object();
        p["identifier"] = std::string("https://listenbrainz.org/playlist/") + kJamsUuid;
        p["title"] = "Weekly Jams for ann, week of 2026-04-27";
        p["date"] = "2026-04-27T00:00:00+00:00";
        // With no image set the key is left out altogether, rather than sent as null or empty.
        if (image_) {
            p["image"] = image_->toStdString();
        }
        OrderedJson algorithm = OrderedJson::object();
        // The source patch that open() asks for in most tests. A page opened for another patch
        // finds no playlist in this list.
        algorithm["source_patch"] = "weekly-jams";
        p["extension"]["https://musicbrainz.org/doc/jspf#playlist"]["additional_metadata"]["algorithm_metadata"] =
            algorithm;
        OrderedJson tracks = OrderedJson::array();
        if (withTracks) {
            for (const Track& track : tracks_) {
                OrderedJson entry = OrderedJson::object();
                entry["title"] = track.title.toStdString();
                entry["creator"] = track.creator.toStdString();
                tracks.push_back(entry);
            }
        }
        p["track"] = tracks;
        OrderedJson wrapped = OrderedJson::object();
        wrapped["playlist"] = p;
        return wrapped;
    }

    mutable QMutex mutex_;
    QList<Track> tracks_;
    std::optional<QString> image_;
    // False makes the recommendations reply an empty list, while the request by id still answers.
    bool listed_ = true;
    LoopbackHttpServer server_;
};

// Builds a complete app graph against the shared supysonic server and the stub, then leaves it
// signed in to both. Each test opens the page itself and reads what the page asked for from
// searches_, notices_, enqueued_ and the handler.
class ListenBrainzWeeklyScreenTest : public ::testing::Test {
protected:
    // The order matters: the server configuration must be loaded before a server is saved, the
    // library must be synced before tracks can be matched to it, and the ListenBrainz sign-in must
    // be visible before a page opens.
    void SetUp() override
    {
        SupysonicServer* server = SupysonicServer::shared();
        ASSERT_NE(server, nullptr);
        registerRootTypes();
        // Three rows for three cases: the library has "Neon Road", it lacks "Found Elsewhere", and
        // the third title is markup that points at picture_, so a request there would show that
        // the title was rendered as rich text.
        listenBrainz_.setTracks({{QStringLiteral("Neon Road"), QStringLiteral("Aurora & The Hounds")},
                                 {QStringLiteral("Found Elsewhere"), QStringLiteral("Far Band")},
                                 // Rich text here would fetch the picture.
                                 {QStringLiteral("<img src='%1'>").arg(pictureUrl()), QStringLiteral("Nobody")}});
        AppGraphOverrides overrides = graphOverrides(connections_);
        const QUrl base = listenBrainz_.base();
        // The base URL is captured by value, so the override doesn't depend on this function's
        // locals. Services other than ListenBrainz go to closedLoopbackService().
        overrides.integrationBaseUrl = [base](IntegrationService service) -> std::optional<QUrl> {
            if (service == IntegrationService::listenBrainz) {
                return base;
            }
            return closedLoopbackService(service);
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        handler_ = std::make_shared<RecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(supysonicModel(*server)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        // The request may return while a run is still going, so the active run is awaited too;
        // matching needs the finished library.
        runTask(sync.waitForActiveRun(), 120s);
        runTask(graph_->integrations().externalScrobbleCredentials().saveListenBrainzToken(QStringLiteral("tok-1")));
        // Written straight through the DAO, past the settings state. That is why refresh()
        // follows, and why the wait then checks the state's own model for the valid token.
        runTask(AppSettingsDao(graph_->database()).updateListenBrainz(true, true, QStringLiteral("Ann")));
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().listenBrainzTokenValid(); }));
    }
    // Taken down from the outside in: the window's items bind to the model, and the model works on
    // parts of the graph, so the graph is disposed last.
    void TearDown() override
    {
        window_.reset();
        model_.reset();
        runTask(graph_->dispose(), 60s);
    }

    QString pictureUrl() const
    {
        QUrl url = picture_.baseUrl();
        url.setPath(QStringLiteral("/cover.png"));
        return url.toString();
    }

    // Replaces the current page, so a test may call it twice. The recorded lists aren't cleared,
    // and a second page's entries follow those of the first.
    void open(const QString& patch)
    {
        // The view model's ways out to the rest of the app, replaced by recorders. Nothing is
        // downloaded and no dialog opens: the quality question is answered at once with 192 and
        // mp3.
        ListenBrainzWeeklyDetailViewModel::Inputs inputs{
            .openSearch = [this](QString query) { searches_.append(query); },
            .promptQuality = []() -> QCoro::Task<std::optional<DownloadQualityChoice>> {
                co_return DownloadQualityChoice{QStringLiteral("192"), QStringLiteral("mp3")};
            },
            .enqueue = [this](QString songId, std::optional<QString>, std::optional<QString> quality,
                              std::optional<QString> albumId) -> QCoro::Task<int> {
                // Stored as "songId@quality", for instance an id followed by "@192", so one
                // comparison covers both the song and the quality chosen.
                enqueued_.append(songId + QLatin1Char('@') + quality.value_or(QString()));
                EXPECT_TRUE(albumId.has_value());
                co_return 1;
            },
            .notice =
                [this](QString message, bool error) {
                    notices_.append((error ? QStringLiteral("error: ") : QStringLiteral("ok: ")) + message);
                },
            .artworkSide = [](double) { return 200; },
        };
        model_ = std::make_unique<ListenBrainzWeeklyDetailViewModel>(listenBrainzWeeklyDetailDepsOf(*graph_), patch,
                                                                     std::move(inputs));
        // Set before the window is loaded, because the QML text below looks up testModel by name
        // while it is being created.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("ListenBrainzWeeklyDetailScreen { anchors.fill: parent; model: testModel }"),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The page shows the playlist, matched to the end, with `tracks` rows.
    bool matched(int tracks) const
    {
        const auto& playlist = model_->playlist();
        // The size is compared as well, so that after a change of tracks an earlier, complete
        // result of another length doesn't end the wait.
        return model_->bodyState() == WeeklyScreenBody::content && playlist && playlist->matchingComplete
            && playlist->recommendations.size() == tracks;
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    // An item counts as shown only if it and every parent up to the window's content item are
    // visible. A missing item gives false, and so does one whose parents never lead to that
    // content item.
    bool shown(const QString& name) const
    {
        for (QQuickItem* at = item(name); at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
            if (at == window_->contentItem()) {
                return true;
            }
        }
        return false;
    }
    // Gives an empty string both for a missing item and for one without text.
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Clicks the middle of the item once it has stopped moving. A failed ASSERT here ends only
    // this helper, and the calling test runs on with the failure recorded.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        // Two frames that agree on where the item is.
        QPointF centre;
        ASSERT_TRUE(waitUntil([&] {
            // Grabbing renders a frame, which brings the layout up to date before the position is
            // read. `centre` starts at (0, 0), so the first pass normally fails and a second frame
            // with the same position is needed.
            window_->grabWindow();
            QQuickItem* target = item(name);
            const QPointF now = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const bool same = now == centre;
            centre = now;
            return same;
        }));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    bool enabled(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isEnabled();
    }
    // Leaves a picture in the build directory for a person to look at; the result of saving isn't
    // checked.
    QImage grab(const QString& name) const
    {
        QImage image = window_->grabWindow();
        QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
        image.save(binaryDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png"));
        return image;
    }

    SwitchableConnections connections_;
    FreshHome home_;
    ListenBrainzStub listenBrainz_;
    // Where a rich-text title would fetch its picture from.
    LoopbackHttpServer picture_{[](const LoopbackHttpServer::Request&) { return Response::json("{}", 404, "Not Found"); }};
    // Members are destroyed in reverse order, so the window goes before the model, the model
    // before the QML engine, and all of them before the graph.
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<RecordingHandler> handler_;
    QQmlEngine engine_;
    std::unique_ptr<ListenBrainzWeeklyDetailViewModel> model_;
    std::unique_ptr<QQuickWindow> window_;
    QStringList searches_;
    QStringList notices_;
    QStringList enqueued_;
};

TEST_F(ListenBrainzWeeklyScreenTest, RowsShowTheMatchesAndPlayOrSearch)
{
    open(QStringLiteral("weekly-jams"));
    // matched(3) also waits for matching to finish. Before that the header's count and the kind of
    // each row could still change.
    ASSERT_TRUE(waitUntil([&] { return matched(3); }, 60s)) << int(model_->bodyState());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("weekly-row-2")); }));
    EXPECT_EQ(text(QStringLiteral("weeklyHeaderTitle")), QStringLiteral("Weekly Jams"));
    // Only "Neon Road" is in the library, hence 1 of 3. The date is the playlist's own,
    // 2026-04-27.
    EXPECT_EQ(text(QStringLiteral("weeklyHeaderDetails")),
              QStringLiteral("ListenBrainz • Apr 27, 2026 • 3 tracks • 1 of 3 available"));
    // The content shows its own title: the bar has none.
    EXPECT_TRUE(text(QStringLiteral("listenBrainzWeeklyBarTitle")).isEmpty());
    EXPECT_TRUE(shown(QStringLiteral("listenBrainzWeeklyDesktopHeader")));
    EXPECT_TRUE(shown(QStringLiteral("listenBrainzWeeklyColumns")));
    // The library match is a track row; the others are dimmed recommendation tiles.
    EXPECT_TRUE(shown(QStringLiteral("weeklyTrackRow-0")));
    ASSERT_TRUE(shown(QStringLiteral("weeklyRecommendation-1")));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("weeklyRecommendation-1"))->opacity(), 0.58);
    // QML hands the enum over as an int, so it is cast back before its key is looked up.
    const int status = item(QStringLiteral("weeklyRecommendation-1"))->property("status").toInt();
    EXPECT_EQ(test::enumKey(TrackMatchLabelKind(status)), QStringLiteral("unavailable"));
    EXPECT_TRUE(enabled(QStringLiteral("weeklyPlayButton")));
    EXPECT_TRUE(enabled(QStringLiteral("weeklyShuffleButton")));
    EXPECT_TRUE(enabled(QStringLiteral("weeklyDownloadButton")));
    EXPECT_TRUE(enabled(QStringLiteral("weeklyMatchButton")));
    grab(QStringLiteral("weekly-jams"));

    // The track's title is text, not markup: nothing was fetched.
    EXPECT_EQ(item(QStringLiteral("weeklyRecommendation-2"))->property("title").toString(),
              QStringLiteral("<img src='%1'>").arg(pictureUrl()));
    EXPECT_TRUE(picture_.requests().isEmpty());

    // An unmatched row does not play; its search asks for "title creator".
    click(QStringLiteral("weeklyRecommendation-1"));
    // Search buttons are numbered from 1 and the rows themselves from 0, so weeklyRowSearch-2
    // belongs to weeklyRecommendation-1, "Found Elsewhere".
    click(QStringLiteral("weeklyRowSearch-2"));
    // The click on the row came before the click on its search button. Once the search has
    // arrived, an empty `replaced` shows that the row click played nothing.
    ASSERT_TRUE(waitUntil([&] { return !searches_.isEmpty(); }));
    EXPECT_EQ(searches_, QStringList{QStringLiteral("Found Elsewhere Far Band")});
    EXPECT_TRUE(handler_->replaced.isEmpty());

    const QString neon = model_->playlist()->recommendations.front().song->id;
    click(QStringLiteral("weeklyTrackRow-0"));
    ASSERT_TRUE(waitUntil([&] { return handler_->replaced.size() == 1; }));
    EXPECT_EQ(handler_->replaced.back(), QStringList{neon});
    // Play uses only the matched songs: three rows are listed, but the queue again holds the
    // single id.
    click(QStringLiteral("weeklyPlayButton"));
    ASSERT_TRUE(waitUntil([&] { return handler_->replaced.size() == 2; }));
    EXPECT_EQ(handler_->replaced.back(), QStringList{neon});
}

// Follows one "Download Album" through a change of the playlist. The page remembers which songs it
// has queued, so a later match adds only what is new.
TEST_F(ListenBrainzWeeklyScreenTest, DownloadAlbumThenARematchQueuesOnlyTheNewMatchOnce)
{
    open(QStringLiteral("weekly-jams"));
    ASSERT_TRUE(waitUntil([&] { return matched(3); }, 60s)) << int(model_->bodyState());
    click(QStringLiteral("weeklyDownloadButton"));
    // The notice comes after the enqueue calls, so waiting for it makes enqueued_ ready to read.
    ASSERT_TRUE(waitUntil([&] { return notices_.size() == 1; }));
    const QString neon = model_->playlist()->recommendations.front().song->id;
    EXPECT_EQ(enqueued_.join(',').toStdString(), (neon + QStringLiteral("@192")).toStdString());
    EXPECT_EQ(notices_.back(), QStringLiteral("ok: 1 track queued for download"));

    // ListenBrainz now lists "Midnight", which the library has.
    listenBrainz_.setTracks({{QStringLiteral("Neon Road"), QStringLiteral("Aurora & The Hounds")},
                             {QStringLiteral("Midnight"), QStringLiteral("Aurora & The Hounds")},
                             {QStringLiteral("Found Elsewhere"), QStringLiteral("Far Band")}});
    // The spy and the connection below are set up before the click, so that no signal from the
    // rematch is missed.
    QSignalSpy followUps(model_.get(), &ListenBrainzWeeklyDetailViewModel::followUpQueued);
    QList<bool> matchingSeen;
    // matching() is true only while the rematch runs and is false again by the time the test
    // looks. Recording it at every change keeps the passing value.
    QObject::connect(model_.get(), &ListenBrainzWeeklyDetailViewModel::changed, model_.get(),
                     [&] { matchingSeen.append(model_->matching()); });
    click(QStringLiteral("weeklyMatchButton"));
    ASSERT_TRUE(waitUntil([&] { return notices_.size() == 2; }, 60s));
    EXPECT_EQ(notices_.back(), QStringLiteral("ok: Matched 2 of 3 tracks"));
    // Disabled while it ran.
    EXPECT_TRUE(matchingSeen.contains(true));
    EXPECT_FALSE(model_->matching());
    // The notice about the match and the follow-up download are separate events, so each has its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return !followUps.isEmpty(); }));
    // Two in all: "Neon Road" from the first click and "Midnight" from the follow-up. A third
    // entry would mean that "Neon Road" was queued again.
    ASSERT_EQ(enqueued_.size(), 2);
    // "Midnight" is second in the new track list, so its index is 1.
    const QString midnight = model_->playlist()->recommendations.at(1).song->id;
    EXPECT_EQ(enqueued_.back().toStdString(), (midnight + QStringLiteral("@192")).toStdString());
    // The ids come from a container without a promised order, so both sides are sorted before they
    // are compared.
    QStringList queued = model_->queuedDownloadIds().values();
    queued.sort();
    QStringList both{neon, midnight};
    both.sort();
    EXPECT_EQ(queued.join(',').toStdString(), both.join(',').toStdString());
    // Later changes of the list queue nothing again.
    graph_->home().listenBrainzDiscoverStream().invalidate();
    // Waits for the reload to end; checking at once would pass before the new list had any chance
    // to queue something.
    ASSERT_TRUE(waitUntil([&] { return !graph_->home().listenBrainzDiscoverStream().state().loading; }, 60s));
    EXPECT_EQ(enqueued_.size(), 2);

    // A second "Download Album" starts again: every match once more.
    click(QStringLiteral("weeklyDownloadButton"));
    ASSERT_TRUE(waitUntil([&] { return notices_.size() == 3; }));
    EXPECT_EQ(notices_.back(), QStringLiteral("ok: 2 tracks queued for download"));
    // Two entries from before plus one for each of the two matches makes four, so an explicit
    // click doesn't skip songs queued earlier.
    EXPECT_EQ(enqueued_.size(), 4);
}

// Two different absences: a playlist the page has never had gives the empty state, and one that
// disappears after loading leaves the page as it was.
TEST_F(ListenBrainzWeeklyScreenTest, AMissingPlaylistAndARefreshThatDropsIt)
{
    open(QStringLiteral("weekly-exploration"));
    // Loaded, but without this playlist: no error.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("listenBrainzWeeklyEmpty")); }, 60s))
        << int(model_->bodyState());
    // With no playlist to take a title from, the bar still has one that fits the patch:
    // "weekly-exploration" reads "Weekly Exploration".
    EXPECT_EQ(text(QStringLiteral("listenBrainzWeeklyBarTitle")), QStringLiteral("Weekly Exploration"));
    EXPECT_TRUE(shown(QStringLiteral("listenBrainzWeeklyRetry")));

    open(QStringLiteral("weekly-jams"));
    ASSERT_TRUE(waitUntil([&] { return matched(3); }, 60s));
    // A refresh whose list lacks the playlist keeps the last one on screen.
    listenBrainz_.setListed(false);
    model_->retry();
    // The page isn't expected to change, so there is nothing on it to wait for. The wait is on the
    // stream behind it, until its value is present and empty, which proves that the refresh
    // arrived.
    ASSERT_TRUE(waitUntil([&] {
        const auto& value = graph_->home().listenBrainzDiscoverStream().state().value;
        return value && value->isEmpty();
    }, 60s));
    EXPECT_EQ(model_->bodyState(), WeeklyScreenBody::content);
    EXPECT_EQ(text(QStringLiteral("weeklyHeaderTitle")), QStringLiteral("Weekly Jams"));
}

// The picture address comes from outside, so the page uses it only when it is a web address
// without a user name or password. Otherwise the mosaic stays.
TEST_F(ListenBrainzWeeklyScreenTest, OnlyAWebPictureReplacesTheMosaic)
{
    open(QStringLiteral("weekly-jams"));
    ASSERT_TRUE(waitUntil([&] { return matched(3); }, 60s));
    struct Case {
        QString image;
        bool web;
    };
    // In order: a local file, inline data, a relative path, a web address with credentials, and a
    // plain web address. The accepted one comes last, so the mosaic checks run before any picture
    // has been shown.
    const QList<Case> cases{{QStringLiteral("file:///etc/hostname"), false},
                            {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), false},
                            {QStringLiteral("covers/weekly.png"), false},
                            {QStringLiteral("http://user:pw@127.0.0.1:9/cover.png"), false},
                            {pictureUrl(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        listenBrainz_.setImage(c.image);
        model_->retry();
        // The playlist keeps the address exactly as received, which tells the test that this
        // case's reply is in. Only imageUrl() is filtered.
        ASSERT_TRUE(waitUntil([&] {
            const auto& playlist = model_->playlist();
            return playlist && playlist->playlist.image == c.image && playlist->matchingComplete;
        }, 60s));
        EXPECT_EQ(model_->imageUrl(), c.web ? c.image : QString());
        EXPECT_EQ(shown(QStringLiteral("listenBrainzPlaylistImage")), c.web);
        if (!c.web) {
            EXPECT_TRUE(shown(QStringLiteral("listenBrainzPlaylistMosaic")));
            // Being hidden isn't enough: an item with an address could still load it, so the
            // address itself must be empty.
            EXPECT_TRUE(item(QStringLiteral("listenBrainzPlaylistImage"))->property("url").toString().isEmpty());
        }
    }
}

// Drives the home page's list in a window of its own, through three slides: loading without a
// playlist, loaded, and loading again with the playlist kept. The weekly page is opened first only
// to supply a matched playlist.
TEST_F(ListenBrainzWeeklyScreenTest, TheDesktopListBesideAWeeklySlideLoadsListsAndPlays)
{
    open(QStringLiteral("weekly-jams"));
    ASSERT_TRUE(waitUntil([&] { return matched(3); }, 60s));
    // Declared before the window, so the window and its bindings are destroyed first.
    ListenBrainzSongListModel list(listenBrainzSongListDepsOf(*graph_),
                                   {.openSearch = [this](QString query) { searches_.append(query); }});
    HomeRandomShowcaseListenBrainz slide;
    slide.sourcePatch = QStringLiteral("weekly-jams");
    slide.isLoading = true;
    list.setSlide(slide);
    engine_.rootContext()->setContextProperty(QStringLiteral("listModel"), &list);
    QString error;
    auto window = loadTestWindow(engine_, QStringLiteral(R"(
        Row {
            anchors.fill: parent
            DesktopListenBrainzSongList { width: 700; height: parent.height; model: listModel }
            ShowcasePlaylistArtwork { objectName: "art"; kind: HomeShowcase.HomeShowcaseKind.listenBrainz; hasPlaylist: false; size: 200 }
        })"),
                                 1000, 600, QStringLiteral("#202020"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The fixture's item() searches window_, the weekly page; this one searches the local window.
    auto at = [&](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };
    ASSERT_TRUE(at("listenBrainzDesktopSongListMessage"));
    EXPECT_EQ(at("listenBrainzDesktopSongListMessage")->property("text").toString(),
              QStringLiteral("Loading playlist..."));
    EXPECT_TRUE(at("listenBrainzLoadingArtwork")->isVisible());
    EXPECT_EQ(at("listenBrainzLoadingArtworkIcon")->property("name").toString(), QStringLiteral("graphic_eq"));

    // The playlist is already matched, so the first row can play without waiting for another
    // matching run.
    slide.playlist = *model_->playlist();
    slide.isLoading = false;
    list.setSlide(slide);
    // Row items appear some time after the model changes, so the first one is waited for, not
    // expected at once.
    ASSERT_TRUE(waitUntil([&] { return at("lbDesktopRowNumber-1") != nullptr; }));
    EXPECT_FALSE(at("listenBrainzDesktopSongListMessage")->isVisible());
    // Every recommendation is a tile there, the matched one too.
    QQuickItem* first = at("lbDesktopRowNumber-1");
    window->grabWindow();
    // The item found is the row's number, not the row. Four times its width, measured from its
    // left edge, lies to the right of the number but still on the row: a number 24 wide gives x =
    // 96.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      first->mapToScene(QPointF(first->width() * 4, first->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return handler_->replaced.size() == 1; }));
    EXPECT_EQ(handler_->replaced.back(), QStringList{model_->playlist()->recommendations.front().song->id});
    // Numbered from 1 as well, so 2 is "Found Elsewhere", the first row without a match.
    QQuickItem* search = at("lbDesktopRowSearch-2");
    ASSERT_TRUE(search);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      search->mapToScene(QPointF(search->width() / 2, search->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !searches_.isEmpty(); }));
    EXPECT_EQ(searches_, QStringList{QStringLiteral("Found Elsewhere Far Band")});

    // A refresh that reports loading again keeps the list.
    slide.isLoading = true;
    // The slide still carries its playlist and only isLoading has changed. The message is for a
    // slide that has nothing to show yet.
    list.setSlide(slide);
    EXPECT_FALSE(at("listenBrainzDesktopSongListMessage")->isVisible());
}

// The route in the real shell: a weekly patch opens the page, a text that is
// no patch is refused.
class WeeklyRouteWindow : public TarloAppWindow {};

TEST_F(WeeklyRouteWindow, TheRouteOpensThePageOfItsSourcePatch)
{
    openShell(Engine::readyAtOnce);
    state_->router()->go(QStringLiteral("/library/listenbrainz/weekly-exploration"));
    ASSERT_TRUE(waitUntil([&] { return shown("listenBrainzWeeklyScreen"); }));
    // The route creates its own view model, so the test takes it from the screen's property. The
    // cast gives null if the property holds something else.
    auto* model = qobject_cast<ListenBrainzWeeklyDetailViewModel*>(
        find("listenBrainzWeeklyScreen")->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->sourcePatch(), QStringLiteral("weekly-exploration"));
    // Signed out of ListenBrainz: a loaded, empty list.
    ASSERT_TRUE(waitUntil([&] { return shown("listenBrainzWeeklyEmpty"); }));
    EXPECT_EQ(find("listenBrainzWeeklyBarTitle")->property("text").toString(), QStringLiteral("Weekly Exploration"));

    // "%20" is a space in the decoded path, so the text is "Weekly Jams". That is the playlist's
    // title form, not its patch "weekly-jams", and it leads to the not-found screen.
    state_->router()->go(QStringLiteral("/library/listenbrainz/Weekly%20Jams"));
    EXPECT_TRUE(waitUntil([&] { return shown("routeNotFoundScreen"); }));
}

} // namespace
} // namespace tarlo::test
