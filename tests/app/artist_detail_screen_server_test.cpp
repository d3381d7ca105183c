// The artist page in an offscreen 1280 x 800 window over a library synced
// from supysonic: its states found by objectName, an album pressed, and the
// window grabbed.

#include "../providers/fake_playback_handler.h"
#include "app/wiring/library_screens.h"
#include "../providers/graph_test_support.h"
#include "../features/library/artist_detail_test_inputs.h"
#include "app/root/tarlo_app_state.h"
#include "common/completer.h"
#include "common_widgets/song_playback_indicator.h"
#include "database/daos/library_dao.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "quick_items.h"
#include "support/font_expectations.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/loopback_http_server.h"
#include "support/paths.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"
#include "tests/app/object_literals.h"
#include "theme/theme_object.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QAccessible>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Takes the place of the playback handler and writes down each queue it is handed instead of
// playing it. The two lists grow by one entry per call, so replaced.last() and starts.last()
// describe the same tap.
class RecordingHandler : public FakePlaybackHandler {
public:
    // Runs to its end without suspending, so the record is complete as soon as the call returns.
    // Of the options it keeps the start index alone.
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        replaced.append(ids);
        starts.append(options.startIndex);
        co_return;
    }
    // A tapped top track is a remote song: its selection stays current.
    bool isSelectionTraceCurrent(int) const override { return true; }
    // Song ids per call, in queue order; the entry at an index belongs to the start at the same
    // index below.
    QList<QStringList> replaced;
    QList<int> starts;
};

// Holds one whole application graph over a synced library, plus a local web server that plays the
// outside catalogue. A test first sets the switches (catalogue_, manyTopTracks_, photo_,
// desktop_), then calls open(), then looks items up by name through item(), shown() and click().
// The switches are read again at each request, so a test may also turn one off halfway.
class ArtistDetailScreenTest : public ::testing::Test {
protected:
    // The order matters: the outside server must exist before the graph, whose overrides carry its
    // address; the config must be loaded before a server is saved into it; the sync must have
    // ended before the artist is looked up. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        SupysonicServer* server = SupysonicServer::shared();
        ASSERT_NE(server, nullptr);
        registerRootTypes();
        // The lambda holds its own shared pointers to the switches, so it sees later changes and
        // stays valid for as long as the server keeps it. The flags are atomic, so a test may
        // write one while a request reads it.
        outside_ = std::make_unique<LoopbackHttpServer>(
            [catalogue = catalogue_, many = manyTopTracks_, photo = photo_](const LoopbackHttpServer::Request& r) {
                return answer(*catalogue, *many, *photo, r);
            });
        // Filled in after the server is made, because the address contains the one the server got.
        // No catalogue answer uses it yet: the switches are still off.
        photo_->url = outside_->baseUrl().resolved(QUrl(QStringLiteral("/photo.png"))).toString().toUtf8();
        AppGraphOverrides overrides = graphOverrides(connections_);
        const QUrl base = outside_->baseUrl().resolved(QUrl(QStringLiteral("/")));
        // Every integration service gets the same base, so their requests all end up in answer(),
        // where a path it does not know is a 404.
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        handler_ = std::make_shared<RecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(supysonicModel(*server)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        // Waits for the run itself to finish, so the library rows read next are the synced ones.
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        // The id is given by the server and cannot be written into the test, so it is found by the
        // artist's name. If no row matches, zed_ stays empty and the check below stops the test.
        for (const ArtistsTableData& artist : runTask(dao.getAllArtists())) {
            if (artist.name == QStringLiteral("Zed")) {
                zed_ = artist.id;
            }
        }
        ASSERT_FALSE(zed_.isEmpty());
    }
    // With `on`, the catalogue knows Zed and three top tracks, the second
    // of which the library lacks (with `many`, seven the library has);
    // otherwise every outside call is a 404. With the photo on, the
    // catalogue's artist has a photo, a light grey picture.
    struct Photo {
        // Off, the picture's own path is a 404 too, and the artist answers carry no picture field.
        std::atomic<bool> on = false;
        QByteArray url;
        // The encoded image bytes, sent as they are; a test must fill them before it turns the
        // photo on.
        QByteArray png;
        // The catalogue's related artists: one outside artist whose photo is gone.
        std::atomic<bool> relatedWithLostPhoto = false;
    };
    // Picks the answer by comparing the whole path, first match wins. It is static and takes the
    // switches as arguments, so a test can wrap it in a handler of its own and change one path
    // only.
    static LoopbackHttpServer::Response answer(const std::atomic<bool>& on, const std::atomic<bool>& many,
                                               const Photo& photo, const LoopbackHttpServer::Request& r)
    {
        using Response = LoopbackHttpServer::Response;
        // Starts with a comma so that it can be appended after the last member of a JSON object.
        // Without a photo it is empty and the object stays well formed.
        const QByteArray picture = photo.on ? R"(,"picture_xl":")" + photo.url + '"' : QByteArray();
        if (photo.on && r.path == QLatin1String("/photo.png")) {
            Response image;
            image.headers = {{"Content-Type", "image/png"}};
            image.body = photo.png;
            return image;
        }
        // The id 77 given here is the one that the /artist/77 paths below answer for, so the
        // search and the detail calls have to agree on it.
        if (on && r.path == QLatin1String("/search/artist")) {
            return Response::json(R"({"data":[{"id":77,"name":"Zed","nb_fan":3)" + picture + "}]}");
        }
        // Must stand before the plain top-tracks branch, which matches the same path and would
        // otherwise answer first.
        if (on && many && r.path == QLatin1String("/artist/77/top")) {
            QByteArray tracks;
            const QStringList titles{"Two", "One + One", "Three", "Four", "Five", "Six", "Seven"};
            for (int i = 0; i < titles.size(); ++i) {
                // Ids count up from 1 and ranks down from 900, so the order is unambiguous: the
                // first entry is id 1, "Two", rank 900, the last is id 7, "Seven", rank 894. The
                // comma goes before each entry but the first.
                tracks += (i > 0 ? "," : "") + QStringLiteral(R"({"id":%1,"title":"%2","rank":%3,"artist":{"id":77,"name":"Zed"}})")
                                                   .arg(i + 1).arg(titles.at(i)).arg(900 - i).toUtf8();
            }
            return Response::json("{\"data\":[" + tracks + "]}");
        }
        if (on && r.path == QLatin1String("/artist/77/top")) {
            // The unknown track sits between the two known ones, so a page that keeps catalogue
            // ranks shows 1 and 3, while one that renumbers would show 1 and 2.
            return Response::json(R"({"data":[)"
                                  R"({"id":1,"title":"Two","rank":900,"artist":{"id":77,"name":"Zed"}},)"
                                  R"({"id":2,"title":"Ghost","rank":800,"artist":{"id":77,"name":"Zed"}},)"
                                  R"({"id":3,"title":"One + One","rank":700,"artist":{"id":77,"name":"Zed"}}]})");
        }
        if (on && r.path == QLatin1String("/artist/77/albums")) {
            // More catalogue EPs than the page's width holds.
            QStringList albums;
            for (int i = 0; i < 12; ++i) {
                // Both places marked %1 take the same number: the first is id 140 titled "Outtake
                // 140", the last id 151 titled "Outtake 151".
                albums << QStringLiteral(R"({"id":%1,"title":"Outtake %1","release_date":"2021-05-01","record_type":"ep"})")
                              .arg(140 + i);
            }
            return Response::json((QStringLiteral(R"({"data":[)") + albums.join(u',') + QStringLiteral("]}")).toUtf8());
        }
        if (on && photo.relatedWithLostPhoto && r.path == QLatin1String("/artist/77/related")) {
            // Works on a copy, since replace() changes the array in place. No branch answers
            // /lost.png, so loading the picture ends in the 404 below.
            const QByteArray lost = QByteArray(photo.url).replace("/photo.png", "/lost.png");
            return Response::json(R"({"data":[{"id":5,"name":"Stranger","picture_xl":")" + lost + R"("}]})");
        }
        if (on && r.path == QLatin1String("/artist/77")) {
            // The count of 3 is what the subtitle later shows as "3 fans on Deezer".
            return Response::json(R"({"id":77,"name":"Zed","nb_fan":3)" + picture + "}");
        }
        if (on && r.path == QLatin1String("/search/track")) {
            // An empty result rather than a 404: with the catalogue on, a track search succeeds
            // and finds nothing.
            return Response::json(R"({"data":[]})");
        }
        // Reached by unknown paths and, with the switches off, by the known ones as well. That is
        // how a test gets a page fed by the library alone.
        return Response::json("{}", 404, "Not Found");
    }

    // Undone from the outside in: the window's items are bound to the model, and the model was
    // built on the graph, so each goes before the thing it uses. The graph is then disposed to the
    // end before the members are destroyed.
    void TearDown() override
    {
        window_.reset();
        model_.reset();
        runTask(graph_->dispose(), 60s);
    }

    // Builds the view model, publishes it to QML and loads the page into a fresh window. Without
    // inputs the page gets those made over the graph. A failed ASSERT returns from this helper and
    // not from the calling test, which then fails at its next check.
    void open(const QString& id, std::optional<ArtistDetailViewModel::Inputs> inputs = std::nullopt,
              std::optional<QString> name = {})
    {
        model_ = std::make_unique<ArtistDetailViewModel>(artistDetailDepsOf(*graph_), id, std::move(name),
                                                         inputs ? std::move(*inputs) : test::artistDetailInputsOver(*graph_));
        // The context properties must be set before the window is loaded, because the QML text
        // below binds to them by name. The engine does not take ownership; the fixture keeps both
        // objects alive.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("testIndicators"), &indicators_);
        QString error;
        // The placeholder becomes an attached property that marks the desktop form, or nothing. It
        // is read here once, so desktop_ has to be set before open().
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("ArtistDetailScreen { anchors.fill: parent; model: testModel; "
                                                "indicators: testIndicators; %1 }")
                                     .arg(desktop_ ? QStringLiteral("ShellScope.adaptiveContext: ({ isDesktop: true })")
                                                   : QString()),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        // Waits until the window is on show, so that the grabs and mouse events that follow reach
        // a live scene.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Null when no item of that name exists, which tests use to tell a section that was never made
    // from one that is merely hidden.
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    // True when the item exists and it and its ancestors up to the window's content item are
    // visible. Opacity and position do not count: an item scrolled out of the window is still
    // "shown", so tests scroll before they click such an item.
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
    // Waits for the item, then clicks its centre in window coordinates. The item must lie inside
    // the window at that moment, otherwise the click lands outside it.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        // Grabbing renders a frame, which carries out pending layout; without it the centre could
        // be computed from an item's old place.
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Laid out in the desktop form, as the shell gives it.
    bool desktop_ = false;
    // Declared before graph_, and so destroyed after it, as the graph's overrides are made from
    // it.
    SwitchableConnections connections_;
    FreshHome home_;
    // Shared with the request handler, hence a pointer: the handler must see the very flag that
    // the test flips.
    std::shared_ptr<std::atomic<bool>> catalogue_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> manyTopTracks_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Photo> photo_ = std::make_shared<Photo>();
    std::unique_ptr<LoopbackHttpServer> outside_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<RecordingHandler> handler_;
    QString zed_;
    // Declared before the engine that publishes it to QML, so it is still there while the engine
    // is torn down.
    PlaybackIndicatorSource indicators_;
    // The model and the window come after it, so they are destroyed first even if TearDown did not
    // reset them.
    QQmlEngine engine_;
    std::unique_ptr<ArtistDetailViewModel> model_;
    std::unique_ptr<QQuickWindow> window_;
};

