// The real tarlo executable, offscreen in a private session bus, walked the
// way a new listener walks it against supysonic: sign in, the first library
// build, the onboarding steps, then every routed screen and the shell's
// overlays in the dark and in the light theme. Its log must hold no QML
// warning or error, and once the onboarding has saved online services off,
// no call to anything but that server.

#include "api/subsonic_api_client.h"
#include "providers/preference_cells.h"
#include "routed_screens.h"
#include "support/supysonic_server.h"
#include "tarlo_process.h"
#include "utils/genre_key.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::TarloProcess;

// The script: sign in, onboarding, one album played (the overlays need a
// song), then each theme chosen on its settings page and everything opened,
// with a row's menu and the overlays over the home screen.
QString walkScript(const test::SupysonicServer& server, const QList<test::RoutedScreen>& screens, const QString& album)
{
    QStringList lines = test::signInScriptLines(server.baseUrl().toString(), server.username(), server.password());
    lines << QStringLiteral("go ") + albumLocation(album)
          << QStringLiteral("wait albumTrack0") << QStringLiteral("click albumPlay");
    for (const char* theme : {"dark", "light"}) {
        const QString mode = QLatin1String(theme);
        lines << QStringLiteral("go ") + settingsPageLocation(SettingsPage::themes)
              << QStringLiteral("click themeMode-") + mode << QStringLiteral("theme ") + mode;
        for (const test::RoutedScreen& screen : screens) {
            lines << QStringLiteral("go ") + screen.location << QStringLiteral("wait ") + QLatin1String(screen.shown);
        }
        // A row's menu, opened and dismissed.
        lines << QStringLiteral("go ") + albumLocation(album) << QStringLiteral("wait albumTrack0")
              << QStringLiteral("click desktopSongActionsMore") << QStringLiteral("wait entityMenu-addQueue")
              << QStringLiteral("key Escape") << QStringLiteral("gone entityMenu-addQueue");
        lines << QStringLiteral("go /") << QStringLiteral("wait homeScreen")
              << QStringLiteral("click desktopPlayerLyricsButton") << QStringLiteral("wait desktopLyricsOverlay")
              << QStringLiteral("click desktopPlayerLyricsButton") << QStringLiteral("gone desktopLyricsOverlay")
              << QStringLiteral("click desktopQueueButton") << QStringLiteral("wait queueRow-0")
              << QStringLiteral("click desktopQueueButton") << QStringLiteral("gone queueRow-0")
              << QStringLiteral("key Ctrl+F") << QStringLiteral("wait desktopQuickSearchField")
              << QStringLiteral("key Escape") << QStringLiteral("gone desktopQuickSearchField");
    }
    return lines.join(u'\n') + u'\n';
}

TEST(EveryScreenWalk, SignsInOnboardsAndOpensEveryScreenAndOverlayInBothThemesWithoutQmlWarning)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no private session bus";
    }
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // The first album and artist by name, and the first genre, as the server lists them.
    SubsonicApiClient client({server.username(), server.password(), kDefaultSubsonicApiVersion,
                              SubsonicAuthType::legacyPassword},
                             server.baseUrl().toString());
    const QList<Album> albums = runTask(client.getAlbumList2(QStringLiteral("alphabeticalByName"), 1));
    const QList<Artist> artists = runTask(client.getArtists());
    ASSERT_FALSE(albums.isEmpty());
    ASSERT_FALSE(artists.isEmpty());
    QStringList genres;
    for (const auto& track : test::SupysonicServer::library()) {
        genres << genreKeyOf(track.genre);
    }
    std::sort(genres.begin(), genres.end());
    const QList<test::RoutedScreen> screens = test::routedScreens(albums.first().id, artists.first().id, genres.first());

    TarloProcess tarlo;
    const QString script = tarlo.base() + QStringLiteral("/walk.txt");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(walkScript(server, screens, albums.first().id).toUtf8());
    }
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"), script);
    ASSERT_TRUE(tarlo.start());
    const auto ended = [&] {
        const QString out = tarlo.output();
        return out.contains(QStringLiteral("Script: finished")) || out.contains(QStringLiteral("Script: step"));
    };
    // A guard only: the walk ends when its last step has shown.
    EXPECT_TRUE(tarlo.waitFor(ended, 600s)) << tarlo.output().toStdString();
    EXPECT_TRUE(tarlo.output().contains(QStringLiteral("Script: finished"))) << tarlo.output().toStdString();
    EXPECT_EQ(tarlo.terminate(60s), 0);
    // Onboarding ended and kept its choice: online services off.
    EXPECT_EQ(test::sqliteRows(tarlo.databasePath(),
                               QStringLiteral("SELECT onboarding_version > 0, external_integrations_enabled FROM app_settings")),
              QStringList{QStringLiteral("1|0")});

    // From the Finish that saves online services off, the program talks to
    // the test's server only: an outside call may show in the log as
    // refused by the gate, never as one that went out.
    const QString output = tarlo.output();
    const qsizetype switched = output.indexOf(QStringLiteral("Script: click onboarding-integrations-master"));
    ASSERT_GE(switched, 0);
    const qsizetype turnedOff = output.indexOf(QStringLiteral("Script: click onboardingPrimary"), switched);
    ASSERT_GE(turnedOff, 0);
    static const QRegularExpression outside(QStringLiteral("Integration call: \\S+ \\S+ \\S+ (?!blocked )"));
    const QStringList calls = output.mid(turnedOff).split(u'\n').filter(outside);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u'\n').toStdString();

    // The engine's warnings name the QML file they come from.
    static const QRegularExpression qml(QStringLiteral("qrc:|QQml|QML "));
    const QStringList problems = tarlo.outputLines(qml);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

} // namespace
} // namespace tarlo
