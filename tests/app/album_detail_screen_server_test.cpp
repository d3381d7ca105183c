// The album page in an offscreen 1280 x 800 window over a library synced
// from supysonic: its states found by objectName, a track pressed, and the
// window grabbed.

#include "../providers/fake_playback_handler.h"
#include "app/wiring/library_screens.h"
#include "../features/library/album_detail_test_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "common/completer.h"
#include "common_widgets/genre_chips_model.h"
#include "database/daos/library_dao.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "qml_warning_log.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Opens the album page over a library synced from a shared supysonic server and checks it from
// outside: items found by name, their boxes in the scene, pixels of a grabbed frame and the
// effects of clicks. SetUp builds the graph, attaches a recording playback handler, saves the
// server, syncs, and only then looks up the album. A test then calls open, which makes the view
// model, hands it to QML and loads the window. Pressing a track ends in the handler, which records
// the queue instead of playing it.
class RecordingHandler : public FakePlaybackHandler {
public:
    // Both lists grow by one entry in each call, so the same index in replaced and starts belongs
    // to the same call.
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
    QList<QStringList> replaced;
    QList<int> starts;
};

// The graph and home are new for each test but the server is shared, so what a test writes there,
// such as a rating, can still be there for a later one unless it is put back.
class AlbumDetailScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SupysonicServer* server = SupysonicServer::shared();
        ASSERT_NE(server, nullptr);
        registerRootTypes();
        // Requests to integration services are sent to this local server, which answers each with
        // 404, so no service adds content of its own to the page.
        outside_ = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
        });
        AppGraphOverrides overrides = graphOverrides(connections_);
        const QUrl base = outside_->baseUrl();
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        handler_ = std::make_shared<RecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(supysonicModel(*server)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        // The albums are read only after the active run has ended, whichever call had started it.
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        // The test knows the album by name, while the page needs its id. Should two albums share
        // the name, the last one read is used.
        for (const AlbumsTableData& album : runTask(dao.getCatalogAlbums())) {
            if (album.name == QStringLiteral("Night Drive")) {
                nightDrive_ = album.id;
            }
        }
        // A fatal failure here makes googletest skip the test body, so no page is opened with an
        // empty id.
        ASSERT_FALSE(nightDrive_.isEmpty());
    }
    void TearDown() override
    {
        // Taken down from the user's side inwards: the window reads the models through its
        // bindings, and the models are built over the graph.
        window_.reset();
        model_.reset();
        genres_.reset();
        runTask(graph_->dispose(), 60s);
    }

    // With `contentFirst`, the page is made only once its model has the
    // album, as for an album whose content is already at hand.
    void open(const QString& id, std::optional<AlbumDetailViewModel::Inputs> inputs = std::nullopt,
              std::optional<QString> name = {}, bool contentFirst = false)
    {
        // Inputs passed by a test replace the whole set. A test that wants to change one or two
        // therefore starts from albumDetailInputsOver and alters those entries.
        model_ = std::make_unique<AlbumDetailViewModel>(albumDetailDepsOf(*graph_), id, std::move(name), std::nullopt, std::nullopt, true,
                                                        inputs ? std::move(*inputs) : test::albumDetailInputsOver(*graph_));
        if (contentFirst) {
            ASSERT_TRUE(waitUntil([&] { return model_->hasContent(); }, 30s));
        }
        // Both names have to be set before the page is loaded, since its bindings read them as it
        // is created. testGenres is null unless makeGenres was called before open.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("testGenres"), genres_.get());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("AlbumDetailScreen { anchors.fill: parent; model: testModel; genreChips: testGenres }"),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The header's genre chips, as the album route gives them.
    void makeGenres()
    {
        // The callbacks do nothing because the tests only look at the chips. Call this before
        // open, which hands the pointer to QML as it stands at that moment.
        genres_ = std::make_unique<GenreChipsModel>(GenreChipsModel::Inputs{
            .showGenresPage = [] { return true; },
            .openGenre = [](const QString&) {},
            .notices = nullptr,
            .openLibraryPagesSettings = [] {},
        });
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    bool shown(const QString& name) const
    {
        // Climbs from the item to the window's content. The item counts as shown when nothing on
        // the way is hidden and the climb really ends at that content. A missing item gives false,
        // as the loop never starts. Opacity and a place outside the window are not looked at.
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
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        // Rendering a frame carries out pending layout, so the centre read next is where the item
        // really stands when the click arrives.
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    SwitchableConnections connections_;
    FreshHome home_;
    std::unique_ptr<LoopbackHttpServer> outside_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<RecordingHandler> handler_;
    QString nightDrive_;
    // Declared before the genres, the model and the window, so it is destroyed after them.
    QQmlEngine engine_;
    // The header's genres, when a test gives some.
    std::unique_ptr<GenreChipsModel> genres_;
    std::unique_ptr<AlbumDetailViewModel> model_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(AlbumDetailScreenTest, AHydratedAlbumShowsItsHeaderAndTracksAndATrackPlaysFromItself)
{
    open(nightDrive_);
    // Rows are numbered from 0: albumTrack2 is the third and last of the album's three songs, so
    // the list is filled once it shows.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack2")); }, 30s));
    EXPECT_TRUE(shown(QStringLiteral("detail-page-shown")));
    // Desktop with content: the bar keeps only its Refresh.
    EXPECT_TRUE(shown(QStringLiteral("albumPlainRefresh")));
    EXPECT_FALSE(shown(QStringLiteral("albumBack")));
    EXPECT_EQ(item(QStringLiteral("albumHeaderTitle"))->property("text").toString(), QStringLiteral("Night Drive"));
    EXPECT_EQ(item(QStringLiteral("albumArtistLink1"))->property("text").toString(), QStringLiteral("The Hounds"));
    EXPECT_TRUE(item(QStringLiteral("albumHeaderMetadata"))->property("text").toString().contains("3 songs"));
    // With plain text, a title that contains markup characters is shown as written instead of
    // being read as rich text.
    EXPECT_EQ(item(QStringLiteral("albumHeaderTitle"))->property("textFormat").toInt(), int(Qt::PlainText));

    // The header band is drawn in its surface colour.
    const QImage grab = window_->grabWindow();
    // The grab is measured in device pixels, items in logical ones. At a ratio of 2 it is 2560 x
    // 1600, which is why points are multiplied by the ratio before a pixel is read.
    ASSERT_EQ(grab.size(), QSize(1280, 800) * window_->devicePixelRatio());
    QQuickItem* bandItem = item(QStringLiteral("albumHeaderBand"));
    const QColor band = bandItem->property("color").value<QColor>();
    const QPointF edge = bandItem->mapToScene(QPointF(bandItem->width() - 10, 10)) * window_->devicePixelRatio();
    EXPECT_EQ(grab.pixelColor(edge.toPoint()).rgb(), band.rgb()) << "the band's right edge";
    // The bar above joins the band in its colour.
    EXPECT_EQ(grab.pixelColor(QPoint(600, 10) * window_->devicePixelRatio()).rgb(), band.rgb()) << "the bar";
    // Under the band its colour runs into the page's surface.
    QQuickItem* blend = item(QStringLiteral("albumHeaderBlend"));
    ASSERT_NE(blend, nullptr);
    EXPECT_DOUBLE_EQ(blend->height(), 28);
    const QRectF blendBox = blend->mapRectToScene(QRectF(0, 0, blend->width(), blend->height()));
    EXPECT_NEAR(blendBox.top(), bandItem->mapRectToScene(QRectF(0, 0, 1, bandItem->height())).bottom(), 0.5);
    // The samples lie one or two pixels inside a blend 28 high, so they are already slightly
    // mixed. If the two colours are 28 steps apart in a channel, an even blend moves about one
    // step per pixel, which a tolerance of 3 covers.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    const QColor surface = blend->property("color").value<QColor>();
    ASSERT_NE(surface.rgb(), band.rgb()) << "the theme tells the band from the surface";
    const auto at = [&](qreal y) { return grab.pixelColor((QPointF(600, y) * window_->devicePixelRatio()).toPoint()); };
    EXPECT_TRUE(near(at(blendBox.top() + 1), band)) << "the blend starts in the band's colour";
    EXPECT_TRUE(near(at(blendBox.bottom() - 2), surface)) << "the blend ends in the surface";

    // A regular 1280 x 800 window: the 200 artwork, and the action row
    // beside the title block, bottoms aligned.
    EXPECT_DOUBLE_EQ(item(QStringLiteral("albumHeaderArtwork"))->width(), 200);
    QQuickItem* titles = item(QStringLiteral("albumHeaderTitleBlock"));
    QQuickItem* actions = item(QStringLiteral("albumHeaderActionRow"));
    const QRectF titlesBox = titles->mapRectToScene(QRectF(0, 0, titles->width(), titles->height()));
    const QRectF actionsBox = actions->mapRectToScene(QRectF(0, 0, actions->width(), actions->height()));
    EXPECT_GE(actionsBox.left(), titlesBox.right());
    EXPECT_LE(actions->width(), 640);
    EXPECT_NEAR(actionsBox.bottom(), titlesBox.bottom(), 1.0);

    click(QStringLiteral("albumTrack2"));
    ASSERT_TRUE(waitUntil([&] { return !handler_->replaced.isEmpty(); }));
    // Pressing one track queues the whole album and starts at that track's index: 3 songs,
    // starting at 2, not a queue of one song starting at 0.
    EXPECT_EQ(handler_->replaced.last().size(), 3);
    EXPECT_EQ(handler_->starts.last(), 2);

    // Typed letters (through the window's type-to-filter) are tried in the
    // real root view: album_page_shell_server_test.cpp.
}

// The album's notes and links stand under a divider below the header band,
// the links a little further from the notes than the notes from the title.
TEST_F(AlbumDetailScreenTest, AboutThisAlbumStandsUnderADividerWithItsLinksBelowTheNotes)
{
    // Written straight into the cache, since the integration server of this fixture has no notes
    // to give. It is stored before open so that the page can read it from the start, and dated now
    // so that it is not an old entry.
    AlbumInfoCacheTableData info;
    info.albumId = nightDrive_;
    info.notes = QStringLiteral("Late <b>night</b> songs");
    info.lastFmUrl = QStringLiteral("https://www.last.fm/music/The+Hounds/Night+Drive");
    info.fetchedAt = QDateTime::currentDateTimeUtc();
    LibraryDao dao(graph_->database());
    runTask(dao.upsertAlbumInfoCache(info));
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumAboutNotes")); }, 30s));
    // The stored notes contain bold tags; the page shows the words without them.
    EXPECT_EQ(item(QStringLiteral("albumAboutNotes"))->property("text").toString(), QStringLiteral("Late night songs"));
    EXPECT_TRUE(shown(QStringLiteral("albumAboutLastFm")));
    // Only a Last.fm address was stored, so the other link must stay hidden.
    EXPECT_FALSE(shown(QStringLiteral("albumAboutMusicBrainz")));
    window_->grabWindow();
    // A missing item is recorded as a failure and gives an empty box, so the remaining checks
    // still run and no null item is read.
    const auto box = [&](const char* name) {
        QQuickItem* at = item(QString::fromLatin1(name));
        if (!at) {
            ADD_FAILURE() << "no " << name;
            return QRectF();
        }
        return at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    };
    const QRectF divider = box("albumAboutDivider");
    const QRectF blend = box("albumHeaderBlend");
    const QRectF about = box("albumAbout");
    EXPECT_DOUBLE_EQ(divider.height(), 1);
    EXPECT_NEAR(divider.top(), blend.bottom(), 0.5) << "the divider opens the block";
    EXPECT_NEAR(divider.left(), 16, 0.5);
    // With margins of 16 in a window 1280 wide, the divider runs from 16 to 1264.
    EXPECT_NEAR(divider.right(), 1280 - 16, 0.5);
    EXPECT_NEAR(box("albumAboutTitle").top() - divider.bottom(), 14, 0.5) << "the title 14 under the divider";
    // The notes' and links' own gaps are their top padding.
    EXPECT_NEAR(box("albumAboutNotes").top(), box("albumAboutTitle").bottom(), 0.5);
    EXPECT_NEAR(item(QStringLiteral("albumAboutNotes"))->property("topPadding").toReal(), 8, 0.01);
    EXPECT_NEAR(box("albumAboutLastFm").top() - box("albumAboutNotes").bottom(), 10, 0.5) << "the links 10 below";
    EXPECT_NEAR(about.bottom() - box("albumAboutLinks").bottom(), 12, 0.5) << "12 under the block";
}

// The header lays out in one pass at every window size: the action row
// beside the titles or under them, the genres and artists wrapping, each
// settles without the layout asking for itself again.
TEST_F(AlbumDetailScreenTest, TheHeaderSettlesAtEveryWindowSize)
{
    makeGenres();
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack2")); }, 30s));
    // One window goes through these sizes in turn, so each layout starts from the one before it.
    // The widths lie close together between 960 and 860, and some widths are tried at more than
    // one height.
    const struct {
        int width;
        int height;
    } sizes[] = {
        {1280, 800}, {1200, 760}, {1180, 760}, {1100, 760}, {1040, 760}, {1007, 760}, {960, 760},
        {940, 760},  {920, 760},  {910, 760},  {900, 760},  {890, 760},  {860, 760}, {820, 760},
        {760, 760},  {1200, 700}, {1200, 960}, {1440, 900}, {1600, 1000}, {900, 700}, {900, 1000},
    };
    // The album's own genres, then enough to wrap over several rows.
    const QStringList manyGenres = {
        QStringLiteral("Synthwave"), QStringLiteral("Progressive Electronic"), QStringLiteral("Dream Pop"),
        QStringLiteral("Shoegaze"), QStringLiteral("Krautrock"), QStringLiteral("Ambient Techno"),
        QStringLiteral("Post-Rock"), QStringLiteral("Italo Disco"), QStringLiteral("Chillwave"),
        QStringLiteral("Minimal Wave"), QStringLiteral("Darkwave"), QStringLiteral("Library Music")};
    QQuickItem* band = item(QStringLiteral("albumHeaderBand"));
    // The band holds the titles, their genres and the actions.
    const auto inside = [&] {
        const QRectF bandBox = band->mapRectToScene(QRectF(0, 0, band->width(), band->height()));
        // Only the bottoms are compared: a band left too short by an unfinished layout cuts off
        // its lowest part first.
        for (const char* name : {"albumHeaderTitleBlock", "albumHeaderGenres", "albumHeaderActionRow"}) {
            QQuickItem* part = item(QString::fromLatin1(name));
            if (part->mapRectToScene(QRectF(0, 0, part->width(), part->height())).bottom() > bandBox.bottom()) {
                return false;
            }
        }
        return true;
    };
    // The pass with the album's own genres has to come first, because setGenres is not undone
    // afterwards.
    for (const bool many : {false, true}) {
        SCOPED_TRACE(many ? "many genres" : "the album's genres");
        if (many) {
            genres_->setGenres(manyGenres);
        }
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
            // A new log for each size, so that a warning is counted against the size that caused
            // it.
            QmlWarningLog log;
            window_->resize(size.width, size.height);
            EXPECT_TRUE(waitUntil([&] {
                // Each try renders a frame and so runs the polish step in which items are laid
                // out. Waiting alone would not be sure to do that.
                window_->grabWindow();
                return band->width() == size.width && inside();
            }));
            QStringList loops;
            for (const QString& warning : log.warnings()) {
                // The first letter is left out so that both "Polish loop" and "polish loop" match.
                // Other warnings are not this test's concern.
                if (warning.contains(QStringLiteral("olish loop"))) {
                    loops << warning;
                }
            }
            EXPECT_TRUE(loops.isEmpty()) << loops.join(u'\n').toStdString();
        }
    }
}

// A page made with its album already at hand lays its header out at no
// width first: the title, genres and actions still take their places.
TEST_F(AlbumDetailScreenTest, TheHeaderOfAnAlbumAtHandShowsItsTitleGenresAndActionsBeside)
{
    makeGenres();
    // A fatal assertion inside open leaves only open itself; this wrapper ends the test too,
    // before it can use a window that was not made.
    ASSERT_NO_FATAL_FAILURE(open(nightDrive_, std::nullopt, {}, true));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack2")); }, 30s));
    const auto box = [&](const char* name) {
        QQuickItem* part = item(QString::fromLatin1(name));
        // This box is read inside a wait, when items may not exist yet, so a missing one gives an
        // empty box instead of a failure.
        return part ? part->mapRectToScene(QRectF(0, 0, part->width(), part->height())) : QRectF();
    };
    EXPECT_TRUE(waitUntil([&] {
        window_->grabWindow();
        const QRectF title = box("albumHeaderTitle");
        const QRectF artists = box("albumHeaderArtists");
        const QRectF genres = box("albumHeaderGenres");
        const QRectF actions = box("albumHeaderActionRow");
        // The title, artists and genres stand below one another without overlapping, and the
        // actions begin right of the whole block. The heights are checked too, because items of no
        // height at the same place would satisfy the order by themselves.
        return title.height() > 0 && title.bottom() <= artists.top() && artists.bottom() <= genres.top()
               && genres.height() > 0 && actions.left() >= box("albumHeaderTitleBlock").right();
    })) << "title " << box("albumHeaderTitle").y() << "+" << box("albumHeaderTitle").height() << ", artists "
        << box("albumHeaderArtists").y() << ", genres " << box("albumHeaderGenres").y() << "+"
        << box("albumHeaderGenres").height() << ", actions at x " << box("albumHeaderActionRow").x();
    EXPECT_EQ(item(QStringLiteral("albumHeaderTitle"))->property("text").toString(), QStringLiteral("Night Drive"));

    // Each genre is a compact chip with its label in the middle of its box.
    QQuickItem* chip = nullptr;
    // Held in a std::function so that it can call itself by name. It goes through the whole tree
    // in depth but keeps the first chip it meets.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            if (!chip && child->objectName().startsWith(QStringLiteral("genre-chip-"))) {
                chip = child;
            }
            visit(child);
        }
    };
    visit(item(QStringLiteral("albumHeaderGenres")));
    ASSERT_NE(chip, nullptr);
    auto* label = chip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    const QRectF chipBox = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
    // Finds where the text starts inside its label. In a label 20 high with text 14 high, centred
    // text starts 3 lower; with any other alignment the factor is 0 and the text is taken to start
    // at the top. The centre of the text, not that of the label, is then compared with the chip.
    const double labelTop = label->mapToScene(QPointF(0, 0)).y()
                            + (label->height() - label->property("contentHeight").toReal()) / 2
                                  * (label->property("verticalAlignment").toInt() == Qt::AlignVCenter ? 1 : 0);
    const double labelCentre = labelTop + label->property("contentHeight").toReal() / 2;
    EXPECT_NEAR(labelCentre, chipBox.center().y(), 1.0);
    EXPECT_LE(chip->height(), 32.0) << "compact";
    // Saving an image does not create its folder, so that is made first. The picture is there to
    // be looked at: a failed save does not fail the test.
    QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
    window_->grabWindow().save(binaryDir() + QStringLiteral("/screenshots/album-header-genre-chips.png"));
}

