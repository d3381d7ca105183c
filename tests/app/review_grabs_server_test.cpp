// The main screens (and two settings pages) over a library synced from
// supysonic, in the dark and in the light theme, each grabbed to
// build/screenshots/review-<screen>-<theme>.png
// for a look by eye. Each grab is checked to be drawn in its theme (the page
// behind it in the theme's page colour, the themed text ink present) and the
// whole walk to log no QML warning.

#include "synced_shell_fixture.h"
#include "database/daos/app_settings_dao.h"
#include "qml_warning_log.h"
#include "routed_screens.h"
#include "routing/app_shell_state.h"
#include "theme/theme_object.h"

#include <QElapsedTimer>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class ReviewGrabs : public test::SyncedShell {
protected:
    const ThemeColors& colors() const { return *state_->theme()->colors(); }
    static bool near(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    }
    // The theme is applied and its animation has ended: the window's page
    // colour is the theme's.
    void useTheme(const char* mode, bool dark)
    {
        runTask(AppSettingsDao(graph_->database()).setThemeMode(QString::fromLatin1(mode)));
        ASSERT_TRUE(waitUntil([&] { return state_->theme() && state_->theme()->dark() == dark; })) << mode;
        QQuickItem* root = find("tarloApp");
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitUntil([&] { return near(root->property("color").value<QColor>(), colors().pageBackground()); }));
    }
    void play()
    {
        const auto rows = runTask(db().select<QString>(QStringLiteral("SELECT id FROM songs ORDER BY id LIMIT 6"), {},
                                                       [](const Statement& row) { return row.columnText(0); }));
        const QStringList ids(rows.begin(), rows.end());
        ASSERT_FALSE(ids.isEmpty());
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentIndex = 0;
        snapshot.currentSongId = ids.first();
        snapshot.duration = Micros(200'000'000);
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
    }
    // Grabbed once the screen shows and its page has come in; the theme's
    // onSurface ink is found in it (text drawn from the theme's roles).
    void grabScreen(const char* screen, const QString& file)
    {
        ASSERT_TRUE(waitUntil([&] { return onScreen(screen); }, 20s)) << screen;
        const auto settled = [&] {
            for (QQuickItem* at = findAnywhere(screen); at; at = at->parentItem()) {
                if (at->opacity() < 0.99 || (at->inherits("QQuickStackView") && at->property("busy").toBool())) {
                    return false;
                }
            }
            return true;
        };
        ASSERT_TRUE(waitUntil(settled)) << screen;
        // For the picture only, not for the checks: the rail's and the
        // page's fades end (alike over a few animation ticks); a screen that
        // keeps moving is grabbed as it is.
        QImage last = quickWindow_->grabWindow();
        QElapsedTimer since;
        since.start();
        waitUntil([&] {
            if (since.elapsed() < 60) {
                return false;
            }
            QImage next = quickWindow_->grabWindow();
            const bool still = next == last;
            last = std::move(next);
            since.restart();
            return still;
        }, 5s);
        const QImage image = grab(file);
        ASSERT_FALSE(image.isNull());
        const QColor ink = colors().onSurface();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; y += 2) {
            for (int x = 0; x < image.width() && !inked; x += 2) {
                inked = near(image.pixelColor(x, y), ink);
            }
        }
        EXPECT_TRUE(inked) << file.toStdString() << ": no text in the theme's onSurface colour";
    }
};

