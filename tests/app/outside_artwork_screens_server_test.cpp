// Outside artwork on the screens that show it, in the real shell: a station's
// art (now playing, the player bar's tile, the full-size viewer), the home
// screen's new releases, and a ListenBrainz playlist's picture (its page
// and the library's playlists). Deezer and ListenBrainz are loopback stubs
// and the pictures come from a loopback image server; the signed-in server
// answers at another host, so every picture is outside artwork. Each shows
// while its online feature is on and gives way to its fallback when the
// feature is switched off, without reopening the screen; where the list
// around it is the feature's too, the entry then leaves.

#include "tarlo_app_fixture.h"
#include "common/ordered_json.h"
#include "common_widgets/cover_test_images.h"
#include "common_widgets/external_artwork_image_controller.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_settings_cell.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_window_controller.h"
#include "support/loopback_http_server.h"

#include <QDate>
#include <QMutex>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

constexpr char kJamsUuid[] = "00000000-0000-4000-8000-000000000002";
// The pictures' colour: nothing else on the screens is this magenta.
const QColor kPicture(255, 0, 255);

class OutsideArtworkScreens : public test::TarloAppWindow {
protected:
    OutsideArtworkScreens()
        : pictures_([](const LoopbackHttpServer::Request&) {
            Response r;
            r.headers = {{"Content-Type", "image/png"}};
            r.body = test::solidPng(kPicture, 600);
            return r;
        })
        , deezer_([this](const LoopbackHttpServer::Request& r) { return deezer(r); })
        , listenBrainz_([this](const LoopbackHttpServer::Request& r) { return listenBrainz(r); })
    {
        const QUrl deezer = deezer_.baseUrl().resolved(QUrl(QStringLiteral("/")));
        QUrl listenBrainz = listenBrainz_.baseUrl();
        listenBrainz.setPath(QStringLiteral("/1"));
        integrationBaseUrl_ = [deezer, listenBrainz](IntegrationService service) -> std::optional<QUrl> {
            switch (service) {
            case IntegrationService::deezer:
                return deezer;
            case IntegrationService::listenBrainz:
                return listenBrainz;
            default:
                return test::closedLoopbackService(service);
            }
        };
    }

    void SetUp() override
    {
        start(Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        // A library artist with a song: the one the new releases look up
        // when the account signs in.
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar-1', 'Aurora Band')")));
        runTask(graph_->database().execute(QStringLiteral(
            "INSERT INTO songs (id, title, artist_id, artist_name) VALUES ('s1', 'First Light', 'ar-1', 'Aurora Band')")));
        // The account's server: loopback, never answering, and not the
        // pictures' host ("127.0.0.1"), so their policy is the feature's.
        ServerConfigModel model;
        model.name = QStringLiteral("home");
        model.url = QStringLiteral("http://[::ffff:127.0.0.1]:%1").arg(LoopbackHttpServer::closedPort());
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/initial-sync"); }));
        runTask(graph_->integrations().externalScrobbleCredentials().saveListenBrainzToken(QStringLiteral("tok-1")));
        runTask(AppSettingsDao(graph_->database()).updateListenBrainz(true, true, QStringLiteral("Ann")));
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().listenBrainzTokenValid(); }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
        quickWindow_->resize(1280, 800);
        handler_ = std::make_shared<test::PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
    }

    QString pictureUrl(const QString& name) const
    {
        QUrl url = pictures_.baseUrl();
        url.setPath(QLatin1Char('/') + name + QStringLiteral(".png"));
        return url.toString();
    }