TEST_F(AlbumDetailScreenTest, TracksCarryTheDesktopActionsAndTheArtworkOpensItsViewer)
{
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack0")); }, 30s));
    const QString first = model_->visibleSongs().first().id;
    EXPECT_TRUE(shown(QStringLiteral("album-song-menu-") + first)) << "the row's More";
    EXPECT_FALSE(shown(QStringLiteral("albumMore"))) << "the sheet's button is not on the desktop";

    click(QStringLiteral("albumHeaderArtwork"));
    // Whether there is a cover depends on the synced album, so both cases are covered: with one
    // the viewer opens and closes again, without one the click must make no viewer.
    if (model_->canShowCoverArt()) {
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("coverArtViewerScreen")); }));
        click(QStringLiteral("coverArtViewerClose"));
        // The viewer has to be gone from the item tree, not merely hidden, so shown would be too
        // weak a check here.
        EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("coverArtViewerScreen")) == nullptr; }));
    } else {
        EXPECT_EQ(item(QStringLiteral("coverArtViewerScreen")), nullptr) << "no cover: the tap does nothing";
    }
}

TEST_F(AlbumDetailScreenTest, TheActionsSheetMakesItsTilesAsItOpens)
{
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack0")); }, 30s));
    // A shut sheet's content is out of the window's items: look in it.
    auto* sheet = window_->findChild<QObject*>(QStringLiteral("albumActionsSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto tile = [&](const char* key) {
        return findItem(sheet->property("contentItem").value<QQuickItem*>(),
                        QStringLiteral("albumSheet-") + QString::fromLatin1(key));
    };
    EXPECT_EQ(tile("showAlbumArt"), nullptr) << "no tiles while the sheet is shut";

    // Called by name on the page, since the button that belongs to the sheet is not shown in a
    // window of this width.
    QMetaObject::invokeMethod(item(QStringLiteral("albumDetailScreen")), "showAlbumActions");
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumSheet-showAlbumArt")); }));
    EXPECT_TRUE(shown(QStringLiteral("albumSheet-openArtist")));
    // A tile can exist before it has been laid out, so its height is checked as well as its
    // presence.
    EXPECT_GT(tile("showAlbumArt")->height(), 0);

    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return tile("showAlbumArt") == nullptr; })) << "shut again, its tiles go";
    // Escape shuts the sheet alone; the page under it has to stay.
    EXPECT_TRUE(shown(QStringLiteral("albumTrack0")));
}

