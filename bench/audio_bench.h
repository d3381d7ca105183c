#pragma once

// Pieces the libmpv benchmarks share: a tone file made once per run, and a
// local event loop turned until a condition holds.

#include <QDir>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

namespace tarlo::bench {

// A 44.1 kHz stereo 440 Hz sine of `seconds` made by sox (with any further
// effects), kept in a folder that lives as long as the run.
inline QString soxTone(const QString& name, int seconds, const QStringList& effects = {})
{
    static QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(name);
    if (!QFile::exists(file)) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                     QStringLiteral("-c"), QStringLiteral("2"), file,
                                                     QStringLiteral("synth"), QString::number(seconds),
                                                     QStringLiteral("sine"), QStringLiteral("440")}
                      + effects);
        sox.waitForFinished(300000);
    }
    return file;
}

// Turns a local event loop until `done` holds, checked every `pollMs`, or
// until `timeoutMs` passed.
template <typename Fn>
void runLoopUntil(Fn done, int timeoutMs, int pollMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(pollMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tarlo::bench
