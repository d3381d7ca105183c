// The cover views in an offscreen window: where the pixels come from, the
// interest held with the coordinator, retry, recovery and outside artwork.

#include "api/subsonic_api_client.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/cover_art_image_controller.h"
#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/external_artwork_image_controller.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "providers/cover_art_cells.h"

#include "tests/app/quick_items.h"
#include "tests/common_widgets/cover_test_images.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/support/task_runner.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QMetaEnum>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

#define LOAD(...) ASSERT_NO_FATAL_FAILURE(load(__VA_ARGS__))

using test::hugeDeclaredPng;
using test::solidPng;

Response image(const QByteArray& bytes, const QByteArray& type = "image/png")
{
    Response r;
    r.headers = {{"Content-Type", type}};
    r.body = bytes;
    return r;
}

} // namespace

namespace {

// Runs the real client, cache, recovery coordinator and hub against a loopback server, so a test
// goes the whole way from a QML view to an HTTP request and back to pixels. What the application
// would decide is answered by callbacks that read plain fixture fields at the moment of the call,
// such as signedIn_, shape_, permanent_ and enabled_. A test steers them by assignment, as a rule
// before load(), because changing a field tells the views nothing.
class CoverArtImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        ASSERT_TRUE(dir_.isValid());
        server_.setHandler([this](const LoopbackHttpServer::Request& request) {
            const QString id = request.queryValue(QStringLiteral("id"));
            // Noted before the answer is chosen or delayed, so a request that later times out
            // still counts in servedCount().
            served_.append(id);
            // An id without an answer of its own gets a red picture, so red pixels mean the
            // server's default answer, while green is used for a permanent file or a later cover.
            if (const auto found = answers_.constFind(id); found != answers_.cend()) {
                return *found;
            }
            return image(solidPng(Qt::red));
        });
        client_ = std::make_shared<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                      server_.baseUrl().toString());
        makeCache(5s);
        recovery_ = std::make_unique<CoverArtRecoveryCoordinator>([](QString) -> QCoro::Task<void> { co_return; });

        CoverArtImageServices services = test::signedOutCoverServices();
        services.client = [this] { return signedIn_ ? client_ : nullptr; };
        // Looked up on each call, not captured, so a test can swap the cache with makeCache()
        // before it loads a view.
        services.cache = [this] { return cache_.get(); };
        services.permanentFileNow = [this](const QString& id) -> std::optional<QString> {
            if (const auto found = permanent_.constFind(id); found != permanent_.cend()) {
                return *found;
            }
            return std::nullopt;
        };
        services.artworkShape = [this](ArtworkShapeRole) { return shape_; };
        services.evictOnce = [this](const QString& key, const QString& file) {
            evictions_.append(key);
            return recovery_->evictOnce(key, *cache_, file);
        };
        services.allowsUrl = [this](const QUrl& url, std::optional<IntegrationFeature> feature) {
            // The loopback servers share a host and differ by port, so the port tells the
            // signed-in server from outside ones. Another address needs a named feature that is in
            // enabled_; without a feature it is refused.
            if (url.port() == server_.port()) {
                return true; // the signed-in server
            }
            return feature && enabled_.contains(*feature);
        };
        services.recordIfBlocked = [this](const QUrl& url, bool allowed) {
            if (!allowed) {
                blocked_.append(url.toString());
            }
        };
        hub_ = std::make_unique<CoverArtImageHub>(std::move(services));
        // The hub must be on the engine before the first scene is loaded, since the views in that
        // scene get their pictures through it.
        hub_->install(engine_);
    }

    void TearDown() override
    {
        // The views go before the cache, so none is left asking for a picture when it closes. The
        // cache is still null when SetUp stopped at the directory check.
        window_.reset();
        if (cache_) {
            cache_->close(true);
        }
    }

    // Builds a cache that accepts the loopback host, and replaces the one before it. Each uses the
    // same folders under dir_, so files on disk carry over. Call it before load(), while no view
    // is working with the old cache.
    void makeCache(std::chrono::milliseconds timeout)
    {
        CoverArtHttpPolicy policy;
        const quint16 port = server_.port();
        policy.allowAddress = [](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1"); };
        policy.isServerAddress = [port](const QUrl& url) { return url.port() == port; };
        policy.rewriteRequest = [this](const QUrl& url) { return client_->coverArtRequestUri(url); };
        policy.allowFeatureUri = [](const QUrl&, const QString&) { return true; };
        // A timeout of 400 ms gives 200 to connect, 200 for the response and 400 for the body. The
        // 5 s from SetUp give 2500 for the response, enough for the answers that tests delay by
        // 800 or 1500 ms.
        policy.connectionTimeout = timeout / 2;
        policy.responseTimeout = timeout / 2;
        policy.bodyReadTimeout = timeout;
        const QString root = dir_.path();
        CoverArtCache::Options options{.root = [root] { return root + QStringLiteral("/cache"); },
                                       .supportDirectory = [root] { return root + QStringLiteral("/support"); }};
        QDir().mkpath(root + QStringLiteral("/cache"));
        QDir().mkpath(root + QStringLiteral("/support"));
        cache_ = std::make_unique<CoverArtCache>(QStringLiteral("test_cover_cache"), options, 0, policy,
                                                 std::make_shared<CoverArtLoadCoordinator>());
    }

    void load(const QString& body, int width = 400, int height = 400)
    {
        QString error;
        // The extra first property exposes the theme's colour on the window, so a test compares
        // the placeholder with the live theme instead of a fixed value. The blue background shows
        // wherever a view draws nothing.
        window_ = test::loadTestWindow(
            engine_, QStringLiteral("readonly property color placeholderTop: Theme.colors.surfaceContainerHigh\n") + body,
            width, height, QStringLiteral("#0000ff"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    QQuickItem* item(const QString& name) const { return test::findItem(window_->contentItem(), name); }
    CoverArtImageController* controllerOf(const QString& name) const
    {
        QQuickItem* view = item(name);
        return view ? qobject_cast<CoverArtImageController*>(view->property("controller").value<QObject*>()) : nullptr;
    }
    QColor pixelAt(QPoint point) const { return window_->grabWindow().pixelColor(point); }
    static bool near(QColor a, QColor b, int tolerance = 24)
    {
        // The channels are compared one by one. A tolerance of 24 out of 255 takes in blending and
        // scaling but keeps red, green and blue well apart.
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
               && std::abs(a.blue() - b.blue()) <= tolerance;
    }
    bool pixelIs(QPoint point, QColor color) const
    {
        // Grabs a new frame on each turn, for up to ten seconds, as loading and decoding finish
        // later. This suits a state that is still to come; that a picture has stayed as it was
        // must be read once, with pixelAt().
        return waitUntil([&] { return near(pixelAt(point), color); }, 10s);
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    int servedCount(const QString& id) const { return int(served_.count(id)); }

    QTemporaryDir dir_;
    LoopbackHttpServer server_{[](const LoopbackHttpServer::Request&) { return Response(); }};
    QHash<QString, Response> answers_;
    QStringList served_;
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<CoverArtCache> cache_;
    std::unique_ptr<CoverArtRecoveryCoordinator> recovery_;
    // Cover id to the path of its downloaded copy; an id that is not in here has none.
    QHash<QString, QString> permanent_;
    QString shape_ = QStringLiteral("rounded");
    QStringList evictions_;
    QSet<IntegrationFeature> enabled_;
    QStringList blocked_;
    bool signedIn_ = true;
    // The order from here on matters. Members are destroyed in reverse, so the window falls first,
    // then the hub, then the engine, and only after them the recovery coordinator and the cache
    // that the hub's callbacks reach.
    QQmlEngine engine_;
    std::unique_ptr<CoverArtImageHub> hub_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(CoverArtImageViewTest, AnEmptyIdShowsThePlaceholderAndHoldsNoInterest)
{
    LOAD(QStringLiteral(R"(CoverArtImage { objectName: "cover"; width: 200; height: 200; coverArtId: "" })"));
    CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->showPlaceholder());
    // -1 is how the controller says that it holds no interest with the load coordinator.
    EXPECT_EQ(controller->interestPriority(), -1);
    const QColor top = window_->property("placeholderTop").value<QColor>();
    EXPECT_TRUE(pixelIs(QPoint(100, 3), top)) << pixelAt(QPoint(100, 3)).name().toStdString() << top.name().toStdString();
    EXPECT_TRUE(served_.isEmpty());
}

TEST_F(CoverArtImageViewTest, ThePlaceholderIconFollowsTheViewsSideAndTheFillRunsCornerToCorner)
{
    LOAD(QStringLiteral(R"(
    Column {
        CoverArtImage { objectName: "cover"; width: 193; height: 193; coverArtId: "" }
        SongSheetHeader { objectName: "header"; width: 300; title: "Blue in Green" }
    })"));
    QQuickItem* cover = item(QStringLiteral("cover"));
    ASSERT_NE(cover, nullptr);
    QQuickItem* icon = test::findItem(cover, QStringLiteral("coverArtPlaceholderIcon"));
    ASSERT_NE(icon, nullptr);
    // 0.3 of the side, clamped to 20..72, without an id to load as well.
    const struct {
        double side;
        double iconSize;
    } sizes[] = {{193, 57.9}, {40, 20}, {300, 72}, {100, 30}};
    for (const auto& size : sizes) {
        // A side of 40 would give 12 and is raised to 20, and 300 would give 90 and is cut to 72,
        // while 193 and 100 keep their 57.9 and 30. One live view is resized, so the icon must
        // follow without a reload.
        cover->setSize(QSizeF(size.side, size.side));
        EXPECT_NEAR(icon->property("size").toDouble(), size.iconSize, 0.01) << size.side;
    }
    EXPECT_EQ(icon->property("name").toString(), QStringLiteral("music_note"));

    QQuickItem* fill = test::findItem(cover, QStringLiteral("coverArtPlaceholderGradient"));
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(fill->isVisible());
    EXPECT_EQ(fill->property("startColor").value<QColor>(), window_->property("placeholderTop").value<QColor>());
    EXPECT_FALSE(fill->property("mirrored").toBool());

    // The song sheet's header stands in with the outlined album.
    QQuickItem* headerIcon = test::findItem(item(QStringLiteral("header")), QStringLiteral("coverArtPlaceholderIcon"));
    ASSERT_NE(headerIcon, nullptr);
    EXPECT_EQ(headerIcon->property("name").toString(), QStringLiteral("album_outlined"));
}

TEST_F(CoverArtImageViewTest, SignedOutShowsThePermanentFileElseThePlaceholder)
{
    signedIn_ = false;
    permanent_.insert(QStringLiteral("al-kept"), writeFile(QStringLiteral("kept.png"), solidPng(Qt::green)));
    LOAD(QStringLiteral(R"(
Row {
    CoverArtImage { objectName: "kept"; width: 100; height: 100; coverArtId: "al-kept"; size: 300 }
    CoverArtImage { objectName: "gone"; width: 100; height: 100; coverArtId: "al-gone"; size: 300 }
})"));
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::green));
    EXPECT_FALSE(controllerOf(QStringLiteral("kept"))->networkImage());
    EXPECT_TRUE(controllerOf(QStringLiteral("gone"))->showPlaceholder());
    // With no client and no file there is nothing this view could load, so it must not register an
    // interest either.
    EXPECT_EQ(controllerOf(QStringLiteral("gone"))->interestPriority(), -1);
    EXPECT_TRUE(served_.isEmpty()) << "signed out, nothing is fetched";
}

TEST_F(CoverArtImageViewTest, ANetworkCoverShowsClippedToItsShapeAndSaysItIsReady)
{
    shape_ = QStringLiteral("circle");
    LOAD(QStringLiteral(R"(
CoverArtImage {
    objectName: "cover"; width: 200; height: 200; coverArtId: "al-1"; size: 300; shapeRole: CoverArtImageController.ShapeRole.cover
    property int readies: 0
    onImageReady: readies += 1
})"));
    EXPECT_TRUE(pixelIs(QPoint(100, 100), Qt::red));
    // This point lies about 136 from the centre of a circle with a radius of 100, so it is outside
    // the clip.
    EXPECT_TRUE(near(pixelAt(QPoint(4, 4)), QColor(0, 0, 255))) << "outside the oval the window shows";
    CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
    EXPECT_TRUE(controller->circle());
    // The key is made of the id and the fetch size, not of the drawn size of 200.
    EXPECT_EQ(controller->imageCacheKey(), QStringLiteral("al-1:300"));
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("cover"))->property("readies").toInt() == 1; }));
    EXPECT_EQ(servedCount(QStringLiteral("al-1")), 1);
    ASSERT_FALSE(server_.requests().isEmpty());
    // In the Subsonic API, t is the token parameter of the sign-in, so its presence shows that the
    // address was signed on its way out.
    EXPECT_TRUE(server_.requests().first().hasQueryKey(QStringLiteral("t"))) << "signed for the attempt";
    EXPECT_EQ(server_.requests().first().queryValue(QStringLiteral("size")), QStringLiteral("300"));
}

TEST_F(CoverArtImageViewTest, AWarmedCoverIsInMemoryBeforeASquareViewOfItsSizeAsksForIt)
{
    shape_ = QStringLiteral("square");
    // runTask() carries the coroutine to its end, so the picture is decoded and kept before any
    // view exists. The decode count is read after this, which leaves the warm-up's own decode out
    // of the comparison.
    EXPECT_TRUE(runTask(hub_->precacheCover(QStringLiteral("al-warm"), 300)));
    EXPECT_EQ(servedCount(QStringLiteral("al-warm")), 1);
    const int decodes = hub_->decodesStarted();
    LOAD(QStringLiteral(R"(CoverArtImage { objectName: "cover"; width: 150; height: 150; coverArtId: "al-warm"; size: 300 })"),
         400, 400);
    EXPECT_TRUE(pixelIs(QPoint(75, 75), Qt::red));
    EXPECT_EQ(hub_->decodesStarted(), decodes) << "the view takes the decoded image; nothing decodes again";
    EXPECT_EQ(servedCount(QStringLiteral("al-warm")), 1);
    // Signed out, nothing is fetched or decoded.
    signedIn_ = false;
    EXPECT_FALSE(runTask(hub_->precacheCover(QStringLiteral("al-other"), 300)));
    EXPECT_EQ(servedCount(QStringLiteral("al-other")), 0);
}

// A view is made before its layout gives it a size: nothing may be decoded
// for it until both sides are there, or the decode is for the wrong size
// (the whole fetch size, for a zero side) and is thrown away.
TEST_F(CoverArtImageViewTest, NothingIsDecodedForAViewUntilItHasItsSize)
{
    struct Case {
        const char* name;
        bool signedIn;
        const char* id;
        QColor shown;
    };
    const Case cases[] = {{"from the server", true, "al-late", Qt::red},
                          {"from the download's copy", false, "al-kept-late", Qt::green}};
    permanent_.insert(QStringLiteral("al-kept-late"), writeFile(QStringLiteral("late.png"), solidPng(Qt::green)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases reach the picture by different ways: signed in it is fetched, signed out
        // it comes from the permanent file. Both have to wait for the size.
        signedIn_ = c.signedIn;
        LOAD(QStringLiteral(R"(
Item {
    objectName: "holder"
    property real side: 0
    property real other: 0
    CoverArtImage { objectName: "cover"; width: parent.side; height: parent.other; coverArtId: "%1"; size: 300 }
})").arg(QLatin1String(c.id)));
        CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
        ASSERT_NE(controller, nullptr);
        const int decodes = hub_->decodesStarted();
        EXPECT_TRUE(controller->source().isEmpty());
        // 120 by 0 must leave the source empty. Only the second side makes it 120 by 120 and
        // starts the one decode.
        item(QStringLiteral("holder"))->setProperty("side", 120);
        EXPECT_TRUE(controller->source().isEmpty()) << "one side is not a size";
        item(QStringLiteral("holder"))->setProperty("other", 120);
        EXPECT_TRUE(pixelIs(QPoint(60, 60), c.shown));
        EXPECT_EQ(hub_->decodesStarted(), decodes + 1) << "one decode, at the size it shows";
        // Dropped here so that no view of this case is alive when the next one changes signedIn_.
        window_.reset();
    }
}

TEST_F(CoverArtImageViewTest, ARevisionAboveZeroPassesThePermanentFileOver)
{
    permanent_.insert(QStringLiteral("al-2"), writeFile(QStringLiteral("old.png"), solidPng(Qt::green)));
    LOAD(QStringLiteral(R"(
Row {
    CoverArtImage { objectName: "revised"; width: 100; height: 100; coverArtId: "al-2"; size: 300; revision: 2 }
    CoverArtImage { objectName: "plain"; width: 100; height: 100; coverArtId: "al-2"; size: 200 }
})"));
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::red)) << "the server's copy";
    EXPECT_TRUE(pixelIs(QPoint(150, 50), Qt::green)) << "revision 0 keeps the download's copy";
    // The revision enters the key as r2, so the new picture cannot be answered from an entry kept
    // under al-2:300.
    EXPECT_EQ(controllerOf(QStringLiteral("revised"))->imageCacheKey(), QStringLiteral("al-2:r2:300"));
    EXPECT_TRUE(waitUntil([&] { return cache_->store().entry(QStringLiteral("al-2:r2:300")).has_value(); }));
    // One request for two views, since the plain one took its picture from the file.
    EXPECT_EQ(servedCount(QStringLiteral("al-2")), 1);
}

TEST_F(CoverArtImageViewTest, ADamagedPermanentFileGivesWayToTheNetwork)
{
    permanent_.insert(QStringLiteral("al-3"),
                      writeFile(QStringLiteral("damaged.jpg"), QByteArray::fromHex("ffd8ffe0") + "not a jpeg"));
    LOAD(QStringLiteral(
        R"(CoverArtImage { objectName: "cover"; width: 100; height: 100; coverArtId: "al-3"; size: 300 })"));
    // The file exists but does not decode. The view must find that out and move on to the server
    // by itself, without a new id or a reload.
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::red)) << "the server's copy replaces it";
    EXPECT_TRUE(controllerOf(QStringLiteral("cover"))->networkImage());
    EXPECT_EQ(servedCount(QStringLiteral("al-3")), 1);
    EXPECT_TRUE(evictions_.isEmpty()) << "a permanent file is not the cache's to evict";
}

