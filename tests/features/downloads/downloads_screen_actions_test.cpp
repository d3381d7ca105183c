/*
 * Checks the texts and actions of the downloads screen without a server. The plain tests feed free
 * functions with sizes, song counts and folder answers and compare the returned values. The
 * fixture tests run the actions on a real database and on real files below the download root, then
 * read the outcome back from disk, from the tables and from the collected notices. The service
 * starts with the network down, so a song that is queued stays a queue row the test can inspect.
 */
#include "features/downloads/data/downloads_screen_actions.h"

#include "features/downloads/download_worker_test_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

TEST(DownloadsScreenTexts, ByteSizes)
{
    // Units step at 1024, so 1023 is still plain bytes and 1536 / 1024 gives 1.5 KB. The decimals
    // grow with the unit: none for B, one for KB and MB, two for GB, as in 1342177280 / 1073741824
    // = 1.25.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1536, "1.5 KB"},
        {12582912, "12.0 MB"}, {1073741824, "1.00 GB"}, {1342177280, "1.25 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatByteSize(bytes), QString::fromLatin1(text)) << bytes;
    }
}

TEST(DownloadsScreenTexts, LikedDownloadConsent)
{
    const QString mobile = QStringLiteral(
        "Your liked library can use a large amount of storage and mobile data when Wi-Fi-only downloads are off.");
    struct Case {
        int count;
        qint64 bytes;
        bool wifiOnly;
        QString title;
        QString message;
    };
    // The first case covers a plural count, a known size (3 * 4194304 = 12582912 bytes, shown as
    // 12.0 MB) and the mobile data warning after a blank line. The second covers the singular, a
    // size of 0 that drops the "About" figure, and Wi-Fi-only, which leaves the warning out.
    const Case cases[] = {
        {3, 3 * 4194304LL, false, QStringLiteral("Download 3 liked songs?"),
         QStringLiteral("About 12.0 MB will be downloaded to this device. Songs you have already downloaded are skipped.\n\n")
             + mobile},
        {1, 0, true, QStringLiteral("Download 1 liked song?"),
         QStringLiteral("Your liked songs will be downloaded to this device. Songs you have already downloaded are skipped.")},
    };
    for (const Case& c : cases) {
        const DownloadConsentDialog dialog = likedDownloadConsent(c.count, c.bytes, c.wifiOnly);
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.message, c.message);
        EXPECT_EQ(dialog.confirmLabel, QStringLiteral("Download"));
    }
    // The same warning that is appended above is the whole message here, so the two dialogs must
    // keep identical wording.
    EXPECT_EQ(likedOnMobileDataConsent(),
              (DownloadConsentDialog{QStringLiteral("Allow Liked Downloads on Mobile Data?"), mobile, QStringLiteral("Continue")}));
}