// Runs with the catalogue off, so what the page shows comes from the library and the outside calls
// fail. Covers the header, the sections that must be absent, opening an album and the filter.
TEST_F(ArtistDetailScreenTest, ALibraryArtistShowsItsHeaderAndAlbumsAndAnAlbumOpens)
{
    QList<QStringList> opened;
    ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
    // Replaces navigation with a record of the album id and hero tag, so the press can be checked
    // without another page.
    inputs.openAlbum = [&opened](QString albumId, QString heroTag) { opened.append({albumId, heroTag}); };
    open(zed_, inputs);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistAlbumsHeader")); }, 30s));
    EXPECT_TRUE(shown(QStringLiteral("detail-page-shown")));
    EXPECT_FALSE(shown(QStringLiteral("artistBack"))) << "with content: no back button";
    EXPECT_FALSE(shown(QStringLiteral("artistFeaturedHeader"))) << "no appearances";
    // The sections this artist does not show are not made.
    for (const char* hidden : {"artist-header-image:", "artist-this-is-card", "artistSectionsError", "artistNoAlbums",
                               "artistFilterNoResults", "artistTopTracksLoading", "artist-missing-albums",
                               "artistRelatedNone"}) {
        // The top tracks answer after the albums, so their loading row may still stand for a moment.
        EXPECT_TRUE(waitUntil([&] { return item(QString::fromLatin1(hidden)) == nullptr; })) << hidden;
    }
    EXPECT_EQ(item(QStringLiteral("artistName"))->property("text").toString(), QStringLiteral("Zed"));
    // Plain text, so that an artist name or biography containing markup is drawn letter by letter
    // and not interpreted.
    EXPECT_EQ(item(QStringLiteral("artistName"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item(QStringLiteral("artistBiographyText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item(QStringLiteral("artistSubtitle"))->property("text").toString(), QStringLiteral("1 album"));

    // The name band is drawn in its surface colour.
    const QImage grab = window_->grabWindow();
    // A grab is measured in device pixels, items in logical ones. At a ratio of 2 the image is
    // 2560 x 1600, and that is why points are multiplied by the ratio before a pixel is read.
    ASSERT_EQ(grab.size(), QSize(1280, 800) * window_->devicePixelRatio());
    QQuickItem* band = item(QStringLiteral("artist-name-header"));
    // Just inside the band's top right corner, 4 px from both edges.
    const QPointF edge = band->mapToScene(QPointF(band->width() - 4, 4));
    // Compared through rgb(), which leaves the alpha out.
    EXPECT_EQ(grab.pixelColor(edge.toPoint() * window_->devicePixelRatio()).rgb(),
              band->property("color").value<QColor>().rgb());

    // The model's first album gives the id that is part of the card's object name and that the
    // press must hand on.
    const QString albumId = model_->ownAlbums().first().toMap().value(QStringLiteral("id")).toString();
    // Away from the centre, where the hover play button sits.
    QQuickItem* card = item(QStringLiteral("artistAlbum-") + albumId);
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, card->mapToScene(QPointF(12, 12)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Only the album id is compared; the hero tag is recorded but not checked.
    EXPECT_EQ(opened.first().first(), albumId);

    // A typed filter that matches no album shows the no-results view (the
    // window's keyboard hands typed letters to the page's type-to-filter).
    model_->setTypeFilterText(QStringLiteral("qqq"));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistFilterNoResults")); }));
    // The grid drops its rows at its next layout.
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("artistAlbumsHeader")); }));
}

// Over the photo the like heart is 26 px and white, a little dimmed until
// liked, so it stands out on the scrim in every theme; the name header's
// heart has the same size in the theme's colours.
TEST_F(ArtistDetailScreenTest, ThePhotoHeadersLikeHeartIsWhiteOverThePhoto)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(220, 220, 220));
    // The buffer writes straight into the bytes that the server will send. They have to be
    // complete before the photo is switched on.
    QBuffer png(&photo_->png);
    png.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&png, "PNG"));
    photo_->on = true;
    *catalogue_ = true;
    desktop_ = true;
    open(zed_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistPhotoLike")); }, 30s));
    // Finds the drawn heart inside a like button: the item named for the feedback scale if there
    // is one, otherwise the plain icon. Null when the button or both items are missing.
    const auto heartOf = [&](const char* button) {
        QQuickItem* like = item(QString::fromLatin1(button));
        QQuickItem* heart = like ? findItem(like, QStringLiteral("starButtonFeedbackScale")) : nullptr;
        return heart ? heart : (like ? findItem(like, QStringLiteral("starButtonIcon")) : nullptr);
    };
    // The dimmed opacity expected below holds for the unliked state, so that state is made sure of
    // first.
    ASSERT_FALSE(model_->liked());
    QQuickItem* heart = heartOf("artistPhotoLike");
    ASSERT_NE(heart, nullptr);
    EXPECT_TRUE(waitUntil([&] { return model_->likeEnabled(); }));
    EXPECT_EQ(heart->property("size").toReal(), 26.0);
    EXPECT_EQ(heart->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_NEAR(heart->opacity(), 0.8, 1e-6);
    // Liked: the filled heart in full white.
    item(QStringLiteral("artistPhotoLike"))->setProperty("starred", true);
    // The colour must not change with the like, only the opacity goes from 0.8 to 1.
    EXPECT_EQ(heart->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_NEAR(heart->opacity(), 1.0, 1e-6);
    QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
    window_->grabWindow().save(binaryDir() + QStringLiteral("/screenshots/artist-photo-header.png"));

    // The scrim over the photo: a third dark at the top, clear a third of
    // the way down, half dark two thirds down, nearly black at the bottom.
    {
        QQuickItem* header = item(QStringLiteral("artistHeaderPhoto"));
        ASSERT_NE(header, nullptr);
        QQuickItem* page = header->parentItem();
        // Climbs to the nearest ancestor that has a "flicking" property, which is how the
        // scrolling view is told from ordinary items: reading an undeclared property gives a null
        // value. The loop has no body, the step does the work.
        for (; page && page->property("flicking").isNull(); page = page->parentItem()) {
        }
        ASSERT_NE(page, nullptr);
        // The start of the content is originY, which need not be 0 in an item view, so scrolling
        // to 0 could leave the header partly out of sight.
        page->setProperty("contentY", page->property("originY"));
        ASSERT_TRUE(waitUntil([&] { return header->mapToScene(QPointF()).y() >= 56; }));
        // (The outside picture is not allowed here: the scrim lies over the page.)
        const QImage shot = window_->grabWindow();
        const qreal ratio = window_->devicePixelRatio();
        // Reads the grey value, 0 to 255, at a logical x and at a fraction of the header's height.
        // The shot is taken once, so the samples belong to one frame.
        const auto greyAt = [&](qreal x, qreal fraction) {
            const QPointF at = header->mapToScene(QPointF(x, header->height() * fraction));
            return qGray(shot.pixel((at * ratio).toPoint()));
        };
        // Four pixels to the left of the header the page is uncovered; that grey is the base which
        // the samples under the scrim are compared with.
        const int under = greyAt(-4, 0.5);
        // On a very dark page the expected values would fall within the tolerance of 2 of each
        // other. With a grey of 32 they are still apart: 32 clear, about 21 at the top, about 17
        // two thirds down.
        ASSERT_GT(under, 20) << "a page too dark to measure the scrim on";
        const qreal x = header->width() * 0.6;
        EXPECT_NEAR(greyAt(x, 0.36), under, 2);
        // Black of alpha a over a colour leaves (255 - a) / 255 of it. With a = 85 two thirds
        // remain, so a page grey of 60 should read about 40.
        EXPECT_NEAR(greyAt(x, 0.005), under * (255 - 85) / 255.0, 2);
        // Alpha 121 leaves 134 of 255, a little over half: a page grey of 60 should read about 32.
        EXPECT_NEAR(greyAt(x, 0.675), under * (255 - 121) / 255.0, 2);
        // An upper bound instead of a value: at most 20 of 255 parts of the light may remain, plus
        // 1 for rounding.
        EXPECT_LE(greyAt(x, 0.995), under * 20 / 255.0 + 1);
    }

    // Without the photo: the name header's heart, in the theme's inks.
    photo_->on = false;
    // Reports the address as failed, as a picture that did not load would. The server was switched
    // off just before, so a new request for it is a 404 as well, and the page falls back to the
    // name header.
    model_->photoFailedAt(QString::fromUtf8(photo_->url));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistLike")); }));
    QQuickItem* plain = heartOf("artistLike");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->property("size").toReal(), 26.0);
    // No dimming here, unlike the unliked heart over the photo.
    EXPECT_NEAR(plain->opacity(), 1.0, 1e-6);
}

// While the catalogue's top tracks are on their way, their outline shows
// a shimmering heading bar with 8 px corners, 12 above the rows.
TEST_F(ArtistDetailScreenTest, TheTopTracksOutlineHasItsShimmeringHeadingBar)
{
    std::function<void()> sendTopTracks;
    // Takes the place of the handler from SetUp but builds each response with the same answer(),
    // so the other paths behave as before.
    outside_->setHandler([catalogue = catalogue_, many = manyTopTracks_, photo = photo_,
                          &sendTopTracks](const LoopbackHttpServer::Request& r) {
        LoopbackHttpServer::Response response = answer(*catalogue, *many, *photo, r);
        if (r.path == QLatin1String("/artist/77/top")) {
            // Keeps the send callback instead of calling it: the request stays open until the test
            // calls it. Until a request has come in, the function is empty.
            response.defer = [&sendTopTracks](std::function<void()> send) { sendTopTracks = std::move(send); };
        }
        return response;
    });
    *catalogue_ = true;
    open(zed_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistTopTracksLoadingHeading")); }, 30s));
    QQuickItem* heading = item(QStringLiteral("artistTopTracksLoadingHeading"));
    // The class name of a type defined in QML carries a generated suffix, so only its beginning
    // can be compared.
    EXPECT_TRUE(QString::fromLatin1(heading->metaObject()->className()).startsWith(QStringLiteral("ShimmerPlaceholder")))
        << heading->metaObject()->className();
    EXPECT_EQ(heading->property("radius").toReal(), 8.0);
    QQuickItem* outline = item(QStringLiteral("artistTopTracksLoading"));
    ASSERT_NE(outline, nullptr);
    const QList<QQuickItem*> parts = outline->childItems();
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts.at(0), heading);
    // The gap is the second child's top less the heading's bottom: with a heading at 0 and 20
    // high, the rows must start at 32. It is polled because the layout settles a frame later.
    EXPECT_TRUE(waitUntil([&] { return std::abs(parts.at(1)->y() - (heading->y() + heading->height()) - 12) < 0.5; }))
        << parts.at(1)->y() - (heading->y() + heading->height());
    // The outline may be up before the request has arrived, and calling an empty function would
    // throw.
    ASSERT_TRUE(waitUntil([&] { return bool(sendTopTracks); }));
    sendTopTracks();
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("artistTopTracksLoading")) == nullptr; }, 30s));
}

