/*
 * Prepares and runs a Subsonic server process for tests, with its configuration, database and log
 * under one root folder. start() settles that folder, writes the configuration, generates music
 * with sox and ffmpeg or takes a given folder, creates the account, scans, launches the server and
 * polls it until it answers. The helper commands go through run(), which works in the root folder
 * that start() sets, so rescan() and addUser() come after start(). A false result leaves its
 * reason in the caller's error string, so that pointer must not be null. stop() ends the process
 * but leaves the files in place.
 */
#include "support/supysonic_server.h"

#include "support/loopback_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace tarlo::test {

namespace {

// Not owned here: whoever calls setShared() keeps the server alive and resets this to null before
// destroying it.
SupysonicServer* gShared = nullptr;

// Listening on port 0 makes the system pick an unused port on that address. The probe is closed
// again so that the server can bind the number itself.
quint16 freePort(const QString& host)
{
    QTcpServer probe;
    probe.listen(QHostAddress(host), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Only stores the choices. No folder, port or process exists until start().
SupysonicServer::SupysonicServer(QString host, QList<TrackSpec> tracks)
    : host_(std::move(host))
    , tracks_(std::move(tracks))
{
}

QString SupysonicServer::musicDirectory() const
{
    // A folder given by useMusicDirectory() wins over the generated one. Without one the path is
    // empty until start() has set the root, so a caller never gets a bare "/music".
    if (!externalMusic_.isEmpty()) {
        return externalMusic_;
    }
    return root_.isEmpty() ? QString() : root_ + QStringLiteral("/music");
}

bool SupysonicServer::rescan(QString* error)
{
    // "library" is the folder name start() registered, so the scan covers that folder and works on
    // the database named in the root's configuration.
    return run({QStringLiteral("supysonic-cli"), QStringLiteral("folder"), QStringLiteral("scan"),
                QStringLiteral("library")},
               error);
}

SupysonicServer::~SupysonicServer()
{
    // The body runs before the members are destroyed, so the process has ended by the time the
    // temporary directory, with the database and log in it, is removed.
    stop();
}

SupysonicServer* SupysonicServer::shared()
{
    return gShared;
}

void SupysonicServer::setShared(SupysonicServer* server)
{
    gShared = server;
}

const QList<SupysonicServer::TrackSpec>& SupysonicServer::library()
{
    // The order matters: generateLibrary() puts the first lyrics file beside the first entry, and
    // finds the second by the title "Two". Fields left out take the defaults of TrackSpec, so
    // these tracks are from 2020, have no disc number and last one second. The plus signs and
    // accented letters exercise names that need escaping in URLs.
    static const QList<TrackSpec> tracks{
        {QStringLiteral("Aurora & The Hounds"), QStringLiteral("Night Drive"), QStringLiteral("Neon Road"),
         QStringLiteral("Synthwave"), 1, true},
        {QStringLiteral("Aurora & The Hounds"), QStringLiteral("Night Drive"), QStringLiteral("C++ Blues"),
         QStringLiteral("Synthwave"), 2, true},
        {QStringLiteral("Aurora & The Hounds"), QStringLiteral("Night Drive"), QStringLiteral("Midnight"),
         QStringLiteral("Synthwave"), 3, true},
        {QStringLiteral("Björk Ensemble"), QStringLiteral("Ísland"), QStringLiteral("Fjöll"),
         QStringLiteral("Ambient"), 1, false},
        {QStringLiteral("Björk Ensemble"), QStringLiteral("Ísland"), QStringLiteral("Über Alles"),
         QStringLiteral("Ambient"), 2, false},
        {QStringLiteral("Zed"), QStringLiteral("Plus Side"), QStringLiteral("One + One"), QStringLiteral("Rock"), 1,
         false},
        {QStringLiteral("Zed"), QStringLiteral("Plus Side"), QStringLiteral("Two"), QStringLiteral("Rock"), 2, true},
    };
    return tracks;
}

QString SupysonicServer::directory() const
{
    return root_;
}

QUrl SupysonicServer::baseUrl() const
{
    // The port is 0 before start() and is chosen anew by each start that gets as far as launching,
    // so read the URL after start() has succeeded.
    return QUrl(QStringLiteral("http://%1:%2").arg(host_).arg(port_));
}

bool SupysonicServer::isRunning() const
{
    return server_ && server_->state() == QProcess::Running;
}

// Runs one command to its end and treats a crash, a non-zero exit code and a timeout alike as
// failure. The timeout covers the run itself; starting has its own ten seconds. A command that
// overruns is killed when the local QProcess is destroyed.
bool SupysonicServer::run(const QStringList& command, QString* error, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(root_); // supysonic reads supysonic.conf from here
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    // Both channels are merged, so the message can quote what a tool wrote to stderr. It keeps the
    // last 800 characters, where the final error of a long output stands.
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(command.join(QLatin1Char(' ')),
                                                      QString::fromUtf8(process.readAll()).right(800));
        return false;
    }
    return true;
}

bool SupysonicServer::addUser(const QString& name, const QString& password, bool admin, QString* error)
{
    const QString cli = QStringLiteral("supysonic-cli");
    // The account has to exist before it can be given a role. If the second command fails, the
    // result is false but the plain account remains.
    if (!run({cli, QStringLiteral("user"), QStringLiteral("add"), name, QStringLiteral("-p"), password}, error)) {
        return false;
    }
    return !admin || run({cli, QStringLiteral("user"), QStringLiteral("setroles"), QStringLiteral("-A"), name}, error);
}

bool SupysonicServer::generateLibrary(QString* error)
{
    const QString music = root_ + QStringLiteral("/music");
    const QString cover = root_ + QStringLiteral("/cover.png");
    // ffmpeg draws a single orange frame of 32 by 32 pixels, which becomes the embedded cover of
    // every generated track.
    if (!run({QStringLiteral("ffmpeg"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
              QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("color=c=orange:s=32x32"), QStringLiteral("-frames:v"),
              QStringLiteral("1"), cover},
             error)) {
        return false;
    }
    int index = 0;
    // The index counts from 1 across the whole list, not per album. It names the temporary tone,
    // sets its pitch (275 Hz for the first track, 330 Hz for the second) and marks the first track
    // for lyrics.
    for (const TrackSpec& track : tracks_.isEmpty() ? library() : tracks_) {
        ++index;
        const QString folder = music + QLatin1Char('/') + track.artist + QLatin1Char('/') + track.album;
        QDir().mkpath(folder);
        const QString wav = root_ + QStringLiteral("/tone%1.wav").arg(index);
        // A short tone whose pitch differs per track, so files differ.
        if (!run({QStringLiteral("sox"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                  QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"), QString::number(track.seconds),
                  QStringLiteral("sine"), QString::number(220 + 55 * index)},
                 error)) {
            return false;
        }
        // The number is padded to two digits and plus signs are spelled out in the file name
        // alone: track 2, "C++ Blues", becomes "02 - Cplusplus Blues.flac", while its title tag
        // keeps the plus signs. Title and extension go in through one arg() call, so a percent
        // sign in a title is not taken for a placeholder.
        const QString out = folder + QStringLiteral("/%1 - %2.%3")
                                         .arg(track.track, 2, 10, QLatin1Char('0'))
                                         .arg(QString(track.title).replace(QLatin1Char('+'), QStringLiteral("plus")),
                                              track.flac ? QStringLiteral("flac") : QStringLiteral("mp3"));
        // Two inputs are mapped, the tone as 0 and the cover as 1. Without the explicit maps
        // ffmpeg would choose the streams by its own rules.
        QStringList command{QStringLiteral("ffmpeg"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                            QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                            QStringLiteral("-i"), cover, QStringLiteral("-map"), QStringLiteral("0"),
                            QStringLiteral("-map"), QStringLiteral("1")};
        if (track.flac) {
            command << QStringLiteral("-c:a") << QStringLiteral("flac");
        } else {
            command << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
                    << QStringLiteral("64k") << QStringLiteral("-id3v2_version") << QStringLiteral("3");
        }
        // The picture stream is flagged as an attached picture so that it is stored as cover art
        // rather than as a video track. Each tag is one argument of its own and no shell is
        // involved, so spaces and ampersands need no quoting.
        command << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic")
                << QStringLiteral("-metadata") << QStringLiteral("title=") + track.title
                << QStringLiteral("-metadata") << QStringLiteral("artist=") + track.artist
                << QStringLiteral("-metadata") << QStringLiteral("album_artist=") + track.artist
                << QStringLiteral("-metadata") << QStringLiteral("album=") + track.album
                << QStringLiteral("-metadata") << QStringLiteral("genre=") + track.genre
                << QStringLiteral("-metadata") << QStringLiteral("track=%1").arg(track.track);
        if (track.year > 0) {
            command << QStringLiteral("-metadata") << QStringLiteral("date=%1").arg(track.year);
        }
        if (track.disc > 0) {
            command << QStringLiteral("-metadata") << QStringLiteral("disc=%1").arg(track.disc);
        }
        command << out;
        if (!run(command, error)) {
            return false;
        }
        // The tone was only the encoder's input and lies outside the music folder, so it is
        // dropped once the encoded file exists.
        QFile::remove(wav);
        // The server reads lyrics from a text file beside the track.
        const bool defaultLibrary = tracks_.isEmpty();
        // A custom track list gets lyrics for its first track only, even if it has a track called
        // "Two". In the default library both files are written.
        if (index == 1 || (defaultLibrary && track.title == QStringLiteral("Two"))) {
            QFile lyrics(QFileInfo(out).path() + QLatin1Char('/') + QFileInfo(out).completeBaseName()
                         + QStringLiteral(".txt"));
            lyrics.open(QIODevice::WriteOnly);
            lyrics.write(index == 1 ? kLyricsOfFirstTrack : kLrcLyricsOfTwo);
        }
    }
    return true;
}

bool SupysonicServer::start(QString* error)
{
    // Checked before anything is created, so a missing tool is reported by name instead of as a
    // failed command halfway through. All four are required even when the music folder is given
    // and nothing is generated.
    for (const char* tool : {"supysonic-cli", "supysonic-server", "sox", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *error = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(tool));
            return false;
        }
    }
    if (stateDirectory_.isEmpty()) {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) {
            *error = QStringLiteral("no temporary directory");
            return false;
        }
        root_ = dir_->path();
    } else {
        // The path must be absolute, because it is written into the configuration and also serves
        // as the working directory of the child processes.
        root_ = QDir(stateDirectory_).absolutePath();
        if (!QDir().mkpath(root_)) {
            *error = QStringLiteral("cannot make %1").arg(root_);
            return false;
        }
    }
    // Written only once a scan has finished in a kept folder.
    const QString scanned = root_ + QStringLiteral("/scanned");
    QFile conf(root_ + QStringLiteral("/supysonic.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("[base]\ndatabase_uri = sqlite:///%1/supysonic.db\n"
                              "[webapp]\ncache_dir = %1/cache\nlog_level = WARNING\n"
                              "[daemon]\nsocket = %1/daemon.sock\nrun_watcher = no\n"
                              // A stream asked for in another format or a lower rate is transcoded.
                              "[transcoding]\ntranscoder = ffmpeg -v 0 -i %srcpath -map 0:a:0 -b:a %outratek -f %outfmt -\n")
                   .arg(root_)
                   .toUtf8());
    // Closing flushes the text to disk before the first command line tool reads it.
    conf.close();
    // The marker alone decides: a database without it came from a run that did not finish its
    // scan, and is built again.
    const bool reuse = !stateDirectory_.isEmpty() && QFileInfo::exists(scanned);
    if (!reuse) {
        // A scan cut short leaves a database that must not be served.
        QFile::remove(root_ + QStringLiteral("/supysonic.db"));
    }
    if (!reuse && externalMusic_.isEmpty() && !generateLibrary(error)) {
        return false;
    }
    const QString cli = QStringLiteral("supysonic-cli");
    // The steps depend on their order: the role needs the account and the scan needs the
    // registered folder. The chain stops at the first failure and keeps that command's message.
    // The scan may take an hour, since a given music folder can be large.
    if (!reuse && (!run({cli, QStringLiteral("user"), QStringLiteral("add"), username(), QStringLiteral("-p"), password()}, error) ||
        !run({cli, QStringLiteral("user"), QStringLiteral("setroles"), QStringLiteral("-A"), username()}, error) ||
        !run({cli, QStringLiteral("folder"), QStringLiteral("add"), QStringLiteral("library"), musicDirectory()},
             error) ||
        !run({cli, QStringLiteral("folder"), QStringLiteral("scan"), QStringLiteral("library")}, error, 3600000))) {
        return false;
    }
    // Opening for writing creates the empty marker, and the temporary QFile closes it at once.
    // Coming after the scan, it cannot vouch for one that failed. A temporary folder needs none
    // because it is not used again.
    if (!reuse && !stateDirectory_.isEmpty()) {
        QFile(scanned).open(QIODevice::WriteOnly);
    }

    // Chosen just before the launch, after the slow library work, to keep short the time in which
    // another process could take the port.
    port_ = freePort(host_);
    server_ = std::make_unique<QProcess>();
    server_->setWorkingDirectory(root_);
    server_->setProcessChannelMode(QProcess::MergedChannels);
    // The output goes to a file so that the waiting loop below can quote it if the process exits
    // early.
    server_->setStandardOutputFile(root_ + QStringLiteral("/server.log"));
    // On a lyrics miss it asks an outside site: through a proxy at a closed
    // loopback port, so that nothing leaves the machine and the miss is quick.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort());
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
        environment.insert(QString::fromLatin1(name), proxy);
    }
    // An exception list inherited from the user's environment could let requests go round the
    // proxy.
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    server_->setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("waitress")};
    if (workerProcesses_ > 0) {
        arguments = {QStringLiteral("-S"), QStringLiteral("gunicorn"), QStringLiteral("--processes"),
                     QString::number(workerProcesses_)};
    }
    arguments += {QStringLiteral("-h"), host_, QStringLiteral("-p"), QString::number(port_)};
    server_->start(QStringLiteral("supysonic-server"), arguments);
    if (!server_->waitForStarted(10000)) {
        *error = QStringLiteral("supysonic-server did not start");
        return false;
    }
    // Ready once ping.view answers with an envelope.
    QElapsedTimer waited;
    waited.start();
    // Each round first looks for an early exit, so a server that fails at launch is reported with
    // its log at once instead of after thirty seconds.
    while (waited.elapsed() < 30000) {
        if (server_->state() != QProcess::Running) {
            QFile log(root_ + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            *error = QStringLiteral("supysonic-server exited: ") + QString::fromUtf8(log.readAll()).right(800);
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(host_), port_);
        if (socket.waitForConnected(500)) {
            // With HTTP/1.0 the server closes the connection after its answer, which ends the read
            // loop below without waiting out its two seconds. The request carries no account, so
            // an envelope that reports an error counts as ready too.
            socket.write("GET /rest/ping.view?f=json HTTP/1.0\r\nHost: " + host_.toLatin1() + "\r\n\r\n");
            socket.waitForBytesWritten(1000);
            QByteArray answer;
            while (socket.waitForReadyRead(2000)) {
                answer += socket.readAll();
            }
            // Takes whatever arrived together with the close, which the loop may not have read.
            answer += socket.readAll();
            if (answer.contains("subsonic-response")) {
                return true;
            }
        }
        QThread::msleep(100);
    }
    *error = QStringLiteral("supysonic-server did not answer ping.view");
    return false;
}

void SupysonicServer::stop()
{
    // May be called again or without a start: with no process there is nothing to end. A polite
    // termination gets five seconds before the process is killed.
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(2000);
        }
    }
    server_.reset();
}

} // namespace tarlo::test