    // Deezer: the library artist's search and one release of two days ago.
    Response deezer(const LoopbackHttpServer::Request& r)
    {
        if (r.path == QLatin1String("/search/artist")) {
            return Response::json(R"({"data":[{"id":7,"name":")" + r.queryValue(QStringLiteral("q")).toUtf8()
                                  + R"(","nb_fan":1}]})");
        }
        if (r.path == QLatin1String("/artist/7/albums")) {
            const QByteArray released = QDate::currentDate().addDays(-2).toString(Qt::ISODate).toUtf8();
            return Response::json(R"({"data":[{"id":1007,"title":"Fresh Light","release_date":")" + released
                                  + R"(","cover_big":")" + pictureUrl(QStringLiteral("release")).toUtf8() + R"("}]})");
        }
        return Response::json(R"({"data":[]})");
    }

    // ListenBrainz: one weekly playlist with a picture.
    Response listenBrainz(const LoopbackHttpServer::Request& r)
    {
        if (r.path == QLatin1String("/1/validate-token")) {
            return Response::json(R"({"code":200,"valid":true,"user_name":"Ann"})");
        }
        const bool list = r.path.endsWith(QLatin1String("/playlists/recommendations"));
        if (!list && r.path != QLatin1String("/1/playlist/") + QLatin1String(kJamsUuid)) {
            return Response::json("{}", 404, "Not Found");
        }
        OrderedJson p = OrderedJson::object();
        p["identifier"] = std::string("https://listenbrainz.org/playlist/") + kJamsUuid;
        p["title"] = "Weekly Jams for ann, week of 2026-04-27";
        p["date"] = "2026-04-27T00:00:00+00:00";
        p["image"] = pictureUrl(QStringLiteral("weekly")).toStdString();
        OrderedJson algorithm = OrderedJson::object();
        algorithm["source_patch"] = "weekly-jams";
        p["extension"]["https://musicbrainz.org/doc/jspf#playlist"]["additional_metadata"]["algorithm_metadata"] =
            algorithm;
        OrderedJson track = OrderedJson::object();
        track["title"] = "First Light";
        track["creator"] = "Aurora Band";
        p["track"] = OrderedJson::array({track});
        OrderedJson wrapped = OrderedJson::object();
        wrapped["playlist"] = p;
        OrderedJson body = OrderedJson::object();
        if (list) {
            body["playlists"] = OrderedJson::array({wrapped});
        } else {
            body = wrapped;
        }
        return Response::json(QByteArray::fromStdString(dumpOrderedJsonUtf8(body)));
    }

    void playRadio()
    {
        PlaybackSnapshot radio;
        radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                                  QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt,
                                                  std::nullopt, std::nullopt, pictureUrl(QStringLiteral("station"))};
        handler_->publish(radio);
    }

    void setFeature(IntegrationFeature feature, bool on)
    {
        runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(integrationFeatureKey(feature), on));
        ASSERT_TRUE(waitUntil([&] { return graph_->integrations().policy().value().allows(feature) == on; }));
    }

    static ExternalArtworkImageController* controllerOf(QQuickItem* artwork)
    {
        return artwork ? qobject_cast<ExternalArtworkImageController*>(artwork->property("controller").value<QObject*>())
                       : nullptr;
    }

    // The picture is on screen: loaded, shown, its magenta in the middle of
    // the view in a frame of the window.
    bool pictureShown(QQuickItem* artwork)
    {
        ExternalArtworkImageController* controller = controllerOf(artwork);
        QQuickItem* picture = artwork ? test::findItem(artwork, QStringLiteral("externalArtworkPicture")) : nullptr;
        if (!controller || !picture || controller->showFallback() || !picture->isVisible()
            || picture->property("status").toInt() != 1 || !artwork->isVisible() || artwork->width() < 8) {
            return false;
        }
        const QImage frame = quickWindow_->grabWindow();
        const QPoint middle = artwork->mapToScene(QPointF(artwork->width() / 2, artwork->height() / 2)).toPoint();
        return QColor(frame.pixel(middle)) == kPicture;
    }
    // The view shows its fallback and nothing of the picture.
    bool fallbackShown(QQuickItem* artwork)
    {
        ExternalArtworkImageController* controller = controllerOf(artwork);
        QQuickItem* picture = artwork ? test::findItem(artwork, QStringLiteral("externalArtworkPicture")) : nullptr;
        if (!controller || !picture || !controller->showFallback() || controller->allowed() || picture->isVisible()) {
            return false;
        }
        const QImage frame = quickWindow_->grabWindow();
        const QPoint middle = artwork->mapToScene(QPointF(artwork->width() / 2, artwork->height() / 2)).toPoint();
        return QColor(frame.pixel(middle)) != kPicture;
    }
    // What a failed wait saw.
    std::string describe(QQuickItem* artwork)
    {
        ExternalArtworkImageController* controller = controllerOf(artwork);
        if (!controller) {
            return "no view";
        }
        QQuickItem* picture = test::findItem(artwork, QStringLiteral("externalArtworkPicture"));
        const QImage frame = quickWindow_->grabWindow();
        const QPoint middle = artwork->mapToScene(QPointF(artwork->width() / 2, artwork->height() / 2)).toPoint();
        return QStringLiteral("allowed %1 fallback %2 status %3 visible %4/%5 size %6x%7 middle %8 source %9")
            .arg(controller->allowed())
            .arg(controller->showFallback())
            .arg(picture ? picture->property("status").toInt() : -1)
            .arg(picture && picture->isVisible())
            .arg(artwork->isVisible())
            .arg(artwork->width())
            .arg(artwork->height())
            .arg(QColor(frame.pixel(middle)).name(), controller->source().toString().left(60))
            .toStdString();
    }
    int blockedCalls() const
    {
        int n = 0;
        for (const IntegrationCallRecord& call : graph_->integrations().callRecorder().recentCalls()) {
            n += call.outcome == IntegrationCallOutcome::blocked ? 1 : 0;
        }
        return n;
    }

    // What switching the feature off does to the screen around the picture.
    enum class Content {
        // The view stays (a station plays on): its fallback takes the
        // picture's place, and the picture comes back with the feature.
        staysAndReturns,
        // The page keeps the playlist it last found and shows the fallback
        // in the picture's place; the picture returns only with the next
        // fetch of the feed, which may wait (offline, a cached list).
        stays,
        // The list behind it is the feature's too and drops the entry; it
        // may show the fallback before it goes, but it goes.
        goesWithTheFeature,
    };

    // One screen's picture through its feature: on it shows; switched off
    // the picture leaves the screen and the refusal is recorded; each
    // without reopening the screen.
    void checkFeature(const char* screen, IntegrationFeature feature, Content content,
                      const std::function<QQuickItem*()>& artwork)
    {
        SCOPED_TRACE(screen);
        QQuickItem* view = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (view = artwork()) != nullptr && pictureShown(view); }, 60s))
            << "the picture with the feature on: " << describe(view) << ", requests " << pictures_.requests().size();
        grab(QStringLiteral("outside-artwork-%1-on").arg(QString::fromLatin1(screen)));
        const int blocked = blockedCalls();
        setFeature(feature, false);
        EXPECT_GT(blockedCalls(), blocked) << "the refusal is recorded as a blocked call";
        ASSERT_TRUE(waitUntil([&] {
            view = artwork();
            return view ? fallbackShown(view) : content == Content::goesWithTheFeature;
        })) << "the fallback with the feature off: " << describe(view);
        grab(QStringLiteral("outside-artwork-%1-off").arg(QString::fromLatin1(screen)));
        if (content == Content::goesWithTheFeature) {
            EXPECT_TRUE(waitUntil([&] {
                view = artwork();
                return view == nullptr || !view->isVisible();
            })) << "the entry leaves: " << describe(view);
        }
        if (content == Content::staysAndReturns) {
            setFeature(feature, true);
            EXPECT_TRUE(waitUntil([&] { return (view = artwork()) != nullptr && pictureShown(view); }))
                << "back without reopening: " << describe(view);
        }
    }

    QQuickItem* inSlot(const char* slot, const char* name) const
    {
        QQuickItem* holder = find(slot);
        return holder ? test::findShownItem(holder, QString::fromLatin1(name)) : nullptr;
    }

    LoopbackHttpServer pictures_;
    LoopbackHttpServer deezer_;
    LoopbackHttpServer listenBrainz_;
    std::shared_ptr<test::PublishingHandler> handler_;
};