// Two completers hold the page in its states: one keeps the first fetch pending and then ends it
// without a result, the other keeps the Retry pending. Nothing here depends on how fast an answer
// comes.
TEST_F(ArtistDetailScreenTest, AnUnknownRemoteArtistShowsLoadingThenTheFailedViewWithSearch)
{
    Completer<std::optional<LibrarySyncState>> answer;
    QStringList searches;
    ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
    Completer<LibrarySyncState> refreshed;
    // The lambda keeps a copy of the completer, and completing the local one ends a wait begun
    // through that copy.
    inputs.hydrate = [answer](QString) { return answer.wait(); };
    inputs.refresh = [refreshed](QString) { return refreshed.wait(); };
    inputs.openArtistSearch = [&searches](QString query) { searches.append(query); };
    // The library has no such artist, so the passed name is what the page can show in its bar and
    // in the search label.
    open(QStringLiteral("ext-deezer-artist-31337"), inputs, QStringLiteral("Lost Band"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-page-loading")); }));
    EXPECT_EQ(item(QStringLiteral("detail-page-loading-message"))->property("text").toString(),
              QStringLiteral("Loading Remote Artist…"));
    // The spinner in the message's muted ink, not the accent.
    EXPECT_EQ(item(QStringLiteral("detail-page-loading-spinner"))->property("color").value<QColor>(),
              item(QStringLiteral("detail-page-loading-message"))->property("color").value<QColor>());
    EXPECT_EQ(item(QStringLiteral("artistBarTitle"))->property("text").toString(), QStringLiteral("Lost Band"));
    EXPECT_TRUE(shown(QStringLiteral("artistBack")));
    // Under the header, the outline of one row of album tiles at the grid's size.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-album-grid-outline-tile")); }));
    QQuickItem* tile = item(QStringLiteral("detail-album-grid-outline-tile"));
    EXPECT_GT(tile->width(), 0);
    EXPECT_EQ(tile->width(), tile->height());

    // An empty result means that the fetch brought back no artist; the page has to leave loading
    // for the failed view.
    answer.complete(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-page-failed")); }));
    EXPECT_EQ(item(QStringLiteral("detail-page-failed-title"))->property("text").toString(),
              QStringLiteral("Could Not Load This Artist"));
    EXPECT_EQ(item(QStringLiteral("detail-page-search"))->property("text").toString(),
              QStringLiteral("Search for Lost Band"));
    window_->grabWindow();
    click(QStringLiteral("detail-page-search"));
    ASSERT_TRUE(waitUntil([&] { return !searches.isEmpty(); }));
    EXPECT_EQ(searches, QStringList{QStringLiteral("Lost Band")});

    // The bar's refresh is the detail pages' one: idle while only the
    // page's own fetch ran, spinning and disabled through a Retry.
    QQuickItem* refresh = item(QStringLiteral("detail-page-refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(item(QStringLiteral("detail-refresh-idle"))->opacity(), 1.0);
    click(QStringLiteral("detail-page-retry"));
    // The refresh input is still pending at this point, so the disabled state lasts until
    // refreshed is completed below.
    ASSERT_TRUE(waitUntil([&] { return !refresh->isEnabled(); }));
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("detail-refresh-running"))->opacity() == 1.0; }));
    EXPECT_EQ(item(QStringLiteral("detail-refresh-running"))->property("strokeWidth").toReal(), 2.0);
    LibrarySyncState failed;
    // A Retry that ends as failed must release the refresh button and leave the failed view up, so
    // that the user can try again.
    failed.status = LibrarySyncStatus::failed;
    refreshed.complete(failed);
    EXPECT_TRUE(waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-page-failed")); }));
}

// Seven top tracks: five rows and Show More, which slides the list open to
// seven over a quarter second; Show Less slides it shut again.
TEST_F(ArtistDetailScreenTest, ShowMoreAndShowLessSlideTheTopTracksOpenAndShut)
{
    for (const char* title : {"Three", "Four", "Five", "Six", "Seven"}) {
        // Adds the songs that the synced library lacks, under Zed's id, so that all seven
        // catalogue titles find a match. This has to happen before open(), while no page has yet
        // looked for matches.
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO songs (id, title, artist_name, artist_id, duration) VALUES (?, ?, 'Zed', ?, 1)"),
            {QStringLiteral("zed-") + QLatin1String(title), QString::fromLatin1(title), zed_}));
    }
    *catalogue_ = true;
    *manyTopTracks_ = true;
    open(zed_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistTopTrack-5")); }, 30s));
    // The sixth row does not exist while the list is shut; it is not just clipped away.
    EXPECT_EQ(item(QStringLiteral("artistTopTrack-6")), nullptr);
    QQuickItem* tiles = item(QStringLiteral("artistTopTrackTiles"));
    ASSERT_NE(tiles, nullptr);
    QObject* resize = tiles->property("resizeAnimation").value<QObject*>();
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->property("duration").toInt(), 250);
    // The rows' own height, which the tiles' height follows.
    QQuickItem* rows = item(QStringLiteral("artistTopTrackRows"));
    ASSERT_NE(rows, nullptr);
    // True when the list's height has caught up with its rows, within a pixel. The rows change
    // their own height at once and the list follows slowly, so during a slide this is false.
    const auto rested = [&] { return qAbs(tiles->height() - rows->implicitHeight()) < 1; };
    // The height must be above 0 as well: an empty list with empty rows would also count as
    // rested.
    ASSERT_TRUE(waitUntil([&] { return tiles->height() > 0 && rested() && !resize->property("running").toBool(); }));
    const double collapsed = tiles->height();

    // The label with its arrow: down to open, up to shut.
    const auto toggleTo = [&](const char* label, int count, const char* arrow) {
        QQuickItem* toggle = item(QStringLiteral("artistTopTracksToggle"));
        ASSERT_NE(toggle, nullptr);
        // The page rests at its start: scrolled, as a listener would, until the label is in view.
        QQuickItem* body = item(QStringLiteral("artistBody"));
        ASSERT_NE(body, nullptr);
        const double below = toggle->mapToScene(QPointF(0, toggle->height())).y() - (window_->height() - 40);
        if (below > 0) {
            body->setProperty("contentY", body->property("contentY").toReal() + below);
        }
        const double from = tiles->height();
        click(QStringLiteral("artistTopTracksToggle"));
        // Catches the animation while it runs. Were the height set directly, this wait would run
        // out.
        ASSERT_TRUE(waitUntil([&] { return resize->property("running").toBool(); })) << label;
        // The last expected row must be there while the list is still moving, not only once it has
        // opened.
        EXPECT_TRUE(shown(QStringLiteral("artistTopTrack-%1").arg(count)));
        EXPECT_FALSE(rested()) << "the size jumped";
        ASSERT_TRUE(waitUntil([&] { return !resize->property("running").toBool(); }));
        EXPECT_TRUE(waitUntil(rested)) << tiles->height() << " for rows of " << rows->implicitHeight();
        EXPECT_GT(qAbs(tiles->height() - from), 1);
        EXPECT_EQ(toggle->property("text").toString(), QString::fromLatin1(label));
        EXPECT_EQ(buttonIcon(toggle), (ButtonIcon{arrow, 18, false}));
    };
    EXPECT_EQ(item(QStringLiteral("artistTopTracksToggle"))->property("text").toString(), QStringLiteral("Show More"));
    EXPECT_EQ(buttonIcon(item(QStringLiteral("artistTopTracksToggle"))), (ButtonIcon{"keyboard_arrow_down", 18, false}));
    toggleTo("Show Less", 7, "keyboard_arrow_up");
    EXPECT_GT(tiles->height(), collapsed);
    const QString dir = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window_->grabWindow().save(dir + QStringLiteral("/artist_top_tracks_expanded.png"));
    toggleTo("Show More", 5, "keyboard_arrow_down");
    // Shutting must give back the height measured at the start, so no space is left behind by the
    // removed rows.
    EXPECT_NEAR(tiles->height(), collapsed, 1);

    // A row's actions stand clear of its time.
    QQuickItem* first = item(QStringLiteral("artistTopTrack-1"));
    QQuickItem* heart = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched again at every poll, because the actions may be made after the row and have no
        // width until they are laid out.
        heart = findItem(first, QStringLiteral("desktopSongActionsHeart"));
        return heart && heart->isVisible() && heart->width() > 0;
    }));
    QQuickItem* time = findItem(first, QStringLiteral("trackRowTime"));
    ASSERT_NE(time, nullptr);
    const double timeRight = time->mapToScene(QPointF(time->width(), 0)).x();
    // Left edge of the heart against the right edge of the time, with half a pixel allowed for
    // fractional layout.
    EXPECT_GE(heart->mapToScene(QPointF(0, 0)).x(), timeRight - 0.5) << "the actions cover the time";
    EXPECT_EQ(item(QStringLiteral("artistTopTrack-6")), nullptr);
}

