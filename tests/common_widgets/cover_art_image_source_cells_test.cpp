// The image source of a cover as a cell per (id, size, revision): the
// permanent file or the server's image, computed again when the session
// changes, let go when nobody holds it; and QML gets only image:// sources
// of images decoded at the size asked for.

#include "api/subsonic_api_client.h"
#include "common/credential_redaction.h"
#include "app/root/tarlo_app.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/cover_art_image_source_cells.h"
#include "features/cover_art/data/cover_art_cache_key.h"

#include "tests/app/quick_items.h"
#include "tests/common_widgets/cover_test_images.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Runs a real CoverArtImageHub over faked services and compares the source a cell settles on with
// one the hub gives for a request built by hand. The fixture's flags and file table are read by
// the service lambdas at the time of the call, so a test steers a cell by changing them before the
// cell computes. Cells run asynchronously, so results are read after waiting for loading to end.
// Two tests go on to QML items in a window, and the last leaves the fixture and counts connections
// on a local server.
class CoverArtImageSourceCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        ASSERT_TRUE(dir_.isValid());
        // Never asked: the cells only build addresses.
        client_ = std::make_shared<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                      QStringLiteral("http://127.0.0.1:9"));
        CoverArtImageServices services = test::signedOutCoverServices();
        // Asked on each call rather than fixed here, so flipping signedIn_ later is enough to sign
        // out; a null client stands for signed out.
        services.client = [this] { return signedIn_ ? client_ : nullptr; };
        // The id is taken by value because this is a coroutine: its frame keeps the copy, where a
        // reference could dangle after a suspension.
        services.permanentFile = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            // Counted before the failure branch, so a check that throws counts too.
            ++fileChecks_;
            if (failFileCheck_) {
                throw std::runtime_error("index unreadable");
            }
            const auto found = files_.constFind(id);
            co_return found == files_.cend() ? std::nullopt : std::optional(*found);
        };
        // The synchronous lookup reads the same table but neither counts nor fails, so fileChecks_
        // speaks for the asynchronous check alone.
        services.permanentFileNow = [this](const QString& id) -> std::optional<QString> {
            const auto found = files_.constFind(id);
            return found == files_.cend() ? std::nullopt : std::optional(*found);
        };
        hub_ = std::make_unique<CoverArtImageHub>(std::move(services));
        hub_->install(engine_);
    }

    // The window's items come from engine_ and load images through hub_, so the window goes while
    // both still stand.
    void TearDown() override { window_.reset(); }

    // Writes a one-colour PNG named after the id and enters it in files_, which is what makes the
    // id have a permanent file. The QFile closes when the function returns, so the data is on disk
    // before a cell can hand the path out.
    QString addFile(const QString& id, QColor colour, int side)
    {
        const QString path = dir_.filePath(id + QStringLiteral(".png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::solidPng(colour, side));
        files_.insert(id, path);
        return path;
    }

    // The source the cells should give: the same request gives the same URL.
    QString fileSource(const QString& path, int size)
    {
        CoverArtImageRequest request;
        request.kind = CoverArtImageRequest::Kind::file;
        request.path = path;
        request.decodeBound = QSize(size, size);
        return hub_->sourceFor(request).toString();
    }
    QString networkSource(const QString& id, int size, qint64 revision)
    {
        CoverArtImageRequest request;
        request.kind = CoverArtImageRequest::Kind::network;
        // Compared as a whole string later, so the address has to pass through the same redaction
        // as the one the cell builds.
        request.url = redactCredentialParameters(client_->coverArtUrl(id, size));
        // The address is made from id and size alone; here the revision enters. Revisions 0 and 2
        // of one cover differ in the request by this key.
        request.cacheKey = coverArtImageCacheKey(id, size, revision);
        request.decodeBound = QSize(size, size);
        return hub_->sourceFor(request).toString();
    }

    // Waits until the cell stops loading, then flattens its nested optional: a cell without a
    // value and a cell whose value is "no source" both come back as nullopt. The caller's handle
    // keeps the cell alive during the wait; a temporary passed in lasts until the full expression
    // ends.
    std::optional<QString> settled(const std::shared_ptr<CoverArtImageSourceCells::Cell>& cell)
    {
        EXPECT_TRUE(waitUntil([&] { return !cell->state().loading; }));
        return cell->state().value.value_or(std::nullopt);
    }

    QTemporaryDir dir_;
    QHash<QString, QString> files_;
    std::shared_ptr<SubsonicApiClient> client_;
    bool signedIn_ = true;
    bool failFileCheck_ = false;
    int fileChecks_ = 0;
    QQmlEngine engine_;
    // Declared after the table, client and flags its lambdas read, so it is destroyed before them.
    std::unique_ptr<CoverArtImageHub> hub_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(CoverArtImageSourceCellsTest, ThePermanentFileUnlessARevisionAsksTheSignedInServer)
{
    const QString path = addFile(QStringLiteral("al-1"), Qt::red, 64);
    enum class Expect { none, file, network };
    struct Case {
        const char* name;
        const char* id;
        bool signedIn;
        qint64 revision;
        Expect expect;
    };
    // A revision above 0 prefers the server, but that needs a client: al-1 at revision 1 goes to
    // the network when signed in, while at revision 3 signed out it falls back to the file. An
    // empty id has no source even when signed in.
    const Case cases[] = {
        {"file, revision 0, signed in", "al-1", true, 0, Expect::file},
        {"file, revision 1, signed in", "al-1", true, 1, Expect::network},
        {"file, revision 0, signed out", "al-1", false, 0, Expect::file},
        {"file, revision 3, signed out", "al-1", false, 3, Expect::file},
        {"no file, signed in", "al-2", true, 0, Expect::network},
        {"no file, signed out", "al-2", false, 0, Expect::none},
        {"empty id", "", true, 0, Expect::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No sessionChanged follows this flip, so each row relies on a fresh cell. The first and
        // third rows share the key (al-1, 300, 0); the first row's handle ended with its loop
        // body.
        signedIn_ = c.signedIn;
        const QString id = QString::fromLatin1(c.id);
        auto cell = hub_->imageSources().source({id, 300, c.revision});
        const std::optional<QString> source = settled(cell);
        switch (c.expect) {
        case Expect::none:
            EXPECT_FALSE(source.has_value());
            break;
        case Expect::file:
            // An empty optional compares unequal to a string, so a missing source fails here
            // instead of being dereferenced.
            EXPECT_EQ(source, fileSource(path, 300));
            break;
        case Expect::network:
            EXPECT_EQ(source, networkSource(id, 300, c.revision)) << "the revision is part of the cache key";
            break;
        }
        if (source) {
            EXPECT_TRUE(source->startsWith(QStringLiteral("image://tarlo-cover/"))) << source->toStdString();
        }
    }
}

TEST_F(CoverArtImageSourceCellsTest, AFailedFileCheckCountsAsNoFile)
{
    addFile(QStringLiteral("al-1"), Qt::red, 64);
    // al-1 is in the table, so without the throw the signed-out request below would give its file.
    failFileCheck_ = true;
    signedIn_ = false;
    EXPECT_FALSE(settled(hub_->imageSources().source({QStringLiteral("al-1"), 300, 0})).has_value());
    signedIn_ = true;
    // Same key as above, but the earlier temporary handle is gone, so this request computes with
    // the client now present.
    EXPECT_EQ(settled(hub_->imageSources().source({QStringLiteral("al-1"), 300, 0})),
              networkSource(QStringLiteral("al-1"), 300, 0));
}

TEST_F(CoverArtImageSourceCellsTest, ACellComputesAgainWhenTheSessionChangesAndGoesWhenLetGo)
{
    const QString path = addFile(QStringLiteral("al-1"), Qt::red, 64);
    const CoverArtSourceKey key{QStringLiteral("al-1"), 200, 2};
    auto cell = hub_->imageSources().source(key);
    EXPECT_EQ(settled(cell), networkSource(QStringLiteral("al-1"), 200, 2));
    EXPECT_EQ(hub_->imageSources().source(key), cell) << "one cell per key";
    // Asking again for a live key started no second check. The one check ran even though revision
    // 2 took the server's image.
    EXPECT_EQ(fileChecks_, 1);

    signedIn_ = false;
    emit hub_->sessionChanged();
    // Both conditions are needed: the count rises when the check starts, before the result is in,
    // and loading alone could still be false from the first computation.
    EXPECT_TRUE(waitUntil([&] { return fileChecks_ == 2 && !cell->state().loading; }));
    EXPECT_EQ(settled(cell), fileSource(path, 200)) << "signed out, the permanent file";

    // The last handle: the one returned for the comparison above was a temporary.
    cell.reset();
    EXPECT_FALSE(hub_->imageSources().isLive(key)) << "nobody holds it";
    emit hub_->sessionChanged();
    EXPECT_EQ(fileChecks_, 2) << "a cell let go computes nothing";
    // Held in a variable so that the cell lives through the wait; the count goes from 2 to 3.
    auto again = hub_->imageSources().source(key);
    EXPECT_TRUE(waitUntil([&] { return fileChecks_ == 3; })) << "a fresh cell computes afresh";
}

TEST_F(CoverArtImageSourceCellsTest, QmlGetsAnImageSourceDecodedAtTheSizeAskedFor)
{
    addFile(QStringLiteral("al-big"), QColor(20, 140, 60), 1024);
    // Signed out, the picture can come from the 1024 pixel file alone.
    signedIn_ = false;
    QString error;
    window_ = test::loadTestWindow(engine_, QStringLiteral(R"(
    CoverArtImageSource { id: art; objectName: "art"; coverArtId: "al-big"; size: 120 }
    Image { objectName: "image"; width: 120; height: 120; source: art.source; cache: false; asynchronous: true }
)"),
                                   200, 200, QStringLiteral("#000000"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QQuickItem* image = test::findItem(window_->contentItem(), QStringLiteral("image"));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; })) << "Image.Ready";
    const QUrl source = image->property("source").toUrl();
    EXPECT_EQ(source.scheme(), QStringLiteral("image"));
    // The QML sets no sourceSize, so the property reports the size of the image that was loaded.
    const QSize painted = image->property("sourceSize").toSize();
    EXPECT_LE(painted.width(), 120) << "decoded at the size asked for, not the file's 1024";
    EXPECT_LE(painted.height(), 120);
    const std::optional<QImage> decoded = hub_->decodedImage(source);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_LE(decoded->width(), 120);
    // Ready can come before the frame that shows the picture, so the grab is repeated. The exact
    // colour match works because the cover is one flat colour.
    EXPECT_TRUE(waitUntil([&] { return window_->grabWindow().pixelColor(60, 60) == QColor(20, 140, 60); }));
}

TEST_F(CoverArtImageSourceCellsTest, ACoverReportsToTheNearestReadyScopeOnlyAndANewCoverStartsOver)
{
    addFile(QStringLiteral("al-1"), Qt::red, 64);
    addFile(QStringLiteral("al-2"), Qt::green, 64);
    signedIn_ = false;
    QString error;
    // Both scopes name al-1, so the outer one staying unready cannot be put down to a different
    // cover. The inner scope's id is bound to the cover's and follows it when it changes.
    window_ = test::loadTestWindow(engine_, QStringLiteral(R"(
    CoverReadyScope {
        objectName: "outer"; width: 100; height: 100; coverArtId: "al-1"
        CoverReadyScope {
            objectName: "inner"; width: 100; height: 100; coverArtId: inner.coverArtId
            CoverArtImage { id: inner; objectName: "cover"; width: 100; height: 100; coverArtId: "al-1" }
        }
    })"),
                                   200, 200, QStringLiteral("#000000"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    QQuickItem* outer = test::findItem(window_->contentItem(), QStringLiteral("outer"));
    QQuickItem* inner = test::findItem(window_->contentItem(), QStringLiteral("inner"));
    ASSERT_TRUE(waitUntil([&] { return inner->property("ready").toBool(); }));
    EXPECT_FALSE(inner->property("fromMemory").toBool()) << "decoded from its file";
    EXPECT_FALSE(outer->property("ready").toBool()) << "the report stops at the nearest scope";

    // Another cover in the same view: not ready until it has painted.
    test::findItem(window_->contentItem(), QStringLiteral("cover"))->setProperty("coverArtId", QStringLiteral("al-2"));
    // Read straight after the property change, with no events run in between: readiness has to
    // drop at once, or a view could show the old cover as the new one.
    EXPECT_FALSE(inner->property("ready").toBool());
    ASSERT_TRUE(waitUntil([&] { return inner->property("ready").toBool(); }));
    EXPECT_TRUE(waitUntil([&] { return window_->grabWindow().pixelColor(50, 50) == QColor(Qt::green); }));
    EXPECT_FALSE(outer->property("ready").toBool());
}

// The engine of the app refuses remote addresses: an Image given one never
// reaches the network, so a cover can only come through the cover provider.
TEST(QmlImageNetwork, AnImageGivenAnHttpAddressSendsNoByte)
{
    registerRootTypes();
    QTcpServer server;
    // No port is given, so the system picks a free one; the address below can be built only after
    // this.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    qint64 bytes = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // gives null.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, [&bytes, socket] { bytes += socket->readAll().size(); });
        }
    });
    std::unique_ptr<QQmlEngine> engine = precompileRootView();
    QString error;
    const QString address = QStringLiteral("http://127.0.0.1:%1/cover.png").arg(server.serverPort());
    // The address goes in twice, as an Image source and as an img tag in rich text, which are two
    // separate ways QML could fetch it. The window is declared after the engine and so is
    // destroyed first.
    auto window = test::loadTestWindow(
        *engine,
        QStringLiteral(R"(Image { objectName: "image"; width: 64; height: 64; source: "%1" }
                          Text { objectName: "rich"; text: "<img src='%1'>"; textFormat: Text.RichText })")
            .arg(address),
        100, 100, QStringLiteral("#000000"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* image = test::findItem(window->contentItem(), QStringLiteral("image"));
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 3; })) << "Image.Error";
    window->grabWindow();
    // Events the grab queued run before the counts are read.
    QCoreApplication::processEvents();
    // Counted apart from the bytes, so a connection that opens and sends nothing fails the test as
    // well.
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(bytes, 0);
}

} // namespace
} // namespace tarlo