TEST_F(AlbumDetailScreenTest, AnUnknownAlbumShowsLoadingThenTheFailedViewWithSearch)
{
    // Lets the test decide when hydration ends, so the loading view stays up for as long as it is
    // being checked.
    Completer<std::optional<LibrarySyncState>> answer;
    QStringList searches;
    AlbumDetailViewModel::Inputs inputs = test::albumDetailInputsOver(*graph_);
    // The completer is captured by copy. The copies share one answer, so completing the local one
    // further down also ends the page's wait.
    inputs.hydrate = [answer](QString) { return answer.wait(); };
    inputs.openAlbumSearch = [&searches](QString query) { searches.append(query); };
    // The library has no album with this id, so the name passed here is what the bar title and the
    // search button can show.
    open(QStringLiteral("no-such-album"), inputs, QStringLiteral("Lost Album"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-page-loading")); }));
    EXPECT_EQ(item(QStringLiteral("detail-page-loading-message"))->property("text").toString(),
              QStringLiteral("Loading Album…"));
    EXPECT_EQ(item(QStringLiteral("albumBarTitle"))->property("text").toString(), QStringLiteral("Lost Album"));
    // Under the header, six outline rows: 8 px above and below the title and subtitle lines.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-track-outline")); }));
    QQuickItem* outline = item(QStringLiteral("detail-track-outline"));
    // Six rows of 44 make 264. In each row, 8 above and 8 below leave 28 for the two lines.
    EXPECT_TRUE(waitUntil([&] { return outline->height() == 6 * 44; })) << outline->height();

    // An empty answer means that hydration ended without a sync state for the album, which takes
    // the page from loading to failed.
    answer.complete(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("detail-page-failed")); }));
    EXPECT_EQ(item(QStringLiteral("detail-page-failed-title"))->property("text").toString(),
              QStringLiteral("Could Not Load This Album"));
    EXPECT_EQ(item(QStringLiteral("detail-page-search"))->property("text").toString(),
              QStringLiteral("Search for Lost Album"));
    window_->grabWindow();
    click(QStringLiteral("detail-page-search"));
    ASSERT_TRUE(waitUntil([&] { return !searches.isEmpty(); }));
    // The search is given the album's name, not its id, and is started once by one click.
    EXPECT_EQ(searches, QStringList{QStringLiteral("Lost Album")});
}

