#include "features/downloads/download_worker_test_fixture.h"

#include "common/app_logger.h"
#include "database/rules/download_queue_rules.h"
#include "database/sqlite/connection.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/permanent_download_media_identity.h"
#include "support/full_tmpfs.h"
#include "support/held_statements.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>

namespace tarlo::test {
namespace {

// Start-up recovery against a real database and download folder; the
// network is down, so no transfer runs afterwards.
class DownloadRecoveryTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        DownloadServiceInputs inputs = baseInputs();
        inputs.customDownloadFolderEnabled = [this] { return customFolder_.has_value(); };
        inputs.customDownloadFolderPath = [this] { return customFolder_; };
        createService(std::move(inputs));
    }

    QString write(const QString& relative, const QByteArray& bytes = "audio-bytes")
    {
        const QString path = QDir(root()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    void addPermanent(const QString& songId, const QString& path, const QString& format = QStringLiteral("flac"),
                      std::optional<qint64> bitRate = std::nullopt)
    {
        addPermanentTrack(songId, path, format, bitRate, 11);
    }
    void addQueueRow(const QString& songId, const QString& status, const std::optional<QString>& journal)
    {
        exec(QStringLiteral("INSERT INTO download_queue (song_id, status, progress, added_at, finish_journal) "
                            "VALUES (?, ?, 0.5, 1, ?)"),
             {songId, status, journal ? SqlValue(*journal) : SqlValue()});
    }
    QStringList filesUnderRoot() const
    {
        QStringList found;
        QDirIterator it(QDir(root()).path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << QDir(root()).relativeFilePath(it.next());
        }
        found.sort();
        return found;
    }
    void start() { runTask(service_->ready()); }

    std::optional<QString> customFolder_;
};

TEST_F(DownloadRecoveryTest, InterruptedFinishesAreSettledFromTheirJournals)
{
    for (const char* id : {"t", "p", "m"}) {
        addSong(QString::fromLatin1(id));
    }
    // Files stand where the layout puts them ("<artist>/<title>.<ext>"), so
    // normalisation leaves them be.
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    // Never finished: back to the queue, its part file gone.
    const QString part = write(QStringLiteral("A/t.flac.tarlo-part"));
    addQueueRow(QStringLiteral("t"), QStringLiteral("downloading"), DownloadFinishJournal::transferring(part).toJson());
    // Published before the crash, the file intact: registered.
    const QString published = write(QStringLiteral("A/p.flac"), "published-bytes");
    const auto sha = fileSha256(published);
    const DownloadFinishJournal verified =
        DownloadFinishJournal::verified(published, published + QStringLiteral(".tarlo-part"), 15, *sha,
                                        QStringLiteral("flac"), 900);
    addQueueRow(QStringLiteral("p"), QStringLiteral("downloading"), verified.publishedAs(15, *sha).toJson());
    // A file of another size at the destination: kept, the row marked.
    const QString mismatching = write(QStringLiteral("A/m.flac"), "other");
    addQueueRow(QStringLiteral("m"), QStringLiteral("downloading"),
                DownloadFinishJournal::verified(mismatching, mismatching + QStringLiteral(".tarlo-part"), 99, *sha,
                                                QStringLiteral("flac"), std::nullopt)
                    .toJson());

    start();

    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("t")), QStringLiteral("queued"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = 't' AND progress = 0 AND retry_count = 0")), 1);
    EXPECT_EQ(rowText(QStringLiteral("finish_journal"), QStringLiteral("t")), QString());
    EXPECT_FALSE(QFileInfo::exists(part));

    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("p")), QStringLiteral("<gone>"));
    EXPECT_EQ(texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'p' AND cache_type = 'permanent'")),
              QStringList{published});
    const auto manifest = openManifest(root());
    const auto records = readManifest(*manifest);
    ASSERT_TRUE(records.contains(QStringLiteral("A/p.flac")));
    EXPECT_EQ(records.value(QStringLiteral("A/p.flac")).songId, QStringLiteral("p"));

    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("m")), QStringLiteral("queued"));
    EXPECT_TRUE(rowText(QStringLiteral("finish_journal"), QStringLiteral("m")).contains(u"\"phase\":\"conflict\""));
    QFile kept(mismatching);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("other"));
}

