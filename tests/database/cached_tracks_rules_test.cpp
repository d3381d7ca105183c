/*
 * Checks how cached track rows are registered, moved, updated and merged when a song changes its
 * id, using real files in a temporary directory where the outcome depends on what is on disk. A
 * test seeds rows through the rules themselves, calls the rule in question and compares the whole
 * row read back, so a change to an unrelated column shows up too. The case tables that need files
 * share one database and directory, and a counter gives each case its own song ids.
 */
#include "common/app_logger.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/entity_identity_aliases_rules.h"
#include "database/tables/songs_table.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

#include <QFile>

namespace tarlo {
namespace {

// Also the source of the "ok" case, which swaps the word "failed", so that word has to stay in the
// text.
constexpr char kErrorAnswer[] =
    R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":70,"message":"Not found"}}})";

class CachedTracksRulesTest : public test::RowTestDatabase {
protected:
    // The file is closed when the QFile goes out of scope, so the content is on disk before the
    // caller uses the path. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    CachedFile file(const QString& songId, const QString& path)
    {
        return CachedFile{.songId = songId, .filePath = path, .fileSize = 42, .format = QStringLiteral("mp3")};
    }

    // Gives no value when the song has no row, so tests can check for absence as well as content.
    std::optional<CachedTracksTableData> track(const QString& songId)
    {
        return readOne(unattachedTables().cachedTracksTable(), QStringLiteral("song_id = '%1'").arg(songId));
    }

    // Only builds the row; writeCachedTrack stores it. The access time of 10 differs from the
    // times the tests pass to the rules, so an untouched column can be told from an updated one.
    CachedTracksTableData row(const QString& songId, CacheType type, const QString& path,
                              DownloadStatus status = DownloadStatus::complete)
    {
        return CachedTracksTableData{.songId = songId, .filePath = path, .storageKind = AudioStorageKind::filesystem,
                                     .fileSize = 42, .format = QStringLiteral("mp3"), .bitRate = 320,
                                     .lastAccessedAt = at(10), .cacheType = type, .downloadStatus = status};
    }
};

TEST_F(CachedTracksRulesTest, RollingFileIsStoredUnderTheSongsCurrentId)
{
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("b"), QStringLiteral("T")));
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("c"), QStringLiteral("T")));
    // The two aliases form a chain, a to b to c. The file registered for a has to land under c, so
    // following one step is not enough.
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x"), at(1));
    recordIdentityAlias(*db_, IdentityKind::song, QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("x"), at(1));
    EXPECT_TRUE(registerRollingCacheFile(*db_, file(QStringLiteral("a"), QStringLiteral("/c/a.mp3")), at(100)));
    EXPECT_FALSE(track(QStringLiteral("a")));
    ASSERT_TRUE(track(QStringLiteral("c")));
    EXPECT_EQ(track(QStringLiteral("c"))->filePath, QStringLiteral("/c/a.mp3"));
}

TEST_F(CachedTracksRulesTest, ANewRollingFileKeepsTheRowsStorageKindAndAKnownBitRate)
{
    CachedTracksTableData stored = row(QStringLiteral("s"), CacheType::rolling, QStringLiteral("/c/old.mp3"));
    // Differs from the filesystem kind that row() fills in, so the check below can tell a kept
    // kind from a rewritten one.
    stored.storageKind = StoredName<AudioStorageKind>::fromText(QStringLiteral("other"));
    writeCachedTrack(*db_, stored);
    struct Case {
        std::optional<qint64> bitRate;
        std::optional<qint64> expected;
    };
    // Both cases act on the same row, so their order matters: the missing bit rate has to leave
    // the stored 320 before 128 replaces it.
    for (const Case& c : {Case{std::nullopt, 320}, Case{128, 128}}) {
        CachedFile next = file(QStringLiteral("s"), QStringLiteral("/c/new.mp3"));
        next.bitRate = c.bitRate;
        EXPECT_TRUE(registerRollingCacheFile(*db_, next, at(200)));
        const auto now = track(QStringLiteral("s"));
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->filePath, QStringLiteral("/c/new.mp3"));
        EXPECT_EQ(now->bitRate, c.expected);
        EXPECT_EQ(now->storageKind.text(), QStringLiteral("other"));
        EXPECT_EQ(now->lastAccessedAt, at(200));
    }
}

