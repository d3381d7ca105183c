// The artist page in the real root view, signed in to supysonic through a
// relay: the server's artist info (supysonic has none, the relay answers
// it) arrives only after the page stopped waiting for the catalogue; letters
// typed anywhere filter the page.

#include "synced_shell_fixture.h"

#include "../features/server/fake_reachability_inputs.h"
#include "database/daos/library_dao.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/type_to_filter.h"
#include "features/library/data/artist_playback_controller.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "routing/app_routes.h"
#include "theme/theme_object.h"
#include "support/counting_proxy.h"
#include "support/loopback_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QQmlProperty>
#include <QScopeGuard>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class ArtistRelatedShell : public SyncedShell {
protected:
    ArtistRelatedShell()
    {
        // The catalogue never answers: only the wait can settle the section.
        catalogue_ = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response held;
            held.defer = [](std::function<void()>) {};
            return held;
        });
        integrationBaseUrl_ = [this](IntegrationService) -> std::optional<QUrl> {
            return catalogue_->baseUrl().resolved(QUrl(QStringLiteral("/")));
        };
        adjustInputs_ = [this](TarloAppState::Inputs& in) { in.pageTimers = timers_; };
        serverAddress_ = [this](const SupysonicServer& server) {
            proxy_ = std::make_unique<CountingProxy>(server.baseUrl());
            return proxy_->baseUrl();
        };
    }

    void SetUp() override
    {
        SyncedShell::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (const ArtistsTableData& artist : runTask(LibraryDao(db()).getAllArtists())) {
            (artist.name == QLatin1String("Zed") ? zed_ : other_) = artist.id;
        }
        ASSERT_FALSE(zed_.isEmpty());
        ASSERT_FALSE(other_.isEmpty());
    }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::unique_ptr<LoopbackHttpServer> catalogue_;
    std::unique_ptr<CountingProxy> proxy_;
    QString zed_;
    QString other_;
};

TEST_F(ArtistRelatedShell, SimilarArtistsShowWhenTheServerInfoArrivesAfterTheCatalogueWait)
{
    std::function<void()> sendInfo;
    const QByteArray similar = other_.toUtf8();
    proxy_->interceptEvery(QStringLiteral("getArtistInfo2"), [&sendInfo, similar](CountingProxy::Query&) {
        LoopbackHttpServer::Response info = LoopbackHttpServer::Response::subsonicOk(
            R"("artistInfo2":{"similarArtist":[{"id":")" + similar + R"(","name":"Other"}]})");
        info.defer = [&sendInfo](std::function<void()> send) { sendInfo = std::move(send); };
        return std::optional(info);
    });
    state_->router()->go(artistLocation(zed_));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendInfo); }, 30s)) << "the info was never asked for";
    // The page's 2.5 s wait for the catalogue ends with nothing to show.
    timers_->advance(2500ms);
    EXPECT_FALSE(onScreen("artist-server-similar"));
    sendInfo();
    EXPECT_TRUE(waitUntil([&] { return onScreen("artist-server-similar"); }, 30s));
    EXPECT_TRUE(onScreen("relatedArtist-0"));
}

// A library artist's tile: a press held on it gives the long-press cue and
// the artist's menu as a sheet, a secondary click the menu at the pointer,
// and a tap that artist's page.
TEST_F(ArtistRelatedShell, ALibraryArtistTileOpensItsMenuOnAHoldOrSecondaryClickAndItsPageOnATap)
{
    const QByteArray similar = other_.toUtf8();
    proxy_->interceptEvery(QStringLiteral("getArtistInfo2"), [similar](CountingProxy::Query&) {
        return std::optional(LoopbackHttpServer::Response::subsonicOk(
            R"("artistInfo2":{"similarArtist":[{"id":")" + similar + R"(","name":"Other"}]})"));
    });
    // Tall enough that the whole page, its footer too, is in view.
    quickWindow_->resize(1280, 1600);
    state_->router()->go(artistLocation(zed_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("artist-play"); }, 30s));
    timers_->advance(2500ms);
    ASSERT_TRUE(waitUntil([&] { return settled("relatedArtist-0"); }, 30s));

    std::vector<Haptic> played;
    TarloHaptics::setPerformHook([&played](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    const auto unhook = qScopeGuard([] { TarloHaptics::setPerformHook({}); });
    const QPoint tile = restingCentreOf("relatedArtist-0");
    QQuickItem* body = findAnywhere("artistBody");
    ASSERT_LT(tile.y(), body->mapToScene(QPointF(0, body->height())).y()) << "the tile is in the page's view";
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, tile);
    QQuickItem* ink = findAnywhere("relatedArtistInk-0");
    ASSERT_NE(ink, nullptr);
    EXPECT_GT(ink->opacity(), 0) << "the held tile shows its ink";
    EXPECT_EQ(ink->property("radius").toReal(), state_->theme()->mdRadius()) << "in the medium corner radius";
    ASSERT_TRUE(waitUntil([&] { return onScreen("entityMenuSheetList"); }));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, tile);
    EXPECT_EQ(played, std::vector<Haptic>{Haptic::longPress});
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !onScreen("entityMenuSheetList"); }));

    click("relatedArtist-0", Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return onScreen("desktopContextMenuScrim"); }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !onScreen("desktopContextMenuScrim"); }));
    EXPECT_EQ(played, std::vector<Haptic>{Haptic::longPress}) << "a secondary click gives no cue";

    click("relatedArtist-0");
    EXPECT_TRUE(waitUntil([&] { return location() == artistLocation(other_); }, 30s)) << location().toStdString();
}

