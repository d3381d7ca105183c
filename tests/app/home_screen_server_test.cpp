// The home screen in the real shell and router, offscreen at 1280 x 800,
// over a database synced from supysonic: its sections in the saved order
// under the two home filters, each section's frame (loading, empty,
// content, See All with data), song taps through the queue, album taps,
// the showcase pager, F5 and the scroll to the top.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "database/daos/app_settings_dao.h"
#include "common_widgets/cover_colour_field_painter.h"
#include "common_widgets/text_shadow.h"
#include "database/tarlo_database.h"
#include "features/home/presentation/home_screen_model.h"
#include "features/home/presentation/home_showcase_slide.h"
#include "features/library/presentation/song_row_values.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/appearance_cells.h"
#include "providers/home_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "routing/app_router.h"
#include "routing/shell_requests.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"

#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Keeps the ids and start of the last queue it was handed.
class RecordingHandler : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> replaceQueue(QStringList ids, ReplaceQueueOptions options) override
    {
        queued = ids;
        start = options.startIndex;
        original = options.originalOrder;
        ++replaced;
        co_return;
    }
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        queued = ids;
        start = options.startIndex;
        original = options.originalOrder;
        ++replaced;
        co_return;
    }
    // Every selection stays current: remote songs reach the queue.
    bool isSelectionTraceCurrent(int) const override { return true; }
    QStringList queued;
    int start = -1;
    std::optional<QStringList> original;
    int replaced = 0;
};

// Seven albums of one to three songs each.
QList<test::SupysonicServer::TrackSpec> homeLibrary()
{
    using Track = test::SupysonicServer::TrackSpec;
    QList<Track> tracks;
    for (int album = 1; album <= 7; ++album) {
        for (int song = 1; song <= (album % 3) + 1; ++song) {
            tracks << Track{QStringLiteral("Artist %1").arg(album), QStringLiteral("Album %1").arg(album),
                            QStringLiteral("Song %1-%2").arg(album).arg(song), QStringLiteral("Pop"), song, false};
        }
    }
    return tracks;
}

class HomeScreenServerWindow : public TarloAppWindow {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server_)));
        const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("homeScreen"); }));
    }

    HomeScreenModel* model() const
    {
        QQuickItem* screen = find("homeScreen");
        return screen ? qobject_cast<HomeScreenModel*>(screen->property("model").value<QObject*>()) : nullptr;
    }
    QStringList sectionIds() const { return model() ? model()->sections()->ids() : QStringList(); }
    // The section's body by its enumerator's name, "absent" when not shown.
    QString body(const QString& id) const
    {
        for (const HomeSectionRow& row : model()->sections()->rows()) {
            if (row.id == id) {
                return QString::fromLatin1(QMetaEnum::fromType<HomeSectionBody>().valueToKey(int(row.body)));
            }
        }
        return QStringLiteral("absent");
    }
    const HomeSectionRow* row(const QString& id) const
    {
        for (const HomeSectionRow& r : model()->sections()->rows()) {
            if (r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }
    void sql(const QString& text, SqlParams values = {}) { runTask(graph_->database().execute(text, values)); }
    QStringList column(const QString& query)
    {
        const auto rows = runTask(graph_->database().select<QString>(
            query, {}, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    QString location() const { return state_->appRouter().location(); }
    void click(const QByteArray& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name.constData()); })) << "not shown: " << name.constData();
        // A frame first: positioners lay their rows out when it is drawn.
        quickWindow_->grabWindow();
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name.constData()));
    }
    // Scrolls the home list so the named item is in view.
    void bringIntoView(const QByteArray& name)
    {
        QQuickItem* list = find("homeList");
        ASSERT_TRUE(list);
        // The list makes only the sections near its view: page down until it exists.
        ASSERT_TRUE(waitUntil([&] {
            if (find(name.constData())) {
                return true;
            }
            const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() -
                              list->height();
            const qreal y = list->property("contentY").toReal();
            list->setProperty("contentY", y + list->height() / 2 > end ? list->property("originY").toReal()
                                                                       : y + list->height() / 2);
            return false;
        })) << name.constData();
        quickWindow_->grabWindow();
        QQuickItem* item = find(name.constData());
        const QPointF at = item->mapToItem(list, QPointF(0, 0));
        const qreal y = list->property("contentY").toReal() + at.y() - 100;
        // Within the list's bounds: past its end it would spring back, and a
        // press on a moving list only stops it.
        const qreal originY = list->property("originY").toReal();
        const qreal endY = originY + list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", std::clamp(y, originY, std::max(originY, endY)));
        // A shelf's card can lie beyond the window's right edge (albums
        // added in one scan have no fixed order): scroll its row too.
        for (QQuickItem* shelf = item->parentItem(); shelf; shelf = shelf->parentItem()) {
            if (shelf->inherits("QQuickListView") && shelf->property("orientation").toInt() == Qt::Horizontal) {
                const qreal x = shelf->property("contentX").toReal() + item->mapToItem(shelf, QPointF(0, 0)).x() - 16;
                const qreal originX = shelf->property("originX").toReal();
                const qreal endX = originX + shelf->property("contentWidth").toReal() - shelf->width();
                shelf->setProperty("contentX", std::clamp(x, originX, std::max(originX, endX)));
                break;
            }
        }
        // Shown, and its centre (where a click lands) inside the window.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* placed = find(name.constData());
            if (!placed || !shown(name.constData())) {
                return false;
            }
            const QPointF centre = placed->mapToScene(QPointF(placed->width() / 2, placed->height() / 2));
            return QRectF(QPointF(0, 0), QSizeF(quickWindow_->size())).contains(centre);
        })) << name.constData();
    }

    test::SupysonicServer server_{QStringLiteral("127.0.0.1"), homeLibrary()};
};