TEST(DownloadsScreenTexts, ChosenFolderMustBeAnAbsoluteLocalDirectory)
{
    QTemporaryDir dir;
    // The result is compared as a string, so the expected folder has to be in its cleaned form.
    const QString folder = QDir::cleanPath(dir.path());
    const QString file = dir.filePath(QStringLiteral("a.flac"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. The path then exists without being a directory, which is what its case below
    // needs.
    QFile(file).open(QIODevice::WriteOnly);
    // A plain path and its file URL must both come back as the plain path. Everything else gives
    // no folder: a relative path, other URL schemes, an existing file, a missing directory and an
    // empty answer.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {folder, folder},
        {QUrl::fromLocalFile(folder).toString(), folder},
        {QStringLiteral("relative/folder"), std::nullopt},
        {QStringLiteral("content://com.android.externalstorage.documents/tree/primary%3AMusic"), std::nullopt},
        {QStringLiteral("https://example.com/music"), std::nullopt},
        {file, std::nullopt},
        {dir.filePath(QStringLiteral("missing")), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(chosenDownloadFolder(answer), expected) << answer.toStdString();
    }
}

// Adds the screen's actions to the service and worker of the base fixture. Notices are kept as
// text with a prefix for their kind, so one list comparison checks kind, wording and number
// together.
class DownloadsScreenActionsTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        // This fills worker_, which the next statement dereferences, so it has to come before the
        // actions are built.
        createService(baseInputs());
        actions_ = std::make_unique<DownloadsScreenActions>(*db_, *worker_, [this](const QString& text, DownloadsNoticeKind kind) {
            notices_ << (kind == DownloadsNoticeKind::error              ? QStringLiteral("error: ")
                             : kind == DownloadsNoticeKind::successReplacing ? QStringLiteral("replacing: ")
                                                                             : QString())
                    + text;
        });
    }
    void TearDown() override
    {
        // The actions were built on the worker and database, so they go before the base class
        // disposes the service and closes down the rest.
        actions_.reset();
        DownloadWorkerTest::TearDown();
    }
    // Gives a song all the traces of a finished download: its song row, a file named after the id
    // in the download root, and a permanent, complete cache row. Returns the file's path.
    QString addDownloaded(const QString& id, std::optional<QString> album = std::nullopt,
                          std::optional<QString> cover = std::nullopt)
    {
        addSong(id, album, 0, cover);
        const QString path = QDir(root()).filePath(id + QStringLiteral(".flac"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        // The default size of 5 in the row matches the five bytes of "audio" written above.
        addPermanentTrack(id, path);
        return path;
    }

    std::unique_ptr<DownloadsScreenActions> actions_;
    QStringList notices_;
};

TEST_F(DownloadsScreenActionsTest, RemoveAllDownloadsDeletesTheFilesAndSaysSo)
{
    const QString a = addDownloaded(QStringLiteral("a"));
    const QString b = addDownloaded(QStringLiteral("b"));
    // A queued song with no cached copy: clearing the downloads must leave this row, hence the
    // queue count of 1 below.
    exec(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES ('c', 'queued', 1)"));
    runTask(actions_->removeAllDownloads());
    EXPECT_FALSE(actions_->removing());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 1);
    EXPECT_EQ(notices_, QStringList{QStringLiteral("replacing: Cache cleared.")});
}

TEST_F(DownloadsScreenActionsTest, ChangingTheQualityKeepsTheCopyAndQueuesTheSongAgain)
{
    const QString a = addDownloaded(QStringLiteral("a"));
    runTask(actions_->changeQuality(QStringLiteral("a"), DownloadQualityChoice{QStringLiteral("192"), QStringLiteral("opus")}));
    // The old copy plays until the new one replaces it.
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 'a'")), 1);
    // Joining the columns checks them in one go. In SQL a NULL in any of them makes the whole text
    // NULL, so an unset quality or format fails too.
    EXPECT_EQ(texts(QStringLiteral("SELECT status || ':' || quality || ':' || format FROM download_queue WHERE song_id = 'a'")),
              QStringList{QStringLiteral("queued:192:opus")});
    EXPECT_EQ(notices_, QStringList{QStringLiteral("Queued for re-download")});
}

TEST_F(DownloadsScreenActionsTest, OnlyAFolderInsideTheDownloadRootsOpens)
{
    QStringList opened;
    // Stands in for the desktop's opener: it records the folder and reports success, so a refusal
    // in the cases below can't come from the opener itself.
    actions_->setFolderOpener([&](const QString& folder) {
        opened << folder;
        return true;
    });
    const QString inside = addDownloaded(QStringLiteral("a"));
    QTemporaryDir outside;
    // The file really exists, so refusing it shows that its location counts and not just its
    // absence.
    QFile(outside.filePath(QStringLiteral("b.flac"))).open(QIODevice::WriteOnly);
    // A folder in the root that leads elsewhere.
    const QString link = QDir(root()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(outside.path(), link));
    // Only the first path stays inside the root. The link case starts with the root's path as text
    // but resolves to the outside folder, so comparing prefixes would let it through; the "../.."
    // case climbs out in the same way. The rest have a missing folder, a relative path or no path.
    const struct {
        QString path;
        bool opens;
    } cases[] = {
        {inside, true},
        {outside.filePath(QStringLiteral("b.flac")), false},
        {link + QStringLiteral("/b.flac"), false},
        {QDir(root()).filePath(QStringLiteral("../../b.flac")), false},
        {dir_.filePath(QStringLiteral("gone/a.flac")), false},
        {QStringLiteral("relative/a.flac"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Both lists are emptied for each case, so the exact comparisons below see this case's
        // calls alone.
        opened.clear();
        notices_.clear();
        EXPECT_EQ(actions_->openDownloadedFolder(c.path), c.opens);
        if (c.opens) {
            // One argument: the canonical folder of the file.
            EXPECT_EQ(opened, QStringList{QFileInfo(QFileInfo(c.path).absolutePath()).canonicalFilePath()});
            EXPECT_TRUE(notices_.isEmpty());
        } else {
            // A refused path must never reach the opener and must give exactly one error notice.
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(notices_, QStringList{QStringLiteral("error: Could not open the downloaded folder.")});
        }
    }
}

TEST_F(DownloadsScreenActionsTest, CancellingARowDeletesItAndNothingElse)
{
    addSong(QStringLiteral("a"));
    addSong(QStringLiteral("b"));
    // The ids are set by hand because cancelling takes the queue row's id, not the song's. The
    // second row has another status and must survive.
    exec(QStringLiteral("INSERT INTO download_queue (id, song_id, status, added_at) VALUES "
                        "(1, 'a', 'queued', 1), (2, 'b', 'failed', 2)"));
    runTask(actions_->cancelDownload(1));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM download_queue ORDER BY id")), QStringList{QStringLiteral("b")});
}

// Six downloads should form four albums: al with cover c1 (s1, s2), al with c2 (s3), Loose by One
// (s4, s5) and Loose by Two (s6). Only the first has its cover stored, so three are reported.
TEST_F(DownloadsScreenActionsTest, MetadataGapsGroupAlbumsAndSkipInstrumentals)
{
    addDownloaded(QStringLiteral("s1"), QStringLiteral("al"), QStringLiteral("c1"));
    addDownloaded(QStringLiteral("s2"), QStringLiteral("al"), QStringLiteral("c1"));
    // Same album id, another cover: a group of its own, named by its song
    // while the album name is blank.
    addDownloaded(QStringLiteral("s3"), QStringLiteral("al"), QStringLiteral("c2"));
    exec(QStringLiteral("UPDATE songs SET album_name = '   ' WHERE id = 's3'"));
    // No album id: name and artist tell the albums apart.
    addDownloaded(QStringLiteral("s4"));
    addDownloaded(QStringLiteral("s5"));
    exec(QStringLiteral("UPDATE songs SET album_name = 'Loose', artist_name = 'One' WHERE id IN ('s4', 's5')"));
    addDownloaded(QStringLiteral("s6"));
    exec(QStringLiteral("UPDATE songs SET album_name = 'Loose', artist_name = 'Two' WHERE id = 's6'"));
    // s2 is marked instrumental and needs no lyrics. The s3 row has no words until the next
    // statement adds them, after which it counts as having lyrics.
    exec(QStringLiteral("INSERT INTO external_lyrics_cache (song_id, source, instrumental, fetched_at) "
                        "VALUES ('s2', 'lrclib', 1, 1), ('s3', 'lrclib', 0, 1)"));
    exec(QStringLiteral("UPDATE external_lyrics_cache SET plain_lyrics = 'words' WHERE song_id = 's3'"));
    // The first cover is stored.
    ASSERT_TRUE(runTask(service_->artworkStore().storeImageBytes(QStringLiteral("c1"),
                                                            QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p'))));

    const DownloadMetadataGaps gaps = runTask(loadDownloadMetadataGaps(CacheDao(*db_), service_->artworkStore()));
    QStringList lyrics;
    for (const auto& summary : gaps.songsMissingLyrics) {
        lyrics << summary.songId;
    }
    // The songs left are those without any row in the lyrics cache.
    EXPECT_EQ(lyrics, (QStringList{QStringLiteral("s1"), QStringLiteral("s4"), QStringLiteral("s5"), QStringLiteral("s6")}));
    QStringList albums;
    for (const auto& album : gaps.albumsMissingArtwork) {
        // A dash marks an absent id or cover, which keeps it apart from an empty string. For s3
        // the artist is empty, so its text ends in a slash.
        albums << album.albumId.value_or(QStringLiteral("-")) + u'/' + album.coverArt.value_or(QStringLiteral("-")) + u'/'
                      + album.name + u'/' + album.artist;
    }
    EXPECT_EQ(albums, (QStringList{QStringLiteral("al/c2/Song s3/"), QStringLiteral("-/-/Loose/One"),
                                   QStringLiteral("-/-/Loose/Two")}));
}

} // namespace
} // namespace tarlo::test
