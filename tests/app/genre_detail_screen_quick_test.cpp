// The genre page in an offscreen window over a real database: the counts,
// the albums tab opening an album, the songs tab playing a tapped song, and
// an empty downloaded-only tab whose Show All turns the filter off; in the
// real root view, the sort rows and the albums grid laid out by the
// library's rules.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "app/wiring/library_screens.h"
#include "app/root/tarlo_app_state.h"
#include "database/tables/string_list_converter.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/genre_detail_view_model.h"
#include "providers/preference_cells.h"
#include "quick_items.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class GenreDetailScreenQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        for (int i = 0; i < 3; ++i) {
            const QString album = QStringLiteral("al%1").arg(i);
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO albums (id, name, artist_name) VALUES (?, ?, 'Band')"),
                {album, QStringLiteral("Album %1").arg(i)}));
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id, genres) VALUES (?, ?, 'Band', ?, ?)"),
                {QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i), album,
                 StringListConverter::toSql({QStringLiteral("Jazz")})}));
        }
    }
    void TearDown() override
    {
        window_.reset();
        model_.reset();
        runTask(graph_->dispose());
    }
    void open(GenreDetailViewModel::Inputs inputs)
    {
        model_ = std::make_unique<GenreDetailViewModel>(genreDetailDepsOf(*graph_), QStringLiteral("jazz"), std::move(inputs));
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(engine_, QStringLiteral("GenreDetailScreen { anchors.fill: parent; model: testModel }"),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    bool shown(const QString& name) const
    {
        QQuickItem* found = item(name);
        for (QQuickItem* at = found; at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
        }
        return found != nullptr;
    }
    // At the centre, or at a fraction of the item's size.
    void click(const QString& name, QPointF at = {0.5, 0.5})
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF point = target->mapToScene(QPointF(target->width() * at.x(), target->height() * at.y()));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, point.toPoint());
    }

    SwitchableConnections connections_;
    FreshHome home_;
    std::unique_ptr<AppGraph> graph_;
    QQmlEngine engine_;
    std::unique_ptr<GenreDetailViewModel> model_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(GenreDetailScreenQuickTest, AlbumsAndSongsTabsAndShowAll)
{
    QStringList opened;
    GenreDetailViewModel::Inputs inputs{.notice = [](QString, bool) {},
                                        .openAlbum = [&opened](QString id, QString) { opened.append(id); }};
    open(inputs);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-album-al1")); }, 30s));
    EXPECT_EQ(item(QStringLiteral("genreTitle"))->property("text").toString(), QStringLiteral("Jazz"));
    EXPECT_EQ(item(QStringLiteral("genreCounts"))->property("text").toString(), QStringLiteral("3 songs • 3 albums"));
    EXPECT_EQ(item(QStringLiteral("genreTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
    // Off the centre, where the pointer's play button sits.
    click(QStringLiteral("genre-album-al1"), {0.25, 0.25});
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("al1")});

    click(QStringLiteral("genreSongsTab"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-s2")); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-menu-s2")); })) << "song rows carry the desktop actions";

    // Nothing is downloaded: both tabs say so and Show All turns it off.
    model_->setDownloadedOnly(true);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genreSongsEmpty")); }));
    // The empty state's icon follows why the list is empty, not a fixed tag.
    const auto emptyIcon = [&](const QString& loader) {
        auto* state = item(loader)->property("item").value<QQuickItem*>();
        return state ? state->property("icon").toString() : QString();
    };
    EXPECT_EQ(emptyIcon(QStringLiteral("genreSongsEmpty")), QStringLiteral("download_done"));
    model_->setSongQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(waitUntil([&] { return emptyIcon(QStringLiteral("genreSongsEmpty")) == QLatin1String("search_off"); }));
    model_->setSongQuery({});
    click(QStringLiteral("genreSongsShowAll"));
    ASSERT_TRUE(waitUntil([&] { return !graph_->preferences().downloadedOnlyFilter().value(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-s2")); }));
}

// The header's sides follow the width the screen gives it: 24 from 600 up,
// else 12; below 400 Play and Shuffle are round icon buttons.
TEST_F(GenreDetailScreenQuickTest, TheHeaderSidesFollowTheScreensWidth)
{
    open({.notice = [](QString, bool) {}, .openAlbum = [](QString, QString) {}});
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genreHeader")); }, 30s));
    const struct {
        int width;
        double side;
        bool compact;
    } cases[] = {{1280, 24, false}, {620, 24, false}, {600, 24, false}, {599, 12, false}, {399, 12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        window_->resize(c.width, 800);
        QQuickItem* header = item(QStringLiteral("genreHeader"));
        QQuickItem* play = item(QStringLiteral("genrePlayAction"));
        EXPECT_TRUE(waitUntil([&] {
            window_->grabWindow();
            const QRectF box = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
            return qFuzzyCompare(box.left(), c.side) && qFuzzyCompare(c.width - box.right(), c.side);
        })) << header->mapToScene(QPointF(0, 0)).x();
        EXPECT_EQ(play->width() == 48 && play->height() == 48, c.compact);
    }
}

class GenreDetailShellTest : public TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        // Ten albums of one genre: three rows of tiles at this width.
        runTask(graph_->database().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 10) "
                           "INSERT INTO albums (id, name, artist_name) "
                           "SELECT printf('al%02d', i), printf('Album %02d', i), 'Band' FROM n")));
        runTask(graph_->database().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 10) "
                           "INSERT INTO songs (id, title, artist_name, album_id, genres) "
                           "SELECT printf('s%02d', i), printf('Song %02d', i), 'Band', printf('al%02d', i), ? FROM n"),
            {StringListConverter::toSql({QStringLiteral("Jazz")})}));
    }
    QRectF box(const QString& name, QQuickItem* within = nullptr) const
    {
        QQuickItem* item = findShownItem(within ? within : quickWindow_->contentItem(), name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // The tab page a control of the screen sits in.
    QQuickItem* tabOf(const QString& control) const
    {
        QQuickItem* at = findShownItem(quickWindow_->contentItem(), control);
        while (at && at->objectName() != QLatin1String("genreAlbumsPage") && at->objectName() != QLatin1String("genreSongsPage")) {
            at = at->parentItem();
        }
        return at;
    }
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    void setTextScale(double scale)
    {
        QQuickItem* page = find("genreDetailScreen");
        ASSERT_NE(page, nullptr);
        QQmlProperty property(page, QStringLiteral("Theme.textScale"), qmlContext(page));
        ASSERT_TRUE(property.isValid());
        ASSERT_TRUE(property.write(scale));
    }
};

TEST_F(GenreDetailShellTest, SortRowsAndTheAlbumGridFollowTheLibraryLayout)
{
    state_->router()->go(genreLocation(QStringLiteral("jazz")));
    ASSERT_TRUE(waitUntil([&] { return shown("genre-album-al09") || shown("genre-album-al00"); }, 30s));
    QQuickItem* albums = tabOf(QStringLiteral("genreAlbumsSortControl"));
    ASSERT_NE(albums, nullptr);
    const QRectF page = albums->mapRectToScene(QRectF(0, 0, albums->width(), albums->height()));
    ASSERT_GE(page.width(), 600);

    // Albums: the row takes the grid's inset of 24 and the dropdown's box of
    // the shared rule, the smaller of 0.45 of the inner width and 280.
    const QRectF line = box(QStringLiteral("librarySortFilterLine"), albums);
    EXPECT_DOUBLE_EQ(line.left() - page.left(), 24);
    EXPECT_DOUBLE_EQ(page.right() - line.right(), 24);
    const QRectF dropdown = box(QStringLiteral("genreAlbumsSortControl"));
    EXPECT_NEAR(dropdown.width(), std::min(0.45 * (page.width() - 48), 280.0), 0.5);
    EXPECT_NEAR(dropdown.right(), line.right(), 0.5);

    // The grid fills its rows: the last tile of the first row ends where the
    // first one's mirror would, and rows are one spacing apart.
    ASSERT_TRUE(waitUntil([&] { return shown("genre-album-al00") && shown("genre-album-al01"); }));
    const QRectF first = box(QStringLiteral("genre-album-al00"));
    const QRectF second = box(QStringLiteral("genre-album-al01"));
    const double spacing = second.left() - first.right();
    int perRow = 0;
    QRectF lastInRow;
    for (int i = 0; i < 10; ++i) {
        const QRectF tile = box(QStringLiteral("genre-album-al%1").arg(i, 2, 10, QLatin1Char('0')));
        if (!tile.isEmpty() && qFuzzyCompare(tile.top(), first.top())) {
            ++perRow;
            lastInRow = tile;
        }
    }
    ASSERT_GE(perRow, 2);
    ASSERT_LT(perRow, 10);
    EXPECT_NEAR(lastInRow.right() - page.left(), page.right() - first.left(), 1.0) << "an empty column at the right";
    const QRectF below = box(QStringLiteral("genre-album-al%1").arg(perRow, 2, 10, QLatin1Char('0')));
    ASSERT_FALSE(below.isEmpty());
    EXPECT_NEAR(below.top() - first.bottom(), spacing, 1.0) << "a tall gap between rows";
    grab(QStringLiteral("genre_detail_albums_grid"));

    // Large text stacks the row: the choice under the chip, across the row.
    setTextScale(1.31);
    EXPECT_TRUE(waitUntil([&] {
        const QRectF stacked = box(QStringLiteral("genreAlbumsSortControl"));
        return stacked.top() >= box(QStringLiteral("libraryDownloadedChip"), albums).bottom()
               && qAbs(stacked.width() - (page.width() - 48)) < 0.5;
    }));
    setTextScale(1.0);

    // Songs: no grid, so the row keeps the inset of 12.
    click("genreSongsTab");
    ASSERT_TRUE(waitUntil([&] { return shown("genreSongsSortControl"); }));
    QQuickItem* songs = tabOf(QStringLiteral("genreSongsSortControl"));
    ASSERT_NE(songs, nullptr);
    EXPECT_DOUBLE_EQ(box(QStringLiteral("librarySortFilterLine"), songs).left() - page.left(), 12);
}

// The song rows and their header set their texts in the theme's styles:
// the sizes rounded at the text scale as every styled text is, and the
// styles' letter spacing.
TEST_F(GenreDetailShellTest, SongRowsAndTheirHeaderUseTheThemesTextStyles)
{
    state_->router()->go(genreLocation(QStringLiteral("jazz")));
    ASSERT_TRUE(waitUntil([&] { return shown("genreSongsTab"); }, 30s));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("genreSongsTab"));
    ASSERT_TRUE(waitUntil([&] { return shown("genre-song-s02"); }, 30s));
    QQuickItem* row = find("genre-song-s02");
    ASSERT_NE(row, nullptr);
    const auto drawnFont = [&](const char* name) {
        QQuickItem* text = findShownItem(row, QString::fromLatin1(name));
        return text ? text->property("font").value<QFont>() : QFont();
    };
    struct Look {
        int pixelSize;
        int weight;
        double letterSpacing;
    };
    const auto expectLook = [](const QFont& font, Look look, const char* what) {
        EXPECT_EQ(font.pixelSize(), look.pixelSize) << what;
        EXPECT_EQ(font.weight(), look.weight) << what;
        // Fonts keep the spacing in 64ths of a pixel.
        EXPECT_NEAR(font.letterSpacing(), look.letterSpacing, 1.0 / 64) << what;
        EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing) << what;
    };
    // The title in the medium body style at 600; the secondary texts in the
    // small body style; the header in the medium label style. At 1.3, 14
    // and 12 become 18.2 and 15.6, drawn at 18 and 16.
    const struct {
        double scale;
        Look title;
        Look secondary;
        Look header;
    } cases[] = {
        {1.0, {14, 600, 0.0}, {12, 400, 0.1}, {12, 500, 0.2}},
        {1.3, {18, 600, 0.0}, {16, 400, 0.1}, {16, 500, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        setTextScale(c.scale);
        ASSERT_TRUE(waitUntil([&] { return drawnFont("trackRowTitleLine").pixelSize() == c.title.pixelSize; }))
            << drawnFont("trackRowTitleLine").pixelSize();
        expectLook(drawnFont("trackRowTitleLine"), c.title, "title");
        // Wide and medium rows show the artist in its column, compact ones
        // under the title.
        QQuickItem* column = findShownItem(row, QStringLiteral("trackRowArtistLine"));
        if (c.scale == 1.0) {
            ASSERT_NE(column, nullptr) << "this page lays its songs out in columns";
        }
        expectLook(drawnFont(column ? "trackRowArtistLine" : "trackRowSubtitle"), c.secondary, "artist");
        expectLook(drawnFont("trackRowTime"), c.secondary, "time");
        // The header is empty over compact rows.
        QQuickItem* header = findShownItem(quickWindow_->contentItem(), QStringLiteral("genreSongsTrackHeader"));
        if (column) {
            ASSERT_NE(header, nullptr);
            QQuickItem* label = findItem(header, QStringLiteral("trackHeaderTitle"));
            ASSERT_NE(label, nullptr);
            expectLook(label->property("font").value<QFont>(), c.header, "header");
        }
    }
}

} // namespace
} // namespace tarlo::test