// Follows the top tracks from the artist page to the ranked page and its menus. The steps build on
// each other: the second half replaces the window, and the last menu checks delete library rows
// and then block new ones, so they must stay at the end.
TEST_F(ArtistDetailScreenTest, TopTracksRowsPlayAndTheThisIsPageRanksEveryTrack)
{
    *catalogue_ = true;
    QStringList opened;
    ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
    inputs.openTopTracks = [&opened](QString artistId) { opened.append(artistId); };
    open(zed_, inputs);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistTopTracks")); }, 30s));
    EXPECT_TRUE(shown(QStringLiteral("artistTopTrack-1")));
    EXPECT_TRUE(shown(QStringLiteral("artistTopTrack-3")));
    EXPECT_EQ(item(QStringLiteral("artistTopTrack-2")), nullptr) << "an unmatched track is left out";
    EXPECT_FALSE(shown(QStringLiteral("artistTopTracksToggle"))) << "two tracks need no Show More";
    // Library songs carry the desktop actions once their rows are known.
    const QString firstSong = model_->topTrackRows().first().songId;
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("artist-top-track-menu-") + firstSong); }));
    EXPECT_EQ(item(QStringLiteral("artist-top-tracks-source"))->property("text").toString(),
              QStringLiteral("From Deezer"));
    {
        // The heading in the large title at 700, the ranks in the medium
        // title at 60 %; the caption stands under the heading, the rows 4
        // below it and one on the next.
        const auto style = [&](QQuickItem* at, const char* expression) {
            // Evaluated in the item's own context, so Theme resolves to the theme that applies to
            // this very item.
            QQmlExpression e(qmlContext(at), at, QString::fromLatin1(expression));
            return e.evaluate().value<QFont>();
        };
        QQuickItem* heading = item(QStringLiteral("artistTopTracksHeading"));
        QQuickItem* rank = item(QStringLiteral("artistTopTrackRank-1"));
        ASSERT_TRUE(heading && rank);
        test::expectFontIsStyle(heading->property("font").value<QFont>(),
                                style(heading, "Theme.text.weighted(Theme.text.titleLarge, Font.Bold)"));
        EXPECT_EQ(heading->property("font").value<QFont>().weight(), QFont::Bold);
        test::expectFontIsStyle(rank->property("font").value<QFont>(), style(rank, "Theme.text.titleMedium"));
        EXPECT_DOUBLE_EQ(rank->opacity(), 0.6);
        // An item's box in window coordinates, or an empty box at the origin when the item is
        // missing.
        const auto sceneBox = [&](const char* name) {
            QQuickItem* at = item(QString::fromLatin1(name));
            return at ? at->mapRectToScene(QRectF(0, 0, at->width(), at->height())) : QRectF();
        };
        window_->grabWindow();
        EXPECT_DOUBLE_EQ(sceneBox("artist-top-tracks-source").top(), sceneBox("artistTopTracksHeading").bottom());
        EXPECT_DOUBLE_EQ(sceneBox("artistTopTrackTiles").top(), sceneBox("artist-top-tracks-source").bottom() + 4);
        // Row 3 follows row 1 without a gap: the track that was left out takes no space either.
        EXPECT_DOUBLE_EQ(sceneBox("artistTopTrack-3").top(), sceneBox("artistTopTrack-1").bottom());
        EXPECT_EQ(item(QStringLiteral("artistTopTrackListeners-1")), nullptr) << "a Deezer seed has no listener count";
    }
    // The playing song's rank gives way to its marker.
    const auto marked = [&](const char* name) {
        QQuickItem* marker = item(QString::fromLatin1(name));
        return marker && marker->property("shown").toBool() && shown(QString::fromLatin1(name));
    };
    EXPECT_TRUE(shown(QStringLiteral("artistTopTrackRank-1")));
    EXPECT_FALSE(marked("artistTopTrackMarker-1"));
    // Names the song that counts as playing. The marker and the spoken description must follow
    // from this alone, with no playback involved.
    indicators_.setFacts({firstSong, false, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return marked("artistTopTrackMarker-1"); }));
    const auto announced = [&](const char* name) {
        // Reads what a screen reader would be told. An item without an accessible interface gives
        // an empty text, the same as one with nothing to announce.
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(item(QString::fromLatin1(name)));
        return a11y ? a11y->text(QAccessible::Description) : QString();
    };
    EXPECT_EQ(announced("artistTopTrack-1"), QStringLiteral("Now Playing"));
    EXPECT_EQ(announced("artistTopTrack-3"), QString());
    EXPECT_FALSE(shown(QStringLiteral("artistTopTrackRank-1")));
    EXPECT_TRUE(shown(QStringLiteral("artistTopTrackRank-3")));
    indicators_.setFacts({});
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("artistSubtitle"))->property("text").toString()
                                       == QStringLiteral("1 album • 3 fans on Deezer"); }));

    click(QStringLiteral("artistTopTrack-3"));
    ASSERT_TRUE(waitUntil([&] { return !handler_->replaced.isEmpty(); }, 30s));
    // The queue holds the two matched songs only, so the row ranked 3 is at index 1 of it. Passing
    // the rank or the catalogue position would start at the wrong place.
    EXPECT_EQ(handler_->replaced.last().size(), 2);
    EXPECT_EQ(handler_->starts.last(), 1) << "the second matched track";

    // Two matched songs of one album: one cover, no slideshow.
    EXPECT_TRUE(shown(QStringLiteral("artistThisIsCover")));
    EXPECT_FALSE(shown(QStringLiteral("artistThisIsCoverFallback")));
    // The title in the small headline; a press shows the card's ink, the release opens.
    QQuickItem* thisIsTitle = item(QStringLiteral("artistThisIsTitle"));
    ASSERT_NE(thisIsTitle, nullptr);
    QQmlExpression headline(qmlContext(thisIsTitle), thisIsTitle, QStringLiteral("Theme.text.headlineSmall.pixelSize"));
    EXPECT_EQ(thisIsTitle->property("font").value<QFont>().pixelSize(), headline.evaluate().toInt());
    EXPECT_EQ(thisIsTitle->property("font").value<QFont>().weight(), QFont::ExtraBold);
    QQuickItem* thisIsCard = item(QStringLiteral("artist-this-is-card"));
    EXPECT_EQ(thisIsCard->height(), 92) << "14 above and below the 64 of the artwork";
    {
        // Two lines of a large text scale are taller than the artwork: the
        // card grows to keep 14 below them.
        QQmlProperty scale(thisIsCard, QStringLiteral("Theme.textScale"), qmlContext(thisIsCard));
        ASSERT_TRUE(scale.write(1.5));
        window_->resize(360, 800);
        EXPECT_TRUE(waitUntil([&] {
            // A frame is drawn at each poll, because the new width reaches the text's line
            // breaking only through a layout pass.
            window_->grabWindow();
            return thisIsTitle->property("lineCount").toInt() == 2;
        })) << thisIsTitle->property("lineCount").toInt();
        const double titleHeight = thisIsTitle->height();
        EXPECT_GT(titleHeight, 64);
        // The 28 is the padding of 14 above and below. Once the title is taller than 64 the card
        // follows it and no longer the artwork.
        EXPECT_EQ(thisIsCard->height(), titleHeight + 28);
        const double titleBottom = thisIsTitle->mapToItem(thisIsCard, QPointF(0, titleHeight)).y();
        EXPECT_EQ(titleBottom, thisIsCard->height() - 14) << "the title ran past the card's padding";
        // Put back before the press below, whose position is worked out from the card's normal
        // size.
        ASSERT_TRUE(scale.write(1.0));
        window_->resize(1280, 800);
        EXPECT_TRUE(waitUntil([&] {
            window_->grabWindow();
            return thisIsCard->height() == 92;
        }));
    }
    window_->grabWindow();
    const QPoint cardCentre =
        thisIsCard->mapToScene(QPointF(thisIsCard->width() / 2, thisIsCard->height() / 2)).toPoint();
    EXPECT_EQ(item(QStringLiteral("artistThisIsInk"))->opacity(), 0.0);
    // Press and release are sent apart so that the ink can be seen in between; the card may open
    // only on the release.
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, cardCentre);
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("artistThisIsInk"))->opacity() > 0; }));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, cardCentre);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{zed_});

    // The ranked page: all three rows, the missing one marked and searchable.
    QStringList searches;
    QList<QStringList> downloads;
    ArtistTopTracksPlaylistViewModel::Inputs pageInputs = test::artistTopTracksInputsOver(*graph_);
    pageInputs.openSearch = [&searches](QString query) { searches.append(query); };
    // Records the ids and finishes without suspending, so no download starts.
    pageInputs.downloadSongs = [&downloads](QStringList ids) -> QCoro::Task<void> {
        downloads.append(ids);
        co_return;
    };
    // A local object, published to QML below. It lives only until the end of this test, which is
    // why the window is let go by hand at the end.
    ArtistTopTracksPlaylistViewModel page(artistTopTracksDepsOf(*graph_), zed_, pageInputs);
    PlaybackIndicatorSource indicators;
    engine_.rootContext()->setContextProperty(QStringLiteral("topTracksModel"), &page);
    engine_.rootContext()->setContextProperty(QStringLiteral("topTracksIndicators"), &indicators);
    QString error;
    // The artist page's window is released by this assignment, once the new one has been loaded.
    // From here on item(), shown() and click() look at the ranked page.
    window_ = loadTestWindow(engine_,
                             QStringLiteral("ArtistTopTracksPlaylistDetailScreen { anchors.fill: parent; "
                                            "model: topTracksModel; indicators: topTracksIndicators }"),
                             1280, 800, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artistTopTracksRow-3")); }, 30s));
    EXPECT_EQ(item(QStringLiteral("artistTopTracksTitle"))->property("text").toString(), QStringLiteral("This Is Zed"));
    // Counts the unmatched track as well, unlike the queue on the artist page.
    EXPECT_EQ(item(QStringLiteral("artistTopTracksSubtitle"))->property("text").toString(),
              QStringLiteral("Zed · 3 songs"));
    EXPECT_LT(item(QStringLiteral("artistTopTracksRow-2"))->opacity(), 1.0) << "unavailable rows are dimmed";
    EXPECT_TRUE(shown(QStringLiteral("artist-top-tracks-desktop-fade")));
    {
        // The title in the small display at 800 with a line height of 1.1,
        // the subtitle in the medium body, ranks in the medium title.
        const auto style = [&](QQuickItem* at, const char* expression) {
            QQmlExpression e(qmlContext(at), at, QString::fromLatin1(expression));
            return e.evaluate().value<QFont>();
        };
        QQuickItem* heading = item(QStringLiteral("artistTopTracksHeading"));
        QQuickItem* subtitle = item(QStringLiteral("artistTopTracksSubtitle"));
        QQuickItem* rank = item(QStringLiteral("artistTopTracksRank-1"));
        ASSERT_TRUE(heading && subtitle && rank);
        test::expectFontIsStyle(heading->property("font").value<QFont>(),
                                style(heading, "Theme.text.weighted(Theme.text.displaySmall, Font.ExtraBold)"));
        EXPECT_EQ(heading->property("font").value<QFont>().weight(), QFont::ExtraBold);
        EXPECT_DOUBLE_EQ(heading->property("lineHeight").toDouble(), 1.1);
        test::expectFontIsStyle(subtitle->property("font").value<QFont>(), style(subtitle, "Theme.text.bodyMedium"));
        test::expectFontIsStyle(rank->property("font").value<QFont>(), style(rank, "Theme.text.titleMedium"));

        // The column header and the rows stand 24 in from the list's sides.
        QQuickItem* list = item(QStringLiteral("artistTopTracksList"));
        QQuickItem* columns = item(QStringLiteral("artistTopTracksTrackHeader"));
        ASSERT_TRUE(list && columns);
        EXPECT_TRUE(shown(QStringLiteral("artistTopTracksTrackHeader")));
        EXPECT_EQ(columns->property("numberColumnWidth").toReal(), 30);
        EXPECT_EQ(columns->property("leadingWidth").toReal(), 82);
        EXPECT_EQ(columns->property("leadingGap").toReal(), 12);
        EXPECT_EQ(columns->property("trailingWidth").toReal(), 96);
        for (QQuickItem* part : {columns, item(QStringLiteral("artistTopTracksRow-1")),
                                 item(QStringLiteral("artistTopTracksRow-2"))}) {
            ASSERT_NE(part, nullptr);
            SCOPED_TRACE(part->objectName().toStdString());
            EXPECT_DOUBLE_EQ(part->mapToItem(list, QPointF(0, 0)).x(), 24);
            // 24 px on each side make 48, so a list 1000 wide has rows of 952.
            EXPECT_DOUBLE_EQ(part->width(), list->width() - 48);
        }
        QQuickItem* header = item(QStringLiteral("artist-top-tracks-desktop-header"));
        QQuickItem* firstRow = item(QStringLiteral("artistTopTracksRow-1"));
        // Compares the first row's top with the lower edge of the column header; half a pixel is
        // allowed for rounding.
        EXPECT_GT(firstRow->mapToItem(list, QPointF(0, 0)).y(), columns->mapToItem(list, QPointF(0, columns->height())).y() - 0.5)
            << "the column header stands above the rows";
        EXPECT_GT(columns->mapToItem(list, QPointF(0, 0)).y(), header->mapToItem(list, QPointF(0, header->height())).y())
            << "and below the header's fade";

        // The playing row is announced as such.
        indicators.setFacts({page.rows().at(0).songId, false, std::nullopt});
        EXPECT_TRUE(waitUntil([&] {
            QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(item(QStringLiteral("artistTopTracksRow-1")));
            return a11y && a11y->text(QAccessible::Description) == QStringLiteral("Now Playing");
        }));
        indicators.setFacts({});

        // Flat surfaces: the fade band is the page's surface, without a gradient.
        QQuickItem* fadeBand = item(QStringLiteral("artist-top-tracks-desktop-fade"));
        // Takes a new grab at each call, so a change of theme is seen. The argument is the
        // distance from the band's top, at the middle of its width.
        const auto sampled = [&](double atY) {
            const QImage image = window_->grabWindow();
            const QPointF at = fadeBand->mapToScene(QPointF(fadeBand->width() / 2, atY));
            return image.pixelColor(at.toPoint());
        };
        // The differences of the three channels are added up: two greys of 32 and 34 differ by 6
        // and still count as the same, 32 and 35 differ by 9 and do not.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
        };
        // Read afresh: a new theme brings new colours.
        const auto surfaceNow = [&] {
            QQmlExpression e(qmlContext(fadeBand), fadeBand, QStringLiteral("Theme.colors.surface"));
            return e.evaluate().value<QColor>();
        };
        const QColor surface = surfaceNow();
        EXPECT_FALSE(near(sampled(1), surface)) << "the fade starts in the header's colour";
        ThemeInputs flatInputs;
        flatInputs.flat = true;
        // The engine is the parent and deletes the theme object with itself, so it outlives the
        // window that uses it.
        auto* flatTheme = new ThemeData(std::make_shared<const TarloTheme>(buildDarkTheme(0xFF3366CCu, flatInputs)), &engine_);
        ASSERT_TRUE(flatTheme->flatSurfaces());
        // Overrides the theme at this one item, which is enough for the band and needs no change
        // to the rest of the page.
        QQmlProperty themeData(fadeBand, QStringLiteral("Theme.data"), qmlContext(fadeBand));
        ASSERT_TRUE(themeData.write(QVariant::fromValue(flatTheme)));
        EXPECT_TRUE(waitUntil([&] { return fadeBand->property("flat").toBool(); }));
        const QColor flatSurface = surfaceNow();
        EXPECT_TRUE(near(sampled(1), flatSurface)) << sampled(1).name().toStdString() << " for "
                                                   << flatSurface.name().toStdString();
        // Near the lower edge the colour must be the same as at the top: a gradient would show as
        // a difference between the two.
        EXPECT_TRUE(near(sampled(fadeBand->height() - 2), flatSurface));
        // Takes the override away again, so that the checks below see the page in its usual theme.
        themeData.reset();
    }
    click(QStringLiteral("artistTopTracksSearch-2"));
    ASSERT_TRUE(waitUntil([&] { return !searches.isEmpty(); }));
    // The search text is the track's title followed by the artist's name.
    EXPECT_EQ(searches, QStringList{QStringLiteral("Ghost Zed")});

    // The header: the matched songs' covers in turn, from the first;
    // Download takes the matched songs in rank order.
    EXPECT_EQ(page.artwork().kind(), VirtualPlaylistArtworkKind::slideshow);
    EXPECT_EQ(page.artwork().coverArtIds(), page.coverArtIds());
    EXPECT_TRUE(shown(QStringLiteral("artistTopTracksCover")));
    EXPECT_EQ(item(QStringLiteral("artistTopTracksCover"))->property("coverArtId").toString(),
              page.coverArtIds().first());
    click(QStringLiteral("artist-top-tracks-download"));
    ASSERT_TRUE(waitUntil([&] { return !downloads.isEmpty(); }));
    const QList<RankedTrackRow> rows = page.rows();
    // Indexes 0 and 2 are ranks 1 and 3. The row between them has no song in the library and must
    // not be passed on as an empty id.
    EXPECT_EQ(downloads.front(), (QStringList{rows.at(0).songId, rows.at(2).songId}));

    // A matched row's More asks for its menu, anchored at the button.
    QSignalSpy menus(&page, &ArtistTopTracksPlaylistViewModel::rowMenuReady);
    click(QStringLiteral("artistTopTracksMore-3"));
    ASSERT_TRUE(waitUntil([&] { return menus.count() == 1; }));
    EXPECT_EQ(menus[0][0].toString(), rows.at(2).songId);
    EXPECT_TRUE(menus[0][1].isValid());

    // The playing song's row shows the marker in place of its rank.
    const QString third = rows.at(2).songId;
    EXPECT_TRUE(shown(QStringLiteral("artistTopTracksRank-3")));
    EXPECT_FALSE(marked("artistTopTracksMarker-3"));
    indicators.setFacts({third, false, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return marked("artistTopTracksMarker-3"); }));
    EXPECT_FALSE(shown(QStringLiteral("artistTopTracksRank-3")));
    EXPECT_TRUE(shown(QStringLiteral("artistTopTracksRank-1")));
    EXPECT_FALSE(marked("artistTopTracksMarker-1"));

    // A song found on the server but gone from the library is kept as a
    // provisional row first, and its menu opens by its id.
    QSignalSpy fieldMenus(&page, &ArtistTopTracksPlaylistViewModel::rowMenuFromFields);
    // The row goes from the database while the page keeps the one it has loaded, so the song is
    // known to the page but no longer to the library.
    runTask(graph_->database().execute(QStringLiteral("DELETE FROM songs WHERE id = ?"), {third}));
    click(QStringLiteral("artistTopTracksMore-3"));
    ASSERT_TRUE(waitUntil([&] { return menus.count() == 2; }));
    EXPECT_EQ(menus[1][0].toString(), third);
    EXPECT_EQ(fieldMenus.count(), 0);
    // Read back from the database, to show that the click stored the song and did not merely open
    // a menu.
    const std::optional<SongsTableData> kept = runTask(LibraryDao(graph_->database()).getSongById(third));
    ASSERT_TRUE(kept.has_value()) << "stored before its menu opened";
    EXPECT_TRUE(kept->isProvisional);

    // A song the library lacks and cannot store still gets its menu, from
    // the row's own fields.
    runTask(graph_->database().execute(QStringLiteral("DELETE FROM songs WHERE id = ?"), {third}));
    // The trigger makes every insert into songs fail with an error, as a full disk would, while
    // reads and deletes still work.
    runTask(graph_->database().execute(QStringLiteral("CREATE TRIGGER refuse_songs BEFORE INSERT ON songs "
                                                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    click(QStringLiteral("artistTopTracksMore-3"));
    ASSERT_TRUE(waitUntil([&] { return fieldMenus.count() == 1; }));
    const SongsTableData fields = fieldMenus[0][0].value<SongsTableData>();
    EXPECT_EQ(fields.id, third);
    EXPECT_EQ(fields.title, rows.at(2).title);
    EXPECT_TRUE(fieldMenus[0][1].isValid());
    EXPECT_EQ(menus.count(), 2) << "no menu by an id the library does not hold";
    // The page and its indicators are locals and are destroyed when this body ends, before
    // TearDown runs. The window bound to them has to go first.
    window_.reset();
}

// The catalogue's albums that the library lacks stand on a shelf that
// pages sideways with its desktop buttons.
TEST_F(ArtistDetailScreenTest, MissingAlbumsPageSidewaysOnTheirShelf)
{
    *catalogue_ = true;
    desktop_ = true;
    open(zed_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("missing-album-140")); }, 30s));
    QQuickItem* shelf = item(QStringLiteral("artist-missing-albums-shelf"));
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->property("itemCount").toInt(), 12);
    // Into view: the shelf sits in the page's footer, below its first screen.
    QQuickItem* body = item(QStringLiteral("artistBody"));
    ASSERT_NE(body, nullptr);
    // Scrolls to the end anew at each poll: sections that load late make the page longer, and one
    // early jump would then stop short of the shelf.
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(body, "positionViewAtEnd");
        window_->grabWindow();
        const QPointF bottom = shelf->mapToScene(QPointF(0, shelf->height()));
        return bottom.y() <= window_->height();
    }));
    QQuickItem* next = findShownItem(shelf, QStringLiteral("contentShelfNextButton"));
    QQuickItem* previous = findShownItem(shelf, QStringLiteral("contentShelfPreviousButton"));
    QQuickItem* list = findShownItem(shelf, QStringLiteral("contentShelfList"));
    ASSERT_TRUE(next && previous && list);
    // At the start of the shelf there is nothing to go back to, so only the next button shows.
    ASSERT_TRUE(waitUntil([&] { return next->isVisible() && !previous->isVisible(); }));
    EXPECT_EQ(next->parentItem()->parentItem()->property("message").toString(), QStringLiteral("Next Items"));
    window_->grabWindow();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
    // 85 % of the width, never beyond the end.
    const double target =
        std::min(0.85 * list->width(), list->property("contentWidth").toReal() - list->width());
    EXPECT_TRUE(waitUntil([&] {
        // Within a pixel of the target, which is also when the scrolling has come to rest. The
        // previous button must have appeared by then.
        return std::abs(list->property("contentX").toReal() - target) < 1 && previous->isVisible();
    }));
    QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
    window_->grabWindow().save(binaryDir() + QStringLiteral("/screenshots/artist-missing-albums.png"));

    // The section's width (the window less the page's 8 px sides) sizes the
    // cards and the shelf's sides; the gap between cards follows the room
    // left inside those sides.
    const struct {
        int window;
        double padding;
        double card;
        // The expected gap. It is 12 at the widest window and 8 at the other two, although the
        // card's width changes between those.
        double gap;
    } widths[] = {{1280, 24, 164, 12}, {640, 24, 164, 8}, {600, 12, 150, 8}};
    QQuickItem* section = item(QStringLiteral("artist-missing-albums"));
    ASSERT_NE(section, nullptr);
    for (const auto& w : widths) {
        SCOPED_TRACE(w.window);
        window_->resize(w.window, 800);
        EXPECT_TRUE(waitUntil([&] {
            window_->grabWindow();
            // At 1280 the section is 1264 wide and the shelf 1264 - 48 = 1216; at 600 they are 584
            // and 584 - 24 = 560. Both are waited for before the card and the gap are read.
            return section->width() == w.window - 16 && shelf->width() == w.window - 16 - 2 * w.padding;
        })) << section->width() << " " << shelf->width();
        EXPECT_EQ(shelf->property("itemWidth").toReal(), w.card);
        EXPECT_EQ(shelf->property("spacing").toReal(), w.gap);
    }
}

// An outside artist's tile whose photo cannot load shows the person
// outline in its place.
TEST_F(ArtistDetailScreenTest, AnOutsideArtistsLostPhotoLeavesThePersonOutline)
{
    *catalogue_ = true;
    // The lost address is made from the photo's, which SetUp has already filled in, so the photo
    // itself can stay off.
    photo_->relatedWithLostPhoto = true;
    desktop_ = true;
    open(zed_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("artist-fans-also-like")); }, 30s));
    QQuickItem* tile = item(QStringLiteral("relatedArtist-0"));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        // Looked up afresh at each poll, since the fallback appears only after the download has
        // failed. Its "item" is null until the content is made, and the wait goes on until that
        // content names the person icon.
        QQuickItem* fallback = findShownItem(tile, QStringLiteral("externalArtworkFallback"));
        QQuickItem* outline = fallback ? fallback->property("item").value<QQuickItem*>() : nullptr;
        return outline && outline->property("placeholderIcon").toString() == QStringLiteral("person");
    }, 30s)) << "the tile stays blank";
}

} // namespace
} // namespace tarlo::test
