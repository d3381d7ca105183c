// The MPRIS bridge on a private session bus with the desktop's own clients
// (playerctl, gdbus, dbus-send, dbus-monitor), over the engine on fake decks.
#pragma once

#include "playback_engine_fixture.h"

#include "features/player/data/linux_mpris_bridge.h"
#include "features/player/data/linux_tarlo_playback_handler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

namespace tarlo::test {

using namespace std::chrono_literals;

struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a client to its end while this process keeps answering the bus.
inline ToolResult runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(5000)) {
        result.err = QStringLiteral("did not start");
        return result;
    }
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20s);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

inline ToolResult playerctl(const QStringList& args)
{
    return runTool(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=tarlo")} + args);
}

inline ToolResult gdbusCall(const QString& method, const QStringList& args = {})
{
    return runTool(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                                        QStringLiteral("--dest"), QString::fromLatin1(kMprisServiceName),
                                                        QStringLiteral("--object-path"),
                                                        QString::fromLatin1(kMprisObjectPath), QStringLiteral("--method"),
                                                        method}
                                                + args);
}

// dbus-send sends exactly the types it is given, with no introspection.
inline ToolResult dbusSend(const QString& method, const QStringList& args = {})
{
    return runTool(QStringLiteral("dbus-send"),
                   QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                               QStringLiteral("--dest=") + QString::fromLatin1(kMprisServiceName),
                               QString::fromLatin1(kMprisObjectPath), method}
                       + args);
}

// Watches the bus for the bridge's signals.
class SignalMonitor {
public:
    explicit SignalMonitor(const QString& rule)
    {
        process_.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session"), rule});
        process_.waitForStarted(5000);
        // It prints its own NameAcquired/NameLost once it watches.
        waitUntil([&] { return take().contains(QStringLiteral("NameLost")); }, 5s);
    }
    ~SignalMonitor()
    {
        process_.kill();
        process_.waitForFinished(2000);
    }
    // Everything printed so far.
    QString take()
    {
        text_ += QString::fromUtf8(process_.readAllStandardOutput());
        return text_;
    }
    int count(const QString& member)
    {
        return int(take().count(QStringLiteral("member=") + member));
    }

private:
    QProcess process_;
    QString text_;
};

class LinuxMprisBridgeTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        for (const char* tool : {"playerctl", "gdbus", "dbus-send", "dbus-monitor"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }
    void TearDown() override
    {
        if (linux_) {
            runTask(linux_->dispose(), 10s);
            linux_.reset();
        }
        PlaybackEngineTest::TearDown();
    }

    LinuxTarloPlaybackHandler& startWithBridge(LinuxMprisBridge::Options options = {})
    {
        if (!options.monotonicClock) {
            options.monotonicClock = [clock = clock_] { return clock->nowMs(); };
        }
        if (!options.busFactory) {
            // A connection of a known name, so that a test can send on it too.
            static int counter = 0;
            busName_ = QStringLiteral("tarlo-mpris-test-%1").arg(++counter);
            options.busFactory = [name = busName_] {
                return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            };
        }
        auto factory = linuxMprisBridgeFactory(options);
        linux_ = std::make_unique<LinuxTarloPlaybackHandler>(
            std::make_unique<TarloAudioHandler>(bridgeInputs()), [this, factory](TarloPlaybackHandler& h) {
                auto bridge = factory(h);
                bridge_ = static_cast<LinuxMprisBridge*>(bridge.get());
                return bridge;
            });
        runTask(linux_->ready());
        // Before the clock moves: a restore run out by the fake clock would
        // rebuild the decks under the test.
        runTask(linux_->engine().startupQueueRestore());
        runTask(bridge_->started());
        return *linux_;
    }

    // Sent on the bridge's own connection, after everything it sent so far:
    // once the monitor shows the marker, those signals have all arrived.
    void flushSignals(SignalMonitor& monitor)
    {
        const QString member = QStringLiteral("TarloTestMarker");
        const int before = monitor.count(member);
        const auto marker =
            QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.tarlo.Test"), member);
        ASSERT_TRUE(QDBusConnection(busName_).send(marker));
        ASSERT_TRUE(waitUntil([&] { return monitor.count(member) > before; }, 30s)) << "the marker never came";
    }

    TarloAudioHandlerInputs bridgeInputs()
    {
        auto in = inputs();
        if (adjustInputs_) {
            adjustInputs_(in);
        }
        return in;
    }

    FakeDeck& engineDeck() { return *static_cast<FakeDeck*>(linux_->engine().mainDeck()); }

    QStringList addTaggedSongs()
    {
        const QStringList ids{QStringLiteral("ab-12.x"), QStringLiteral("s1"), QStringLiteral("s2")};
        runTask(db_->write([ids](Connection& c) {
            for (const auto& id : ids) {
                executeStatement(c,
                                 QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration) "
                                                "VALUES (?, ?, 'The Artist', 'The Album', 180)"),
                                 {id, QStringLiteral("Song ") + id});
            }
            return 0;
        }));
        return ids;
    }

    // Lets the engine finish what a client asked for.
    void settleEngine() { settle(1000ms); }

    std::function<void(TarloAudioHandlerInputs&)> adjustInputs_;
    std::unique_ptr<LinuxTarloPlaybackHandler> linux_;
    LinuxMprisBridge* bridge_ = nullptr;
    QString busName_;
};

} // namespace tarlo::test
