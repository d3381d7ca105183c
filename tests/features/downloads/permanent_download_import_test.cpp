/*
 * Tests how audio files already lying in the download folder are taken back into the database,
 * with real files, a real database and hand-made scan previews. A preview lists files with a
 * disposition and perhaps a song id; apply turns the accepted ones into cached_tracks rows and
 * manifest records, and adoptUnknownFile makes a local song for a file nobody recognizes.
 * readoptionPass combines the two after a database repair and runs while a marker file exists, so
 * the marker's fate tells whether work is left. The last test covers the in-memory state that
 * follows a user's manual choices.
 */
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/permanent_download_import_service.h"
#include "features/downloads/data/permanent_download_path_resolver.h"

#include "common/file_moves.h"
#include "database/dao_test_fixture.h"
#include "database/sqlite/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using Disposition = PermanentDownloadImportDisposition;
using Origin = PermanentDownloadMatchOrigin;

// Builds a scan result without scanning. The format is the text after the last dot in lower case,
// so "B/three.mp3" gives "mp3"; tags, file size and claimed id stay at their defaults unless a
// test sets them.
PermanentDownloadImportItem item(const QString& path, Disposition disposition, std::optional<QString> songId = std::nullopt,
                                 std::optional<Origin> origin = std::nullopt)
{
    PermanentDownloadImportItem result;
    result.relativePath = path;
    result.format = path.section(QLatin1Char('.'), -1).toLower();
    result.disposition = disposition;
    result.songId = std::move(songId);
    result.origin = origin;
    return result;
}

class ImportTest : public DaoTest {
protected:
    void SetUp() override
    {
        // Has to run first: the lines below use the temporary folder and the database that the
        // base class supplies.
        DaoTest::SetUp();
        root_ = dir_.filePath(QStringLiteral("downloads"));
        QDir().mkpath(root_);
        // The account identity and the clock are fixed, so tests can expect an exact profile
        // fingerprint and the timestamp 1000.
        service_ = std::make_unique<PermanentDownloadImportService>(
            *db_, [] { return std::optional<QString>(QStringLiteral("https://music.example|me")); },
            PermanentDownloadMediaIdentity{}, AndroidSafStorage{}, [] { return utcSeconds(1000); });
    }
    // The default content is five bytes long, which is where the file sizes of 5 in the
    // expectations come from.
    void file(const QString& relative, const QByteArray& bytes = "audio")
    {
        const QString path = root_ + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Writes the row directly, past the service, and needs no file at that path. The song id is
    // not checked against the songs table here, which one test uses to get a cached row without
    // adding its song.
    void permanentRow(const QString& songId, const QString& path)
    {
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                            "download_status) VALUES (?, ?, 5, 'flac', 1, 'permanent', 'complete')"),
             {songId, path});
    }
    // Opens the manifest in the folder anew on each call, so the tests see what was really saved
    // there.
    QHash<QString, ManifestRecord> manifest()
    {
        auto connection = openManifest(root_);
        return readManifest(*connection);
    }

    QString root_;
    std::unique_ptr<PermanentDownloadImportService> service_;
};

