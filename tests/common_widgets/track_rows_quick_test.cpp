// Track rows, their header, the playback markers, card shadows, the cover
// viewer and hero flights in an offscreen window, driven by pointer input.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/card_shadow.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/song_rows_model.h"
#include "common_widgets/track_row_layout.h"
#include "common_widgets/version_keeping_line.h"
#include "common_widgets/tarlo_haptics.h"
#include "database/daos/library_dao.h"
#include "database/database_test_support.h"
#include "database/tables/songs_table.h"
#include "theme/icon_set.h"
#include "database/tables/table_writer.h"
#include "theme/theme_object.h"

#include "tests/app/quick_items.h"
#include "tests/support/task_runner.h"
#include "database/tables/database_tables.h"

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// A failed ASSERT inside load() only returns from load() itself. This wrapper stops the calling
// test as well, which would otherwise go on with a null window. It returns from its caller without
// a value, so it can be used only in functions that return void.
#define LOAD(...) ASSERT_NO_FATAL_FAILURE(load(__VA_ARGS__))

// Expected colours are taken from the fallback theme instead of being written out, so a changed
// palette does not break the tests.
const ThemeColors& colors()
{
    return *ThemeData::fallback()->colors();
}

// Gives the opaque colour that results when one colour is painted over another at the given
// opacity. White over black at 0.08 gives 0.08 per channel, about 20 of 255. The alpha channels of
// both inputs are ignored, so a translucent colour has to pass its opacity in the second
// parameter.
QColor blend(const QColor& over, double alpha, const QColor& under)
{
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Rendered pixels are rounded to 8 bits per channel, perhaps more than once, so an exact
// comparison with a computed colour could fail by a step or two. The alpha channel is not
// compared.
bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Holds what the QML under test needs: the engine, the models it binds to, an optional database
// and the window. A test fills the models, calls LOAD and then looks items up by object name.
// Members are destroyed in reverse order of declaration, so the window goes before the models and
// the engine it uses, and the database before the directory its file lies in.
class TrackRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The types must be registered before any QML that names them is loaded. Both context
        // properties are set here as well, so bindings to them resolve on their first evaluation.
        // The engine does not take ownership of the two objects, which remain members of the
        // fixture.
        registerRootTypes();
        engine_.rootContext()->setContextProperty(QStringLiteral("rows"), &rows_);
        engine_.rootContext()->setContextProperty(QStringLiteral("playbackIndicators"), &indicators_);
    }
    void TearDown() override
    {
        // The window goes first, so no delegate is alive while the database closes. Tests that
        // never asked for songs have no database, hence the check.
        window_.reset();
        if (db_) {
            runTask(db_->close());
        }
    }

    // Can be called several times in one test: the new window replaces the old one, and every item
    // pointer from before is then dangling. Without a colour the window gets the theme's surface,
    // which the pixel tests use as their background.
    void load(const QString& body, int width = 800, int height = 600, QString colour = {})
    {
        QString error;
        if (colour.isEmpty()) {
            colour = colors().surface().name();
        }
        window_ = test::loadTestWindow(engine_, body, width, height, colour, &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        // Pixel grabs and pointer events need a window that is really shown, so a test starts only
        // after the expose event.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Gives null when no such item exists. Several tests rely on that to show that a part was not
    // even created, which is more than being invisible.
    QQuickItem* item(const QString& name) const { return test::findItem(window_->contentItem(), name); }
    // Parts carry the same object name in every row, so a search from the window could find the
    // wrong one. Starting at the row avoids that, and a null row gives a null part.
    QQuickItem* in(QQuickItem* root, const char* name) const
    {
        return root ? test::findItem(root, QString::fromLatin1(name)) : nullptr;
    }
    // The result is in window coordinates, as the mouse functions of QTest expect, and rounded to
    // whole pixels.
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // Grabs the whole window on each call, so polling sees the current frame. The point is used as
    // an image pixel without scaling, which holds at a device pixel ratio of 1.
    QColor pixelAt(QPoint point) const { return window_->grabWindow().pixelColor(point); }

    // Songs written to a real database file and read back as the lists read them.
    QList<SongsTableData> songsFromDatabase(int count)
    {
        // An ASSERT would not compile here, because the function returns a value. An invalid
        // directory is therefore reported without stopping at this line.
        EXPECT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        QStringList ids;
        for (int i = 1; i <= count; ++i) {
            ids.append(QStringLiteral("song-%1").arg(i));
        }
        // The count is captured by value, so the task does not depend on the stack frame that
        // created it.
        runTask(db_->write([count](Connection& connection) {
            TableWriter writer(connection);
            for (int i = 1; i <= count; ++i) {
                auto song = SongsTableCompanion::insert(QStringLiteral("song-%1").arg(i),
                                                        QStringLiteral("Title %1").arg(i));
                // song-3: a blank artist and no length; song-5: no track number.
                song.artistName = std::optional<QString>(i == 3 ? QStringLiteral("   ") : QStringLiteral("Artist %1").arg(i));
                song.albumName = std::optional<QString>(QStringLiteral("Album %1").arg(i));
                if (i != 5) {
                    song.track = std::optional<qint64>(i);
                }
                if (i != 3) {
                    // Song 4 gets 3,725 seconds to reach the hour format, the others 185, which is
                    // 3:05. For song 3 the field is left unset rather than zero.
                    song.duration = std::optional<qint64>(i == 4 ? 3725 : 185);
                }
                writer.insert(unattachedTables().songsTable(), song);
            }
        }));
        LibraryDao library(*db_);
        // Tests index the result by position, with songs[5] taken as song-6, so the order of the
        // ids passed in matters.
        return runTask(library.getSongsByIds(ids));
    }

    // Null until the list view has made the delegate, and again after it has dropped it. Since
    // delegates may come late, tests wait on this before they use a row.
    QQuickItem* tile(const char* id) const { return item(QStringLiteral("tile-") + QString::fromLatin1(id)); }

    // The placeholder takes extra properties for the tile. Each delegate is named after its song
    // and not its index, so a tile can be followed when the list is reordered.
    static constexpr const char* kList = R"(
ListView {
    objectName: "list"
    anchors.fill: parent
    model: rows
    delegate: TrackListTile {
        objectName: "tile-" + model.songId
        width: ListView.view.width
        song: model.song
        indicators: playbackIndicators
        %1
    }
})";
    // A given text replaces the default instead of adding to it: a test that asks for artwork gets
    // no album unless it names that too.
    static QString list(const char* tileProperties = "showAlbum: true")
    {
        return QString::fromLatin1(kList).arg(QString::fromLatin1(tileProperties));
    }

    QQmlEngine engine_;
    SongRowsModel rows_;
    PlaybackIndicatorSource indicators_;
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(TrackRowsTest, TheActiveRowIsPrimaryAtEightPercentAndColumnsShowDashes)
{
    // Checks the model's signals and indexes at each change and aborts on a broken one. It has to
    // exist before the first setSongs() to watch that change as well.
    QAbstractItemModelTester tester(&rows_, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows_.setSongs(songsFromDatabase(8));
    LOAD(list(), 1280, 800);
    ASSERT_TRUE(waitUntil([&] { return tile("song-3") != nullptr; }));
    QQuickItem* row = tile("song-2");
    EXPECT_EQ(row->property("mode").toInt(), int(TrackRowMode::wide));

    // 1,280 - 24 of padding is wide: artist and album columns, hours in the time.
    EXPECT_EQ(in(tile("song-3"), "trackRowArtist")->property("text").toString(), QStringLiteral("\u2014"));
    EXPECT_EQ(in(tile("song-3"), "trackRowTime")->property("text").toString(), QStringLiteral("--:--"));
    EXPECT_EQ(in(tile("song-4"), "trackRowTime")->property("text").toString(), QStringLiteral("1:02:05"));
    EXPECT_TRUE(in(tile("song-2"), "trackRowAlbum")->isVisible());
    EXPECT_EQ(in(tile("song-2"), "trackRowSubtitle"), nullptr) << "the wide mode has no subtitle, nor makes one";

    // Four pixels from the right edge lies inside the end padding of 12, where no text or icon is
    // drawn, so the pixel shows the row's background alone.
    const QPoint empty(1280 - 4, int(centreOf(row).y()));
    const QColor surface = colors().surface();
    EXPECT_TRUE(near(pixelAt(empty), surface)) << "inactive rows are transparent";
    // The facts are, in order, the current song, whether something is loading, and the id of the
    // loading song if it is known.
    indicators_.setFacts({QStringLiteral("song-2"), false, std::nullopt});
    EXPECT_TRUE(row->property("isActive").toBool());
    // The expected colour is mixed by hand from the primary and the surface. The comparison below
    // is polled, so it holds whether the row changes at once or over several frames.
    const QColor active = blend(colors().primary(), 0.08, surface);
    EXPECT_TRUE(waitUntil([&] { return near(pixelAt(empty), active); }))
        << "got " << pixelAt(empty).name().toStdString() << ", want " << active.name().toStdString();
    EXPECT_EQ(in(row, "trackRowTitle")->property("color").value<QColor>(), colors().primary());
    EXPECT_TRUE(near(pixelAt(QPoint(empty.x(), int(centreOf(tile("song-1")).y()))), surface)) << "only that row";
    EXPECT_EQ(row->property("Accessible.description").toString(), QString());
}

// A new list must reach the view as single inserts, moves, changes and removals. A model reset
// would make the view rebuild every delegate, which is why the test checks both the signal and the
// pointer of a row that stays.
TEST_F(TrackRowsTest, ANewListKeepsTheDelegatesOfRowsThatStay)
{
    QAbstractItemModelTester tester(&rows_, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<SongsTableData> songs = songsFromDatabase(6);
    rows_.setSongs(songs);
    LOAD(list(), 1280, 800);
    ASSERT_TRUE(waitUntil([&] { return tile("song-6") != nullptr; }));
    // Kept only to be compared with a later lookup. If the delegate were rebuilt, the lookup would
    // give another item or none.
    QQuickItem* kept = tile("song-4");
    QSignalSpy reset(&rows_, &QAbstractItemModel::modelReset);

    // song-2 goes, song-6 moves to the front, song-4 gets a new title, one is new.
    QList<SongsTableData> next{songs[5], songs[0], songs[2], songs[3], songs[4]};
    // Index 3 of the new list is song-4, the row whose delegate is followed. The change is made on
    // the copied entry, so the model learns of it only through setSongs().
    next[3].title = QStringLiteral("Renamed");
    // The added song differs from song-1 in its id alone, so the model has to tell rows apart by
    // id and not by their content.
    SongsTableData added = songs[0];
    added.id = QStringLiteral("song-9");
    next.append(added);
    rows_.setSongs(next);
    EXPECT_EQ(reset.size(), 0);
    QStringList order;
    for (const SongsTableData& song : rows_.songs()) {
        order.append(song.id);
    }
    EXPECT_EQ(order, (QStringList{"song-6", "song-1", "song-3", "song-4", "song-5", "song-9"}));
    EXPECT_EQ(tile("song-4"), kept) << "the same delegate";
    EXPECT_TRUE(waitUntil([&] { return in(kept, "trackRowTitle")->property("text").toString() == "Renamed"; }));
    // A view may release a removed delegate only after the event loop has run again, so its
    // absence is waited for.
    EXPECT_TRUE(waitUntil([&] { return tile("song-2") == nullptr; }));
}

// Walks one list through several playback facts without reloading it, so every case also checks
// that the marker of the case before has gone.
TEST_F(TrackRowsTest, TheLoadingSongShowsTheSpinnerAndTheOldOneItsNumber)
{
    rows_.setSongs(songsFromDatabase(5));
    // 700 - 24 = 676 is below 720, so the rows are compact.
    LOAD(list(), 700, 600);
    ASSERT_TRUE(waitUntil([&] { return tile("song-5") != nullptr; }));
    EXPECT_EQ(tile("song-1")->property("mode").toInt(), int(TrackRowMode::compact));

    using State = SongPlaybackIndicatorState;
    // Once the id of the loading song is known the marker moves to it and the current song shows
    // its number again. Without an id nothing can take the marker, so the current song keeps it. A
    // song that loads again while it is current shows the spinner, not the equaliser.
    const struct {
        const char* name;
        PlaybackIndicatorFacts facts;
        State one;
        State two;
    } cases[] = {
        {"playing", {QStringLiteral("song-1"), false, std::nullopt}, State::current, State::inactive},
        {"loading the next", {QStringLiteral("song-1"), true, QStringLiteral("song-2")}, State::inactive, State::loading},
        {"loading without an id", {QStringLiteral("song-1"), true, std::nullopt}, State::current, State::inactive},
        {"loading the current again", {QStringLiteral("song-1"), true, QStringLiteral("song-1")}, State::loading,
         State::inactive},
        {"nothing", {std::nullopt, false, std::nullopt}, State::inactive, State::inactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        indicators_.setFacts(c.facts);
        for (const auto& [id, state] : {std::pair{"song-1", c.one}, std::pair{"song-2", c.two}}) {
            QQuickItem* row = tile(id);
            EXPECT_EQ(row->property("playbackState").toInt(), int(state)) << id;
            // Number, spinner and equaliser share one slot, so exactly one of them may be visible
            // in each state.
            EXPECT_EQ(in(row, "trackTileNumber")->isVisible(), state == State::inactive) << id;
            EXPECT_EQ(in(row, "songPlaybackSpinner")->isVisible(), state == State::loading);
            EXPECT_EQ(in(row, "songPlaybackEqualizer")->isVisible(), state == State::current);
            if (state == State::current) {
                // The rounded graphic-equaliser glyph, full marker size, in the primary colour.
                QQuickItem* icon = nullptr;
                // The lambda assigns the pointer it tests, so the icon is ready for use after the
                // wait. The wait allows for an icon that is created late.
                ASSERT_TRUE(waitUntil([&] { return (icon = in(row, "songPlaybackEqualizerIcon")) != nullptr; }));
                EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(QStringLiteral("graphic_eq")));
                // Without this check an unknown icon name that gives an empty glyph would make
                // both sides of the comparison above equal.
                EXPECT_FALSE(icon->property("text").toString().isEmpty());
                EXPECT_DOUBLE_EQ(icon->width(), 18);
                EXPECT_EQ(icon->property("color").value<QColor>(), colors().primary());
            }
        }
    }
    QQuickItem* numberless = tile("song-5");
    EXPECT_FALSE(in(numberless, "trackTileNumber")->isVisible());
    // The slot keeps its width without a number, so the title of this row lines up with the
    // others.
    EXPECT_DOUBLE_EQ(in(numberless, "trackRowLeading")->width(), 32) << "an empty slot of 32";
}

TEST_F(TrackRowsTest, TapSecondaryPressAndLongPressReachTheList)
{
    LOAD(QStringLiteral(R"(
AdaptiveTrackRow {
    objectName: "row"
    width: 800
    title: "A Song"
    artist: "Artist"
    durationSeconds: 200
})"));
    QQuickItem* row = item(QStringLiteral("row"));
    // The signals are named as text because the row is known here only as a QQuickItem, whose C++
    // type does not declare them.
    QSignalSpy taps(row, SIGNAL(tapped()));
    QSignalSpy secondary(row, SIGNAL(secondaryTapDown(QPointF)));
    QSignalSpy longPresses(row, SIGNAL(longPressed()));
    const QPoint centre = centreOf(row);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(taps.size(), 1);
    QTest::mousePress(window_.get(), Qt::RightButton, {}, centre);
    ASSERT_EQ(secondary.size(), 1) << "on the press, not the release";
    // The signal carries a position on the screen. The centre is in window coordinates, so the
    // row's origin is subtracted to get a point within the row, which is then mapped to the
    // screen.
    EXPECT_EQ(secondary.at(0).at(0).toPointF(), row->mapToGlobal(QPointF(centre) - row->mapToScene({0, 0})));
    QTest::mouseRelease(window_.get(), Qt::RightButton, {}, centre);
    EXPECT_EQ(taps.size(), 1) << "a secondary click is no tap";
    // The long-press haptic plays before the row's handler runs.
    int handlersBeforeHaptic = -1;
    // The hook is shared by the whole process and captures local variables by reference, so it
    // must be removed before the test ends. Between here and its removal only EXPECT is used: a
    // failing ASSERT would return early and leave a hook that points to a dead stack frame.
    TarloHaptics::setPerformHook([&](Haptic kind, PlatformFeedback) {
        if (kind == Haptic::longPress) {
            handlersBeforeHaptic = int(longPresses.size());
        }
    });
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre);
    // The button stays down while the event loop runs, which lets the row's press-and-hold timer
    // fire. Five seconds is only the upper bound. The start value of -1 would show that the hook
    // never ran for a long press.
    EXPECT_TRUE(longPresses.wait(5000));
    TarloHaptics::setPerformHook({});
    EXPECT_EQ(handlersBeforeHaptic, 0) << "the haptic first, then the handler";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centre);
    // The count is still the one from the first click, so neither the right button nor the release
    // after the hold has added a tap.
    EXPECT_EQ(taps.size(), 1) << "a long press is no tap";
}

TEST_F(TrackRowsTest, AHoveredTitleScrollsWithoutLimitAndAnActiveOneTwice)
{
    LOAD(QStringLiteral(R"(
Column {
    y: 100
    AdaptiveTrackRow {
        objectName: "row"
        width: 400
        title: "A title far too long to fit in the narrow information column of this row"
        artist: "An artist whose name is also rather long for its column"
        durationSeconds: 200
    }
})"));
    QQuickItem* row = item(QStringLiteral("row"));
    QQuickItem* title = in(row, "trackRowTitle");
    // The column starts at y = 100, so this point lies outside the row. The pointer is moved there
    // first to start from a row that is not hovered, whatever an earlier test left behind.
    QTest::mouseMove(window_.get(), QPoint(10, 10));
    EXPECT_FALSE(title->property("scrolls").toBool()) << "a resting row is static";
    QTest::mouseMove(window_.get(), centreOf(row));
    ASSERT_TRUE(waitUntil([&] { return row->property("hovered").toBool(); }));
    EXPECT_TRUE(title->property("scrolls").toBool());
    EXPECT_EQ(title->property("repeatCount").toInt(), 0) << "no limit while hovered";
    QTest::mouseMove(window_.get(), QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !row->property("hovered").toBool(); }));
    EXPECT_FALSE(title->property("scrolls").toBool());
    // The pointer has already left the row, so from here being active is the only reason to
    // scroll. That separates the limit of two from the unlimited scrolling under the pointer.
    row->setProperty("isActive", true);
    EXPECT_TRUE(title->property("scrolls").toBool());
    EXPECT_EQ(title->property("repeatCount").toInt(), 2) << "the playing title scrolls twice";
}

TEST_F(TrackRowsTest, ArtworkCarriesTheMarkerBadgeOverItsCorner)
{
    rows_.setSongs(songsFromDatabase(3));
    indicators_.setFacts({QStringLiteral("song-2"), false, std::nullopt});
    LOAD(list("showArtwork: true"));
    ASSERT_TRUE(waitUntil([&] { return tile("song-3") != nullptr; }));
    QQuickItem* badge = in(tile("song-2"), "artworkPlaybackBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    QQuickItem* art = in(tile("song-2"), "trackTileArtwork");
    EXPECT_DOUBLE_EQ(art->width(), 48) << "comfortable density";
    EXPECT_EQ(art->property("placeholderIcon").toString(), QStringLiteral("album_outlined"));
    // Both lower right corners are mapped to the scene, because the badge and the artwork need not
    // share a parent. The badge has to stick out by 2 in each direction.
    const QPointF artEnd = art->mapToScene({art->width(), art->height()});
    const QPointF badgeEnd = badge->mapToScene({badge->width(), badge->height()});
    EXPECT_DOUBLE_EQ(badgeEnd.x() - artEnd.x(), 2);
    EXPECT_DOUBLE_EQ(badgeEnd.y() - artEnd.y(), 2);
    EXPECT_EQ(in(tile("song-1"), "artworkPlaybackBadge"), nullptr) << "no badge is made for a song not playing";
    // The slot is as wide as the artwork alone, so the overhanging badge takes no part in the
    // layout and a row does not shift when its song starts.
    EXPECT_DOUBLE_EQ(in(tile("song-1"), "trackRowLeading")->width(), 48);
}

TEST_F(TrackRowsTest, LargeTextAndTheHeaderFollowTheRowsMode)
{
    // The column's text scale is inherited by its children, and those that set their own are back
    // at 1. The header and the row of the same width and scale can thus be compared with ones at
    // normal size.
    LOAD(QStringLiteral(R"(
Column {
    Theme.textScale: 1.5
    AdaptiveTrackHeader { objectName: "header"; width: 1200; numberColumnWidth: 32; showAlbum: true }
    AdaptiveTrackRow { objectName: "row"; width: 1200; title: "A Song"; showAlbum: true }
    AdaptiveTrackHeader { objectName: "plainHeader"; width: 1200; Theme.textScale: 1; showAlbum: true }
    AdaptiveTrackHeader { objectName: "compactHeader"; width: 700 }
    AdaptiveTrackRow { objectName: "remote"; width: 800; Theme.textScale: 1; title: "A Song"; artist: "Artist"; isRemote: true }
})"),
         1280, 800);
    // 1,200 - 24 = 1,176, and divided by 1.5 that is 784: below 960, so medium, although the same
    // width is wide at normal text size.
    EXPECT_EQ(item(QStringLiteral("row"))->property("mode").toInt(), int(TrackRowMode::medium));
    QQuickItem* header = item(QStringLiteral("header"));
    EXPECT_EQ(header->property("mode").toInt(), int(TrackRowMode::medium));
    EXPECT_TRUE(in(header, "trackHeaderNumber")->isVisible());
    EXPECT_FALSE(in(header, "trackHeaderAlbum")->isVisible()) << "album only when wide";
    QQuickItem* plain = item(QStringLiteral("plainHeader"));
    EXPECT_EQ(plain->property("mode").toInt(), int(TrackRowMode::wide));
    EXPECT_FALSE(in(plain, "trackHeaderNumber")->isVisible()) << "no # without a number column";
    EXPECT_TRUE(in(plain, "trackHeaderAlbum")->isVisible());
    QQuickItem* remote = item(QStringLiteral("remote"));
    EXPECT_EQ(remote->property("mode").toInt(), int(TrackRowMode::medium));
    QQuickItem* mark = in(remote, "trackRowRemoteMark");
    ASSERT_NE(mark, nullptr) << "no album shown: the mark moves to the title line";
    EXPECT_TRUE(mark->isVisible());
    // The start of the title is the padding of 12, the leading slot of 48 and a gap of 12, so 72.
    // The half pixel allows for rounding.
    EXPECT_GE(mark->mapToScene({0, 0}).x() + 0.5, 12 + 48 + 12) << "after the leading slot";
    QQuickItem* compact = item(QStringLiteral("compactHeader"));
    EXPECT_FALSE(compact->isVisible());
    // Being invisible does not change an item's own height, and a parent that reads it would still
    // reserve the space. The header therefore has to give up its height as well.
    EXPECT_EQ(compact->height(), 0);
}

TEST_F(TrackRowsTest, TheAlbumLineIsMadeOnlyWhileTheAlbumHasItsColumn)
{
    LOAD(QStringLiteral(R"(
Column {
    AdaptiveTrackRow { objectName: "noAlbum"; width: 1200; title: "A Song"; artist: "Artist"; album: "Album" }
    AdaptiveTrackRow { objectName: "medium"; width: 800; title: "A Song"; artist: "Artist"; album: "Album"; showAlbum: true }
    AdaptiveTrackRow { objectName: "wide"; width: 1200; title: "A Song"; artist: "Artist"; album: "Album"; showAlbum: true }
})"),
         1280, 800);
    EXPECT_EQ(in(item(QStringLiteral("noAlbum")), "trackRowAlbum"), nullptr) << "no album column";
    EXPECT_EQ(in(item(QStringLiteral("medium")), "trackRowAlbum"), nullptr) << "the album is the subtitle";
    QQuickItem* wide = item(QStringLiteral("wide"));
    QQuickItem* album = in(wide, "trackRowAlbum");
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->isVisible());
    EXPECT_EQ(album->property("text").toString(), QStringLiteral("Album"));
    QQuickItem* artist = in(wide, "trackRowArtist");
    EXPECT_GT(album->mapToScene({0, 0}).x(), artist->mapToScene({artist->width(), 0}).x()) << "after the artist";
    EXPECT_GT(album->width(), 0);

    // Narrowed, the column and its line go; widened again, they come back.
    wide->setWidth(800);
    EXPECT_TRUE(waitUntil([&] { return in(wide, "trackRowAlbum") == nullptr; }));
    wide->setWidth(1200);
    EXPECT_TRUE(waitUntil([&] { return in(wide, "trackRowAlbum") != nullptr; }));
}

TEST_F(TrackRowsTest, AMarqueeRestsOnTheVersionKeepingLine)
{
    // The raw string has a delimiter of its own because the titles end in a bracket followed by a
    // quote, which would close a plain raw string in the middle of the QML.
    LOAD(QStringLiteral(R"qml(
Column {
    MarqueeText { objectName: "kept"; width: 150; text: "A Rather Long Song Title (Live)"; scrolling: false }
    MarqueeText { objectName: "off"; width: 150; text: "A Rather Long Song Title (Live)"; scrolling: false; Theme.keepTitleVersionVisible: false }
    MarqueeText { objectName: "markup"; width: 150; text: "<b>Bold</b> title (Live)"; scrolling: false }
    MarqueeText { objectName: "rtl"; width: 150; text: "أغنية طويلة جدا للاختبار هنا (Live)"; scrolling: false }
})qml"));
    // The parts are named after the marquee: the line adds "Line" to its name, and the pieces add
    // "Head", "Tail" or "Base" to that.
    QQuickItem* keptLine = item(QStringLiteral("keptLine"));
    ASSERT_NE(keptLine, nullptr);
    ASSERT_EQ(keptLine->property("form").toInt(), int(VersionLineForm::split));
    ASSERT_NE(item(QStringLiteral("keptLineHead")), nullptr);
    EXPECT_TRUE(item(QStringLiteral("keptLineHead"))->isVisible());
    // The tail includes the space in front of the bracket. The head is the part that gets
    // shortened, so the version stays readable at any width that holds it.
    EXPECT_EQ(item(QStringLiteral("keptLineTail"))->property("text").toString(), QStringLiteral(" (Live)"));
    EXPECT_FALSE(item(QStringLiteral("keptLineBase"))->isVisible());
    QQuickItem* head = item(QStringLiteral("keptLineHead"));
    QQuickItem* tail = item(QStringLiteral("keptLineTail"));
    EXPECT_LE(head->width() + tail->width(), 150.5) << "both fit the box";
    // The tail starts exactly where the head ends, so no gap opens between the shortened title and
    // its version.
    EXPECT_DOUBLE_EQ(tail->x(), head->width());
    EXPECT_TRUE(item(QStringLiteral("offLineBase"))->isVisible()) << "the setting off truncates normally";
    QQuickItem* rtlHead = item(QStringLiteral("rtlLineHead"));
    QQuickItem* rtlTail = item(QStringLiteral("rtlLineTail"));
    ASSERT_NE(rtlHead, nullptr);
    ASSERT_NE(rtlTail, nullptr);
    EXPECT_LE(rtlTail->x() + rtlTail->width(), rtlHead->x() + 0.5) << "the tail before the head, right to left";
    // In right-to-left text the pieces swap places: the head ends at the right edge of the 150
    // wide box and the tail lies to its left.
    EXPECT_DOUBLE_EQ(rtlHead->x() + rtlHead->width(), 150) << "the head at the right edge";
    ASSERT_NE(item(QStringLiteral("markupLineHead")), nullptr);
    // The title comes from song data. As plain text its tags appear as typed instead of being
    // applied as formatting.
    EXPECT_EQ(item(QStringLiteral("markupLineHead"))->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(TrackRowsTest, CardShadowsAreBlurredOnceDrawnFromOneTextureAndFlatSurfacesHaveNone)
{
    // Both counters run for the whole process, so the test compares differences and not totals.
    // The blur count also needs a shadow that no earlier test has asked for: with the same size,
    // radius, blur and colour already kept, the difference would be 0.
    const int before = CardShadow::blurredImageCount();
    const int texturesBefore = CardShadow::textureCount();
    LOAD(QStringLiteral(R"(
Item {
    anchors.fill: parent
    Repeater {
        model: 2
        Item {
            x: 40 + index * 300; y: 40; width: 200; height: 120
            CardShadow { anchors.fill: card; anchors.margins: -extent; radius: 12; blur: 16; offsetY: 6; color: "#80000000" }
            Rectangle { id: card; anchors.fill: parent; radius: 12; color: "white" }
        }
    }
    Item {
        x: 40; y: 300; width: 200; height: 120
        CardShadow { anchors.fill: flatCard; anchors.margins: -extent; blur: 16; offsetY: 6; color: "#80000000"; flat: true }
        Rectangle { id: flatCard; anchors.fill: parent; color: "white" }
    }
})"),
         800, 600, QStringLiteral("#ffffff"));
    const QImage frame = window_->grabWindow();
    // The first card covers x from 40 to 240 and y from 40 to 160, so 163 is 3 below its edge and
    // 175 is 15 below. At 240 the distance is 80, well past the blur of 16 and the offset of 6.
    // The second card is 300 further right, and the flat one ends at y = 420. On the white window
    // 255 means no shadow at all.
    const auto grey = [&](int x, int y) { return qGray(frame.pixel(x, y)); };
    EXPECT_LT(grey(140, 163), 235) << "shadow just below the card";
    EXPECT_LT(grey(140, 163), grey(140, 175)) << "fading with distance";
    EXPECT_EQ(grey(140, 240), 255) << "nothing far away";
    EXPECT_LT(grey(440, 163), 235) << "the second card too";
    EXPECT_EQ(grey(140, 423), 255) << "flat surfaces cast none";
    EXPECT_EQ(CardShadow::blurredImageCount() - before, 1) << "one size, radius and colour: one blur";
    EXPECT_EQ(CardShadow::textureCount() - texturesBefore, 1) << "and one texture in the window for both cards";
}

// The blurred images kept for textures made again are bounded by their
// bytes, not their number: every card width a resized window shows is an
// image of its own, and the least recently used go first.
TEST(CardShadowImages, TheKeptImagesAreBoundedByTheirSizeAndTheOldestGoFirst)
{
    const QColor colour(0, 0, 0, 80);
    // About 190 KiB each, about 7 MiB in all.
    const auto card = [](int i) { return QSize(200 + i, 200); };
    // Every image has its own width, so none can serve for another, and all of them together must
    // exceed the limit for the first to be dropped.
    constexpr int kCards = 40;
    for (int i = 0; i < kCards; ++i) {
        // The returned image is not needed. The call is made for its effect on the kept images.
        CardShadow::shadowImage(card(i), 12, 8, colour);
    }
    // One reading serves both checks, since the first request finds its image and adds nothing.
    // The oldest has to be asked for last: blurring it again puts it back among the kept images
    // and may push out others.
    int before = CardShadow::blurredImageCount();
    CardShadow::shadowImage(card(kCards - 1), 12, 8, colour);
    EXPECT_EQ(CardShadow::blurredImageCount(), before) << "the newest is kept";
    CardShadow::shadowImage(card(0), 12, 8, colour);
    EXPECT_EQ(CardShadow::blurredImageCount(), before + 1) << "the oldest was let go";
}

// A shadow draws the blur of its card from the texture it shares; a hollow
// one under an opaque card shows the same frame while it draws no middle.
TEST_F(TrackRowsTest, AShadowDrawsTheBlurOfItsCardAndAHollowOneOnlyItsRim)
{
    struct Case {
        const char* name;
        QSize card;
        double radius;
        double blur;
        double offsetY;
        // Past the whole pixel, as a grid of fractional tile widths places cards.
        double fraction = 0;
    };
    // The cases vary what decides how much of the middle a hollow shadow may leave out. With a
    // radius of 60 on a square of 120 the card is a circle, so no part can be dropped. The two
    // fractional cases place the card between pixels, where pieces drawn side by side could show a
    // seam.
    const Case cases[] = {
        {"album card", {196, 196}, 12, 6, 2},
        {"wide card, soft and low", {300, 140}, 16, 16, 6},
        {"no offset, square corners", {180, 120}, 0, 8, 0},
        {"round: nothing hidden", {120, 120}, 60, 8, 2},
        {"album card between pixels", {196, 196}, 12, 6, 2, 0.5},
        {"wide card between pixels", {300, 140}, 16, 16, 6, 0.375},
    };
    // An alpha of 128 is the 80 at the front of the colour in the QML below. The two must match,
    // as the expected image is drawn with this one.
    const QColor colour(0, 0, 0, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shadow alone, then under an opaque card whole and hollow.
        LOAD(QStringLiteral(R"(
Item {
    anchors.fill: parent
    Repeater {
        model: 3
        Item {
            x: 40 + %6 + index * 350; y: 40 + %6; width: %1; height: %2
            CardShadow {
                objectName: "shadow" + index
                anchors.fill: card; anchors.margins: -extent
                radius: %3; blur: %4; offsetY: %5; color: "#80000000"; hollow: index === 2
            }
            Rectangle { id: card; anchors.fill: parent; radius: %3; color: "white"; visible: index > 0 }
        }
    }
})")
                 .arg(c.card.width())
                 .arg(c.card.height())
                 .arg(c.radius)
                 .arg(c.blur)
                 .arg(c.offsetY)
                 .arg(c.fraction),
             1100, 400, QStringLiteral("#ffffff"));
        // Both images get the same format without alpha, so their pixels can be compared directly.
        const QImage frame = window_->grabWindow().convertToFormat(QImage::Format_RGB32);

        // What the blur of the whole card gives, drawn where the shadow sits.
        const double margin = std::ceil(c.blur);
        const double extent = item(QStringLiteral("shadow0"))->property("extent").toDouble();
        QImage expected(frame.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            // The painter lives in a block of its own, so it has finished with the image before
            // its pixels are read.
            QPainter painter(&expected);
            painter.drawImage(QPointF(40 - margin, 40 - margin + c.offsetY),
                              CardShadow::shadowImage(c.card, c.radius, c.blur, colour));
        }
        const QRect around(int(40 - extent), int(40 - extent), int(c.card.width() + 2 * extent),
                           int(c.card.height() + 2 * extent));
        // Gives the largest grey difference over the area around the first card. Each image has
        // its own shift, so two copies within one frame can be compared as well as two images.
        // Grey is enough because only black is drawn on white.
        const auto worstOver = [&](const QImage& a, QPoint atA, const QImage& b, QPoint atB) {
            int worst = 0;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    worst = std::max(worst, std::abs(qGray(a.pixel(QPoint(x, y) + atA)) - qGray(b.pixel(QPoint(x, y) + atB))));
                }
            }
            return worst;
        };
        // Between pixels the alone shadow lands a pixel either way of the
        // expected one; the pieces of a hollow one still meet without seams.
        if (c.fraction == 0) {
            EXPECT_LE(worstOver(frame, {}, expected, {}), 2) << "the shadow alone";
        }
        const QPoint whole(350, 0);
        const QPoint hollow(700, 0);
        // This reads the middle of the first copy, which no card covers. It shows that an ordinary
        // shadow does fill its middle, so leaving it out is up to the hollow flag.
        EXPECT_LT(qGray(frame.pixel(QPoint(40 + c.card.width() / 2, 40 + c.card.height() / 2))), 255)
            << "a shadow alone has a middle";
        // The card hides the middle in both copies, so any difference found here comes from the
        // visible rim or from a seam between its pieces.
        EXPECT_LE(worstOver(frame, whole, frame, hollow), 2) << "under the card, hollow or not";
    }
}

TEST_F(TrackRowsTest, TheViewerClosesOnATapAFastFlingAndItsButtonOnly)
{
    LOAD(QStringLiteral(R"(
CoverArtViewerScreen { objectName: "viewer"; anchors.fill: parent; coverArtId: ""; heroTag: "cover-al-1" }
)"),
         800, 600);
    QQuickItem* viewer = item(QStringLiteral("viewer"));
    QQuickItem* square = item(QStringLiteral("coverArtViewerSquare"));
    // In a window of 800 by 600 the square takes the shorter side, and (800 - 600) / 2 leaves 100
    // on either side.
    EXPECT_DOUBLE_EQ(square->width(), 600) << "the height of a landscape window";
    EXPECT_DOUBLE_EQ(square->mapToScene({0, 0}).x(), 100) << "centred";
    QSignalSpy closes(viewer, SIGNAL(closeRequested()));

    // The speed is the step divided by its delay: 5 pixels every 100 ms are 50 per second, and 20
    // every 10 ms are 2,000. The release waits as long as a step, so the last stretch keeps the
    // same pace. Both drags move further than a tap would, 60 and 240 pixels, so only the speed
    // tells them apart.
    const auto drag = [&](int step, int stepMs) {
        QPoint at(400, 200);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
        for (int i = 0; i < 12; ++i) {
            at.ry() += step;
            QTest::mouseMove(window_.get(), at, stepMs);
        }
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at, stepMs);
    };
    drag(5, 100); // 50 px/s
    EXPECT_EQ(closes.size(), 0) << "a slow drag leaves it open";
    drag(-20, 10); // 2,000 px/s upwards
    EXPECT_EQ(closes.size(), 1) << "a fast one either way closes";

    // The delay comes before the click. One second keeps it clear of the previous release, so the
    // two are not taken for a double click.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(700, 500), 1000);
    EXPECT_EQ(closes.size(), 2) << "a tap closes";
    QQuickItem* close = item(QStringLiteral("coverArtViewerClose"));
    EXPECT_DOUBLE_EQ(close->mapToScene({close->width(), 0}).x(), 800 - 12);
    EXPECT_DOUBLE_EQ(close->mapToScene({0, 0}).y(), 12);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(close), 1000);
    // One more and not two: a click on the button must not count as a tap on the viewer behind it
    // as well.
    EXPECT_EQ(closes.size(), 3);
}

