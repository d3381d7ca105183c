#pragma once

// A PulseAudio daemon of the test's own with one null sink, in a runtime
// directory the test chooses: a program started with the same
// XDG_RUNTIME_DIR plays to it through the usual audio output, at the pace
// of a real device, and nothing is heard.

#include "support/task_runner.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

namespace tarlo::test {

class NullSoundServer {
public:
    // `home` and `runtime`: the HOME and XDG_RUNTIME_DIR of the program that plays.
    NullSoundServer(const QString& home, const QString& runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("PULSE_SERVER"));
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--load=module-native-protocol-unix"),
                       QStringLiteral("--load=module-null-sink sink_name=tarlo_test_sink")});
        if (!daemon_.waitForStarted(10'000)) {
            return;
        }
        // Up once a client gets its answer.
        ready_ = waitUntil(
            [&] {
                if (daemon_.state() == QProcess::NotRunning) {
                    return true;
                }
                QProcess info;
                info.setProcessEnvironment(env);
                info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                return info.waitForFinished(10'000) && info.exitStatus() == QProcess::NormalExit
                       && info.exitCode() == 0;
            },
            std::chrono::seconds(30))
                 && daemon_.state() == QProcess::Running;
    }
    ~NullSoundServer()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(5000);
            }
        }
    }
    NullSoundServer(const NullSoundServer&) = delete;
    NullSoundServer& operator=(const NullSoundServer&) = delete;

    bool isReady() const { return ready_; }
    // What it printed, for a failure message.
    QString output() { return QString::fromUtf8(daemon_.readAll()); }

private:
    QProcess daemon_;
    bool ready_ = false;
};

} // namespace tarlo::test