TEST_F(HomeScreenServerWindow, SectionsFollowTheSavedOrderAndTheFilters)
{
    // No settings: the default order without the three hidden by default;
    // new releases only with releases to show.
    const QStringList defaults{"random_albums", "recently_liked_albums", "liked_tracks", "recently_added",
                               "recently_played", "most_played"};
    ASSERT_TRUE(waitUntil([&] { return sectionIds() == defaults; })) << sectionIds().join(',').toStdString();
    EXPECT_TRUE(shown("homeDesktopBrandRow"));
    // A server list: generous, a busy machine answers slowly.
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s))
        << body("recently_added").toStdString();
    EXPECT_EQ(row("recently_added")->items.size(), 7);
    EXPECT_EQ(body("liked_tracks"), QStringLiteral("empty"));
    EXPECT_EQ(body("most_played"), QStringLiteral("empty"));
    ASSERT_TRUE(waitUntil([&] { return body("recently_liked_albums") == "empty"; }))
        << body("recently_liked_albums").toStdString();
    // See All only with data.
    EXPECT_FALSE(row("recently_liked_albums")->seeAll);
    grab(QStringLiteral("home-default"));

    // Saved: "frequent_albums" first, nothing hidden.
    sql(QStringLiteral("UPDATE app_settings SET home_section_order = ?, home_sections_hidden = '[]'"),
        {QStringLiteral(R"(["frequent_albums","random_albums","recently_played_tracks","most_played"])")});
    ASSERT_TRUE(waitUntil([&] { return !sectionIds().isEmpty() && sectionIds().front() == "frequent_albums"; }))
        << sectionIds().join(',').toStdString();
    // Never seen by the user and hidden by default: still hidden.
    EXPECT_FALSE(sectionIds().contains("random_album_list"));
    EXPECT_TRUE(sectionIds().contains("recently_played_tracks"));
    ASSERT_TRUE(waitUntil([&] { return shown("homeSection_frequent_albums"); }));
    // Right under the brand row and the notice slot (the update tile is closed).
    QQuickItem* frequent = find("homeSection_frequent_albums");
    QQuickItem* notices = find("homeNoticeSlot");
    ASSERT_TRUE(notices);
    EXPECT_NEAR(frequent->mapToScene(QPointF()).y(), notices->mapToScene(QPointF(0, notices->height())).y(), 1.0);

    // Seven played songs: at most five recently played tracks.
    const QStringList songs = column(QStringLiteral("SELECT id FROM songs ORDER BY title LIMIT 7"));
    ASSERT_EQ(songs.size(), 7);
    for (int i = 0; i < songs.size(); ++i) {
        sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES (?, ?)"),
            {songs[i], qint64(1'700'000'000'000 + i * 1000)});
        sql(QStringLiteral("UPDATE songs SET play_count = ? WHERE id = ?"), {qint64(10 + i), songs[i]});
    }
    ASSERT_TRUE(waitUntil([&] { return body("recently_played_tracks") == "content"; }));
    EXPECT_TRUE(waitUntil([&] { return row("recently_played_tracks")->items.size() == 5; }));
    EXPECT_TRUE(waitUntil([&] { return row("most_played")->items.size() == 5; }));

    // Liked only: server albums keep the starred ones, of which there are
    // none; "Frequent Albums" then goes, "Recently Added" says it is empty.
    click("homeLikedFilter");
    ASSERT_TRUE(waitUntil([&] { return graph_->preferences().homeLikedOnlyFilter().value(); }));
    EXPECT_TRUE(waitUntil([&] { return !sectionIds().contains("frequent_albums"); }))
        << sectionIds().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return body("recently_added") == "empty"; }));
    EXPECT_EQ(row("recently_added")->emptyTitle, QStringLiteral("No Recently Added Albums"));
    EXPECT_TRUE(waitUntil([&] { return body("recently_played_tracks") == "empty"; }));
    // A liked song of the played ones comes back.
    sql(QStringLiteral("UPDATE songs SET starred = 1700000000000 WHERE id = ?"), {songs[6]});
    EXPECT_TRUE(waitUntil([&] {
        const HomeSectionRow* played = row("recently_played_tracks");
        return played && played->items.size() == 1 &&
               played->items.front().value<SongRow>().id == songs[6];
    }));
    // Both filters on and no liked download: no radio to start.
    ASSERT_TRUE(waitUntil([&] { return find("homeInstantRadio")->isEnabled(); }));
    click("homeDownloadedFilter");
    EXPECT_TRUE(waitUntil([&] { return !find("homeInstantRadio")->isEnabled(); }));
    EXPECT_EQ(QQmlProperty::read(find("homeInstantRadio"), QStringLiteral("label")).toString(),
              QStringLiteral("Instant Radio"));
    click("homeDownloadedFilter");
    click("homeLikedFilter");
    ASSERT_TRUE(waitUntil([&] { return !graph_->preferences().homeLikedOnlyFilter().value(); }));

    // Downloaded only, the library's filter too: no frequent albums, the
    // albums and songs switch to their downloaded cells.
    click("homeDownloadedFilter");
    ASSERT_TRUE(waitUntil([&] { return graph_->preferences().downloadedOnlyFilter().value(); }));
    EXPECT_TRUE(waitUntil([&] { return !sectionIds().contains("frequent_albums"); }));
    EXPECT_TRUE(waitUntil([&] {
        return body("recently_added") == "empty" &&
               row("recently_added")->emptyTitle == QStringLiteral("No Downloaded Content");
    }));
    EXPECT_TRUE(waitUntil([&] { return body("recently_played_tracks") == "empty"; }));
    sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                       "cache_type, download_status) VALUES (?, 'a.mp3', 10, 'mp3', 10, 'permanent', 'complete')"),
        {songs[2]});
    EXPECT_TRUE(waitUntil([&] {
        const HomeSectionRow* played = row("recently_played_tracks");
        return played && played->items.size() == 1 &&
               played->items.front().value<SongRow>().id == songs[2];
    }));
    EXPECT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));
    grab(QStringLiteral("home-downloaded-only"));
}