TEST_F(ImportTest, ApplyRegistersFilesAndRecordsThemInTheManifest)
{
    for (const char* id : {"s1", "s2", "s3", "s4"}) {
        addSong(QString::fromLatin1(id));
    }
    file(QStringLiteral("A/one.flac"));
    file(QStringLiteral("A/two.flac"));
    file(QStringLiteral("B/three.mp3"));
    file(QStringLiteral("B/four.mp3"));
    // Registers s4 under a path where no file exists, to see whether apply moves the row to the
    // file it finds.
    permanentRow(QStringLiteral("s4"), root_ + QStringLiteral("/old/four.mp3"));
    QTemporaryDir outside;
    QFile::copy(root_ + QStringLiteral("/A/one.flac"), outside.filePath(QStringLiteral("x.flac")));
    // A link inside the download folder to a file outside it. The preview calls it recognized, yet
    // apply has to look for itself and pass over it.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("x.flac")), root_ + QStringLiteral("/A/link.flac")));

    // One item for each way through apply. Just A/one.flac and A/two.flac can be imported; the
    // link, the vanished file and the file of another profile all name s3, so an s3 row would
    // betray a wrong import.
    PermanentDownloadImportPreview preview{root_,
                                           {item(QStringLiteral("A/one.flac"), Disposition::recognized, QStringLiteral("s1"), Origin::manifest),
                                            item(QStringLiteral("A/two.flac"), Disposition::ambiguous),
                                            item(QStringLiteral("A/link.flac"), Disposition::recognized, QStringLiteral("s3")),
                                            item(QStringLiteral("A/gone.flac"), Disposition::recognized, QStringLiteral("s3")),
                                            item(QStringLiteral("B/three.mp3"), Disposition::profileMismatch, QStringLiteral("s3")),
                                            item(QStringLiteral("B/four.mp3"), Disposition::alreadyRegistered, QStringLiteral("s4"))}};
    // With true, recognized items are applied along with the explicit choices. The choice gives
    // the ambiguous A/two.flac to s2, so the count is 2: s1 and s2.
    const auto result = runTask(service_->apply(preview, true, {{QStringLiteral("A/two.flac"), QStringLiteral("s2")}}));
    EXPECT_EQ(result.importedCount, 2);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id || '=' || file_path FROM cached_tracks ORDER BY song_id")),
              (QStringList{QStringLiteral("s1=") + root_ + QStringLiteral("/A/one.flac"),
                           QStringLiteral("s2=") + root_ + QStringLiteral("/A/two.flac"),
                           QStringLiteral("s4=") + root_ + QStringLiteral("/old/four.mp3")}));
    const auto records = manifest();
    // B/four.mp3 is recorded although it was not counted and its row keeps the old path: an
    // already registered file still gets its manifest entry. The keys are compared as a set
    // because a hash has no fixed order.
    EXPECT_EQ(QSet<QString>(records.keyBegin(), records.keyEnd()),
              (QSet<QString>{QStringLiteral("A/one.flac"), QStringLiteral("A/two.flac"), QStringLiteral("B/four.mp3")}));
    EXPECT_EQ(records.value(QStringLiteral("A/one.flac")).profileFingerprint,
              profileFingerprint(QStringLiteral("https://music.example|me")));
    EXPECT_EQ(records.value(QStringLiteral("A/one.flac")).fileSize, 5);

    // The manual import applies only the choices.
    file(QStringLiteral("C/five.flac"));
    addSong(QStringLiteral("s5"));
    addSong(QStringLiteral("s6"));
    file(QStringLiteral("C/six.flac"));
    const PermanentDownloadImportPreview manual{root_,
                                                {item(QStringLiteral("C/five.flac"), Disposition::ambiguous),
                                                 item(QStringLiteral("C/six.flac"), Disposition::recognized, QStringLiteral("s6"))}};
    // With false, the recognized C/six.flac is passed over and the one chosen file is imported.
    EXPECT_EQ(runTask(service_->apply(manual, false, {{QStringLiteral("C/five.flac"), QStringLiteral("s5")}})).importedCount, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 's6'")), 0);
}

TEST_F(ImportTest, AdoptingUnknownFiles)
{
    const auto identity = DownloadRootIdentity::of(root_);
    file(QStringLiteral("Unknown Artist/Song [a1b2c3d4-2].flac"));
    // There are no tags, so the path supplies the names: the folder becomes the artist, and the
    // title is the file name without its extension and its bracketed part.
    auto plain = item(QStringLiteral("Unknown Artist/Song [a1b2c3d4-2].flac"), Disposition::unmatched);
    plain.fileSize = 5;
    const QString id = runTask(service_->adoptUnknownFile(plain, identity));
    EXPECT_TRUE(id.startsWith(QStringLiteral("local-file-")));
    // The prefix "local-file-" has 11 characters and is followed by 32 more.
    EXPECT_EQ(id.size(), 11 + 32);
    EXPECT_EQ(texts(QStringLiteral("SELECT title || '|' || artist_name || '|' || suffix || '|' || content_type || '|' || "
                                   "catalog_availability FROM songs WHERE id = ?"),
                    {id}),
              QStringList{QStringLiteral("Song|Unknown Artist|flac|audio/flac|confirmedMissing")});
    // Stamped by the service's clock.
    EXPECT_EQ(texts(QStringLiteral("SELECT s.server_deleted_at || '|' || c.last_accessed_at || '|' || c.cache_type || '|' || "
                                   "c.download_status || '|' || c.file_size FROM songs s JOIN cached_tracks c ON c.song_id = s.id "
                                   "WHERE s.id = ?"),
                    {id}),
              QStringList{QStringLiteral("1000|1000|permanent|complete|5")});
    // Again: the same id, no second row.
    EXPECT_EQ(runTask(service_->adoptUnknownFile(plain, identity)), id);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 1);

    file(QStringLiteral("root-song.mp3"));
    auto tagged = item(QStringLiteral("root-song.mp3"), Disposition::unmatched);
    // Shows how tag text is cleaned: the title is trimmed, "3/12" gives track 3, and "A1" is no
    // number, so the disc stays null. The file lies directly in the root, so there is no folder to
    // take an artist from either.
    tagged.tags = {{QStringLiteral("TITLE"), QStringLiteral(" Tagged ")}, {QStringLiteral("TRACKNUMBER"), QStringLiteral("3/12")},
                   {QStringLiteral("DISCNUMBER"), QStringLiteral("A1")}};
    // No song or cached row has this id, so the file may keep the id it claims.
    tagged.claimedSongId = QStringLiteral("claimed-1");
    EXPECT_EQ(runTask(service_->adoptUnknownFile(tagged, identity)), QStringLiteral("claimed-1"));
    EXPECT_EQ(texts(QStringLiteral("SELECT title || '|' || ifnull(artist_name, '-') || '|' || track || '|' || ifnull(disc_number, '-') "
                                   "FROM songs WHERE id = 'claimed-1'")),
              QStringList{QStringLiteral("Tagged|-|3|-")});

    // A claimed id another song has: the file gets its own id.
    addSong(QStringLiteral("taken"));
    file(QStringLiteral("x.mp3"));
    auto claimed = item(QStringLiteral("x.mp3"), Disposition::unmatched);
    claimed.claimedSongId = QStringLiteral("taken");
    EXPECT_TRUE(runTask(service_->adoptUnknownFile(claimed, identity)).startsWith(QStringLiteral("local-file-")));
    // So does one only a cached row of another song still carries.
    permanentRow(QStringLiteral("cached-only"), root_ + QStringLiteral("/elsewhere.flac"));
    file(QStringLiteral("y.mp3"));
    auto cachedClaim = item(QStringLiteral("y.mp3"), Disposition::unmatched);
    // The spaces matter: the id has to be trimmed before the lookup, or the claim would look free
    // and be taken as it stands.
    cachedClaim.claimedSongId = QStringLiteral(" cached-only ");
    EXPECT_TRUE(runTask(service_->adoptUnknownFile(cachedClaim, identity)).startsWith(QStringLiteral("local-file-")));
}