TEST_F(CoverArtImageViewTest, GaplessPlaybackKeepsTheOldCoverUntilTheNewOneIsDecoded)
{
    Response slow = image(solidPng(Qt::green));
    // These 800 ms are the time in which the old cover has to stay visible. Without the delay the
    // new one could be there before the checks below run.
    slow.delayMs = 800;
    answers_.insert(QStringLiteral("al-next"), slow);
    // The plain view gets an id of its own, so that the two views do not share a load and each is
    // judged by itself.
    answers_.insert(QStringLiteral("al-other"), slow);
    LOAD(QStringLiteral(R"(
Row {
    CoverArtImage { objectName: "gapless"; width: 100; height: 100; coverArtId: "al-now"; size: 300; gaplessPlayback: true }
    CoverArtImage { objectName: "plain"; width: 100; height: 100; coverArtId: "al-now"; size: 300 }
})"));
    ASSERT_TRUE(pixelIs(QPoint(50, 50), Qt::red));
    ASSERT_TRUE(pixelIs(QPoint(150, 50), Qt::red));
    QQuickItem* held = test::findItem(item(QStringLiteral("gapless")), QStringLiteral("coverArtHeldPicture"));
    // The held picture has to be loaded before the id changes, or there would be nothing to show
    // during the wait.
    ASSERT_TRUE(waitUntil([&] { return held->property("status").toInt() == 1; })) << "loaded, under the cover";
    item(QStringLiteral("gapless"))->setProperty("coverArtId", QStringLiteral("al-next"));
    item(QStringLiteral("plain"))->setProperty("coverArtId", QStringLiteral("al-other"));
    // Read once, inside the 800 ms. A polling check would also accept a cover that had vanished
    // for a moment and come back.
    EXPECT_TRUE(near(pixelAt(QPoint(50, 50)), Qt::red)) << "the old cover stays while the new one loads";
    EXPECT_TRUE(controllerOf(QStringLiteral("plain"))->showPlaceholder());
    EXPECT_FALSE(controllerOf(QStringLiteral("gapless"))->showPlaceholder());
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::green));
    EXPECT_FALSE(controllerOf(QStringLiteral("gapless"))->showHeld());
}

