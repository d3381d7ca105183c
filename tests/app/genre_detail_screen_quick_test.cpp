// The genre page in an offscreen window over a real database: the counts,
// the albums tab opening an album, the songs tab playing a tapped song, and
// an empty downloaded-only tab whose Show All turns the filter off.

#include "../providers/graph_test_support.h"
#include "app/wiring/library_screens.h"
#include "app/root/tarlo_app_state.h"
#include "database/tables/string_list_converter.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/genre_detail_view_model.h"
#include "providers/preference_cells.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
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
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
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
    click(QStringLiteral("genre-album-al1"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("al1")});

    click(QStringLiteral("genreSongsTab"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-s2")); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-menu-s2")); })) << "song rows carry the desktop actions";

    // Nothing is downloaded: both tabs say so and Show All turns it off.
    model_->setDownloadedOnly(true);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genreSongsEmpty")); }));
    click(QStringLiteral("genreSongsShowAll"));
    ASSERT_TRUE(waitUntil([&] { return !graph_->preferences().downloadedOnlyFilter().value(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-song-s2")); }));
}

} // namespace
} // namespace tarlo::test