// The server's photo of the artist (served here on 127.0.0.1, one of the
// server's hosts) fills the header by cover, sliding from its top in a
// header at most 1.5 times as wide as high to its middle in one at least 2.5
// times as wide. In this tall window the header is 0.32 of its width (260 to
// 420); a page at the desktop's least width is about 2.2 times as wide.
// Going back to the wide window, the page still starts at its header.
TEST_F(ArtistRelatedShell, TheArtistPhotoSlidesFromItsTopToItsMiddleAsTheHeaderWidens)
{
    // A tall picture: red on top, green in the middle, blue below.
    QImage picture(40, 120, QImage::Format_RGB32);
    const QColor bands[] = {Qt::red, Qt::green, Qt::blue};
    for (int third = 0; third < 3; ++third) {
        for (int y = third * 40; y < (third + 1) * 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                picture.setPixelColor(x, y, bands[third]);
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    LoopbackHttpServer photos([png](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response image;
        image.headers = {{"Content-Type", "image/png"}};
        image.body = png;
        return image;
    });
    const QByteArray url = photos.baseUrl().resolved(QUrl(QStringLiteral("/zed.png"))).toString().toUtf8();
    proxy_->interceptEvery(QStringLiteral("getArtistInfo2"), [url](CountingProxy::Query&) {
        return std::optional(
            LoopbackHttpServer::Response::subsonicOk(R"("artistInfo2":{"largeImageUrl":")" + url + R"("})"));
    });

    quickWindow_->resize(1600, 1000);
    state_->router()->go(artistLocation(zed_));
    for (const int windowWidth : {1600, 800, 1600}) {
        SCOPED_TRACE(windowWidth);
        quickWindow_->resize(windowWidth, 1000);
        ASSERT_TRUE(waitUntil([&] { return onScreen("artistHeaderPhoto") && onScreen("externalArtworkPicture"); }, 30s));
        QQuickItem* header = findAnywhere("artistHeaderPhoto");
        QQuickItem* photo = findAnywhere("externalArtworkPicture");
        ASSERT_TRUE(waitUntil([&] { return header->width() > 0 && header->width() < windowWidth; }));
        restingCentreOf("artistHeaderPhoto");
        // The page rests at its start, the whole header in view.
        QQuickItem* body = findAnywhere("artistBody");
        EXPECT_NEAR(body->property("contentY").toReal(), body->property("originY").toReal(), 0.5);
        const double ratio = header->width() / header->height();
        EXPECT_NEAR(header->height(), std::clamp(0.32 * header->width(), 260.0, 420.0), 0.5);
        // How far down the photo has slid: 0 at its top, 1 at its middle.
        const QRectF drawn = photo->mapRectToItem(header, QRectF(0, 0, photo->width(), photo->height()));
        EXPECT_NEAR(drawn.width(), header->width(), 0.5) << "the photo covers the header's width";
        EXPECT_NEAR(drawn.center().x(), header->width() / 2, 0.5);
        const double slid = drawn.top() / ((header->height() - drawn.height()) / 2);
        EXPECT_NEAR(slid, std::clamp(ratio - 1.5, 0.0, 1.0), 0.01) << header->width() << " x " << header->height();
        if (ratio >= 2.5) {
            // Where the scrim is clear (0.35 of the way down), the photo's middle band.
            const QImage image = grab(QStringLiteral("artist-photo-%1").arg(windowWidth));
            const QPointF at = header->mapToScene(QPointF(header->width() / 2, header->height() * 0.35));
            const QColor pixel = image.pixelColor((at * image.devicePixelRatio()).toPoint());
            EXPECT_GT(pixel.green(), 200) << pixel.name().toStdString();
            EXPECT_LT(pixel.red(), 60) << pixel.name().toStdString();
        } else {
            EXPECT_GT(slid, 0.3);
            EXPECT_LT(slid, 0.9) << "the page at the least width shows neither end";
        }
    }
}

// While the artist's info loads, a 2 px bar padded 4 above and below stands
// over the actions; a biography then closes 16 below its text, so the
// actions sit 32 under it.
TEST_F(ArtistRelatedShell, TheInfoBarAndTheBiographyKeepTheirGapsAboveTheActions)
{
    std::function<void()> sendInfo;
    proxy_->interceptEvery(QStringLiteral("getArtistInfo2"), [&sendInfo](CountingProxy::Query&) {
        LoopbackHttpServer::Response info = LoopbackHttpServer::Response::subsonicOk(
            R"("artistInfo2":{"biography":"Zed began in a garage and never left it."})");
        info.defer = [&sendInfo](std::function<void()> send) { sendInfo = std::move(send); };
        return std::optional(info);
    });
    state_->router()->go(artistLocation(zed_));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendInfo); }, 30s)) << "the info was never asked for";
    ASSERT_TRUE(waitUntil([&] { return onScreen("artistInfoProgress") && onScreen("artistActionBar"); }, 30s));
    const auto top = [&](const char* name) { return findAnywhere(name)->mapToScene(QPointF(0, 0)).y(); };
    const auto bottom = [&](const char* name) {
        QQuickItem* item = findAnywhere(name);
        return item->mapToScene(QPointF(0, item->height())).y();
    };
    EXPECT_EQ(findAnywhere("artistInfoProgress")->height(), 2);
    EXPECT_TRUE(waitUntil([&] { return top("artistActionBar") - bottom("artistInfoProgress") == 4 + 16; }))
        << top("artistActionBar") - bottom("artistInfoProgress");

    sendInfo();
    ASSERT_TRUE(waitUntil([&] { return onScreen("artistBiographyText") && !onScreen("artistInfoProgress"); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return top("artistActionBar") - bottom("artistBiographyText") == 16 + 16; }))
        << top("artistActionBar") - bottom("artistBiographyText");
}