// The station's art: full size from the player bar (whose own tile is the
// item's remote artwork, never the radio tile), and the Mini Player's
// now-playing screen and radio tile.
TEST_F(OutsideArtworkScreens, AStationsArtworkFollowsTheRadioFeatureOnEveryScreen)
{
    playRadio();
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = inSlot("desktopPlayerBarSlot", "desktopPlayerArtwork")) != nullptr; }));
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown("remoteArtViewerScreen"); }));
    checkFeature("viewer", IntegrationFeature::radioNowPlaying, Content::staysAndReturns, [&] { return find("remoteArtViewerImage"); });
    awaitPagesSettled();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, QPoint(quickWindow_->width() / 2, quickWindow_->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return find("remoteArtViewerScreen") == nullptr; }));

    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    checkFeature("mini-player-now-playing", IntegrationFeature::radioNowPlaying, Content::staysAndReturns,
                 [&] { return inSlot("desktopMiniPlayerNowPlaying", "nowPlayingRadioImage"); });
    // Narrower than the now-playing screen needs: the compact row and its tile.
    quickWindow_->resize(600, 400);
    checkFeature("mini-player-tile", IntegrationFeature::radioNowPlaying, Content::staysAndReturns,
                 [&] { return inSlot("desktopMiniPlayerTightPlayback", "miniRadioArtImage"); });
}