// A star rates the album and folds the stars away; the star of the rating
// the album has clears it.
TEST_F(AlbumDetailScreenTest, AStarRatesTheAlbumAndItsOwnStarClearsIt)
{
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack2")); }, 30s));
    // With a rating of 3 to begin with, the first press would clear it instead of setting it, and
    // the rows below would be the wrong way round.
    ASSERT_NE(int(model_->rating()), 3);
    QQuickItem* button = item(QStringLiteral("albumRatingButton"));
    // The same star is pressed in both rounds, so the order matters: the first sets 3, and the
    // second finds 3 already set and clears it to 0. The album is left unrated on the shared
    // server.
    const struct {
        int rating;
        const char* label;
    } taps[] = {{3, "3/5"}, {0, "Rate"}};
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.label);
        click(QStringLiteral("albumRatingLabel"));
        // At 202 the button is fully unfolded and the stars have reached their places. A click
        // sent earlier could miss the third one.
        ASSERT_TRUE(waitUntil([&] { return button->width() == 202; }));
        click(QStringLiteral("albumRatingStar-3"));
        // The new rating may show before its request has ended, so the wait also asks for the end
        // of the busy state before the next press.
        ASSERT_TRUE(waitUntil([&] { return int(model_->rating()) == tap.rating && !model_->ratingBusy(); }, 30s));
        EXPECT_EQ(model_->ratingLabel(), QString::fromLatin1(tap.label));
        // The next round begins by pressing the label, which needs the stars folded away first.
        ASSERT_TRUE(waitUntil([&] { return button->width() == 92; })) << "the stars fold away";
    }
}