// A journal is trusted only over the very file it describes: an empty
// file under an empty journal, or a journal published under another name,
// leaves the file alone and the row waiting.
TEST_F(DownloadRecoveryTest, AFinishIsTrustedOnlyOverTheFileItDescribes)
{
    const struct {
        const char* song;
        QByteArray bytes;
        bool elsewhere;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"moved", QByteArray("published-bytes"), true},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.song);
        addSong(id);
        const QString path = write(QStringLiteral("A/%1.flac").arg(id), c.bytes);
        const QString sha = *fileSha256(path);
        QString journal = DownloadFinishJournal::verified(path, path + QStringLiteral(".tarlo-part"), c.bytes.size(), sha,
                                                          QStringLiteral("flac"), std::nullopt)
                              .publishedAs(c.bytes.size(), sha)
                              .toJson();
        if (c.elsewhere) {
            const QString locator = QStringLiteral("\"publicationLocator\":\"");
            ASSERT_TRUE(journal.contains(locator + path));
            journal.replace(locator + path, locator + QDir(root()).filePath(QStringLiteral("B/other.flac")));
        }
        addQueueRow(id, QStringLiteral("downloading"), journal);
    }
    start();
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.song);
        EXPECT_EQ(rowText(QStringLiteral("status"), id), QStringLiteral("queued")) << c.song;
        EXPECT_TRUE(rowText(QStringLiteral("finish_journal"), id).contains(u"\"phase\":\"conflict\"")) << c.song;
        QFile file(QDir(root()).filePath(QStringLiteral("A/%1.flac").arg(id)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.song;
        EXPECT_EQ(file.readAll(), c.bytes) << c.song;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
}

// A short FLAC file made by sox, with no tags of ours.
QByteArray flacBytes(const QString& scratch)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                      QStringLiteral("1"), scratch, QStringLiteral("synth"), QStringLiteral("0.2"),
                                      QStringLiteral("sine"), QStringLiteral("440")});
    EXPECT_TRUE(sox.waitForFinished(60000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile file(scratch);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A finish recovered from its journal carries the song's identity tags like
// any other download: they are written again, the journal says "published"
// with what is on disk then, and the registration records that file.
TEST_F(DownloadRecoveryTest, ARecoveredFinishIsTaggedAgainAndRegisteredAsTagged)
{
    addSong(QStringLiteral("f"));
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    const QByteArray untagged = flacBytes(dir_.filePath(QStringLiteral("scratch.flac")));
    const QString path = write(QStringLiteral("A/f.flac"), untagged);
    const DownloadFinishJournal verified = DownloadFinishJournal::verified(
        path, path + QStringLiteral(".tarlo-part"), untagged.size(), *fileSha256(path), QStringLiteral("flac"), 1411);
    addQueueRow(QStringLiteral("f"), QStringLiteral("downloading"), verified.toJson());

    auto held = std::make_shared<HeldStatements>();
    db_->addInterceptor(held);
    held->hold([](const QByteArray& sql) { return sql.startsWith("INSERT") && sql.contains("cached_tracks"); });
    auto started = service_->ready();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("finish_journal"), QStringLiteral("f")).contains(u"published"); }));
    const auto journal = DownloadFinishJournal::parse(rowText(QStringLiteral("finish_journal"), QStringLiteral("f")));
    const qint64 tagged = QFileInfo(path).size();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->publicationLocator, path);
    EXPECT_EQ(journal->size, tagged);
    EXPECT_EQ(journal->sha256, fileSha256(path));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    held->release();
    runTask(std::move(started));

    const QString fingerprint = service_->importService().currentProfileFingerprint();
    const QHash<QString, QString> tags = readFlacComments(path);
    EXPECT_EQ(tags.value(QString::fromLatin1(kTarloSongIdKey)), QStringLiteral("f"));
    EXPECT_EQ(tags.value(QString::fromLatin1(kTarloProfileFingerprintKey)), fingerprint);
    EXPECT_GT(tagged, untagged.size());
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("f")), QStringLiteral("<gone>"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 'f' AND file_size = ? AND bit_rate = 1411"),
                    {tagged}),
              1);
    const auto manifest = openManifest(root());
    EXPECT_EQ(readManifest(*manifest).value(QStringLiteral("A/f.flac")).fileSize, tagged);
}