TEST_F(CoverArtImageViewTest, ATimedOutLoadIsRetriedOnceThenStaysThePlaceholder)
{
    // Replaces the cache before the view exists. An answer after 3000 ms is far beyond the 200 ms
    // allowed for a response, so both attempts time out.
    makeCache(400ms);
    Response slow = image(solidPng(Qt::red));
    slow.delayMs = 3000;
    answers_.insert(QStringLiteral("al-slow"), slow);
    LOAD(QStringLiteral(
        R"(CoverArtImage { objectName: "cover"; width: 100; height: 100; coverArtId: "al-slow"; size: 300 })"));
    CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
    // Requests are counted as they arrive, so two means the first attempt and its retry, with the
    // outcome of the retry still open.
    ASSERT_TRUE(waitUntil([&] { return servedCount(QStringLiteral("al-slow")) == 2; }, 20s)) << "one retry";
    const QUrl retried = controller->source();
    // The failure is looked up by the address of the second attempt. Once that has timed out, an
    // unchanged source shows that no further attempt was set up.
    ASSERT_TRUE(waitUntil([&] { return hub_->failureOf(retried) == CoverArtLoadFailure::timeout; }, 20s));
    EXPECT_FALSE(controller->retryPending()) << "no third attempt";
    EXPECT_EQ(servedCount(QStringLiteral("al-slow")), 2);
    EXPECT_TRUE(controller->showPlaceholder());
    EXPECT_EQ(controller->source(), retried);
}