TEST_F(HomeScreenServerWindow, TapsPlayTheShownSongsAndOpenAlbums)
{
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    const QStringList songs = column(QStringLiteral("SELECT id FROM songs ORDER BY title LIMIT 5"));
    ASSERT_EQ(songs.size(), 5);
    for (int i = 0; i < songs.size(); ++i) {
        sql(QStringLiteral("UPDATE songs SET play_count = ? WHERE id = ?"), {qint64(50 - i), songs[i]});
    }
    ASSERT_TRUE(waitUntil([&] { return body("most_played") == "content" && row("most_played")->items.size() == 5; }));

    // The album queue on: the third of five plays the five from the third.
    graph_->preferences().albumQueueEnabled().setValue(true);
    const QByteArray third = ("homeSong_most_played_" + songs[2]).toUtf8();
    bringIntoView(third);
    click(third);
    EXPECT_TRUE(waitUntil([&] { return handler->queued == songs && handler->start == 2; }))
        << handler->queued.join(',').toStdString() << " " << handler->start;

    // A liked song with the liked queue off plays alone.
    sql(QStringLiteral("UPDATE songs SET starred = 1700000000000 WHERE id IN (?, ?)"), {songs[0], songs[1]});
    graph_->preferences().likedQueueEnabled().setValue(false);
    ASSERT_TRUE(waitUntil([&] { return body("liked_tracks") == "content" && row("liked_tracks")->items.size() == 2; }));
    const QByteArray liked = ("homeSong_liked_tracks_" + songs[1]).toUtf8();
    bringIntoView(liked);
    click(liked);
    EXPECT_TRUE(waitUntil([&] { return handler->queued == QStringList{songs[1]}; }))
        << handler->queued.join(',').toStdString();

    // An album card opens its album.
    const QString albumId = column(QStringLiteral("SELECT id FROM albums WHERE name = 'Album 4'")).value(0);
    const QByteArray card = ("homeAlbum_recently_added_" + albumId).toUtf8();
    bringIntoView(card);
    // Beside the hover play button at the card's centre.
    ASSERT_TRUE(waitUntil([&] { return shown(card.constData()); }));
    quickWindow_->grabWindow();
    QQuickItem* cardItem = find(card.constData());
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      cardItem->mapToScene(QPointF(cardItem->width() / 4, cardItem->height() / 4)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/library/albums/") + albumId); }))
        << location().toStdString();
}

// The wash's veil follows the colour style, light or dark (the desktop's
// stronger one); flat surfaces take the wash away.
TEST_F(HomeScreenServerWindow, TheShowcaseWashFollowsTheColourStyleAndFlatSurfacesSwitchItOff)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    ASSERT_TRUE(waitUntil([&] { return shown("home-showcase-wash"); }));
    // The wash reaches 9 px past the section's left and right edges.
    {
        QQuickItem* wash = find("home-showcase-wash");
        QQuickItem* section = wash->parentItem();
        const QRectF box = wash->mapRectToItem(section, QRectF(0, 0, wash->width(), wash->height()));
        EXPECT_DOUBLE_EQ(box.left(), -9);
        EXPECT_DOUBLE_EQ(box.right(), section->width() + 9);
    }
    auto veil = [&] {
        auto* wash = qobject_cast<ShowcaseColourWash*>(find("home-showcase-wash"));
        return wash ? wash->veilOpacity() : -1.0;
    };
    AppSettingsDao settings(graph_->database());
    const struct {
        const char* themeMode;
        const char* style;
        double veil;
    } cases[] = {
        {"light", "neutral", 0.90},
        {"dark", "neutral", 0.78},
        {"dark", "pastel", 0.64},
        {"light", "immersive", 0.74},
    };
    for (const auto& c : cases) {
        runTask(settings.setThemeMode(QString::fromLatin1(c.themeMode)));
        runTask(settings.setColorStyle(QString::fromLatin1(c.style)));
        EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(veil(), c.veil); }))
            << c.themeMode << " " << c.style << ": " << veil();
    }
    runTask(settings.setFlatSurfaces(true));
    EXPECT_TRUE(waitUntil([&] { return !shown("home-showcase-wash") && !row("random_albums")->onBackdrop; }));
    runTask(settings.setFlatSurfaces(false));
    EXPECT_TRUE(waitUntil([&] { return shown("home-showcase-wash"); }));
}

TEST_F(HomeScreenServerWindow, ThePagerStepsThroughItsSlides)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    HomeScreenModel* home = model();
    ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() >= 2; }));
    const int count = home->showcaseCount();
    EXPECT_TRUE(shown("home-random-desktop-strip"));
    EXPECT_TRUE(shown("home-random-desktop-strip-controls"));
    // At the first slide: no "Previous".
    EXPECT_FALSE(shown("home-random-desktop-previous"));
    ASSERT_TRUE(shown("home-random-desktop-next"));
    // The backdrop lies under the showcase while it has slides.
    EXPECT_TRUE(shown("home-showcase-wash"));
    const QString firstKey = row("random_albums")->items.front().value<HomeShowcaseSlide>().key;
    EXPECT_TRUE(shown(("home-showcase-page-" + firstKey).toUtf8().constData()));
    for (int i = 1; i < count; ++i) {
        click("home-random-desktop-next");
        ASSERT_TRUE(waitUntil([&] { return home->showcaseIndex() == i; })) << i;
    }
    // At the last: no "Next".
    EXPECT_TRUE(waitUntil([&] { return !shown("home-random-desktop-next"); }));
    EXPECT_TRUE(shown("home-random-desktop-previous"));
    grab(QStringLiteral("home-pager-last"));
    click("home-random-desktop-previous");
    EXPECT_TRUE(waitUntil([&] { return home->showcaseIndex() == count - 2; }));
}

// The key of the slide whose page lies at the left edge of the page view.
QString pageInView(QQuickItem* view)
{
    QQuickItem* content = view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content) {
        return {};
    }
    const QString prefix = QStringLiteral("home-showcase-page-");
    for (QQuickItem* page : content->childItems()) {
        if (page->objectName().startsWith(prefix) && page->isVisible() &&
            qAbs(page->mapToItem(view, QPointF(0, 0)).x()) < 0.5) {
            return page->objectName().mid(prefix.size());
        }
    }
    return {};
}