// Tags that cannot be written are logged; the download is registered as it is.
TEST_F(DownloadRecoveryTest, TagsThatCannotBeWrittenDoNotStopTheRecovery)
{
    addSong(QStringLiteral("f"));
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    const QByteArray untagged = flacBytes(dir_.filePath(QStringLiteral("scratch.flac")));
    const QString path = write(QStringLiteral("A/f.flac"), untagged);
    // The rewrite's temporary name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tarlo-writing")));
    addQueueRow(QStringLiteral("f"), QStringLiteral("downloading"),
                DownloadFinishJournal::verified(path, path + QStringLiteral(".tarlo-part"), untagged.size(),
                                                *fileSha256(path), QStringLiteral("flac"), std::nullopt)
                    .toJson());
    const QList<LogEntry> before = AppLogger::warningEntries();
    const qint64 since = before.isEmpty() ? -1 : before.last().seq;
    start();
    QStringList warnings;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > since) {
            warnings << entry.text;
        }
    }
    EXPECT_EQ(warnings.filter(QStringLiteral("Recovered download tags could not be written: FileSystemException")).size(), 1)
        << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 'f' AND file_size = ?"),
                    {qint64(untagged.size())}),
              1);
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("f")), QStringLiteral("<gone>"));
}

// Counts the opens of one file that happen while the writer runs an
// operation: a large download read inside a write would hold every other
// write behind it.
class OpensDuringWrites final : public DatabaseInterceptor {
public:
    explicit OpensDuringWrites(const QString& file)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(file).constData(), IN_OPEN);
    }
    ~OpensDuringWrites() override { ::close(fd_); }
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        if (!operation.onWriter) {
            next(connection);
            return;
        }
        drain();
        next(connection);
        opens_ += drain();
    }
    int opens() const { return opens_; }

private:
    int drain()
    {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
                ++events;
            }
        }
        return events;
    }

    int fd_;
    std::atomic<int> opens_{0};
};

TEST_F(DownloadRecoveryTest, AFinishedFileIsReadOutsideEveryWrite)
{
    addSong(QStringLiteral("p"));
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    const QString path = write(QStringLiteral("A/p.mp3"), QByteArray(256 * 1024, 'a'));
    const auto sha = fileSha256(path);
    addQueueRow(QStringLiteral("p"), QStringLiteral("downloading"),
                DownloadFinishJournal::verified(path, path + QStringLiteral(".tarlo-part"), 256 * 1024, *sha,
                                                QStringLiteral("mp3"), 320)
                    .toJson());
    auto opens = std::make_shared<OpensDuringWrites>(path);
    db_->addInterceptor(opens);
    runTask(worker_->runRecoveryStep(DownloadRecoveryStep::settleFinishJournals));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("p")), QStringLiteral("<gone>"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 'p'")), 1);
    EXPECT_EQ(opens->opens(), 0);
}

TEST_F(DownloadRecoveryTest, PermanentFilesDeletedByHandAreQueuedAgain)
{
    addSong(QStringLiteral("lost"));
    addSong(QStringLiteral("deleted"));
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id = 'deleted'"));
    addSong(QStringLiteral("here"));
    addPermanent(QStringLiteral("lost"), QDir(root()).filePath(QStringLiteral("A/lost.mp3")), QStringLiteral("mp3"), 192);
    addPermanent(QStringLiteral("deleted"), QDir(root()).filePath(QStringLiteral("A/deleted.flac")));
    const QString here = write(QStringLiteral("A/here.flac"));
    addPermanent(QStringLiteral("here"), here);

    start();

    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("lost")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("format"), QStringLiteral("lost")), QStringLiteral("mp3"));
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("lost")), QStringLiteral("192"));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("deleted")), QStringLiteral("<gone>"));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")), QStringList{QStringLiteral("here")});
}

// A file whose existence cannot be read (here a folder that links to
// itself) is not a lost file: its row stays and nothing is queued.
TEST_F(DownloadRecoveryTest, AFileThatCannotBeCheckedKeepsItsRow)
{
    addSong(QStringLiteral("looped"));
    addSong(QStringLiteral("lost"));
    QDir().mkpath(root());
    const QString loop = QDir(root()).filePath(QStringLiteral("Loop"));
    ASSERT_TRUE(QFile::link(loop, loop));
    addPermanent(QStringLiteral("looped"), QDir(loop).filePath(QStringLiteral("looped.flac")));
    addPermanent(QStringLiteral("lost"), QDir(root()).filePath(QStringLiteral("A/lost.flac")));

    start();

    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")),
              QStringList{QStringLiteral("looped")});
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("looped")), QStringLiteral("<gone>"));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("lost")), QStringLiteral("queued"));
}

