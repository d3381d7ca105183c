// The real tarlo executable, offscreen in a private session bus, signed in
// to supysonic through a relay on a slow link: a queue saved by one run is
// resumed by the next over MPRIS while a sync asked for on the settings page
// waits on the server, and a SIGTERM then saves the place the song had
// reached at the signal.

#include "api/subsonic_api_client.h"
#include "features/player/data/linux_mpris_bridge.h"
#include "routing/app_routes.h"
#include "support/counting_proxy.h"
#include "support/null_sound_server.h"
#include "support/supysonic_server.h"
#include "tarlo_process.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>

#include <vector>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::TarloProcess;

QDBusMessage mprisCall(const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kMprisServiceName),
                                                       QString::fromLatin1(kMprisObjectPath), interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
}

// A property of the player as a desktop client reads it; invalid while the
// program is not on the bus.
QVariant playerProperty(const QString& name)
{
    const QDBusMessage reply = mprisCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                         {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool onBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kMprisServiceName));
}

// The position MPRIS reports, in milliseconds; -1 while it cannot be read.
qint64 positionMs()
{
    const QVariant position = playerProperty(QStringLiteral("Position"));
    return position.isValid() ? position.toLongLong() / 1000 : -1;
}

qint64 savedPositionMs(const TarloProcess& tarlo)
{
    const QStringList rows =
        test::sqliteRows(tarlo.databasePath(), QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1"));
    return rows.size() == 1 ? rows.first().toLongLong() : -1;
}

QString writeScript(const TarloProcess& tarlo, const QStringList& lines)
{
    const QString path = tarlo.base() + QStringLiteral("/script.txt");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    return path;
}

struct Stop {
    const char* name;
    // Paused from the desktop first: the exit saves the place shown then.
    bool pauseFirst;
    // The sync's album pages are held unanswered until the exit has begun.
    bool holdPages;
};

void PrintTo(const Stop& stop, std::ostream* os)
{
    *os << stop.name;
}

class ExitPosition : public testing::TestWithParam<Stop> {};

TEST_P(ExitPosition, ASigtermWhileASyncWaitsOnASlowServerSavesThePlaceReachedAtTheSignal)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no private session bus";
    }
    // One long song, so that neither run reaches its end.
    test::SupysonicServer server(QStringLiteral("127.0.0.1"),
                                 {{.artist = QStringLiteral("Slow Artist"), .album = QStringLiteral("Slow Album"),
                                   .title = QStringLiteral("Long Tone"), .genre = QStringLiteral("Drone"),
                                   .seconds = 60}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SubsonicApiClient client({server.username(), server.password(), kDefaultSubsonicApiVersion,
                              SubsonicAuthType::legacyPassword},
                             server.baseUrl().toString());
    const QList<Album> albums = runTask(client.getAlbumList2(QStringLiteral("alphabeticalByName"), 1));
    ASSERT_EQ(albums.size(), 1);
    test::CountingProxy proxy(server.baseUrl());

    TarloProcess tarlo;
    // Its songs play to a null sink at a real device's pace.
    tarlo.env().remove(QStringLiteral("PULSE_SERVER"));
    test::NullSoundServer sound(tarlo.home(), tarlo.env().value(QStringLiteral("XDG_RUNTIME_DIR")));
    ASSERT_TRUE(sound.isReady()) << sound.output().toStdString();

    // The first run signs in through the relay, plays the album and ends
    // a few seconds into the song: the queue is saved with that place.
    QStringList lines = test::signInScriptLines(proxy.baseUrl().toString(), server.username(), server.password());
    lines << QStringLiteral("go ") + albumLocation(albums.first().id) << QStringLiteral("wait albumTrack0")
          << QStringLiteral("click albumPlay");
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"), writeScript(tarlo, lines));
    ASSERT_TRUE(tarlo.start());
    ASSERT_TRUE(tarlo.waitFor([&] { return tarlo.output().contains(QStringLiteral("Script: finished")); }, 300s))
        << tarlo.output().toStdString();
    ASSERT_TRUE(tarlo.waitFor([&] { return onBus() && positionMs() >= 3'000; }, 120s)) << tarlo.output().toStdString();
    ASSERT_EQ(tarlo.terminate(60s), 0) << tarlo.output().toStdString();
    const qint64 resumeAt = savedPositionMs(tarlo);
    ASSERT_GE(resumeAt, 3'000);
    ASSERT_LT(resumeAt, 50'000);

    // The second run, on the same files, gets every answer half a second
    // late, and asks for a sync on its settings page.
    proxy.delayAnswers(500);
    std::vector<std::function<void()>> held;
    if (GetParam().holdPages) {
        proxy.interceptEvery(QStringLiteral("getAlbumList2"),
                             [&held](test::CountingProxy::Query&) -> std::optional<test::LoopbackHttpServer::Response> {
                                 test::LoopbackHttpServer::Response answer = test::LoopbackHttpServer::Response::subsonicOk();
                                 answer.defer = [&held](std::function<void()> send) { held.push_back(std::move(send)); };
                                 return answer;
                             });
    }
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"),
                       writeScript(tarlo, {QStringLiteral("go ") + settingsPageLocation(SettingsPage::sync),
                                           QStringLiteral("wait syncActionsCard"), QStringLiteral("click syncNow"),
                                           QStringLiteral("wait syncCancel")}));
    ASSERT_TRUE(tarlo.start());
    // The restored queue waits, paused, at the saved place, and the sync runs.
    ASSERT_TRUE(tarlo.waitFor(
        [&] {
            return onBus() && playerProperty(QStringLiteral("PlaybackStatus")).toString() == u"Paused"
                   && positionMs() >= resumeAt - 500;
        },
        120s))
        << tarlo.output().toStdString();
    ASSERT_TRUE(tarlo.waitFor([&] { return tarlo.output().contains(QStringLiteral("Script: finished")); }, 120s))
        << tarlo.output().toStdString();

    // Resumed from the desktop, and stopped a little over a second later.
    ASSERT_EQ(mprisCall(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play")).type(),
              QDBusMessage::ReplyMessage);
    qint64 atSignal = -1;
    ASSERT_TRUE(tarlo.waitFor(
        [&] {
            atSignal = positionMs();
            return atSignal >= resumeAt + 1'200;
        },
        120s))
        << tarlo.output().toStdString();
    if (GetParam().pauseFirst) {
        ASSERT_EQ(mprisCall(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause")).type(),
                  QDBusMessage::ReplyMessage);
        ASSERT_TRUE(tarlo.waitFor(
            [&] { return playerProperty(QStringLiteral("PlaybackStatus")).toString() == u"Paused"; }, 60s))
            << tarlo.output().toStdString();
        // The place mpv stopped at. The null sink reports its timing late
        // at a stream's start, so that place may trail the reading before
        // the pause by up to a second or so; it never lies before the resume.
        const qint64 paused = positionMs();
        EXPECT_GE(paused, resumeAt) << "read before the pause: " << atSignal;
        EXPECT_LT(paused, atSignal + 1'000) << "resumed at " << resumeAt;
        atSignal = paused;
    }
    if (GetParam().holdPages) {
        ASSERT_FALSE(tarlo.output().contains(QStringLiteral("Library sync summary"))) << "the sync has ended already";
    }
    tarlo.process().terminate();
    if (GetParam().holdPages) {
        // The held pages are answered once the song has stopped, or once
        // it has played well past the signal.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                if (tarlo.process().state() == QProcess::NotRunning) {
                    return true;
                }
                if (!onBus()) {
                    return false;
                }
                return playerProperty(QStringLiteral("PlaybackStatus")).toString() == u"Paused"
                       || positionMs() >= atSignal + 1'500;
            },
            60s));
        proxy.interceptEvery(QStringLiteral("getAlbumList2"), {});
        for (const std::function<void()>& send : std::exchange(held, {})) {
            send();
        }
    }
    ASSERT_EQ(tarlo.waitForExit(60s), 0) << tarlo.output().toStdString();
    // The exit pauses the song first and saves the place mpv stopped at,
    // which trails the reading at the signal as the one after a pause does.
    const qint64 saved = savedPositionMs(tarlo);
    EXPECT_GE(saved, resumeAt) << "read at the signal: " << atSignal;
    EXPECT_LT(saved, atSignal + 1'000) << "resumed at " << resumeAt;
}

INSTANTIATE_TEST_SUITE_P(Stops, ExitPosition,
                         testing::Values(Stop{"Sigterm", false, false}, Stop{"PauseThenSigterm", true, false},
                                         Stop{"SigtermWhileAlbumPagesAreHeld", false, true}));

} // namespace
} // namespace tarlo