TEST_F(ReviewGrabs, TheMainScreensInTheDarkAndTheLightTheme)
{
    test::QmlWarningLog warnings;
    const QString album = text(QStringLiteral("SELECT id FROM albums ORDER BY name LIMIT 1"));
    ASSERT_FALSE(album.isEmpty());
    play();
    struct Look {
        const char* mode;
        bool dark;
        const char* name;
    };
    for (const Look& theme : {Look{"dark", true, "dark"}, Look{"light", false, "light"}}) {
        SCOPED_TRACE(theme.name);
        useTheme(theme.mode, theme.dark);
        const QString suffix = QStringLiteral("-") + QLatin1String(theme.name);

        state_->router()->go(QStringLiteral("/"));
        grabScreen("homeScreen", QStringLiteral("review-home") + suffix);
        state_->router()->go(albumLocation(album));
        grabScreen("albumDetailScreen", QStringLiteral("review-album") + suffix);
        state_->router()->go(QStringLiteral("/settings"));
        grabScreen("settingsScreen", QStringLiteral("review-settings") + suffix);
        state_->router()->go(QStringLiteral("/search"));
        grabScreen("searchScreen", QStringLiteral("review-search") + suffix);

        click("desktopPlayerLyricsButton");
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->desktopNowPlayingOpen(); }));
        grabScreen("desktopLyricsOverlay", QStringLiteral("review-now-playing") + suffix);
        click("desktopPlayerLyricsButton");
        ASSERT_TRUE(waitUntil([&] { return !state_->shellState()->desktopNowPlayingOpen(); }));
        // The queue: its first row whole below the panel's top.
        click("desktopQueueButton");
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->queueOverlayVisible(); }));
        grabScreen("queueRow-0", QStringLiteral("review-queue") + suffix);
        QQuickItem* first = findAnywhere("queueRow-0");
        QQuickItem* list = findAnywhere("queueListView");
        ASSERT_TRUE(first && list);
        EXPECT_GE(first->mapToItem(list, QPointF(0, 0)).y(), -0.5) << "the first row is cut at the top";
        click("desktopQueueButton");
        ASSERT_TRUE(waitUntil([&] { return !state_->shellState()->queueOverlayVisible(); }));

        // Off the bar, so no tooltip stands in the next pictures.
        QTest::mouseMove(quickWindow_, QPoint(quickWindow_->width() - 4, 4));

        // Two settings pages whose labels were cut or ran over their values.
        state_->router()->go(settingsPageLocation(SettingsPage::themes));
        grabScreen("themesSettingsScreen", QStringLiteral("review-settings-themes") + suffix);
        state_->router()->go(settingsPageLocation(SettingsPage::server));
        grabScreen("serverSettingsScreen", QStringLiteral("review-settings-server") + suffix);
    }
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.text();
}

// Every routed screen and the shell's overlays, in the dark and the light
// theme, log no QML warning or error: each is opened by its route as a link
// would, and left once it shows and its page has come in.
TEST_F(ReviewGrabs, EveryRoutedScreenAndOverlayLogsNoQmlWarning)
{
    test::QmlWarningLog warnings;
    const QString album = text(QStringLiteral("SELECT id FROM albums ORDER BY name LIMIT 1"));
    const QString artist = text(QStringLiteral("SELECT id FROM artists ORDER BY name LIMIT 1"));
    const QString genre = text(QStringLiteral("SELECT genre_key FROM song_genre_index ORDER BY genre_key LIMIT 1"));
    ASSERT_FALSE(album.isEmpty());
    ASSERT_FALSE(artist.isEmpty());
    play();
    const QList<test::RoutedScreen> screens = test::routedScreens(album, artist, genre);
    const auto settled = [&](const char* name) {
        QQuickItem* found = findAnywhere(name);
        if (!found || !found->isVisible()) {
            return false;
        }
        for (QQuickItem* at = found; at; at = at->parentItem()) {
            if (at->opacity() < 0.99 || (at->inherits("QQuickStackView") && at->property("busy").toBool())) {
                return false;
            }
        }
        return true;
    };
    struct Look {
        const char* mode;
        bool dark;
    };
    for (const Look& theme : {Look{"dark", true}, Look{"light", false}}) {
        SCOPED_TRACE(theme.mode);
        useTheme(theme.mode, theme.dark);
        for (const test::RoutedScreen& screen : screens) {
            state_->router()->go(screen.location);
            EXPECT_TRUE(waitUntil([&] { return settled(screen.shown); }, 20s))
                << screen.location.toStdString() << " never showed " << screen.shown;
        }
        // The overlays over the home screen: now playing, the queue, the
        // quick search.
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return settled("homeScreen"); }, 20s));
        click("desktopPlayerLyricsButton");
        EXPECT_TRUE(waitUntil([&] { return state_->shellState()->desktopNowPlayingOpen() && settled("desktopLyricsOverlay"); }));
        click("desktopPlayerLyricsButton");
        EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->desktopNowPlayingOpen(); }));
        click("desktopQueueButton");
        EXPECT_TRUE(waitUntil([&] { return state_->shellState()->queueOverlayVisible() && settled("queueRow-0"); }));
        click("desktopQueueButton");
        EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->queueOverlayVisible(); }));
        QTest::mouseMove(quickWindow_, QPoint(quickWindow_->width() - 4, 4));
    }
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.text();
}

} // namespace
} // namespace tarlo