// After a power cut a registered file may be empty or cut short: such a
// file is no download. A longer one may be a tag edit and stays.
TEST_F(DownloadRecoveryTest, FilesShorterThanTheirRegistrationAreQueuedAgain)
{
    const struct {
        const char* id;
        QByteArray bytes;
        bool cut;
    } cases[] = {
        {"half", "audio", true},
        {"empty", "", true},
        {"whole", "audio-bytes", false},
        {"longer", "audio-bytes and a new tag", false},
    };
    QHash<QString, QString> paths;
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        addSong(id);
        // Where the layout puts it: normalisation leaves it be.
        exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id WHERE id = ?"), {id});
        paths.insert(id, write(QStringLiteral("A/%1.mp3").arg(id), c.bytes));
        // Registered at the 11 bytes of "audio-bytes".
        addPermanent(id, paths.value(id), QStringLiteral("mp3"), 192);
    }

    start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(rowText(QStringLiteral("status"), id), c.cut ? QStringLiteral("queued") : QStringLiteral("<gone>"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = '%1'").arg(id)), c.cut ? 0 : 1);
        // The stump in Tarlo's own folder goes, so the new copy takes its name.
        EXPECT_EQ(QFileInfo::exists(paths.value(id)), !c.cut);
    }
}

// In a custom folder other programs write too: a tag editor may leave the
// file shorter than registered, and it stays the download. An empty file
// is still no download, but the file is the user's and is left in place.
TEST_F(DownloadRecoveryTest, AShorterFileInACustomFolderStaysAndAnEmptyOneIsQueuedAgain)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    customFolder_ = custom;
    const struct {
        const char* id;
        QByteArray bytes;
        bool queued;
    } cases[] = {
        {"shrunk", "audio", false},
        {"empty", "", true},
    };
    QHash<QString, QString> paths;
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        addSong(id);
        exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id WHERE id = ?"), {id});
        const QString path = QDir(custom).filePath(QStringLiteral("A/%1.mp3").arg(id));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        paths.insert(id, path);
        // Registered at the 11 bytes of "audio-bytes".
        addPermanent(id, path, QStringLiteral("mp3"), 192);
    }

    start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(rowText(QStringLiteral("status"), id), c.queued ? QStringLiteral("queued") : QStringLiteral("<gone>"));
        const QStringList sizes =
            texts(QStringLiteral("SELECT file_size FROM cached_tracks WHERE song_id = ?"), {id});
        EXPECT_EQ(sizes, c.queued ? QStringList() : QStringList{QStringLiteral("11")});
        EXPECT_TRUE(QFileInfo::exists(paths.value(id))) << "a file in the user's folder is not deleted on a guess";
    }
}