TEST_F(AlbumDetailScreenTest, TheRatingPreviewsTheHoveredStarAndTheFilterMenuStaysOpen)
{
    open(nightDrive_);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumTrack2")); }, 30s));
    EXPECT_EQ(item(QStringLiteral("albumRatingStars")), nullptr) << "no stars are made while the rating is folded";
    click(QStringLiteral("albumRatingLabel"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("albumRatingStar-4")); }));
    window_->grabWindow();
    // Counts the filled ones among stars 1 to 5. It looks them up on each call, so it can be used
    // only while the stars are unfolded.
    auto filled = [&] {
        int n = 0;
        for (int i = 1; i <= 5; ++i) {
            n += item(QStringLiteral("albumRatingStar-%1").arg(i))->property("filled").toBool() ? 1 : 0;
        }
        return n;
    };
    const int rated = int(model_->rating());
    // With a rating of 4, hovering over the fourth star would change nothing and the waits below
    // would prove nothing.
    ASSERT_NE(rated, 4);
    // The pointer rests away from the stars: they show the rating.
    QTest::mouseMove(window_.get(), QPoint(1200, 780));
    ASSERT_TRUE(waitUntil([&] { return filled() == rated; }));
    QQuickItem* four = item(QStringLiteral("albumRatingStar-4"));
    // The pointer is placed in window coordinates, so a point inside the star is mapped to the
    // scene first.
    QTest::mouseMove(window_.get(), four->mapToScene(QPointF(15, 20)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return filled() == 4; })) << "the hovered star and those before it";
    QTest::mouseMove(window_.get(), QPoint(1200, 780));
    ASSERT_TRUE(waitUntil([&] { return filled() == rated; })) << "leaving shows the rating again";
    // The close button folds the stars back into the 92 px pill with its label.
    QQuickItem* button = item(QStringLiteral("albumRatingButton"));
    // The close button is pressed only at the full width of 202, so the later 92 shows a real fold
    // and not a button that had yet to open.
    ASSERT_TRUE(waitUntil([&] { return button->width() == 202; }));
    click(QStringLiteral("albumRatingClose"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("albumRatingStar-4")) && button->width() == 92; }));
    EXPECT_TRUE(shown(QStringLiteral("albumRatingText")));
    EXPECT_EQ(item(QStringLiteral("albumRatingStars")), nullptr) << "folded away, they go";

    // The filter button counts the active filters in its badge.
    QQuickItem* filters = item(QStringLiteral("album-filter-button"));
    // With no filter active there is no badge at all, not one that reads 0, and the button is not
    // marked as checked.
    EXPECT_FALSE(shown(QStringLiteral("album-filter-badge")));
    EXPECT_FALSE(filters->property("checked").toBool());
    click(QStringLiteral("album-filter-button"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("album-filter-liked")); }));
    click(QStringLiteral("album-filter-liked"));
    // The model is checked before the badge, so a click that never reached the filter is told
    // apart from a badge that did not follow.
    ASSERT_TRUE(waitUntil([&] { return model_->showLikedOnly(); }));
    EXPECT_TRUE(shown(QStringLiteral("album-filter-downloaded"))) << "a toggle leaves the menu open";
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("album-filter-badge")); }));
    EXPECT_EQ(item(QStringLiteral("album-filter-badge-label"))->property("text").toString(), QStringLiteral("1"));
    EXPECT_TRUE(filters->property("checked").toBool());
    // Pressed without opening the menu again, so this also fails if the first toggle had shut it.
    // With both filters active the badge goes from 1 to 2.
    click(QStringLiteral("album-filter-downloaded"));
    ASSERT_TRUE(waitUntil([&] { return model_->downloadedOnly(); }));
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("album-filter-badge-label"))->property("text").toString() == QLatin1String("2");
    }));
}

} // namespace
} // namespace tarlo::test