TEST_F(HomeScreenServerWindow, ThePageViewShowsTheCurrentSlideAcrossNewListsMotionAndDensity)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    HomeScreenModel* home = model();
    ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() >= 4; })) << home->showcaseCount();
    // The chart's failure (its service is closed) makes the slides again:
    // it comes first, so that the lists set below stay.
    ASSERT_TRUE(waitUntil([&] { return !graph_->home().trending().state().loading; }, 30s));
    QQuickItem* view = find("home-random-desktop-pageview");
    ASSERT_TRUE(view);
    QQuickItem* pager = find("home-random-desktop-pager");
    ASSERT_TRUE(pager);
    auto keyAt = [&](int i) { return row("random_albums")->items.at(i).value<HomeShowcaseSlide>().key; };
    EXPECT_TRUE(waitUntil([&] { return pageInView(view) == keyAt(0); })) << pageInView(view).toStdString();

    // An arrow moves the view; the shown index follows once the page settles.
    click("home-random-desktop-next");
    EXPECT_EQ(home->showcaseIndex(), 0) << "still moving";
    ASSERT_TRUE(waitUntil([&] { return home->showcaseIndex() == 1; }));
    EXPECT_EQ(pageInView(view), keyAt(1));
    // Reduced motion: the page changes at once.
    ASSERT_TRUE(QQmlProperty(pager, QStringLiteral("Theme.reduceMotion"), qmlContext(pager)).write(true));
    click("home-random-desktop-next");
    EXPECT_EQ(home->showcaseIndex(), 2);
    EXPECT_EQ(pageInView(view), keyAt(2));
    ASSERT_TRUE(QQmlProperty(pager, QStringLiteral("Theme.reduceMotion"), qmlContext(pager)).write(false));

    // Shorter lists that still hold the shown slide, at the same index and
    // at another: the view stays on it, not on the first page.
    const QString shownKey = keyAt(2);
    std::shared_ptr<HomeRandomShowcaseCell> cell = graph_->home().randomShowcase(false, false);
    for (const bool fromFront : {false, true}) {
        SCOPED_TRACE(fromFront ? "first slide dropped" : "last slide dropped");
        const int index = home->showcaseIndex();
        HomeRandomShowcaseState state = cell->state();
        ASSERT_TRUE(state.items);
        fromFront ? state.items->removeFirst() : state.items->removeLast();
        const int shorter = int(state.items->size());
        cell->set(state);
        ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() == shorter; }));
        EXPECT_EQ(home->showcaseIndex(), fromFront ? index - 1 : index);
        EXPECT_EQ(keyAt(home->showcaseIndex()), shownKey);
        quickWindow_->grabWindow();
        EXPECT_TRUE(waitUntil([&] { return pageInView(view) == shownKey; })) << pageInView(view).toStdString();
    }

    // A list of another order while a move runs: the move is dropped, and
    // the view shows the slide it showed, at its new place.
    {
        ASSERT_EQ(home->showcaseIndex(), 1);
        click("home-random-desktop-next");
        HomeRandomShowcaseState state = cell->state();
        state.items->append(state.items->takeFirst());
        cell->set(state);
        ASSERT_TRUE(waitUntil([&] { return keyAt(0) == shownKey; }));
        EXPECT_TRUE(waitUntil([&] { return home->showcaseIndex() == 0 && pageInView(view) == shownKey; }))
            << home->showcaseIndex() << " " << pageInView(view).toStdString();
    }

    // The page height follows the density.
    ASSERT_GE(pager->width(), 640);
    EXPECT_DOUBLE_EQ(view->height(), home->showcasePageHeight(pager->width(), false));
    graph_->appearance().density().setValue(TarloDensity::compact);
    EXPECT_TRUE(waitUntil([&] { return view->height() == home->showcasePageHeight(pager->width(), true); }))
        << view->height();

    // Narrow, one before the last: the right edge arrow shows until a
    // shorter list makes the shown slide the last. (The shell covers a
    // window this narrow with its mode prompt: the page is set as the
    // view does when it settles.)
    quickWindow_->resize(740, quickWindow_->height());
    ASSERT_TRUE(waitUntil([&] { return pager->width() < 640; })) << pager->width();
    // The new width keeps the shown page in view.
    EXPECT_TRUE(waitUntil([&] { return pageInView(view) == keyAt(home->showcaseIndex()); }))
        << pageInView(view).toStdString();
    home->showcasePageChanged(home->showcaseCount() - 2);
    EXPECT_TRUE(waitUntil([&] { return shown("home-random-desktop-right-arrow"); }));
    HomeRandomShowcaseState state = cell->state();
    state.items->removeLast();
    const int shorter = int(state.items->size());
    cell->set(state);
    ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() == shorter; }));
    ASSERT_EQ(home->showcaseIndex(), shorter - 1);
    EXPECT_TRUE(waitUntil([&] { return !shown("home-random-desktop-right-arrow"); }));
    EXPECT_TRUE(shown("home-random-desktop-left-arrow"));
}

// The window away from the screen's origin: a menu anchored at the
// pointer's global position must still open where the pointer pressed.
TEST_F(HomeScreenServerWindow, AnAlbumCardsMenuOpensAtThePointerOnAMovedWindow)
{
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));
    quickWindow_->setPosition(200, 150);
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->mapToGlobal(QPoint(0, 0)) == QPoint(200, 150); }))
        << quickWindow_->mapToGlobal(QPoint(0, 0)).x() << "," << quickWindow_->mapToGlobal(QPoint(0, 0)).y();
    bringIntoView("homeShelf_recently_added");
    quickWindow_->grabWindow();
    // The shelf's first card in view: its menu fits right of and below the pointer.
    QQuickItem* item = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
        const qreal x = at->mapToScene(QPointF(0, 0)).x();
        if (at->objectName().startsWith(QStringLiteral("homeAlbum_recently_added_")) && at->isVisible() && x >= 0 &&
            (!item || x < item->mapToScene(QPointF(0, 0)).x())) {
            item = at;
        }
        for (QQuickItem* child : at->childItems()) {
            visit(child);
        }
    };
    visit(find("homeShelf_recently_added"));
    ASSERT_TRUE(item);
    const QPoint pressed = item->mapToScene(QPointF(item->width() * 0.3, item->height() * 0.4)).toPoint();
    QTest::mouseClick(quickWindow_, Qt::RightButton, {}, pressed);
    // The menu's panel lies in the overlay, next to its scrim.
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        if (!scrim || !scrim->parentItem()) {
            return false;
        }
        for (QQuickItem* child : scrim->parentItem()->childItems()) {
            if (QByteArray(child->metaObject()->className()).contains("PopupItem") && child->isVisible() &&
                child->height() > 0) {
                panel = child;
            }
        }
        return panel != nullptr;
    }));
    const QPointF at = panel->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(at.x(), pressed.x(), 1.0);
    EXPECT_NEAR(at.y(), pressed.y(), 1.0);
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
}

TEST_F(HomeScreenServerWindow, F5RefreshesOnceAndReselectingHomeScrollsUp)
{
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));
    HomeScreenModel* home = model();
    QTest::keyClick(quickWindow_, Qt::Key_F5);
    ASSERT_TRUE(home->refreshing()) << location().toStdString();
    EXPECT_EQ(home->refreshCount(), 1);
    // A second F5 while the first runs is dropped.
    QTest::keyClick(quickWindow_, Qt::Key_F5);
    EXPECT_EQ(home->refreshCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !home->refreshing(); }, 120s));
    EXPECT_EQ(home->refreshCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));

    // Not on another page.
    state_->router()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return !shown("homeScreen"); }));
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen") && model() != nullptr; }));
    home = model();
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));

    QQuickItem* list = find("homeList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] {
        return list->property("contentHeight").toReal() > list->height() + 200;
    }));
    const qreal top = list->property("originY").toReal();
    list->setProperty("contentY", top + 200);
    state_->shellRequests().bump(ShellRequest::homeScrollToTop);
    EXPECT_TRUE(waitUntil([&] { return qAbs(list->property("contentY").toReal() - top) < 0.5; }));
}

TEST_F(HomeScreenServerWindow, TheNoticeSlotShowsTheIntegrationsNoticeOnceOnboardingIsDoneAndItsTapOpensThePage)
{
    ASSERT_TRUE(waitUntil([&] { return find("homeNoticeSlot") != nullptr; }));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return shown("integrationsNoticeOpen"); }));
    EXPECT_FALSE(shown("setupHighlightsOpen")) << "one notice at a time";
    click("integrationsNoticeOpen");
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/settings/integrations"); }))
        << location().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("SELECT integrations_notice_dismissed FROM app_settings")) == QStringList{"1"};
    }));
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen"); }));
    quickWindow_->grabWindow();
    EXPECT_FALSE(shown("integrationsNoticeOpen"));
}