TEST_F(CachedTracksRulesTest, ServerErrorAnswerCachedAsAudioIsDiscarded)
{
    struct Case {
        const char* what;
        QByteArray content;
        bool discarded;
    };
    const QByteArray answer(kErrorAnswer);
    // Only the first case is discarded. The 300 blanks push "failed" beyond the first 256 bytes,
    // and 70000 more bytes lift the answer above the 65536 of 64 KiB; neither is then taken for an
    // error answer. The "ok" case works on a copy because replace() changes the array in place.
    const Case cases[] = {
        {"an error answer", answer, true},
        {"an ok answer", QByteArray(answer).replace("failed", "ok"), false},
        {"'failed' only after the first 256 bytes",
         QByteArray(R"({"subsonic-response":{"status":")") + QByteArray(300, ' ') + "failed\"}}", false},
        {"an error answer padded above 64 KiB", answer + QByteArray(70000, ' '), false},
        {"audio", QByteArray("ID3\x04") + QByteArray(100, '\x01'), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString songId = QStringLiteral("s%1").arg(++n);
        const QString path = writeFile(songId + QStringLiteral(".mp3"), c.content);
        // The side file shares the fate of the audio: it goes when the audio is discarded and
        // stays otherwise.
        writeFile(songId + QStringLiteral(".mp3.mime"), "audio/mpeg");
        // The warning list belongs to the logger rather than to a case, so it is compared with its
        // earlier size and not with zero.
        const qsizetype warningsBefore = AppLogger::warningEntries().size();
        // The return value tells whether a row was stored; for a discarded answer it is false, and
        // both row and file are gone.
        EXPECT_EQ(registerRollingCacheFile(*db_, file(songId, path), at(100)), !c.discarded);
        EXPECT_EQ(track(songId).has_value(), !c.discarded);
        EXPECT_EQ(QFile::exists(path), !c.discarded);
        EXPECT_EQ(QFile::exists(path + QStringLiteral(".mime")), !c.discarded);
        const QList<LogEntry> warnings = AppLogger::warningEntries();
        if (c.discarded) {
            // back() needs a non-empty list, so the test stops here if no warning was logged.
            ASSERT_FALSE(warnings.isEmpty());
            EXPECT_EQ(warnings.back().text,
                      QStringLiteral("Discarded a server error response cached as audio for song=") + songId
                          + QStringLiteral("."));
        } else {
            EXPECT_EQ(warnings.size(), warningsBefore);
        }
    }
}

TEST_F(CachedTracksRulesTest, RelocationAndSingleColumnUpdates)
{
    // Starts from a failed download of another storage kind, to show what relocation leaves alone:
    // cache type, size, bit rate and even the failed status survive, while path, kind, format and
    // access time change.
    CachedTracksTableData before = row(QStringLiteral("p"), CacheType::permanent, QStringLiteral("/old/p.flac"),
                                       DownloadStatus::failed);
    before.storageKind = AudioStorageKind::androidSaf;
    writeCachedTrack(*db_, before);
    relocateCachedTrack(*db_, before, QStringLiteral("/new/p.flac"), QStringLiteral("flac"), at(500));
    EXPECT_EQ(track(QStringLiteral("p")),
              before.copyWith({.filePath = QStringLiteral("/new/p.flac"), .storageKind = AudioStorageKind::filesystem,
                               .format = QStringLiteral("flac"), .lastAccessedAt = at(500)}));

    // The state after the move is the base for the next two checks, which each allow one more
    // column to differ.
    const CachedTracksTableData moved = *track(QStringLiteral("p"));
    EXPECT_TRUE(updateCachedTrackPath(*db_, QStringLiteral("p"), QStringLiteral("/other/p.flac")));
    EXPECT_EQ(track(QStringLiteral("p")), moved.copyWith({.filePath = QStringLiteral("/other/p.flac")}));
    EXPECT_TRUE(touchCachedTrack(*db_, QStringLiteral("p"), at(900)));
    EXPECT_EQ(track(QStringLiteral("p")),
              moved.copyWith({.filePath = QStringLiteral("/other/p.flac"), .lastAccessedAt = at(900)}));
    // An unknown song gives false and no row is created, which the final count confirms.
    EXPECT_FALSE(updateCachedTrackPath(*db_, QStringLiteral("missing"), QStringLiteral("/x")));
    EXPECT_FALSE(touchCachedTrack(*db_, QStringLiteral("missing"), at(900)));
    EXPECT_EQ(count(QStringLiteral("cached_tracks")), 1);
}

TEST_F(CachedTracksRulesTest, RemapKeepsOneRowForTheNewId)
{
    const QString oldFile = writeFile(QStringLiteral("old.mp3"), "old audio");
    const QString newFile = writeFile(QStringLiteral("new.mp3"), "new audio");
    // A path to a file that is never written, for rows whose audio is missing.
    const QString gone = dir_.filePath(QStringLiteral("gone.mp3"));
    struct Case {
        const char* what;
        std::optional<CachedTracksTableData> oldRow;
        std::optional<CachedTracksTableData> newRow;
        // Which row's contents survive under the new id: 'o', 'n' or none.
        char kept;
        // Paths that no surviving row refers to. The losing row's path is listed even when its
        // file is already missing.
        QStringList obsolete;
    };
    // The order of precedence: a complete download beats a rolling copy, even with its own file
    // missing; between equals the row whose file exists wins; if both exist, the new id's row
    // does. A failed permanent row gets no such preference. With one file under both ids nothing
    // is obsolete, since giving it up would take the kept row's audio too.
    const Case cases[] = {
        {"only the old id has a row", row("o", CacheType::rolling, gone), std::nullopt, 'o', {}},
        {"only the new id has a row", std::nullopt, row("n", CacheType::rolling, gone), 'n', {}},
        {"a complete download wins over a usable rolling copy", row("o", CacheType::permanent, gone),
         row("n", CacheType::rolling, newFile), 'o', {newFile}},
        {"an unfinished download counts as no download", row("o", CacheType::permanent, oldFile, DownloadStatus::failed),
         row("n", CacheType::rolling, newFile), 'n', {oldFile}},
        {"both rolling, both usable: the new id's", row("o", CacheType::rolling, oldFile),
         row("n", CacheType::rolling, newFile), 'n', {oldFile}},
        {"both rolling, the new file missing: the old id's", row("o", CacheType::rolling, oldFile),
         row("n", CacheType::rolling, gone), 'o', {gone}},
        {"both downloads, the new file missing: the old id's", row("o", CacheType::permanent, oldFile),
         row("n", CacheType::permanent, gone), 'o', {gone}},
        {"one file under both ids is never given up", row("o", CacheType::rolling, oldFile),
         row("n", CacheType::rolling, oldFile), 'n', {}},
        {"neither id has a row", std::nullopt, std::nullopt, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        // Fresh ids keep the rows left by earlier cases out of the way. The files are shared,
        // though, and a path reported obsolete in one case has to exist in a later one, so the
        // remap reports files but must not delete them.
        const QString oldId = QStringLiteral("old%1").arg(n);
        const QString newId = QStringLiteral("new%1").arg(n);
        if (c.oldRow) {
            // The ids "o" and "n" in the table are placeholders, replaced here by the case's own.
            writeCachedTrack(*db_, c.oldRow->copyWith({.songId = oldId}));
        }
        if (c.newRow) {
            writeCachedTrack(*db_, c.newRow->copyWith({.songId = newId}));
        }
        const CachedTrackRemap result = remapCachedTrackSong(*db_, oldId, newId);
        EXPECT_FALSE(track(oldId));
        // For kept == 0 this picks the empty newRow, which is not dereferenced because the branch
        // below tests kept first.
        const std::optional<CachedTracksTableData>& source = c.kept == 'o' ? c.oldRow : c.newRow;
        if (c.kept) {
            // The surviving row changes its song id and nothing else, and the result hands back
            // the same row that is stored.
            const CachedTracksTableData expected = source->copyWith({.songId = newId});
            EXPECT_EQ(track(newId), expected);
            EXPECT_EQ(result.kept, expected);
        } else {
            EXPECT_FALSE(track(newId));
            EXPECT_FALSE(result.kept);
        }
        EXPECT_EQ(result.obsoletePaths, c.obsolete);
    }
}

} // namespace
} // namespace tarlo
