#include "queue_tables_fixture.h"

#include "database_test_support.h"
#include "support/task_runner.h"

#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/tables/cached_tracks_table.h"
#include "database/rules/download_queue_rules.h"
#include "database/tables/database_tables.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace tarlo {
namespace {

using test::QueueTablesTest;

TEST(DownloadQueueRules, FailureOutcomesFollowReasonRetriesAndConnectivity)
{
    using R = DownloadFailureReason;
    using S = DownloadStatus;
    struct Case {
        R reason;
        qint64 retryCount;
        bool online;
        DownloadFailureOutcome expected;
    };
    const Case cases[] = {
        {R::notFound, 0, true, {S::failed, 0}},
        {R::notAudio, 1, true, {S::failed, 1}},
        {R::notFound, 0, false, {S::failed, 0}},
        {R::serverError, 0, true, {S::queued, 1}},
        {R::network, 2, true, {S::queued, 3}},
        {R::timeout, 3, true, {S::failed, 3}},
        {R::truncated, 3, false, {S::queued, 3}},
        {R::unknown, 1, false, {S::queued, 1}},
        {R::noSpace, 3, true, {S::queued, 3}},
        {R::folderUnavailable, 0, true, {S::queued, 0}},
        {R::permission, 2, false, {S::queued, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(downloadFailureReasonText(c.reason) + QStringLiteral(" retries %1 online %2")
                                                                          .arg(c.retryCount)
                                                                          .arg(c.online)));
        EXPECT_EQ(downloadFailureOutcome(c.reason, c.retryCount, c.online), c.expected);
    }
}

TEST(DownloadQueueRules, HttpStatusesAndTruncationDetails)
{
    using R = DownloadFailureReason;
    const std::pair<int, R> statuses[] = {{404, R::notFound}, {410, R::notFound}, {401, R::permission},
                                          {403, R::permission}, {500, R::serverError}, {503, R::serverError},
                                          {400, R::unknown}, {302, R::unknown}, {429, R::unknown}};
    for (const auto& [status, reason] : statuses) {
        SCOPED_TRACE(status);
        EXPECT_EQ(downloadFailureForHttpStatus(status), (DownloadFailure{reason, QStringLiteral("HTTP %1").arg(status)}));
    }
    EXPECT_EQ(truncatedDownloadDetail(0, std::nullopt), QStringLiteral("Empty file"));
    EXPECT_EQ(truncatedDownloadDetail(1200, 4096), QStringLiteral("1200 / 4096 bytes"));
}

TEST(DownloadQueueRules, EnumerationsOfferValuesNamesAndTextForms)
{
    EXPECT_EQ(downloadStatusValues(),
              (QList<DownloadStatus>{DownloadStatus::queued, DownloadStatus::downloading, DownloadStatus::paused,
                                     DownloadStatus::complete, DownloadStatus::failed}));
    EXPECT_EQ(downloadFailureReasonValues().size(), 10);
    EXPECT_EQ(downloadFailureReasonValues().last(), DownloadFailureReason::unknown);
    EXPECT_EQ(downloadStatusName(DownloadStatus::paused), QStringLiteral("paused"));
    EXPECT_EQ(downloadStatusText(DownloadStatus::queued), QStringLiteral("DownloadStatus.queued"));
    EXPECT_EQ(downloadFailureReasonText(DownloadFailureReason::notFound),
              QStringLiteral("DownloadFailureReason.notFound"));
}

TEST(DownloadQueueRules, ProgressWritesAreThrottled)
{
    struct Case {
        double last;
        qint64 ms;
        double progress;
        bool write;
    };
    const Case cases[] = {
        {0.0, 600, 0.02, true},  {0.0, 400, 0.5, false}, {0.5, 600, 0.505, false},
        {0.5, 100, 1.0, true},   {1.0, 900, 1.0, false}, {0.98, 500, 0.99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 after %2 ms -> %3").arg(c.last).arg(c.ms).arg(c.progress).toStdString());
        EXPECT_EQ(shouldWriteDownloadProgress(c.last, c.ms, c.progress), c.write);
    }
}

TEST(DownloadQueueRules, JournalsAreCompactWithTheirKeysInOrder)
{
    const DownloadFinishJournal transferring = DownloadFinishJournal::transferring(QStringLiteral("/m/a.mp3.tarlo-part"));
    EXPECT_EQ(transferring.toJson(), QStringLiteral("{\"phase\":\"transferring\",\"partPath\":\"/m/a.mp3.tarlo-part\"}"));

    const DownloadFinishJournal verified = DownloadFinishJournal::verified(
        QStringLiteral("/m/a.mp3"), QStringLiteral("/m/a.mp3.tarlo-part"), 42, QStringLiteral("ab"),
        QStringLiteral("mp3"), 320);
    EXPECT_EQ(verified.toJson(),
              QStringLiteral("{\"phase\":\"verified\",\"publicationLocator\":null,\"path\":\"/m/a.mp3\",\"partPath\":"
                             "\"/m/a.mp3.tarlo-part\",\"size\":42,\"sha256\":\"ab\",\"format\":\"mp3\",\"bitRate\":320,"
                             "\"treeUri\":null,\"relativePath\":null}"));
    const DownloadFinishJournal published = verified.publishedAs(43, QStringLiteral("cd"));
    EXPECT_EQ(published.toJson(),
              QStringLiteral("{\"phase\":\"published\",\"publicationLocator\":\"/m/a.mp3\",\"path\":\"/m/a.mp3\","
                             "\"size\":43,\"sha256\":\"cd\",\"format\":\"mp3\",\"bitRate\":320,\"treeUri\":null,"
                             "\"relativePath\":null}"));
    // A part path of another form is left out.
    EXPECT_FALSE(DownloadFinishJournal::verified(QStringLiteral("/m/a"), QStringLiteral("/tmp/x"), 1, {}, {}, {})
                     .toJson()
                     .contains(QStringLiteral("partPath")));
    EXPECT_EQ(DownloadFinishJournal::parse(published.toJson()), published);
    EXPECT_EQ(DownloadFinishJournal::parse(verified.toJson()), verified);
    EXPECT_EQ(conflictJournalOf(published.toJson()),
              QString(published.toJson()).replace(QStringLiteral("\"published\""), QStringLiteral("\"conflict\"")));
    for (const char* bad : {"", "[]", "{\"phase\":\"later\"}", "{\"path\":\"/m\"}", "not json"}) {
        EXPECT_FALSE(DownloadFinishJournal::parse(QString::fromLatin1(bad))) << bad;
    }
}

class DownloadQueueTest : public QueueTablesTest {
protected:
    qint64 insertRow(DownloadStatus status, qint64 addedAt, const QString& songId = QStringLiteral("s1"),
                     qint64 priority = 0)
    {
        DownloadQueueTableCompanion row = DownloadQueueTableCompanion::insert(status, at(addedAt));
        row.songId = std::optional<QString>(songId);
        row.priority = priority;
        return writer_->insert(table_, row).value_or(-1);
    }

    DownloadQueueTableData row(qint64 id) { return downloadRow(*db_, id).value(); }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    static QString sha(const QByteArray& content)
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }

    void setJournal(qint64 id, DownloadStatus status, const QString& journal)
    {
        ASSERT_TRUE(setDownloadStatus(*db_, id, status));
        Statement update = db_->prepare(QStringLiteral("UPDATE download_queue SET finish_journal = ? WHERE id = ?"));
        update.bindText(1, journal);
        update.bindInt64(2, id);
        update.run();
    }

    const DownloadQueueTable& table_ = unattachedTables().downloadQueueTable();
};

TEST_F(DownloadQueueTest, MinimalInsertTakesDefaultsAndReadsBack)
{
    const qint64 id = writer_->insert(table_, DownloadQueueTableCompanion::insert(DownloadStatus::queued, at(1700000000)))
                          .value();
    const DownloadQueueTableData stored = row(id);
    EXPECT_EQ(stored, (DownloadQueueTableData{.id = id, .status = DownloadStatus::queued, .progress = 0.0,
                                              .addedAt = at(1700000000), .priority = 0, .retryCount = 0}));
    EXPECT_FALSE(stored.failureReason);
    EXPECT_EQ(stored.toJson()["status"], "queued");
    EXPECT_TRUE(stored.toJson()["progress"].is_number_float());
    EXPECT_EQ(stored.toJson()["addedAt"], 1700000000000LL);
    EXPECT_EQ(stored.toJson()["failureReason"], nullptr);
    EXPECT_TRUE(stored.toString().contains(QStringLiteral("status: DownloadStatus.queued")));

    // Only added_at is reported missing; status is left to NOT NULL.
    const QList<ValidationFailure> failures = table_.validateIntegrity({}, true);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].field, QStringLiteral("addedAt"));
    DownloadQueueTableCompanion noStatus;
    noStatus.addedAt = at(1);
    EXPECT_THROW(writer_->insert(table_, noStatus), SqliteException);
}