TEST_F(HomeScreenServerWindow, TheChartPageIsOpenWhileShownAndExplainsAnEmptyChart)
{
    ValueCell<bool>& open = graph_->home().trendingScreenOpen();
    EXPECT_FALSE(open.value());
    state_->router()->go(QStringLiteral("/library/trending"));
    ASSERT_TRUE(waitUntil([&] { return shown("trendingScreen"); }));
    EXPECT_TRUE(waitUntil([&] { return open.value(); }));
    // The chart is not allowed here: the empty state with its reason.
    ASSERT_TRUE(waitUntil([&] { return shown("trendingEmpty"); }));
    EXPECT_EQ(QQmlProperty::read(find("trendingEmpty"), QStringLiteral("title")).toString(),
              QStringLiteral("No Trending Songs"));
    EXPECT_EQ(QQmlProperty::read(find("trendingTitle"), QStringLiteral("text")).toString(),
              QStringLiteral("Trending Now"));
    grab(QStringLiteral("home-trending-empty"));
    // Leaving it within its branch ends the page, and the flag with it.
    state_->router()->go(QStringLiteral("/library"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); })) << location().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !open.value(); }));
}

TEST_F(HomeScreenServerWindow, TheWidePageListsTheAlbumsSongsAndPlaysShufflesOrStartsAtARow)
{
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    HomeScreenModel* home = model();
    ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() >= 2; }));
    // The shown slide's album, its songs in disc and track order.
    const HomeShowcaseSlide first = row("random_albums")->items.front().value<HomeShowcaseSlide>();
    ASSERT_EQ(first.kind, HomeShowcaseKind::album);
    const QString albumId = first.id;
    const QStringList songs = column(
        QStringLiteral("SELECT id FROM songs WHERE album_id = '%1' ORDER BY disc_number, track").arg(albumId));
    ASSERT_FALSE(songs.isEmpty());
    for (const QString& id : songs) {
        ASSERT_TRUE(waitUntil([&] { return shown(("home-random-desktop-song-row-" + id).toUtf8().constData()); }))
            << id.toStdString();
    }
    EXPECT_TRUE(shown(("home-random-desktop-song-list-" + albumId).toUtf8().constData()));
    EXPECT_FALSE(QQmlProperty::read(find("home-random-desktop-reason"), QStringLiteral("text")).toString().isEmpty());
    grab(QStringLiteral("home-pager-album-page"));

    // Play: the list as it is, without an original order.
    click("home-random-desktop-play");
    ASSERT_TRUE(waitUntil([&] { return handler->replaced == 1; }));
    EXPECT_EQ(handler->queued, songs);
    EXPECT_EQ(handler->start, 0);
    EXPECT_FALSE(handler->original.has_value());
    // Shuffle: a copy of the same songs, the list's order kept as the original.
    click("home-random-desktop-shuffle");
    ASSERT_TRUE(waitUntil([&] { return handler->replaced == 2; }));
    ASSERT_TRUE(handler->original.has_value());
    EXPECT_EQ(*handler->original, songs);
    QStringList sorted = handler->queued;
    QStringList expected = songs;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected);

    // A row with the album queue on: the list from that row.
    graph_->preferences().albumQueueEnabled().setValue(true);
    click(("home-random-desktop-song-row-" + songs.back()).toUtf8());
    ASSERT_TRUE(waitUntil([&] { return handler->replaced == 3; }));
    EXPECT_EQ(handler->queued, songs);
    EXPECT_EQ(handler->start, int(songs.size()) - 1);

    // A right click on the card opens the album's menu and goes nowhere.
    const QString before = location();
    ASSERT_TRUE(waitUntil([&] { return shown("home-random-desktop-card"); }));
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::RightButton, {}, centreOf("home-random-desktop-card"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return scrim && scrim->isVisible();
    }));
    EXPECT_EQ(location(), before);
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return !scrim || !scrim->isVisible();
    }));
    // A tap on it opens the album.
    click("home-random-desktop-card");
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/library/albums/") + albumId); }))
        << location().toStdString();
}

// A slide holds only the form its width shows, the wide page from 640 px and
// the hero card below, and makes the other again when the width crosses back.
TEST_F(HomeScreenServerWindow, ASlideHoldsOnlyTheFormItsWidthShows)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return model()->showcaseCount() >= 1; }));
    const QString key = row("random_albums")->items.front().value<HomeShowcaseSlide>().key;
    const QByteArray hero = ("home-showcase-hero-" + key).toUtf8();
    const int wide = quickWindow_->width();
    ASSERT_TRUE(waitUntil([&] { return shown("home-random-desktop-play"); }));
    EXPECT_EQ(find(hero.constData()), nullptr);
    // Album slides only: neither their pages nor their strip cells make a
    // playlist's artwork.
    for (const QVariant& slide : row("random_albums")->items) {
        ASSERT_EQ(slide.value<HomeShowcaseSlide>().kind, HomeShowcaseKind::album);
    }
    EXPECT_EQ(find("listenBrainzLoadingArtwork"), nullptr);
    EXPECT_EQ(find("playlistCoverMosaic"), nullptr);

    quickWindow_->resize(640, quickWindow_->height());
    ASSERT_TRUE(waitUntil([&] { return shown(hero.constData()); }));
    ASSERT_LT(find("home-random-desktop-pager")->width(), 640);
    EXPECT_TRUE(waitUntil([&] { return find("home-random-desktop-play") == nullptr; }));

    quickWindow_->resize(wide, quickWindow_->height());
    ASSERT_TRUE(waitUntil([&] { return shown("home-random-desktop-play"); }));
    EXPECT_TRUE(waitUntil([&] { return find(hero.constData()) == nullptr; }));
}

