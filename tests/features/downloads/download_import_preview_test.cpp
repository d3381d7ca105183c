/*
 * Lays out a folder of small files, runs the download worker's import preview on it and compares
 * the verdict for each listed file with a table. The fixture's helpers seed songs in the database
 * and files on disk, and the manifest is written before the preview runs, so a file can be claimed
 * by its manifest row, its embedded tags, its existing registration or its name. The test first
 * previews without trusting other accounts and then with trust, over the same files. Results are
 * matched by position, so the expected table has to follow the preview's path order.
 */
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/download_worker_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Copies the four bytes as the host stores them, which is little-endian on x86 and on ARM as
// usually run. Vorbis comment lengths need that order.
QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

// FLAC block headers hold the length as 24 bits, high byte first, so 34 becomes 00 00 22 in hex.
// Bits above the 24th are dropped.
QByteArray be24(qsizetype v)
{
    QByteArray bytes(3, 0);
    bytes[0] = char((v >> 16) & 0xff);
    bytes[1] = char((v >> 8) & 0xff);
    bytes[2] = char(v & 0xff);
    return bytes;
}

// A small FLAC file: STREAMINFO, then a comment block with these entries.
QByteArray flacWith(const QList<QByteArray>& comments)
{
    // The 6 is the byte length of "vendor" and must change with it. Without entries the block is 4
    // + 6 + 4 = 14 bytes long.
    QByteArray block = le32(6) + "vendor" + le32(quint32(comments.size()));
    for (const QByteArray& comment : comments) {
        block += le32(quint32(comment.size())) + comment;
    }
    // The 34 zero bytes stand in for STREAMINFO, which has that fixed size. In 0x84 the high bit
    // marks the last metadata block and the 4 its type, a Vorbis comment, so a reader stops before
    // "frames".
    return QByteArray("fLaC") + char(0x00) + be24(34) + QByteArray(34, '\0') + char(0x84) + be24(block.size()) + block
           + QByteArray("frames");
}

class DownloadImportPreviewTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        createService(baseInputs());
        // Only the path is set here. The folder comes into being with the first call of file().
        folder_ = dir_.filePath(QStringLiteral("folder"));
    }
    // Inserts the row through addSong and then overwrites the three columns that matching looks
    // at. Without a suffix a default SqlValue is bound, so such a song names no file type.
    void song(const QString& id, const QString& title, const QString& artist, std::optional<QString> suffix = std::nullopt)
    {
        addSong(id);
        exec(QStringLiteral("UPDATE songs SET title = ?, artist_name = ?, suffix = ? WHERE id = ?"),
             {title, artist, suffix ? SqlValue(*suffix) : SqlValue(), id});
    }
    // Creates missing parent folders and returns the full path. The default content is 5 bytes
    // long, and the manifest row for "P/other account.mp3" relies on that size. The file is closed
    // when the function returns, so its bytes are on disk before a preview reads them.
    QString file(const QString& relative, const QByteArray& bytes = "audio")
    {
        const QString path = QDir(folder_).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Read from the running service, so manifest rows and tags made with it belong to the current
    // profile, while "elsewhere" belongs to another.
    QString fingerprint() const { return service_->importService().currentProfileFingerprint(); }

    QString folder_;
};