TEST_F(DownloadQueueTest, StoredWordsThatNameNoValueFailTheRead)
{
    const qint64 id = insertRow(DownloadStatus::queued, 10);
    for (const char* update : {"UPDATE download_queue SET status = 'Queued'", "UPDATE download_queue SET status = 'done'",
                               "UPDATE download_queue SET status = 'queued', failure_reason = 'NOTFOUND'"}) {
        SCOPED_TRACE(update);
        db_->execute(QString::fromLatin1(update));
        EXPECT_THROW(row(id), EnumNameException);
    }
    db_->execute(QStringLiteral("UPDATE download_queue SET failure_reason = 'notFound'"));
    EXPECT_EQ(row(id).failureReason, DownloadFailureReason::notFound);
}

TEST_F(DownloadQueueTest, QueueOrderIsPriorityThenAddedAt)
{
    const qint64 later = insertRow(DownloadStatus::queued, 200, QStringLiteral("a"));
    const qint64 earlier = insertRow(DownloadStatus::queued, 100, QStringLiteral("b"));
    const qint64 urgent = insertRow(DownloadStatus::queued, 300, QStringLiteral("c"), 5);
    insertRow(DownloadStatus::failed, 50, QStringLiteral("d"));
    QList<qint64> ids;
    for (const DownloadQueueTableData& r : queuedDownloads(*db_)) {
        ids.append(r.id);
    }
    EXPECT_EQ(ids, (QList<qint64>{urgent, earlier, later}));
    EXPECT_EQ(downloadQueue(*db_).size(), 4);
}