TEST_F(ImportTest, ReadoptionAfterARepairedDatabase)
{
    for (const char* id : {"m1", "f1", "f2"}) {
        addSong(QString::fromLatin1(id));
    }
    for (const char* path : {"A/by-manifest.flac", "A/by-name.flac", "B/name-only.flac", "B/other.flac", "notes.txt"}) {
        file(QString::fromLatin1(path));
    }
    // This file is what asks for a pass; its path is derived from the database's path.
    const QString marker = repairMarkerFile(databasePath());
    writeEmptyFileFlushed(marker);
    // Two files name m1, one by manifest and one by file name and artist. One song cannot take
    // both, and the match from the manifest wins. The others are a match by name alone, an
    // unmatched audio file and a file that is not audio.
    const PermanentDownloadImportPreview scanned{
        root_,
        {item(QStringLiteral("A/by-manifest.flac"), Disposition::recognized, QStringLiteral("m1"), Origin::manifest),
         item(QStringLiteral("A/by-name.flac"), Disposition::recognized, QStringLiteral("m1"), Origin::filenameArtist),
         item(QStringLiteral("B/name-only.flac"), Disposition::recognized, QStringLiteral("f2"), Origin::filenameOnly),
         item(QStringLiteral("B/other.flac"), Disposition::unmatched, std::nullopt, Origin::unmatched),
         item(QStringLiteral("notes.txt"), Disposition::unmatched, std::nullopt, Origin::unmatched)}};
    // Records the trust flag of each scan, and through its length how often a scan took place.
    QList<bool> trusted;
    PermanentDownloadImportService::ReadoptionContext context;
    context.databaseFile = databasePath();
    context.resolveRoot = [this] { return root_; };
    context.preview = [&](QString folder, bool trust) -> QCoro::Task<PermanentDownloadImportPreview> {
        EXPECT_EQ(folder, root_);
        trusted << trust;
        co_return scanned;
    };

    // Without repairing unknown files, two files stay unknown: the marker stays.
    runTask(service_->readoptionPass(false, context));
    EXPECT_EQ(trusted, QList<bool>{true});
    // Just the manifest match is registered. A match by file name alone is too weak to be accepted
    // as f2 without further ado.
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id || '=' || file_path FROM cached_tracks ORDER BY song_id")),
              QStringList{QStringLiteral("m1=") + root_ + QStringLiteral("/A/by-manifest.flac")});
    EXPECT_TRUE(QFileInfo::exists(marker));

    // Both passes: the file-name-only match and the unmatched file become
    // local songs; the txt file was never kept; the marker goes.
    runTask(service_->readoptionPass(true, context));
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The row for m1 from the first pass plus one each for by-name, name-only and other: four rows
    // for five files.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE file_path LIKE '%notes.txt'")), 0);
    // No marker: nothing happens.
    runTask(service_->readoptionPass(true, context));
    // Still two scans after three passes, so the marker is checked before the folder is scanned.
    EXPECT_EQ(trusted.size(), 2);
}