TEST_F(TrackRowsTest, RemoteArtworkWithoutAnAddressShowsTheRadioPlaceholder)
{
    LOAD(QStringLiteral(R"(
RemoteArtViewerScreen { objectName: "viewer"; anchors.fill: parent; url: "" }
)"),
         600, 800);
    // The placeholder is waited for, since the viewer need not create it in the same step in which
    // it loads.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("radioArtPlaceholder")) != nullptr; }));
    QQuickItem* placeholder = item(QStringLiteral("radioArtPlaceholder"));
    EXPECT_DOUBLE_EQ(placeholder->width(), 600) << "the square of a portrait window is its width";
    QSignalSpy closes(item(QStringLiteral("viewer")), SIGNAL(closeRequested()));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("coverArtViewerClose"))), 1000);
    EXPECT_EQ(closes.size(), 1);
}

TEST_F(TrackRowsTest, RowActionsFollowTheRowsEmphasisAndMode)
{
    // The actions read the row's state through the attached ViewScope and copy it into properties
    // of their own, because the test can read plain properties by name but not attached ones.
    LOAD(QStringLiteral(R"(
AdaptiveTrackRow {
    objectName: "row"
    width: 800
    title: "A Song"
    trailing: Component { Item { objectName: "actions"; property bool emphasized: ViewScope.trackRowEmphasized
        property bool inRow: ViewScope.inTrackRow; property int rowMode: ViewScope.trackRowMode; implicitWidth: 40; implicitHeight: 40 } }
})"));
    QQuickItem* row = item(QStringLiteral("row"));
    QQuickItem* actions = item(QStringLiteral("actions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->property("inRow").toBool());
    EXPECT_EQ(actions->property("rowMode").toInt(), int(TrackRowMode::medium));
    QTest::mouseMove(window_.get(), QPoint(400, 500));
    ASSERT_TRUE(waitUntil([&] { return !row->property("hovered").toBool(); }));
    EXPECT_FALSE(actions->property("emphasized").toBool());
    QTest::mouseMove(window_.get(), centreOf(row));
    ASSERT_TRUE(waitUntil([&] { return actions->property("emphasized").toBool(); })) << "hovering emphasises";
    QTest::mouseMove(window_.get(), QPoint(400, 500));
    ASSERT_TRUE(waitUntil([&] { return !actions->property("emphasized").toBool(); }));
    row->setProperty("isActive", true);
    // The pointer has left the row by now, so the emphasis comes from the active flag alone. The
    // binding is evaluated at once, so nothing has to be waited for.
    EXPECT_TRUE(actions->property("emphasized").toBool()) << "an active row emphasises its actions";
    // The same actions item is read again after the resize. It has to learn of the new mode
    // through its binding, without being created anew.
    row->setWidth(1200);
    EXPECT_EQ(actions->property("rowMode").toInt(), int(TrackRowMode::wide));
    EXPECT_DOUBLE_EQ(in(row, "trackRowTrailing")->width(), 144) << "wide rows reserve 144";
}

TEST_F(TrackRowsTest, ANarrowRowPutsTheTimeAndActionsOnASecondLine)
{
    LOAD(QStringLiteral(R"(
Column {
    AdaptiveTrackRow {
        objectName: "narrow"; width: 360; title: "A Song"; artist: "Artist"; durationSeconds: 200
        trailing: Component { Item { implicitWidth: 40; implicitHeight: 40 } }
    }
    AdaptiveTrackRow {
        objectName: "roomy"; width: 600; title: "A Song"; artist: "Artist"; durationSeconds: 200
        trailing: Component { Item { implicitWidth: 40; implicitHeight: 40 } }
    }
})"));
    for (const char* name : {"narrow", "roomy"}) {
        SCOPED_TRACE(name);
        QQuickItem* row = item(QString::fromLatin1(name));
        const bool narrow = QString::fromLatin1(name) == QStringLiteral("narrow");
        QQuickItem* title = in(row, "trackRowTitle");
        QQuickItem* time = in(row, "trackRowTime");
        QQuickItem* actions = in(row, "trackRowTrailing");
        const double titleBottom = title->mapToScene({0, title->height()}).y();
        // Comparing the result with the flag checks both directions in one line: the narrow row
        // must put the time below the title, and the roomy one must not.
        EXPECT_EQ(time->mapToScene({0, 0}).y() >= titleBottom, narrow);
        EXPECT_EQ(actions->mapToScene({0, 0}).y() >= titleBottom - 1, narrow);
        // The rows start at x = 0, so a row's width is also its right edge in the scene. The
        // actions end at the inset on either line, whether the row is narrow or not.
        EXPECT_DOUBLE_EQ(actions->mapToScene({actions->width(), 0}).x(), row->width() - 12) << "at the end inset";
        EXPECT_EQ(time->property("text").toString(), QStringLiteral("3:20"));
    }
}

TEST_F(TrackRowsTest, AFlightSizesItsCoverFromTheLowerPageAndTheCaptionWaitsForTheLanding)
{
    LOAD(QStringLiteral(R"(
Item {
    anchors.fill: parent
    HeroRouteChrome {
        heroTag: "cover-al-1"
        width: 600; height: 600
        HeroCoverArt { objectName: "listCover"; heroTag: "cover-al-1"; coverArtId: "al-1"; width: 600; height: 600; cornerRadius: 12 }
        Text { objectName: "caption"; y: 560; text: "Caption" }
    }
    HeroCoverArt { objectName: "small"; heroTag: "small"; width: 20; height: 20 }
    HeroCoverArt { objectName: "huge"; heroTag: "huge"; width: 2500; height: 1000 }
    HeroCoverArt { objectName: "sized"; heroTag: "sized"; width: 50; height: 50; size: 300; placeholderIcon: "person_outline" }
    HeroCoverArt { objectName: "detailCover"; heroTag: "cover-al-1"; coverArtId: "al-1"; x: 650; y: 100; width: 100; height: 100; cornerRadius: 4 }
    HeroFlightOverlay { objectName: "flights"; duration: 200 }
})"),
         800, 700);
    QQuickItem* flights = item(QStringLiteral("flights"));
    QQuickItem* list = item(QStringLiteral("listCover"));
    QQuickItem* detail = item(QStringLiteral("detailCover"));
    // Functions declared in QML without types take and return QVariant, so each argument and the
    // result are wrapped in one. The call runs at once, and its result says whether a flight has
    // started.
    const auto begin = [&](QQuickItem* from, QQuickItem* to, bool push) {
        QVariant started;
        QMetaObject::invokeMethod(flights, "begin", Q_RETURN_ARG(QVariant, started),
                                  Q_ARG(QVariant, QVariant::fromValue(from)), Q_ARG(QVariant, QVariant::fromValue(to)),
                                  Q_ARG(QVariant, push));
        return started.toBool();
    };
    // At a pixel ratio of 1: the cover's box, clamped; a requested size wins.
    // The flight shows the placeholder of the cover it leaves.
    const struct {
        const char* from;
        int pixels;
        const char* placeholder;
    } sizes[] = {{"listCover", 600, "album_outlined"},
                 {"small", 96, "album_outlined"},
                 {"huge", 2048, "album_outlined"},
                 {"sized", 300, "person_outline"}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.from);
        ASSERT_TRUE(begin(item(QString::fromLatin1(s.from)), detail, true));
        EXPECT_EQ(flights->property("pixelSize").toInt(), s.pixels);
        EXPECT_EQ(item(QStringLiteral("heroFlightCover"))->property("size").toInt(), s.pixels);
        EXPECT_EQ(item(QStringLiteral("heroFlightCover"))->property("placeholderIcon").toString(),
                  QString::fromLatin1(s.placeholder));
        // Ends the flight by hand, so the next round begins with none under way and with both
        // covers shown again.
        QMetaObject::invokeMethod(flights, "finish");
    }

    QQuickItem* caption = item(QStringLiteral("caption"));
    // The fade applies to the container around the caption and not to the text itself, so its
    // opacity is the one to watch. The name check guards against a changed nesting, which would
    // leave the test watching the wrong item.
    QQuickItem* content = caption->parentItem();
    ASSERT_EQ(content->objectName(), QStringLiteral("heroChromeContent"));
    // The first round above has already flown from this cover and hidden the caption. The test
    // waits until it is back, so that the hiding below is caused by the new flight.
    ASSERT_TRUE(waitUntil([&] { return content->opacity() == 1; }));
    ASSERT_TRUE(begin(list, detail, true));
    EXPECT_TRUE(list->property("inFlight").toBool()) << "both covers hide while the flight stands in";
    EXPECT_TRUE(detail->property("inFlight").toBool());
    EXPECT_TRUE(waitUntil([&] { return content->opacity() == 0; })) << "the caption hides as the cover leaves";
    // The progress is set by hand and the geometry read without running the event loop in between,
    // so the values are exact. Halfway, x lies between 0 and 650, the width between 600 and 100,
    // and the radius between 12 and 4.
    flights->setProperty("progress", 0.5);
    QQuickItem* flight = item(QStringLiteral("heroFlight"));
    EXPECT_DOUBLE_EQ(flight->x(), 325);
    EXPECT_DOUBLE_EQ(flight->width(), 350);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("heroFlightImage"))->property("radius").toDouble(), 8) << "12 to 4";
    QMetaObject::invokeMethod(flights, "finish");
    EXPECT_FALSE(list->property("inFlight").toBool());

    // Back again: the caption stays hidden until the cover has landed.
    QSignalSpy landed(flights, SIGNAL(landed()));
    // Now the detail cover is the start and the list cover the goal, with the push flag off. This
    // flight is not moved by hand: it runs through by itself and reports its landing, so the spy
    // has to exist before the call.
    QMetaObject::invokeMethod(flights, "fly", Q_ARG(QVariant, QVariant::fromValue(detail)),
                              Q_ARG(QVariant, QVariant::fromValue(list)), Q_ARG(QVariant, false));
    EXPECT_TRUE(flights->property("flying").toBool());
    // No events have been processed since the previous flight was finished, so a fade that it may
    // have begun could not advance. The caption is still at 0 and has to stay there until the
    // landing.
    EXPECT_EQ(content->opacity(), 0) << "hidden during the return";
    ASSERT_TRUE(landed.wait(5000));
    EXPECT_TRUE(waitUntil([&] { return content->opacity() == 1; })) << "shown again after the landing";
}

} // namespace
} // namespace tarlo