TEST_F(DownloadRecoveryTest, SweepRemovesWhatNothingNamesAndKeepsTheRest)
{
    addSong(QStringLiteral("s"));
    addSong(QStringLiteral("j"));
    // Files stand where the layout puts them ("<artist>/<title>.<ext>"), so
    // normalisation leaves them be.
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    const QString registered = write(QStringLiteral("A/s.flac"));
    write(QStringLiteral("A/s.flac.mime"), "audio/flac");
    addPermanent(QStringLiteral("s"), registered);
    // A journal target waiting for its row to be settled as a conflict.
    const QString target = write(QStringLiteral("A/j.flac"), "journal");
    addQueueRow(QStringLiteral("j"), QStringLiteral("queued"),
                conflictJournalOf(DownloadFinishJournal::verified(target, target + QStringLiteral(".tarlo-part"), 1,
                                                                  QStringLiteral("00"), QStringLiteral("flac"), std::nullopt)
                                      .toJson()));
    // Recorded in the folder's manifest for this account: kept; for another: swept.
    write(QStringLiteral("B/manifest-named.mp3"));
    write(QStringLiteral("B/other-account.mp3"));
    writeManifestRecords(root(), {ManifestRecord{QStringLiteral("B/manifest-named.mp3"), QStringLiteral("x"),
                                                 service_->importService().currentProfileFingerprint(), 11,
                                                 QStringLiteral("mp3"), QDateTime::currentDateTimeUtc()},
                                  ManifestRecord{QStringLiteral("B/other-account.mp3"), QStringLiteral("y"),
                                                 QStringLiteral("someone-else"), 11, QStringLiteral("mp3"),
                                                 QDateTime::currentDateTimeUtc()}});
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        // Empty, so that opening the manifest takes none of them for its own.
        write(QStringLiteral(".tarlo-downloads.sqlite") + QString::fromLatin1(companion), QByteArray());
    }
    write(QStringLiteral("A/unknown.flac"));
    write(QStringLiteral("A/unknown.flac.mime"), "audio/flac");
    write(QStringLiteral("A/leftover.flac.tarlo-part"));
    write(QStringLiteral("A/s.flac.tarlo-writing"));
    write(QStringLiteral(".tarlo-write-1/probe"), "p");
    // A link is never followed nor deleted.
    const QString outside = dir_.filePath(QStringLiteral("outside.flac"));
    QFile(outside).open(QIODevice::WriteOnly);
    QFile::link(outside, QDir(root()).filePath(QStringLiteral("A/link.flac")));

    start();

    EXPECT_EQ(filesUnderRoot(), (QStringList{QStringLiteral(".tarlo-downloads.sqlite"),
                                             QStringLiteral(".tarlo-downloads.sqlite-journal"),
                                             QStringLiteral(".tarlo-downloads.sqlite-shm"),
                                             QStringLiteral(".tarlo-downloads.sqlite-wal"), QStringLiteral("A/j.flac"),
                                             QStringLiteral("A/link.flac"), QStringLiteral("A/s.flac"),
                                             QStringLiteral("A/s.flac.mime"), QStringLiteral("B/manifest-named.mp3")}));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(DownloadRecoveryTest, SweepWaitsWhileNoDownloadIsKnownOrReadoptionIsPending)
{
    // A recreated database: audio files but no permanent row.
    write(QStringLiteral("A/kept.flac"));
    start();
    EXPECT_EQ(filesUnderRoot(), QStringList{QStringLiteral("A/kept.flac")});
    runTask(service_->stopAndWait());

    // With a registered download, the re-adoption marker still holds the sweep.
    addSong(QStringLiteral("s"));
    // Files stand where the layout puts them ("<artist>/<title>.<ext>"), so
    // normalisation leaves them be.
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    addPermanent(QStringLiteral("s"), write(QStringLiteral("A/s.flac")));
    QFile marker(databasePath() + QStringLiteral(".readopt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    start();
    EXPECT_EQ(filesUnderRoot(), (QStringList{QStringLiteral("A/kept.flac"), QStringLiteral("A/s.flac")}));
    runTask(service_->stopAndWait());

    QFile::remove(marker.fileName());
    start();
    EXPECT_EQ(filesUnderRoot(), QStringList{QStringLiteral("A/s.flac")});
}

// A re-adoption marker that cannot be checked (here its folder links to
// itself) holds the sweep as one that is there, with a warning.
TEST_F(DownloadRecoveryTest, AnUncheckableRepairMarkerHoldsTheSweep)
{
    const QString loop = dir_.filePath(QStringLiteral("Loop"));
    ASSERT_TRUE(QFile::link(loop, loop));
    runTask(service_->dispose());
    DownloadServiceInputs inputs = baseInputs();
    inputs.databaseFile = [loop] { return QDir(loop).filePath(QStringLiteral("tarlo.sqlite")); };
    createService(std::move(inputs));
    addSong(QStringLiteral("s"));
    exec(QStringLiteral("UPDATE songs SET artist_name = 'A', title = id"));
    addPermanent(QStringLiteral("s"), write(QStringLiteral("A/s.flac")));
    write(QStringLiteral("A/orphan.flac"));

    start();

    EXPECT_EQ(filesUnderRoot(), (QStringList{QStringLiteral("A/orphan.flac"), QStringLiteral("A/s.flac")}));
    QStringList warnings;
    for (const auto& entry : AppLogger::warningEntries()) {
        if (entry.text.contains(QStringLiteral("Repair marker"))) {
            warnings << entry.text;
        }
    }
    EXPECT_TRUE(warnings.contains(QStringLiteral("DownloadService: Repair marker unreadable: FileSystemException")))
        << warnings.join(u'\n').toStdString();
}

TEST_F(DownloadRecoveryTest, CustomFolderKeepsTemporaryFilesItsJournalsDoNotName)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    customFolder_ = custom;
    addSong(QStringLiteral("t"));
    const QString ours = write(QStringLiteral("A/t.flac.tarlo-part"));
    addQueueRow(QStringLiteral("t"), QStringLiteral("downloading"), DownloadFinishJournal::transferring(ours).toJson());
    const QString foreign = write(QStringLiteral("A/foreign.flac.tarlo-part"));
    const QString audio = write(QStringLiteral("A/their-own.flac"));
    start();
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    // No sweep in a folder of the user's.
    EXPECT_TRUE(QFileInfo::exists(audio));
}

// A drive that is not mounted leaves either no folder or an empty, writable
// mount point: neither holds the manifest or any file of the downloads
// registered in it, so it is a folder problem and no row changes.
TEST_F(DownloadRecoveryTest, UnmountedCustomFolderTouchesNoRow)
{
    addSong(QStringLiteral("s"));
    for (const bool mountPointLeft : {false, true}) {
        SCOPED_TRACE(mountPointLeft ? "empty mount point" : "no folder");
        const QString folder = dir_.filePath(mountPointLeft ? QStringLiteral("mnt") : QStringLiteral("not-mounted"));
        if (mountPointLeft) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        customFolder_ = folder;
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        addPermanent(QStringLiteral("s"), QDir(folder).filePath(QStringLiteral("A/s.flac")));
        start();
        EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::missing);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
        EXPECT_TRUE(service_->recoveryPending());
        runTask(service_->stopAndWait());
    }
    // The drive is back: its folder holds the manifest and the file.
    const QString folder = *customFolder_;
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("A")));
    QFile file(QDir(folder).filePath(QStringLiteral("A/s.flac")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio-bytes");
    file.close();
    openManifest(folder);
    start();
    EXPECT_EQ(service_->folderProblem(), std::nullopt);
    EXPECT_FALSE(service_->recoveryPending());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 1);
}