TEST_F(CoverArtImageViewTest, ADamagedCacheFileIsEvictedOnceAndFetchedAgain)
{
    // Far below the viewport, so that the cached file is what shows.
    const QString key = coverArtImageCacheKey(QStringLiteral("al-bad"), 300);
    // The store is opened by hand and given a broken picture, valid for a day, under the key the
    // view will ask for. The view therefore meets it as an ordinary cache hit.
    runTask(cache_->store().open());
    runTask(cache_->store().put(key, QStringLiteral("http://127.0.0.1/x"), QByteArray::fromHex("89504e470d0a1a0a") + "broken",
                                QDateTime::currentDateTimeUtc().addDays(1), std::nullopt));
    answers_.insert(QStringLiteral("al-bad"), image(QByteArray::fromHex("89504e470d0a1a0a") + "still broken"));
    LOAD(QStringLiteral(R"(
Flickable {
    objectName: "list"; anchors.fill: parent; contentHeight: 20000
    CoverArtImage { objectName: "cover"; y: 10000; width: 100; height: 100; coverArtId: "al-bad"; size: 300 }
})"));
    CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
    // At y 10000 in a window 400 high the cover is too far away to want the network, but a file
    // already in the cache is still tried. It fails to decode, which leads to the eviction.
    ASSERT_TRUE(waitUntil([&] { return evictions_.size() == 1; })) << "the damaged file is evicted";
    EXPECT_FALSE(cache_->store().entry(key).has_value());
    EXPECT_EQ(controller->interestPriority(), -1);
    EXPECT_TRUE(served_.isEmpty()) << "far away, nothing is fetched";

    // Scrolled to it, the network gives another damaged file; that one stays.
    item(QStringLiteral("list"))->setProperty("contentY", 9900);
    // With contentY at 9900 the cover sits 100 below the top edge, so it may now fetch.
    ASSERT_TRUE(waitUntil([&] { return servedCount(QStringLiteral("al-bad")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return hub_->failureOf(controller->source()) == CoverArtLoadFailure::decode; }));
    EXPECT_TRUE(controller->showPlaceholder());
    // A second eviction of the same key is turned down. Without that limit, a server that keeps
    // sending a broken file could be asked for it over and over.
    EXPECT_FALSE(recovery_->evictOnce(key, *cache_, {})) << "the key had its one eviction";
}

TEST_F(CoverArtImageViewTest, InterestFollowsTheDistanceFromTheViewportInALongList)
{
    LOAD(QStringLiteral(R"(
ListView {
    objectName: "list"; anchors.fill: parent
    model: 10000
    cacheBuffer: 2400
    delegate: Item {
        width: 60; height: 60
        CoverArtImage { objectName: "cover-" + index; width: 56; height: 56; coverArtId: "al-" + index; size: 100 }
    }
})"),
         200, 600);
    CoverArtLoadCoordinator& coordinator = cache_->loadCoordinator();
    const auto priorityOf = [&](int row) { return coordinator.currentPriority(QStringLiteral("al-%1:100").arg(row)); };
    // Rows are 60 high in a window of 600, so 0 to 9 are on screen at the start. Row 5 is visible;
    // row 15 starts at 900, half a window below the edge, and counts as background.
    ASSERT_TRUE(waitUntil([&] { return priorityOf(5) == CoverArtLoadPriority::visible; }));
    ASSERT_TRUE(waitUntil([&] { return priorityOf(15) == CoverArtLoadPriority::background; }));
    ASSERT_NE(controllerOf(QStringLiteral("cover-35")), nullptr) << "built by the list's cache buffer";
    // Row 35 starts at 2100 and exists only because of the cache buffer of 2400. Being built must
    // not count as being wanted.
    EXPECT_FALSE(priorityOf(35).has_value());
    EXPECT_EQ(controllerOf(QStringLiteral("cover-35"))->interestPriority(), -1);
    ASSERT_TRUE(waitUntil([&] { return servedCount(QStringLiteral("al-19")) == 1; }));
    EXPECT_EQ(servedCount(QStringLiteral("al-35")), 0) << "no request for a far cover";
    // Row 19 starts at 1140 and is fetched, row 20 starts at 1200 and is not, so background
    // interest ends about one window height below the visible part.
    EXPECT_EQ(servedCount(QStringLiteral("al-20")), 0);

    item(QStringLiteral("list"))->setProperty("contentY", 1500);
    // The view now shows 1500 to 2100: row 30, at 1800, is on screen, and row 40, at 2400, is 300
    // below it. Row 2, at 120, lies more than two window heights above.
    EXPECT_TRUE(waitUntil([&] { return priorityOf(30) == CoverArtLoadPriority::visible; }));
    EXPECT_TRUE(waitUntil([&] { return priorityOf(40) == CoverArtLoadPriority::background; }));
    EXPECT_TRUE(waitUntil([&] { return servedCount(QStringLiteral("al-30")) == 1; }));
    // A cover once shown stays loaded, but no longer wants anything.
    EXPECT_TRUE(waitUntil([&] { return !priorityOf(2).has_value(); }));
}

TEST_F(CoverArtImageViewTest, AHugeDeclaredPngIsRefusedAndThePlaceholderShows)
{
    answers_.insert(QStringLiteral("al-huge"), image(hugeDeclaredPng()));
    LOAD(QStringLiteral(
        R"(CoverArtImage { objectName: "cover"; width: 100; height: 100; coverArtId: "al-huge"; size: 300 })"));
    CoverArtImageController* controller = controllerOf(QStringLiteral("cover"));
    // The bytes arrive in full and it is the picture that is refused, so the failure is filed as
    // decode and not as one of the network.
    ASSERT_TRUE(waitUntil([&] { return hub_->failureOf(controller->source()) == CoverArtLoadFailure::decode; }));
    EXPECT_TRUE(controller->showPlaceholder());
}

TEST_F(CoverArtImageViewTest, CornerRadiiFollowTheShapeAndTheSide)
{
    struct Case {
        const char* shape;
        int side;
        double radius;
    };
    // For the rounded shape the step lies between 39 and 40: 4 below it, 8 at 40, and 12 at 96.
    // The 999 is more than half of each side used here, which makes a circle.
    const Case cases[] = {{"rounded", 40, 8}, {"rounded", 39, 4}, {"rounded", 96, 12}, {"square", 96, 0},
                          {"circle", 50, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.side));
        shape_ = QString::fromLatin1(c.shape);
        LOAD(QStringLiteral(R"(CoverArtImage { objectName: "cover"; width: %1; height: %1; coverArtId: "al-r"; size: 100; shapeRole: CoverArtImageController.ShapeRole.cover })")
                 .arg(c.side));
        EXPECT_DOUBLE_EQ(controllerOf(QStringLiteral("cover"))->cornerRadius(), c.radius);
    }
    // A rounded radius of its own replaces the side's rule, never the named shapes.
    const Case fixed[] = {{"rounded", 39, 12}, {"rounded", 200, 12}, {"square", 39, 0}, {"circle", 39, 999}};
    // At 39 the side's rule would give 4, and the fixed 12 replaces it; square stays at 0 and
    // circle at 999.
    for (const Case& c : fixed) {
        SCOPED_TRACE(std::string("fixed ") + c.shape + " " + std::to_string(c.side));
        shape_ = QString::fromLatin1(c.shape);
        LOAD(QStringLiteral(R"(CoverArtImage { objectName: "cover"; width: %1; height: %1; coverArtId: "al-r"; size: 100; shapeRole: CoverArtImageController.ShapeRole.artist; roundedRadius: 12 })")
                 .arg(c.side));
        EXPECT_DOUBLE_EQ(controllerOf(QStringLiteral("cover"))->cornerRadius(), c.radius);
    }
}

// ---- outside artwork ----

class ExternalArtworkImageTest : public CoverArtImageViewTest {
protected:
    // The binding a view writes for a feature, or none.
    static QString featureBinding(std::optional<IntegrationFeature> feature)
    {
        // With no feature the property is left unwritten, so the view is tested with its own
        // default.
        if (!feature) {
            return QString();
        }
        // QML names the enum value as text, so the key is read from the meta-object instead of
        // being spelled out a second time.
        return QStringLiteral("feature: Integrations.IntegrationFeature.")
            + QString::fromLatin1(QMetaEnum::fromType<IntegrationFeature>().valueToKey(int(*feature)));
    }
    void loadArtwork(const QString& url, std::optional<IntegrationFeature> feature)
    {
        // The two-value arg() fills both places in one pass, so a percent sign followed by a digit
        // inside the address is not taken for a place marker.
        LOAD(QStringLiteral(R"(
ExternalArtworkImage {
    objectName: "art"; width: 100; height: 100; url: "%1"; %2
    fallback: Component { Rectangle { objectName: "fallback"; color: "#00ff00" } }
})")
                 .arg(url, featureBinding(feature)));
    }
    ExternalArtworkImageController* artwork() const
    {
        return qobject_cast<ExternalArtworkImageController*>(
            item(QStringLiteral("art"))->property("controller").value<QObject*>());
    }

    // A second server on another port, which the allowsUrl callback therefore treats as an outside
    // host. It answers with red, so the picture cannot be mistaken for the green fallback.
    LoopbackHttpServer outside_{[](const LoopbackHttpServer::Request&) { return image(solidPng(Qt::red)); }};
};

TEST_F(ExternalArtworkImageTest, ASwitchedOffFeatureShowsTheFallbackUntilItIsSwitchedOn)
{
    const QString url = outside_.baseUrl().toString() + QStringLiteral("/artist.jpg");
    loadArtwork(url, IntegrationFeature::deezerArtistImages);
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::green));
    EXPECT_EQ(blocked_, QStringList{url}) << "one blocked call";
    EXPECT_TRUE(outside_.requests().isEmpty());

    enabled_.insert(IntegrationFeature::deezerArtistImages);
    // enabled_ is a plain set, so the hub has to announce the change. The view then asks again and
    // loads without being rebuilt.
    emit hub_->integrationPolicyChanged();
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::red)) << "shown without reopening";
    ASSERT_EQ(outside_.requests().size(), 1);
    EXPECT_FALSE(outside_.requests().first().headers.contains(QByteArray(kArtworkFeatureHeader)))
        << "the feature header stays inside the application";
    EXPECT_EQ(blocked_.size(), 1);
    // The feature is part of the cache key, which keeps its pictures apart from the same address
    // asked for under another feature.
    EXPECT_TRUE(cache_->store().entry(QStringLiteral("feature:deezer.artistImages:") + url).has_value());
}

