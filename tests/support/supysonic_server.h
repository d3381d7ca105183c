#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace tarlo::test {

// A real Subsonic server (Debian's supysonic, API 1.10.2) on 127.0.0.1
// with a small generated library. It accepts only u+p authentication.
// Start it once per test binary (see SupysonicEnvironment).
class SupysonicServer {
public:
    // The lyrics file beside the first track of the library.
    static constexpr char kLyricsOfFirstTrack[] = "First line of Neon Road\nSecond line";
    // LRC text in the text file beside "Two" (Zed): served as plain lyrics.
    static constexpr char kLrcLyricsOfTwo[] = "[00:00.50]One is the first\n\n[00:01.50]Two is the second\n";

    struct TrackSpec {
        QString artist;
        QString album;
        QString title;
        QString genre;
        int track = 1;
        bool flac = true;
        // The release year (none when 0) and the disc number (none when 0).
        int year = 2020;
        int disc = 0;
        // How long the tone lasts.
        int seconds = 1;
    };

    // `host`: the loopback address it listens on; `tracks`: the library to
    // generate (the shared one when empty).
    explicit SupysonicServer(QString host = QStringLiteral("127.0.0.1"), QList<TrackSpec> tracks = {});
    ~SupysonicServer();

    // Builds the library and starts the server; false with `error` set when
    // something is missing or did not come up.
    bool start(QString* error);
    void stop();
    bool isRunning() const;

    QUrl baseUrl() const;
    QString username() const { return QStringLiteral("tester"); }
    QString password() const { return QStringLiteral("s3cret+pw"); }
    QString directory() const;
    // Adds another account to the running server; an administrator when `admin`.
    bool addUser(const QString& name, const QString& password, bool admin, QString* error);

    static const QList<TrackSpec>& library();

    // The music folder, and a scan of it after its files changed (the
    // server keeps running).
    QString musicDirectory() const;
    bool rescan(QString* error);
    // Serves this existing folder instead of generating one (before start).
    void useMusicDirectory(QString directory) { externalMusic_ = std::move(directory); }
    // Keeps the server's configuration and database in this folder, which
    // outlives the process; a later start on the same folder serves the
    // scan it finished there instead of scanning again (before start).
    void keepStateIn(QString directory) { stateDirectory_ = std::move(directory); }
    // Serves requests in this many worker processes (gunicorn) instead of
    // one waitress process, whose requests share one interpreter lock, so
    // that requests in flight at once are served at once, as a server of
    // compiled code serves them (before start).
    void useWorkerProcesses(int processes) { workerProcesses_ = processes; }

    // The server started by the environment, or null when it could not start.
    static SupysonicServer* shared();
    static void setShared(SupysonicServer* server);

private:
    bool run(const QStringList& command, QString* error, int timeoutMs = 60000);
    bool generateLibrary(QString* error);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> server_;
    QString host_;
    QList<TrackSpec> tracks_;
    QString externalMusic_;
    QString stateDirectory_;
    // Where the configuration, database and logs are: the kept folder or
    // the temporary one.
    QString root_;
    quint16 port_ = 0;
    int workerProcesses_ = 0;
};

} // namespace tarlo::test