// The three passes share one marker, so the two that keep it have to run before the one that
// removes it.
TEST_F(ImportTest, ReadoptionKeepsItsMarkerForInaccessibleFilesAndAnAwayFolderOnly)
{
    const QString marker = repairMarkerFile(databasePath());
    writeEmptyFileFlushed(marker);
    PermanentDownloadImportService::ReadoptionContext context;
    context.databaseFile = databasePath();
    context.preview = [&](QString, bool) -> QCoro::Task<PermanentDownloadImportPreview> {
        // An inaccessible file may be readable another time, so the pass cannot count as finished,
        // even with the repair of unknown files switched on.
        co_return PermanentDownloadImportPreview{root_, {item(QStringLiteral("locked.flac"), Disposition::inaccessible)}};
    };
    context.resolveRoot = [this] { return root_; };
    runTask(service_->readoptionPass(true, context));
    EXPECT_TRUE(QFileInfo::exists(marker));

    // The custom folder is not mounted: the marker stays for the next start.
    context.resolveRoot = []() -> QString { throw DownloadFolderUnavailableException(DownloadFolderProblem::missing); };
    runTask(service_->readoptionPass(true, context));
    EXPECT_TRUE(QFileInfo::exists(marker));

    // The app's own folder was never made: nothing is there to take back, so
    // the marker goes instead of running the pass at every start.
    bool scanned = false;
    // Replaces the earlier scan with one that notes being called, since the missing folder has to
    // be noticed before a scan starts.
    context.preview = [&](QString, bool) -> QCoro::Task<PermanentDownloadImportPreview> {
        scanned = true;
        co_return PermanentDownloadImportPreview{};
    };
    context.resolveRoot = [this] { return root_ + QStringLiteral("/never-made"); };
    runTask(service_->readoptionPass(true, context));
    EXPECT_FALSE(scanned);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// Works on values in memory; the root "/r" need not exist.
TEST(ManualMatchingStateTest, PendingPathsFollowTheChoices)
{
    PermanentDownloadImportPreview preview{QStringLiteral("/r"), {}};
    for (int i = 0; i < 3; ++i) {
        preview.items << item(QStringLiteral("amb%1.flac").arg(i), Disposition::ambiguous);
    }
    for (int i = 0; i < 2; ++i) {
        preview.items << item(QStringLiteral("un%1.flac").arg(i), Disposition::unmatched);
    }
    preview.items << item(QStringLiteral("p.flac"), Disposition::profileMismatch);
    for (int i = 0; i < 4; ++i) {
        preview.items << item(QStringLiteral("in%1.flac").arg(i), Disposition::inaccessible);
    }
    ManualDownloadMatchingController controller;
    controller.setFromPreview(preview, 10);
    // Three ambiguous and two unmatched files wait for a choice. The file of another profile and
    // the four inaccessible ones are not pending and are counted separately below.
    EXPECT_EQ(controller.state().pendingPaths.size(), 5);
    // The second argument of setFromPreview is kept as given and is not derived from the preview,
    // which happens to have ten items as well.
    EXPECT_EQ(controller.state().clearImportedCount, 10);
    EXPECT_EQ(preview.protectedCount(), 1);
    EXPECT_EQ(preview.inaccessibleCount(), 4);
    // Files are matched by relative path: amb0.flac, the first item, no longer needs review, while
    // amb1.flac beside it still does.
    controller.removeMatched({QStringLiteral("amb0.flac")});
    EXPECT_FALSE(controller.needsReview(preview.items[0]));
    EXPECT_TRUE(controller.needsReview(preview.items[1]));
    controller.reset();
    // Compares the whole state with a fresh one, so the count of 10 has to be cleared along with
    // the pending paths.
    EXPECT_EQ(controller.state(), ManualDownloadMatchingState{});
    // The extension is matched without regard to case, and an unknown one falls back to the
    // general binary type instead of failing.
    EXPECT_EQ(mimeTypeForExtension(QStringLiteral("M4A")), QStringLiteral("audio/mp4"));
    EXPECT_EQ(mimeTypeForExtension(QStringLiteral("xyz")), QStringLiteral("application/octet-stream"));
    // This check keeps files such as notes.txt from becoming local songs during readoption; it
    // ignores case too.
    EXPECT_TRUE(isReadoptionAudioExtension(QStringLiteral("DSD")));
    EXPECT_FALSE(isReadoptionAudioExtension(QStringLiteral("txt")));
}

} // namespace
} // namespace tarlo::test