TEST_F(DownloadImportPreviewTest, EveryFileGetsItsDisposition)
{
    song(QStringLiteral("m1"), QStringLiteral("Manifest Song"), QStringLiteral("A"));
    song(QStringLiteral("t1"), QStringLiteral("Tagged Song"), QStringLiteral("A"));
    // Two songs share the title "Twin" but not the artist, so the folder X settles on x1. The two
    // "Both" songs share title and artist, so nothing in the path can decide between z1 and z2.
    song(QStringLiteral("x1"), QStringLiteral("Twin"), QStringLiteral("X"));
    song(QStringLiteral("y1"), QStringLiteral("Twin"), QStringLiteral("Y"));
    song(QStringLiteral("z1"), QStringLiteral("Both"), QStringLiteral("Z"));
    song(QStringLiteral("z2"), QStringLiteral("Both"), QStringLiteral("Z"));
    song(QStringLiteral("lone"), QStringLiteral("Lonely"), QStringLiteral("Solo"));
    // Its suffix is mp3 while the file on disk is Suffixed.flac, so the equal title does not make
    // a match.
    song(QStringLiteral("mp3"), QStringLiteral("Suffixed"), QStringLiteral("S"), QStringLiteral("mp3"));
    song(QStringLiteral("r1"), QStringLiteral("Registered"), QStringLiteral("R"));

    // These 5 bytes equal the size in the manifest row, which is why the row's m1 is accepted
    // although the file name resembles no song.
    file(QStringLiteral("M/unrelated name.mp3"), "12345");
    file(QStringLiteral("Solo/Lonely.mp3"), "1234");
    file(QStringLiteral("P/other account.mp3"));
    writeManifestRecords(folder_, {ManifestRecord{QStringLiteral("M/unrelated name.mp3"), QStringLiteral("m1"), fingerprint(),
                                                  5, QStringLiteral("mp3"), QDateTime::currentDateTimeUtc()},
                                   // Another size: the file is judged by its name, the id kept as previous.
                                   ManifestRecord{QStringLiteral("Solo/Lonely.mp3"), QStringLiteral("m1"), fingerprint(), 99,
                                                  QStringLiteral("mp3"), QDateTime::currentDateTimeUtc()},
                                   ManifestRecord{QStringLiteral("P/other account.mp3"), QStringLiteral("m1"),
                                                  QStringLiteral("elsewhere"), 5, QStringLiteral("mp3"),
                                                  QDateTime::currentDateTimeUtc()}});
    file(QStringLiteral("T/tagged.flac"),
         flacWith({"TARLO_SONG_ID=t1", "TARLO_PROFILE_FINGERPRINT=" + fingerprint().toUtf8()}));
    // Names the same existing song as tagged.flac. Only the fingerprint differs, and that alone
    // turns the result into a profile mismatch.
    file(QStringLiteral("T/foreign.flac"), flacWith({"TARLO_SONG_ID=t1", "TARLO_PROFILE_FINGERPRINT=elsewhere"}));
    file(QStringLiteral("X/Twin.flac"));
    file(QStringLiteral("Z/Both.flac"));
    file(QStringLiteral("Suffixed.flac"));
    file(QStringLiteral("Nothing Like It.ogg"));
    const QString registered = file(QStringLiteral("R/r1.flac"));
    addPermanentTrack(QStringLiteral("r1"), registered);
    // Names that belong to the downloader itself: a database journal and the side files of a
    // download. They must not show up as items, so the preview lists 10 files although more lie in
    // the folder.
    for (const char* own : {".tarlo-downloads.sqlite-journal", "X/Twin.flac.tarlo-part", "X/Twin.flac.mime",
                            "X/Twin.flac.tarlo-writing"}) {
        file(QString::fromLatin1(own));
    }

    const PermanentDownloadImportPreview preview = runTask(worker_->preview(folder_, false));
    using D = PermanentDownloadImportDisposition;
    using O = PermanentDownloadMatchOrigin;
    struct Expected {
        const char* path;
        D disposition;
        std::optional<O> origin;
        std::optional<QString> songId;
    };
    // Sorted by relative path. The checks below use fixed positions, 2 for the other account, 4
    // for Lonely and 6 for the foreign tag, so a new row has to go in at its sorted place and may
    // shift them.
    const Expected expected[] = {
        {"M/unrelated name.mp3", D::recognized, O::manifest, QStringLiteral("m1")},
        {"Nothing Like It.ogg", D::unmatched, O::unmatched, std::nullopt},
        {"P/other account.mp3", D::profileMismatch, std::nullopt, std::nullopt},
        {"R/r1.flac", D::alreadyRegistered, O::alreadyRegistered, QStringLiteral("r1")},
        {"Solo/Lonely.mp3", D::recognized, O::filenameArtist, QStringLiteral("lone")},
        {"Suffixed.flac", D::unmatched, O::unmatched, std::nullopt},
        {"T/foreign.flac", D::profileMismatch, std::nullopt, std::nullopt},
        {"T/tagged.flac", D::recognized, O::embeddedIdentity, QStringLiteral("t1")},
        {"X/Twin.flac", D::recognized, O::filenameArtist, QStringLiteral("x1")},
        {"Z/Both.flac", D::ambiguous, O::ambiguous, std::nullopt},
    };
    // Stops the test on a different count, since the loop indexes both lists together and would
    // run past the table.
    ASSERT_EQ(preview.items.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < preview.items.size(); ++i) {
        const auto& item = preview.items[i];
        SCOPED_TRACE(item.relativePath.toStdString());
        EXPECT_EQ(item.relativePath, QString::fromLatin1(expected[i].path));
        EXPECT_EQ(item.disposition, expected[i].disposition);
        EXPECT_EQ(item.origin, expected[i].origin);
        EXPECT_EQ(item.songId, expected[i].songId);
    }
    // "Solo/Lonely.mp3" was found by name but its manifest named m1.
    EXPECT_EQ(preview.items[4].claimedSongId, QStringLiteral("m1"));
    // The size on disk is reported, not the 99 from the manifest row.
    EXPECT_EQ(preview.items[4].fileSize, 4);

    // The service's own folder is trusted across accounts.
    const PermanentDownloadImportPreview trusted = runTask(worker_->preview(folder_, true));
    EXPECT_EQ(trusted.items[2].disposition, D::recognized);
    EXPECT_EQ(trusted.items[2].origin, O::manifest);
    EXPECT_EQ(trusted.items[6].origin, O::embeddedIdentity);
}

} // namespace
} // namespace tarlo::test