// A custom folder whose disk is full fails its check as out of space, and
// each request onto it shows that again.
// With a custom folder in use, a download left in an earlier folder whose
// drive is not mounted now keeps its row; one gone from the folder in use
// is queued again.
TEST_F(DownloadRecoveryTest, ADownloadInAnEarlierFolderThatIsNotThereStays)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    openManifest(custom);
    customFolder_ = custom;
    addSong(QStringLiteral("earlier"));
    addSong(QStringLiteral("lost"));
    addPermanent(QStringLiteral("earlier"), dir_.filePath(QStringLiteral("old-drive/A/earlier.flac")));
    addPermanent(QStringLiteral("lost"), QDir(custom).filePath(QStringLiteral("A/lost.flac")));
    start();
    EXPECT_EQ(service_->folderProblem(), std::nullopt);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")),
              QStringList{QStringLiteral("earlier")});
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("earlier")), QStringLiteral("<gone>"));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("lost")), QStringLiteral("queued"));
}

TEST_F(DownloadRecoveryTest, AFullCustomFolderIsNoticedAtEveryRequest)
{
    test::FullTmpfs full;
    if (!full.mount()) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    ASSERT_TRUE(full.fill());
    customFolder_ = full.directory();
    QSignalSpy notices(service_.get(), &DownloadService::folderNotice);
    for (int request = 1; request <= 2; ++request) {
        EXPECT_FALSE(runTask(worker_->checkFolderForRequest()));
        EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
        EXPECT_EQ(service_->requiredFreeBytes(), 16 * 1024 * 1024);
        EXPECT_EQ(notices.size(), request);
    }
}

TEST_F(DownloadRecoveryTest, StopDuringTheSweepDeletesNothingMore)
{
    addSong(QStringLiteral("s"));
    addPermanent(QStringLiteral("s"), write(QStringLiteral("s.flac")));
    constexpr int kOrphans = 3000;
    for (int i = 0; i < kOrphans; ++i) {
        write(QStringLiteral("orphans/%1.bin").arg(i), "x");
    }
    auto orphans = [this] { return int(QDir(QDir(root()).filePath(QStringLiteral("orphans"))).entryList(QDir::Files).size()); };
    auto task = worker_->runRecoveryStep(DownloadRecoveryStep::sweepOrphans);
    while (orphans() == kOrphans) {
        QCoreApplication::processEvents();
    }
    auto stop = service_->stopAndWait();
    const int left = orphans();
    runTask(std::move(task));
    runTask(std::move(stop));
    EXPECT_GT(left, 0);
    EXPECT_EQ(orphans(), left);
}

} // namespace
} // namespace tarlo::test