TEST_F(OutsideArtworkScreens, NewReleasesFollowTheirFeatureOnHome)
{
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen"); }));
    auto& releases = graph_->home().newReleases();
    ASSERT_TRUE(waitUntil([&] { return releases.state().value && !releases.state().value->isEmpty(); }, 60s))
        << "Deezer was asked " << deezer_.requests().size() << " times";
    checkFeature("home-new-releases", IntegrationFeature::deezerNewReleases, Content::goesWithTheFeature, [&]() -> QQuickItem* {
        QQuickItem* card = findAnywhere("home-new-release-1007");
        QQuickItem* slot = card ? test::findItem(card, QStringLiteral("externalAlbumCardArtwork")) : nullptr;
        return slot ? slot->property("item").value<QQuickItem*>() : nullptr;
    });
}

// A release the library lacks opens its outside album page through the
// navigator, titled and searched by the release's title and artist.
TEST_F(OutsideArtworkScreens, ANewReleaseTheLibraryLacksOpensItsOutsideAlbumByName)
{
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen"); }));
    auto& releases = graph_->home().newReleases();
    ASSERT_TRUE(waitUntil([&] { return releases.state().value && !releases.state().value->isEmpty(); }, 60s));
    // Tall enough for the shelf to stand clear of the player bar.
    quickWindow_->resize(1280, 1400);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* card = findAnywhere("home-new-release-1007");
        return card && card->isVisible() && card->width() > 0;
    }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("home-new-release-1007"));
    ASSERT_TRUE(waitUntil([&] { return shown("albumDetailScreen"); }));
    const AppLocation location = AppLocation::parse(state_->router()->location());
    EXPECT_EQ(location.path, QStringLiteral("/library/albums/ext-deezer-album-1007"));
    EXPECT_EQ(location.queryValue(QStringLiteral("name")), QStringLiteral("Fresh Light"));
    EXPECT_EQ(location.queryValue(QStringLiteral("artist")), QStringLiteral("Aurora Band"));
    QQuickItem* title = find("albumBarTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Fresh Light")) << "not the bare \"Album\"";
}

TEST_F(OutsideArtworkScreens, AWeeklyPlaylistsPictureFollowsItsFeatureOnItsPage)
{
    state_->router()->go(QStringLiteral("/library/listenbrainz/weekly-jams"));
    ASSERT_TRUE(waitUntil([&] { return shown("listenBrainzWeeklyScreen"); }));
    checkFeature("weekly-page", IntegrationFeature::listenBrainzWeeklyPlaylists, Content::stays,
                 [&] { return find("listenBrainzPlaylistImage"); });
}

TEST_F(OutsideArtworkScreens, AWeeklyPlaylistsPictureFollowsItsFeatureInTheLibrary)
{
    state_->router()->go(QStringLiteral("/library?section=playlists"));
    checkFeature("library-playlists", IntegrationFeature::listenBrainzWeeklyPlaylists, Content::goesWithTheFeature,
                 [&] { return find("playlistsPageArtworkImage"); });
}

} // namespace
} // namespace tarlo
