#pragma once

// The real tarlo executable started the way a user starts it, on the
// offscreen platform, with its own HOME, XDG directories and TMPDIR.

#include "support/paths.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>

namespace tarlo::test {

// The lines of a start-up timeline file; none when it is missing.
inline QStringList readTimelineLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

class TarloProcess {
public:
    TarloProcess()
    {
        for (const QString& sub : {QStringLiteral("home"), QStringLiteral("runtime"), QStringLiteral("tmp")}) {
            QDir().mkpath(base_.filePath(sub));
        }
        QFile::setPermissions(base_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TARLO_DEV_LOG",
                                 "TARLO_DEV_GRAB", "WAYLAND_DISPLAY", "DISPLAY"}) {
            env_.remove(QLatin1String(name));
        }
        env_.insert(QStringLiteral("HOME"), home());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/data"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/config"));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/cache"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), base_.filePath(QStringLiteral("runtime")));
        env_.insert(QStringLiteral("TMPDIR"), temporary());
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env_.insert(QStringLiteral("TARLO_DEV_LOG"), QStringLiteral("1"));
        program_ = binaryDir() + QStringLiteral("/bin/tarlo");
    }
    ~TarloProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString base() const { return base_.path(); }
    QString home() const { return base_.filePath(QStringLiteral("home")); }
    QString temporary() const { return base_.filePath(QStringLiteral("tmp")); }
    QString support() const { return home() + QStringLiteral("/data/tarlo"); }
    QString databasePath() const { return support() + QStringLiteral("/tarlo.sqlite.sqlite"); }
    QString timelinePath() const { return support() + QStringLiteral("/startup-timeline.jsonl"); }
    QProcessEnvironment& env() { return env_; }
    // What start() runs, with these arguments (another program may wrap this one).
    void setProgram(const QString& program, QStringList arguments = {})
    {
        program_ = program;
        arguments_ = std::move(arguments);
    }
    QString program() const { return program_; }
    QProcess& process() { return process_; }

    bool start()
    {
        output_.clear();
        process_.setProcessEnvironment(env_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program_, arguments_);
        return process_.waitForStarted(10'000);
    }

    // Everything the program printed so far (its developer log included).
    QString output()
    {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    // The lines printed so far that match.
    QStringList outputLines(const QRegularExpression& pattern)
    {
        return output().split(u'\n').filter(pattern);
    }

    QStringList timelineLines() const { return readTimelineLines(timelinePath()); }
    QList<QJsonObject> timeline() const
    {
        QList<QJsonObject> entries;
        for (const QString& line : timelineLines()) {
            entries.append(QJsonDocument::fromJson(line.toUtf8()).object());
        }
        return entries;
    }
    bool timelineHas(const QString& event, const QString& outcome = {}) const
    {
        for (const QJsonObject& entry : timeline()) {
            if (entry.value(QStringLiteral("event")).toString() == event
                && (outcome.isEmpty() || entry.value(QStringLiteral("outcome")).toString() == outcome)) {
                return true;
            }
        }
        return false;
    }

    // The program catches SIGTERM: its handler shows in /proc.
    bool catchesSigterm() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
                return ok && (mask & (1ULL << (SIGTERM - 1))) != 0;
            }
        }
        return false;
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitUntil(
            [&] {
                output();
                return condition() || process_.state() == QProcess::NotRunning;
            },
            timeout)
               && process_.state() != QProcess::NotRunning;
    }

    // SIGTERM; the exit code when the program ended by itself within the
    // time. This thread's event loop runs meanwhile: a server the test
    // serves from it goes on answering while the program ends.
    std::optional<int> terminate(std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        process_.terminate();
        return waitForExit(within);
    }
    // The exit code once the program has ended by itself within the time.
    std::optional<int> waitForExit(std::chrono::milliseconds within)
    {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, within)) {
            return std::nullopt;
        }
        output();
        if (process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process_.exitCode();
    }

private:
    QTemporaryDir base_;
    QProcessEnvironment env_;
    QString program_;
    QStringList arguments_;
    QProcess process_;
    QString output_;
};

// The UI script lines (TARLO_DEV_SCRIPT) that sign a fresh program in and
// take it through onboarding to the home screen, online services off so
// that it talks to the given server only.
inline QStringList signInScriptLines(const QString& serverUrl, const QString& username, const QString& password)
{
    QStringList lines{
        QStringLiteral("wait loginScreen"),
        QStringLiteral("type loginServerUrlField ") + serverUrl,
        QStringLiteral("type loginUsernameField ") + username,
        QStringLiteral("type loginPasswordField ") + password,
        QStringLiteral("click loginConnectButton"),
    };
    for (int step = 1; step <= 4; ++step) {
        lines << QStringLiteral("text onboardingProgressText Step %1 of 4").arg(step);
        if (step == 4) {
            lines << QStringLiteral("click onboarding-integrations-master");
        }
        lines << QStringLiteral("click onboardingPrimary");
    }
    lines << QStringLiteral("wait homeScreen");
    return lines;
}

// "a|b" lines of sqlite3's answer to the statements.
inline QStringList sqliteRows(const QString& path, const QString& sql)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, sql});
    if (!sqlite.waitForFinished(10'000)) {
        return {QStringLiteral("sqlite3 did not finish")};
    }
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace tarlo::test