TEST_F(DownloadQueueTest, DownloadingClearsAHoldAndQueuedKeepsIt)
{
    const qint64 id = insertRow(DownloadStatus::queued, 10);
    holdQueuedDownloads(*db_, {DownloadFailureReason::noSpace, QStringLiteral("Disk full")});
    ASSERT_EQ(row(id).failureReason, DownloadFailureReason::noSpace);
    ASSERT_TRUE(setDownloadStatus(*db_, id, DownloadStatus::queued));
    EXPECT_EQ(row(id).failureDetail, QStringLiteral("Disk full"));
    ASSERT_TRUE(setDownloadStatus(*db_, id, DownloadStatus::downloading));
    EXPECT_FALSE(row(id).failureReason);
    EXPECT_FALSE(row(id).failureDetail);
}

TEST_F(DownloadQueueTest, RecordedFailuresResetTheTransferAndRedactTheirText)
{
    const qint64 id = insertRow(DownloadStatus::downloading, 10);
    writeDownloadProgress(*db_, id, 0.4);
    writeFinishJournal(*db_, id, DownloadFinishJournal::transferring(QStringLiteral("/m/x.tarlo-part")));

    const auto outcome = recordDownloadFailure(
        *db_, id,
        {DownloadFailureReason::network,
         QStringLiteral("Error transferring https://music.example/rest/stream?u=me&t=0123456789abcdef&s=salty - "
                        "server replied: Bad Gateway")},
        true);
    ASSERT_EQ(outcome, (DownloadFailureOutcome{DownloadStatus::queued, 1}));
    const DownloadQueueTableData stored = row(id);
    EXPECT_EQ(stored.status, DownloadStatus::queued);
    EXPECT_EQ(stored.progress, 0.0);
    EXPECT_EQ(stored.retryCount, 1);
    EXPECT_EQ(stored.failureReason, DownloadFailureReason::network);
    EXPECT_FALSE(stored.finishJournal);
    ASSERT_TRUE(stored.failureDetail);
    EXPECT_FALSE(stored.failureDetail->contains(QStringLiteral("0123456789abcdef"))) << qPrintable(*stored.failureDetail);
    EXPECT_FALSE(stored.failureDetail->contains(QStringLiteral("salty")));
    EXPECT_TRUE(stored.failureDetail->contains(QStringLiteral("Bad Gateway")));

    // Three retries spent: the next retryable failure gives up.
    db_->execute(QStringLiteral("UPDATE download_queue SET retry_count = 3"));
    EXPECT_EQ(recordDownloadFailure(*db_, id, downloadFailureForHttpStatus(502), true),
              (DownloadFailureOutcome{DownloadStatus::failed, 3}));
    EXPECT_EQ(row(id).failureDetail, QStringLiteral("HTTP 502"));
    EXPECT_FALSE(recordDownloadFailure(*db_, id + 100, downloadFailureForHttpStatus(404), true));

    EXPECT_EQ(retryFailedDownloads(*db_), 1);
    EXPECT_EQ(row(id), (DownloadQueueTableData{.id = id, .songId = QStringLiteral("s1"),
                                               .status = DownloadStatus::queued, .progress = 0.0, .addedAt = at(10),
                                               .priority = 0, .retryCount = 0}));
}