// The pixels of a band that differ between two pictures of it.
QRect changedPixels(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The album card's title and artist cast a soft shadow: black at 60 %, 1 px
// down and blurred 2 px, so it spreads past the glyphs on every side, not
// only the one pixel a raised style draws below them.
TEST_F(HomeScreenServerWindow, TheAlbumCaptionCastsABlurredShadow)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    ASSERT_TRUE(waitUntil([&] { return shown("home-random-desktop-captionShadow"); }));
    ASSERT_TRUE(shown("home-random-desktop-titleLineBaseShadow"));
    for (const char* name : {"home-random-desktop-titleLineBaseShadow", "home-random-desktop-captionShadow"}) {
        auto* shadow = qobject_cast<TextShadow*>(find(name));
        ASSERT_NE(shadow, nullptr) << name;
        EXPECT_EQ(shadow->color(), QColor::fromRgbF(0, 0, 0, 0.6)) << name;
        EXPECT_DOUBLE_EQ(shadow->blur(), 2) << name;
        EXPECT_DOUBLE_EQ(shadow->offsetX(), 0) << name;
        EXPECT_DOUBLE_EQ(shadow->offsetY(), 1) << name;
    }

    auto* shadow = qobject_cast<TextShadow*>(find("home-random-desktop-captionShadow"));
    QQuickItem* caption = find("home-random-desktop-caption");
    ASSERT_FALSE(caption->property("text").toString().trimmed().isEmpty());
    const QRect band = shadow->mapRectToScene(QRectF(0, 0, shadow->width(), shadow->height())).toAlignedRect();
    // Drawn opaque for the measure, so no pixel of its spread blends away
    // into a dark cover.
    shadow->setColor(Qt::red);
    const QImage withShadow = settledBand(QStringLiteral("home-caption-shadow"), band);
    shadow->setVisible(false);
    const QImage withText = settledBand(QStringLiteral("home-caption-text"), band);
    caption->setProperty("color", QColor(Qt::transparent));
    const QImage bare = settledBand(QStringLiteral("home-caption-bare"), band);

    const QRect ink = changedPixels(withText, bare);
    const QRect cast = changedPixels(withShadow, withText);
    ASSERT_FALSE(ink.isEmpty());
    ASSERT_FALSE(cast.isEmpty());
    EXPECT_LE(cast.left(), ink.left() - 2) << "the blur spreads to the left";
    EXPECT_LE(cast.top(), ink.top() - 1) << "the blur spreads above the 1 px drop";
    EXPECT_GE(cast.bottom(), ink.bottom() + 3) << "the drop and the blur below";
    EXPECT_GE(cast.right(), ink.right() + 2) << "the blur spreads to the right";
}

TEST_F(HomeScreenServerWindow, ShelvesChangeTheirTilesAt600AndTheNarrowPagerDropsTheStripArrows)
{
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s));
    const char* shelf = "homeShelf_recently_added";
    ASSERT_TRUE(waitUntil([&] { return shown(shelf); }));
    // Below 868 px the navigation is a rail: both widths are reached in that form.
    const qreal wide = find(shelf)->width();
    quickWindow_->resize(800, quickWindow_->height());
    ASSERT_TRUE(waitUntil([&] { return qAbs(find(shelf)->width() - wide) > 0.5; }));
    // Moves the window's width until the shelf is `target` wide.
    auto shelfAt = [&](qreal target) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            quickWindow_->grabWindow();
            const qreal now = find(shelf)->width();
            if (qAbs(now - target) < 0.5) {
                return true;
            }
            quickWindow_->resize(quickWindow_->width() + int(std::lround(target - now)), quickWindow_->height());
            waitUntil([&] { return qAbs(find(shelf)->width() - now) > 0.5; });
        }
        return qAbs(find(shelf)->width() - target) < 0.5;
    };
    const struct {
        qreal width;
        qreal tile;
    } cases[] = {{600, 164}, {599, 150}};
    for (const auto& c : cases) {
        ASSERT_TRUE(shelfAt(c.width)) << find(shelf)->width();
        EXPECT_EQ(QQmlProperty::read(find(shelf), QStringLiteral("itemWidth")).toReal(), c.tile) << c.width;
        EXPECT_EQ(QQmlProperty::read(find(shelf), QStringLiteral("spacing")).toReal(), c.width >= 600 ? 12 : 8);
    }
    // At 599 the pager is below 640: no strip arrows, the side arrows instead.
    quickWindow_->grabWindow();
    QQuickItem* pager = find("home-random-desktop-pager");
    ASSERT_TRUE(pager);
    ASSERT_LT(pager->width(), 640);
    EXPECT_TRUE(waitUntil([&] { return !shown("home-random-desktop-strip-controls"); }));
    EXPECT_TRUE(shown("home-random-desktop-strip"));
    EXPECT_TRUE(shown("home-random-desktop-right-arrow"));
    EXPECT_FALSE(shown("home-random-desktop-left-arrow"));
    EXPECT_FALSE(shown("home-random-desktop-play")) << "the narrow pager shows hero cards";
    // The hero card: the cover with the title over it.
    const HomeShowcaseSlide slide = row("random_albums")->items.at(model()->showcaseIndex()).value<HomeShowcaseSlide>();
    const QString key = slide.key;
    EXPECT_TRUE(shown(("home-showcase-hero-" + key).toUtf8().constData()));
    EXPECT_EQ(QQmlProperty::read(find(("home-showcase-info-" + key).toUtf8().constData()), QStringLiteral("text")),
              QVariant(slide.title));
    grab(QStringLiteral("home-narrow"));

    // All seven albums liked, a shelf that fits three across: six of them.
    sql(QStringLiteral("UPDATE albums SET starred = 1700000000000"));
    ASSERT_TRUE(waitUntil([&] { return body("recently_liked_albums") == "content"; }));
    const char* liked = "homeShelf_recently_liked_albums";
    ASSERT_TRUE(waitUntil([&] { return find(liked) != nullptr; }));
    ASSERT_EQ(row("recently_liked_albums")->items.size(), 7);
    quickWindow_->resize(quickWindow_->width() - int(std::lround(find(liked)->width() - 420)), quickWindow_->height());
    ASSERT_TRUE(waitUntil([&] { return qAbs(find(liked)->width() - 420) < 1; })) << find(liked)->width();
    EXPECT_TRUE(waitUntil([&] { return QQmlProperty::read(find(liked), QStringLiteral("itemCount")).toInt() == 6; }))
        << QQmlProperty::read(find(liked), QStringLiteral("itemCount")).toInt();
    // Other shelves show every album.
    EXPECT_EQ(QQmlProperty::read(find(shelf), QStringLiteral("itemCount")).toInt(), 7);
}