TEST_F(ExternalArtworkImageTest, TheServersOwnImageShowsWithEveryFeatureOff)
{
    // The address has the signed-in server's port, so the callback allows it with no feature named
    // and nothing enabled.
    loadArtwork(server_.baseUrl().toString() + QStringLiteral("/rest/getCoverArt.view?id=pl-1"), std::nullopt);
    EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::red));
    EXPECT_TRUE(blocked_.isEmpty());
}

TEST_F(ExternalArtworkImageTest, LocalAndInlineAddressesReadNothing)
{
    const QString secret = writeFile(QStringLiteral("secret.png"), solidPng(Qt::red));
    const QString cases[] = {QUrl::fromLocalFile(secret).toString(),
                             QStringLiteral("data:image/png;base64,") + QString::fromLatin1(solidPng(Qt::red).toBase64()),
                             QStringLiteral("not a url"), QString()};
    for (const QString& url : cases) {
        SCOPED_TRACE(url.left(40).toStdString());
        // With the feature on, the allowsUrl callback would say yes to these addresses, so the
        // refusal has to come from the kind of address alone.
        enabled_ = {IntegrationFeature::deezerArtistImages};
        loadArtwork(url, IntegrationFeature::deezerArtistImages);
        EXPECT_TRUE(pixelIs(QPoint(50, 50), Qt::green));
        EXPECT_TRUE(artwork()->source().isEmpty());
        EXPECT_FALSE(artwork()->allowed());
    }
    EXPECT_EQ(hub_->decodesStarted(), 0) << "no file was read";
    // The file and data addresses are the two with a scheme; the plain words and the empty string
    // leave no record.
    EXPECT_EQ(blocked_.size(), 2) << "the two refusals with a scheme are recorded";
}