TEST_F(DownloadQueueTest, EnqueueSkipsPendingSongsAndReplacesFailedRows)
{
    insertRow(DownloadStatus::queued, 1, QStringLiteral("queued"));
    insertRow(DownloadStatus::downloading, 2, QStringLiteral("running"));
    const qint64 failed = insertRow(DownloadStatus::failed, 3, QStringLiteral("failed"));
    const QList<qint64> ids = enqueueDownloads(
        *db_,
        {{QStringLiteral("queued")}, {QStringLiteral("running")}, {QStringLiteral("failed"), QStringLiteral("320"),
                                                                     QStringLiteral("mp3"), QStringLiteral("al1")},
         {QStringLiteral("new")}, {QStringLiteral("new")}, {QString()}},
        at(100));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_FALSE(downloadRow(*db_, failed));
    const DownloadQueueTableData again = row(ids[0]);
    EXPECT_EQ(again.songId, QStringLiteral("failed"));
    EXPECT_EQ(again.quality, QStringLiteral("320"));
    EXPECT_EQ(again.format, QStringLiteral("mp3"));
    EXPECT_EQ(again.albumId, QStringLiteral("al1"));
    EXPECT_FALSE(again.playlistId);
    EXPECT_EQ(again.addedAt, at(100));
    EXPECT_EQ(count(QStringLiteral("download_queue")), 4);
}

TEST_F(DownloadQueueTest, RemappedSongsMoveUnlessTheNewIdHasARow)
{
    const qint64 moving = insertRow(DownloadStatus::queued, 1, QStringLiteral("old"));
    EXPECT_EQ(remapDownloadSong(*db_, QStringLiteral("old"), QStringLiteral("new")), 1);
    EXPECT_EQ(row(moving).songId, QStringLiteral("new"));
    insertRow(DownloadStatus::failed, 2, QStringLiteral("old"));
    EXPECT_EQ(remapDownloadSong(*db_, QStringLiteral("old"), QStringLiteral("new")), 0);
    EXPECT_EQ(count(QStringLiteral("download_queue WHERE song_id = 'old'")), 0);
    EXPECT_EQ(count(QStringLiteral("download_queue WHERE song_id = 'new'")), 1);
}

// Recovery hashes a finished file before its transaction; the transaction
// registers it only while it is still that file, and a file that is not the
// one described waits as a conflict.
TEST_F(DownloadQueueTest, ACheckedFinishIsRegisteredOnlyWhileTheFileIsTheOneHashed)
{
    const QByteArray audio("ID3 audio bytes");
    const QString good = writeFile(QStringLiteral("b.mp3"), audio);
    const qint64 id = insertRow(DownloadStatus::downloading, 2, QStringLiteral("b"));
    const DownloadFinishJournal published =
        DownloadFinishJournal::verified(good, good + QLatin1String(kDownloadPartSuffix), audio.size(), sha(audio),
                                        QStringLiteral("mp3"), 192)
            .publishedAs(audio.size(), sha(audio));
    setJournal(id, DownloadStatus::downloading, published.toJson());
    const std::optional<FileStamp> hashed = fileStampOf(good);
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->size, audio.size());
    EXPECT_EQ(fileStampOf(dir_.filePath(QStringLiteral("none.mp3"))), std::nullopt);
    EXPECT_EQ(fileStampOf(dir_.path()), std::nullopt) << "a folder is no file";

    // Written again after it was hashed: another file now.
    FileStamp stale = *hashed;
    stale.modifiedNs -= 1;
    EXPECT_FALSE(completeCheckedDownload(*db_, id, QStringLiteral("b"), published, stale, at(1000)));
    EXPECT_TRUE(downloadRow(*db_, id));
    EXPECT_FALSE(readOne(unattachedTables().cachedTracksTable(), QStringLiteral("song_id = 'b'")));

    EXPECT_TRUE(completeCheckedDownload(*db_, id, QStringLiteral("b"), published, *hashed, at(1000)));
    EXPECT_FALSE(downloadRow(*db_, id));
    const auto track = readOne(unattachedTables().cachedTracksTable(), QStringLiteral("song_id = 'b'"));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->filePath, good);
    EXPECT_EQ(track->fileSize, audio.size());
    EXPECT_EQ(track->bitRate, 192);
    EXPECT_EQ(track->cacheType, CacheType::permanent);
    EXPECT_EQ(track->downloadStatus, DownloadStatus::complete);

    const qint64 other = insertRow(DownloadStatus::downloading, 3, QStringLiteral("c"));
    const QString stored = published.toJson();
    setJournal(other, DownloadStatus::downloading, stored);
    EXPECT_TRUE(markFinishConflict(*db_, other, stored));
    EXPECT_EQ(row(other).status, DownloadStatus::queued);
    EXPECT_EQ(row(other).finishJournal,
              QString(stored).replace(QStringLiteral("\"phase\":\"published\""), QStringLiteral("\"phase\":\"conflict\"")));
}