// A shelf's items are as high as the card's square plus the caption band
// the cards carry under it: none over the artwork, and with flat artwork
// captions the two lines at the text scale, so no card is clipped. The
// strip's album covers wait on the outlined album placeholder.
TEST_F(HomeScreenServerWindow, ShelvesHoldTheCaptionBandAtTheTextScaleAndTheStripWaitsOnTheAlbumPlaceholder)
{
    ASSERT_TRUE(waitUntil([&] { return body("recently_added") == "content"; }, 60s));
    const char* content = "homeSectionContent_recently_added";
    ASSERT_TRUE(waitUntil([&] { return shown(content); }));
    const auto itemWidth = [&] { return QQmlProperty::read(find("homeShelf_recently_added"), QStringLiteral("itemWidth")).toReal(); };
    EXPECT_DOUBLE_EQ(find(content)->height(), itemWidth()) << "captions over the artwork take no band";

    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    ASSERT_TRUE(waitUntil([&] { return state_->theme()->flatSurfaces(); }));
    QQuickItem* card = nullptr;
    const auto bandShown = [&] {
        QQuickItem* shelf = find(content);
        card = shelf ? test::findShownItem(shelf, QStringLiteral("albumCardCaptionBelow")) : nullptr;
        return card && find(content)->height() > itemWidth();
    };
    ASSERT_TRUE(waitUntil(bandShown));
    const qreal atOne = find(content)->height() - itemWidth();
    QQuickItem* section = find("homeSection_recently_added");
    ASSERT_NE(section, nullptr);
    QQmlProperty scale(section, QStringLiteral("Theme.textScale"), qmlContext(section));
    ASSERT_TRUE(scale.write(1.6));
    ASSERT_TRUE(waitUntil([&] { return bandShown() && find(content)->height() - itemWidth() > atOne; }))
        << "the band grows with the text scale";
    QQuickItem* shelf = find(content);
    const QRectF band = card->mapRectToItem(shelf, QRectF(0, 0, card->width(), card->height()));
    EXPECT_LE(band.bottom(), shelf->height() + 0.5) << "the caption band fits the item";

    QQuickItem* mini = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (mini = find("home-random-desktop-mini-cover-0")) != nullptr; }));
    QQuickItem* placeholder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        mini = find("home-random-desktop-mini-cover-0");
        placeholder = mini ? test::findShownItem(mini, QStringLiteral("coverArtPlaceholderIcon")) : nullptr;
        return placeholder != nullptr;
    }));
    EXPECT_EQ(placeholder->property("name").toString(), QStringLiteral("album_outlined"));
}

// Five chart tracks, the second and fourth by artists the library lacks.
test::LoopbackHttpServer::Response chartOfFive(const test::LoopbackHttpServer::Request& r)
{
    if (!r.path.endsWith(QLatin1String("/chart/0/tracks"))) {
        return test::LoopbackHttpServer::Response::json(R"({"data":[]})");
    }
    return test::LoopbackHttpServer::Response::json(
        R"({"data":[)"
        R"({"id":11,"title":"Song 1-1","duration":1,"rank":900,"artist":{"id":1,"name":"Artist 1"}},)"
        R"({"id":12,"title":"Nowhere Tune","duration":100,"rank":800,"artist":{"id":2,"name":"Nobody A"}},)"
        R"({"id":13,"title":"Song 2-1","duration":1,"rank":700,"artist":{"id":3,"name":"Artist 2"}},)"
        R"({"id":14,"title":"Missing Hit","duration":100,"rank":600,"artist":{"id":4,"name":"Nobody B"}},)"
        R"({"id":15,"title":"Song 3-1","duration":1,"rank":500,"artist":{"id":5,"name":"Artist 3"}}]})");
}

// The home window with Deezer answered by a loopback chart.
class DeezerChartWindow : public HomeScreenServerWindow {
protected:
    explicit DeezerChartWindow(test::LoopbackHttpServer::Handler chart)
        : deezer_(std::move(chart))
    {
        integrationBaseUrl_ = [this](IntegrationService service) -> std::optional<QUrl> {
            if (service == IntegrationService::deezer) {
                return deezer_.baseUrl().resolved(QUrl(QStringLiteral("/")));
            }
            return test::closedLoopbackService(service);
        };
    }
    test::LoopbackHttpServer deezer_;
};

class HomeTrendingWindow : public DeezerChartWindow {
protected:
    HomeTrendingWindow()
        : DeezerChartWindow(chartOfFive)
    {
    }
};

TEST_F(HomeTrendingWindow, TheChartPagePlaysTheMatchedSongsInChartOrderAndSearchesForTheOthers)
{
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    graph_->preferences().albumQueueEnabled().setValue(true);
    // A pushed page's transition does not finish in this offscreen window,
    // and the branch's page stack holds back every pointer event while it
    // runs: the page is pushed without motion, so that the clicks below land.
    QQuickItem* branch = find("shellBranch1");
    ASSERT_TRUE(branch);
    ASSERT_TRUE(QQmlProperty(branch, QStringLiteral("Theme.reduceMotion"), qmlContext(branch)).write(true));
    // Opening the page fetches the chart now.
    state_->router()->go(QStringLiteral("/library/trending"));
    ASSERT_TRUE(waitUntil([&] { return shown("trendingScreen"); }));
    ASSERT_TRUE(waitUntil([&] { return shown("trendingRow-5") && shown("trendingSearch-4"); }, 60s))
        << location().toStdString();
    ASSERT_TRUE(waitUntil([&] { return find("trendingSearch-4")->isEnabled() && find("trendingSearch-2")->isEnabled(); },
                          60s))
        << "matching ends";
    EXPECT_FALSE(find("trendingSearch-1"));
    // The unmatched rows are dimmed.
    EXPECT_NEAR(find("trendingRow-2")->opacity(), 0.58, 0.01);
    EXPECT_NEAR(find("trendingRow-1")->opacity(), 1.0, 0.01);
    grab(QStringLiteral("home-trending-chart"));
    // The ranked playlist body the artist's This Is page has too: the
    // column header over the rows, both 24 in from the list's sides.
    EXPECT_TRUE(shown("trendingTrackHeader"));
    for (const char* part : {"trendingTrackHeader", "trendingRow-1"}) {
        QQuickItem* list = find("trendingList");
        QQuickItem* item = find(part);
        ASSERT_TRUE(list && item) << part;
        EXPECT_DOUBLE_EQ(item->mapToItem(list, QPointF(0, 0)).x(), 24) << part;
        EXPECT_DOUBLE_EQ(item->width(), list->width() - 48) << part;
    }

    const QStringList matched = column(QStringLiteral(
        "SELECT id FROM songs WHERE title IN ('Song 1-1', 'Song 2-1', 'Song 3-1') ORDER BY title"));
    ASSERT_EQ(matched.size(), 3);
    // The chart settled (matched, nothing loading) and the row laid out the same in two frames.
    ASSERT_TRUE(waitUntil([&] {
        const auto& chart = graph_->home().trending().state();
        return !chart.loading && chart.value && chart.value->size() == 5 &&
               std::none_of(chart.value->begin(), chart.value->end(), [](const auto& t) { return t.matching; });
    }, 60s));
    ASSERT_TRUE(waitUntil([&] {
        quickWindow_->grabWindow();
        const QPoint first = centreOf("trendingRow-5");
        quickWindow_->grabWindow();
        return first == centreOf("trendingRow-5");
    }));
    ASSERT_FALSE(branch->property("busy").toBool());
    // The fifth row, clicked: the three matched songs in chart order, from the third.
    click("trendingRow-5");
    // The chart's songs are written to the library before they are queued.
    ASSERT_TRUE(waitUntil([&] { return handler->replaced >= 1; }, 60s));
    EXPECT_EQ(handler->queued, matched);
    EXPECT_EQ(handler->start, 2);

    // A later change of the chart (a rematch) changes rows, not the list:
    // the delegates stay.
    const QPointer<QQuickItem> fifth = find("trendingRow-5");
    int changes = 0;
    const auto counting = QObject::connect(&graph_->home().trending(), &StateCell::changed, [&] { ++changes; });
    graph_->home().bumpTrendingRefresh(true);
    ASSERT_TRUE(waitUntil([&] {
        const auto& chart = graph_->home().trending().state();
        return changes > 0 && !chart.loading && chart.value && chart.value->size() == 5 &&
               std::none_of(chart.value->begin(), chart.value->end(), [](const auto& t) { return t.matching; });
    }, 60s));
    QObject::disconnect(counting);
    EXPECT_FALSE(fifth.isNull());
    EXPECT_EQ(find("trendingRow-5"), fifth.data());

    // A dimmed row's Search, clicked, opens the search.
    ASSERT_TRUE(waitUntil([&] { return find("trendingSearch-4") && find("trendingSearch-4")->isEnabled(); }));
    click("trendingSearch-4");
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/search")); })) << location().toStdString();
}