TEST_F(ExternalArtworkImageTest, AnAllowedImageIsCutToTheCornersItIsGiven)
{
    enabled_ = {IntegrationFeature::deezerArtistImages};
    LOAD(QStringLiteral(R"(
ExternalArtworkImage {
    objectName: "art"; x: 50; y: 50; width: 100; height: 100; cornerRadius: 30
    url: "%1"; feature: Integrations.IntegrationFeature.deezerArtistImages
})")
             .arg(outside_.baseUrl().toString() + QStringLiteral("/album.jpg")));
    EXPECT_TRUE(pixelIs(QPoint(100, 100), Qt::red));
    // The corner's arc has its centre at (80, 80) and a radius of 30. This point is about 40 away
    // from that centre and is cut, while (100, 52) lies on the straight stretch between x 80 and
    // 120.
    EXPECT_TRUE(pixelIs(QPoint(52, 52), Qt::blue)) << "the page shows through the cut corner";
    EXPECT_TRUE(pixelIs(QPoint(100, 52), Qt::red)) << "the edge between the corners stays";
}

// ---- hero chrome and the viewer image ----

TEST_F(CoverArtImageViewTest, TheLaterDecorationTakesAHeroTagAndKeepsIt)
{
    LOAD(QStringLiteral(R"(
Item {
    anchors.fill: parent
    Loader {
        objectName: "firstLoader"
        sourceComponent: Component { HeroRouteChrome { objectName: "first"; heroTag: "cover-al-1"; width: 50; height: 50 } }
    }
    Loader {
        objectName: "secondLoader"
        active: false
        sourceComponent: Component { HeroRouteChrome { objectName: "second"; heroTag: "cover-al-1"; width: 50; height: 50 } }
    }
})"));
    // The registry is a QML singleton of this engine, so it is reached through its type id and its
    // methods are called by name.
    QObject* registry = engine_.singletonInstance<QObject*>(qmlTypeId("Tarlo", 1, 0, "HeroChromeRegistry"));
    ASSERT_NE(registry, nullptr);
    QObject* holder = nullptr;
    QMetaObject::invokeMethod(registry, "chromeFor", Q_RETURN_ARG(QObject*, holder), Q_ARG(QString, "cover-al-1"));
    EXPECT_EQ(holder, item(QStringLiteral("first")));
    // Activating the second loader while the first still lives gives two items with one tag, and
    // the later registration wins.
    item(QStringLiteral("secondLoader"))->setProperty("active", true);
    ASSERT_NE(item(QStringLiteral("second")), nullptr);
    QMetaObject::invokeMethod(registry, "chromeFor", Q_RETURN_ARG(QObject*, holder), Q_ARG(QString, "cover-al-1"));
    EXPECT_EQ(holder, item(QStringLiteral("second"))) << "the later one takes the tag";

    ASSERT_NE(item(QStringLiteral("first")), nullptr);
    item(QStringLiteral("firstLoader"))->setProperty("active", false);
    // A loader may let go of its item after the call has returned, so wait until it is gone. An
    // item that leaves must clear the tag only while it still holds it, or the second one would
    // lose its entry here.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("first")) == nullptr; }));
    QMetaObject::invokeMethod(registry, "chromeFor", Q_RETURN_ARG(QObject*, holder), Q_ARG(QString, "cover-al-1"));
    EXPECT_EQ(holder, item(QStringLiteral("second"))) << "disposing the earlier one leaves the later";

    QQuickItem* content = test::findItem(item(QStringLiteral("second")), QStringLiteral("heroChromeContent"));
    QMetaObject::invokeMethod(registry, "flightStarted", Q_ARG(QString, "cover-al-1"));
    // The opacity is waited for, since it need not change within the call.
    EXPECT_TRUE(waitUntil([&] { return content->opacity() == 0; })) << "hidden during the flight";
    QMetaObject::invokeMethod(registry, "flightReturned", Q_ARG(QString, "cover-al-1"));
    EXPECT_TRUE(waitUntil([&] { return content->opacity() == 1; })) << "faded back in";
}

TEST_F(CoverArtImageViewTest, TheViewerKeepsThePreviewUntilTheFullImageHasFadedIn)
{
    answers_.insert(QStringLiteral("al-v"), image(solidPng(Qt::red)));
    Response slow = image(solidPng(Qt::green, 400));
    slow.delayMs = 1500;
    // Replaces the fixture's handler, because the answer now depends on the size too: 1600 is the
    // full image, held back by 1500 ms so that the red preview can be seen first. served_ holds
    // entries such as al-fail@1600 from here on, so a bare id no longer matches in servedCount().
    server_.setHandler([this, slow](const LoopbackHttpServer::Request& request) {
        const QString size = request.queryValue(QStringLiteral("size"));
        served_.append(request.queryValue(QStringLiteral("id")) + QLatin1Char('@') + size);
        if (request.queryValue(QStringLiteral("id")) == QLatin1String("al-fail") && size == QLatin1String("1600")) {
            Response missing;
            missing.status = 500;
            return missing;
        }
        return size == QLatin1String("1600") ? slow : image(solidPng(Qt::red));
    });
    LOAD(QStringLiteral(R"(
Row {
    ProgressiveCoverArtViewerImage { objectName: "viewer"; coverArtId: "al-v"; previewSize: 300; side: 150 }
    ProgressiveCoverArtViewerImage { objectName: "failing"; coverArtId: "al-fail"; previewSize: 300; side: 150 }
})"));
    EXPECT_TRUE(pixelIs(QPoint(75, 75), Qt::red)) << "the preview first";
    EXPECT_TRUE(pixelIs(QPoint(75, 75), Qt::green)) << "then the full image";
    QQuickItem* viewer = item(QStringLiteral("viewer"));
    // The colour check can pass shortly before the fade ends, so the removal of the preview is
    // waited for separately.
    EXPECT_TRUE(waitUntil([&] { return viewer->property("previewRemoved").toBool(); }));
    EXPECT_DOUBLE_EQ(test::findItem(viewer, QStringLiteral("coverArtViewerFullResolutionLayer"))->opacity(), 1.0);

    // Reused for another cover: back to that cover's preview until its own full image.
    viewer->setProperty("coverArtId", QStringLiteral("al-w"));
    // Read right after the change, without waiting: both flags must fall together with the id, or
    // the old full image would pass for the new cover's.
    EXPECT_FALSE(viewer->property("fullResolutionReady").toBool());
    EXPECT_FALSE(viewer->property("previewRemoved").toBool());
    EXPECT_NE(test::findItem(viewer, QStringLiteral("coverArtViewerPreview")), nullptr);
    EXPECT_TRUE(pixelIs(QPoint(75, 75), Qt::red)) << "the new cover's preview";

    QQuickItem* failing = item(QStringLiteral("failing"));
    // The failing request has to have been made first. Before it the preview is red in any case,
    // and the check at x 225, the middle of the second view, would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return served_.contains(QStringLiteral("al-fail@1600")); }));
    EXPECT_TRUE(pixelIs(QPoint(225, 75), Qt::red)) << "a failed full image leaves the preview";
    EXPECT_FALSE(failing->property("previewRemoved").toBool());
    EXPECT_FALSE(failing->property("fullResolutionReady").toBool());
}

} // namespace
} // namespace tarlo