TEST_F(DownloadQueueTest, PublishingNeverReplacesAFileTheRowDidNotCreate)
{
    const QString destination = dir_.filePath(QStringLiteral("album/song.mp3"));
    const QString part = writeFile(QStringLiteral("song.mp3.tarlo-part"), QByteArray("new download"));
    const DownloadFinishJournal verified =
        DownloadFinishJournal::verified(destination, part, 12, sha("new download"), QStringLiteral("mp3"), {});
    ASSERT_EQ(publishPartFile(verified), PublishResult::published);
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(fileSha256(destination), sha("new download"));

    // A second transfer of the same row, e.g. after a conflict: the file at
    // the destination stays as it is.
    writeFile(QStringLiteral("song.mp3.tarlo-part"), QByteArray("another"));
    EXPECT_EQ(publishPartFile(verified), PublishResult::conflict);
    EXPECT_EQ(fileSha256(destination), sha("new download"));
    EXPECT_TRUE(QFile::exists(part));
    EXPECT_EQ(publishPartFile(DownloadFinishJournal::verified(dir_.filePath(QStringLiteral("x.mp3")),
                                                              dir_.filePath(QStringLiteral("missing")), 0, {}, {}, {})),
              PublishResult::failed);
}

// A completion registers the file and drops the queue row in one write, and
// gives the row it replaced, so the caller can delete a copy in another
// quality without a read of its own.
TEST(DownloadQueueOnTheDatabase, ACompletionGivesTheCachedTrackItReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TarloDatabase> db = test::openDatabase(dir.filePath(QStringLiteral("library.sqlite")));
    DownloadQueueDao queue(*db);
    CacheDao cache(*db);
    auto complete = [&](const QString& path, const QString& format) {
        const QList<DownloadRequest> requests{{QStringLiteral("a"), std::nullopt, std::nullopt}};
        const qint64 id = test::runTask(queue.enqueueDownloads(requests)).value(0);
        const QString sha = QStringLiteral("ab");
        const DownloadFinishJournal verified =
            DownloadFinishJournal::verified(path, path + QStringLiteral(".tarlo-part"), 7, sha, format, 320);
        return test::runTask(queue.completeDownload(id, QStringLiteral("a"), verified.publishedAs(7, sha)));
    };
    const QString first = dir.filePath(QStringLiteral("a.mp3"));
    EXPECT_FALSE(complete(first, QStringLiteral("mp3")).has_value());
    const QString second = dir.filePath(QStringLiteral("a.flac"));
    const std::optional<CachedTracksTableData> replaced = complete(second, QStringLiteral("flac"));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->filePath, first);
    EXPECT_EQ(replaced->cacheType, CacheType::permanent);
    const std::optional<CachedTracksTableData> stored = test::runTask(cache.getCachedTrack(QStringLiteral("a")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->filePath, second);
    EXPECT_EQ(stored->format, QStringLiteral("flac"));
    EXPECT_TRUE(test::runTask(queue.getAllEntries()).isEmpty());
    test::runTask(db->close());
}

} // namespace
} // namespace tarlo