// Every library song on the chart: the showcase leads with the chart.
test::LoopbackHttpServer::Response chartOfTheLibrary(const test::LoopbackHttpServer::Request& r)
{
    if (!r.path.endsWith(QLatin1String("/chart/0/tracks"))) {
        return test::LoopbackHttpServer::Response::json(R"({"data":[]})");
    }
    QStringList entries;
    int id = 100;
    for (int album = 1; album <= 7; ++album) {
        for (int song = 1; song <= (album % 3) + 1; ++song, ++id) {
            entries << QStringLiteral(R"({"id":%1,"title":"Song %2-%3","duration":1,"rank":%4,"artist":{"id":%2,"name":"Artist %2"}})")
                           .arg(id)
                           .arg(album)
                           .arg(song)
                           .arg(1000 - id);
        }
    }
    return test::LoopbackHttpServer::Response::json(
        (QStringLiteral(R"({"data":[)") + entries.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8());
}

class HomeChartShowcaseWindow : public DeezerChartWindow {
protected:
    HomeChartShowcaseWindow()
        : DeezerChartWindow(chartOfTheLibrary)
    {
    }
};

TEST_F(HomeChartShowcaseWindow, TheChartPageOpensItsListWhereItWasLeftAndPlaysTheChartFromATappedRow)
{
    ASSERT_TRUE(waitUntil([&] { return body("random_albums") == "content"; }, 30s)) << body("random_albums").toStdString();
    HomeScreenModel* home = model();
    auto keyAt = [&](int i) { return row("random_albums")->items.at(i).value<HomeShowcaseSlide>().key; };
    ASSERT_TRUE(waitUntil([&] { return home->showcaseCount() >= 4 && keyAt(0) == QStringLiteral("trending:deezer"); }, 60s))
        << home->showcaseCount();
    const int count = home->showcaseCount();
    QQuickItem* pager = find("home-random-desktop-pager");
    ASSERT_TRUE(pager);
    // Pages jump: the page view keeps only the pages near the shown one.
    ASSERT_TRUE(QQmlProperty(pager, QStringLiteral("Theme.reduceMotion"), qmlContext(pager)).write(true));
    if (home->showcaseIndex() != 0) {
        click("home-random-desktop-mini-cover-0");
    }
    ASSERT_TRUE(waitUntil([&] { return home->showcaseIndex() == 0 && shown("trending-desktop-songs"); }));
    QPointer<QQuickItem> list = find("trending-desktop-songs");
    ASSERT_TRUE(waitUntil([&] {
        return list->property("count").toInt() == 14 && list->property("contentHeight").toReal() > list->height() + 120;
    })) << list->property("contentHeight").toReal() << " " << list->height();
    list->setProperty("contentY", list->property("originY").toReal() + 120);

    // The chart's artwork takes the first four distinct covers of its songs,
    // which repeat an album's cover.
    QQuickItem* mosaic = find("playlistCoverMosaic");
    ASSERT_TRUE(mosaic);
    EXPECT_EQ(mosaic->property("covers").toStringList().size(), 14);
    EXPECT_EQ(mosaic->property("count").toInt(), 4);

    // Away to the last slide, until the chart's page is gone, and back.
    click(QStringLiteral("home-random-desktop-mini-cover-%1").arg(count - 1).toUtf8());
    ASSERT_TRUE(waitUntil([&] { return home->showcaseIndex() == count - 1; }));
    ASSERT_TRUE(waitUntil([&] { return list.isNull(); })) << "the chart's page is kept";
    click("home-random-desktop-mini-cover-0");
    ASSERT_TRUE(waitUntil([&] { return home->showcaseIndex() == 0 && shown("trending-desktop-songs"); }));
    QQuickItem* again = find("trending-desktop-songs");
    EXPECT_TRUE(waitUntil([&] {
        return qAbs(again->property("contentY").toReal() - again->property("originY").toReal() - 120) < 0.5;
    })) << again->property("contentY").toReal() - again->property("originY").toReal();

    // The fifth row, tapped with the album queue on: the chart's songs in
    // chart order, from the fifth.
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    graph_->preferences().albumQueueEnabled().setValue(true);
    QList<QQuickItem*> rows;
    for (QQuickItem* child : again->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("trending-desktop-row-"))) {
            rows.append(child);
        }
    }
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    ASSERT_GE(rows.size(), 5);
    const QStringList chart = column(QStringLiteral(
        "SELECT s.id FROM songs s JOIN albums a ON a.id = s.album_id ORDER BY a.name, s.track"));
    ASSERT_EQ(chart.size(), 14);
    EXPECT_EQ(rows.at(4)->objectName(), QStringLiteral("trending-desktop-row-") + chart.at(4));
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      rows.at(4)->mapToScene(QPointF(rows.at(4)->width() / 2, rows.at(4)->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return handler->replaced >= 1; }, 60s));
    EXPECT_EQ(handler->queued, chart);
    EXPECT_EQ(handler->start, 4);
}

} // namespace
} // namespace tarlo