// While the artist's queue is built (its refresh from the server held
// here), the page shows how far it has come under Play and Shuffle, and
// Cancel ends the run.
TEST_F(ArtistRelatedShell, PlayingAnArtistShowsItsProgressUntilCancelled)
{
    std::function<void()> sendArtist;
    proxy_->interceptEvery(QStringLiteral("getArtist"), [&sendArtist](CountingProxy::Query&) {
        LoopbackHttpServer::Response held = LoopbackHttpServer::Response::subsonicError(70, "held");
        held.defer = [&sendArtist](std::function<void()> send) { sendArtist = std::move(send); };
        return std::optional(held);
    });
    state_->router()->go(artistLocation(zed_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("artist-play"); }, 30s));
    EXPECT_FALSE(onScreen("artistPlaybackProgress"));
    click("artist-play");
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendArtist); }, 30s)) << "the artist was never refreshed";
    ASSERT_TRUE(waitUntil([&] { return onScreen("artistPlaybackProgress"); }));
    const QString status =
        QQmlProperty::read(find("artistPlaybackProgressText"), QStringLiteral("text")).toString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Loaded ")) || status == QStringLiteral("Loading artist queue"))
        << status.toStdString();

    click("artist-playback-cancel");
    EXPECT_TRUE(waitUntil([&] { return graph_->artistPlayback().state().stage == ArtistPlaybackStage::cancelled; }));
    EXPECT_TRUE(waitUntil([&] { return !onScreen("artistPlaybackProgress"); }));
    sendArtist();
}

// Typed letters reach the page through the window's keyboard wherever the
// focus is: large while typing, then in the badge; Escape shows all again.
TEST_F(ArtistRelatedShell, LettersTypedAnywhereFilterTheAlbumsWithTheOverlayAndBadge)
{
    const QString albumId = text(QStringLiteral("SELECT id FROM albums WHERE name = 'Plus Side'"));
    ASSERT_FALSE(albumId.isEmpty());
    const QByteArray card = ("artistAlbum-" + albumId).toUtf8();
    state_->router()->go(artistLocation(zed_));
    ASSERT_TRUE(waitUntil([&] { return onScreen(card.constData()); }, 30s));
    const auto model = [&] {
        QQuickItem* screen = findAnywhere("artistDetailScreen");
        return screen ? qvariant_cast<ArtistDetailViewModel*>(screen->property("model")) : nullptr;
    };
    ASSERT_NE(model(), nullptr);
    // The focus is on the window's content, not on the page.
    quickWindow_->contentItem()->forceActiveFocus();

    for (const char key : {'q', 'q'}) {
        QTest::keyClick(quickWindow_, key);
    }
    EXPECT_TRUE(waitUntil([&] { return model()->activeQuery() == QLatin1String("qq"); }));
    EXPECT_TRUE(waitUntil([&] { return onScreen("typeFilterOverlayText"); }));
    EXPECT_EQ(textOf("typeFilterOverlayText"), QStringLiteral("qq"));
    EXPECT_TRUE(waitUntil([&] { return !onScreen(card.constData()); }));
    EXPECT_TRUE(state_->typeFilterOwners().active()) << "the shell's keys step aside while it is typed";
    timers_->advance(TypeToFilter::kIdle);
    EXPECT_TRUE(waitUntil([&] { return !onScreen("typeFilterOverlayText"); }));
    EXPECT_TRUE(onScreen("artistTypeFilterBadge"));
    EXPECT_EQ(textOf("typeFilterBadgeText"), QStringLiteral("Filtering: \"qq\""));

    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return model()->activeQuery().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return onScreen(card.constData()); }));
    EXPECT_FALSE(onScreen("artistTypeFilterBadge"));
}

} // namespace
} // namespace tarlo::test
