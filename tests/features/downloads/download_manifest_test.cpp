/*
 * Checks the manifest, an SQLite file inside the download folder that maps relative paths to
 * songs. One test follows rows through opening, replacing, reading and reopening, and one checks
 * which file names count as the manifest's own. The last kills a child process in the middle of a
 * transaction and shows that the next open brings back the old rows.
 */
#include "features/downloads/data/download_manifest.h"

#include "database/sqlite/connection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tarlo::test {
namespace {

// The fixed time ends in 123 milliseconds, so a store that kept whole seconds would fail the check
// after reopening.
ManifestRecord record(const QString& path, const QString& song, qint64 size = 10)
{
    return {path, song, QStringLiteral("fp"), size, QStringLiteral("flac"), QDateTime::fromMSecsSinceEpoch(1700000000123)};
}

TEST(DownloadManifestTest, OpensUpsertsAndReads)
{
    QTemporaryDir dir;
    // Neither "new" nor "folder" exists yet, so openManifest has to create both levels.
    const QString folder = dir.filePath(QStringLiteral("new/folder"));
    {
        // The inner scope ends this handle's life before writeManifestRecords and the second open
        // use the same file.
        auto manifest = openManifest(folder);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.tarlo-downloads.sqlite")));
        EXPECT_TRUE(readManifest(*manifest).isEmpty());
        // A row that names the file with backslashes is replaced.
        EXPECT_FALSE(manifestHoldsBackslashes(*manifest));
        upsertManifestRecord(*manifest, record(QStringLiteral("a\\b.flac"), QStringLiteral("old")));
        EXPECT_TRUE(manifestHoldsBackslashes(*manifest));
        upsertManifestRecord(*manifest, record(QStringLiteral("a/b.flac"), QStringLiteral("s1")));
        upsertManifestRecord(*manifest, record(QStringLiteral("c.flac"), QStringLiteral("s2")));
        upsertManifestRecord(*manifest, record(QStringLiteral("c.flac"), QStringLiteral("s3"), 99));
        const auto rows = readManifest(*manifest);
        // Four upserts leave two rows: a/b.flac took the place of a\b.flac, and the second c.flac
        // replaced the first with s3 and size 99.
        EXPECT_EQ(rows.size(), 2);
        EXPECT_EQ(rows.value(QStringLiteral("a/b.flac")).songId, QStringLiteral("s1"));
        EXPECT_EQ(rows.value(QStringLiteral("c.flac")), record(QStringLiteral("c.flac"), QStringLiteral("s3"), 99));
    }
    // Without a signed-in server the fingerprint is empty text.
    ManifestRecord anonymous = record(QStringLiteral("d.flac"), QStringLiteral("s4"));
    anonymous.profileFingerprint.clear();
    writeManifestRecords(folder, {anonymous});
    auto reopened = openManifest(folder);
    // QString() equals an empty string as well as a null one, so this passes for either.
    EXPECT_EQ(readManifest(*reopened).value(QStringLiteral("d.flac")).profileFingerprint, QString());
    EXPECT_EQ(readManifest(*reopened).value(QStringLiteral("d.flac")).updatedAt.toMSecsSinceEpoch(), 1700000000123);
}

// The decision rests on the last part of the path, as the "x/" and "A/" cases show. A missing
// leading dot or an extra ".bak" is enough to make it an ordinary file.
TEST(DownloadManifestTest, ManifestAndWritingNames)
{
    for (const char* name : {".tarlo-downloads.sqlite", "x/.tarlo-downloads.sqlite-wal", ".tarlo-downloads.sqlite-shm",
                             ".tarlo-downloads.sqlite-journal", "A/song.flac.tarlo-writing"}) {
        EXPECT_TRUE(isManifestOrWritingFile(QString::fromLatin1(name))) << name;
    }
    for (const char* name : {"song.flac", "tarlo-downloads.sqlite", "a/.tarlo-downloads.sqlite.bak"}) {
        EXPECT_FALSE(isManifestOrWritingFile(QString::fromLatin1(name))) << name;
    }
}

TEST(DownloadManifestTest, AKilledBatchLeavesTheOldRows)
{
    QTemporaryDir dir;
    writeManifestRecords(dir.path(), {record(QStringLiteral("keep.flac"), QStringLiteral("k"))});
    // The pipe tells the parent when all the child's upserts are done, so the kill lands inside
    // the open transaction and not before it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // An exception must not climb into the test runner in the child. It ends in _exit, which
        // also skips the destructor of the temporary folder that the parent still needs.
        try {
            auto manifest = openManifest(dir.path());
            manifest->execute(QStringLiteral("BEGIN"));
            // Asked once and handed to the upserts in the loop. The answer stays valid because the
            // names added there, such as n/0.flac, hold no backslash.
            const bool backslashes = manifestHoldsBackslashes(*manifest);
            for (int i = 0; i < 10000; ++i) {
                upsertManifestRecord(*manifest, record(QStringLiteral("n/%1.flac").arg(i), QStringLiteral("s%1").arg(i)), backslashes);
            }
            // Changes the row that was committed earlier, so the rollback has to restore an old
            // value as well as drop new rows.
            upsertManifestRecord(*manifest, record(QStringLiteral("keep.flac"), QStringLiteral("changed")));
            const char byte = 1;
            (void)::write(ready[1], &byte, 1);
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child reports. If the child fails early, its end of the pipe closes and
    // read returns 0 instead of hanging, which works only because the parent has closed its own
    // write end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it is gone, and its file locks with it, before the manifest
    // is opened again.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    // The journal left behind shows that the kill hit an unfinished transaction. SQLite uses it to
    // roll back at the next access.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".tarlo-downloads.sqlite-journal"))));

    auto manifest = openManifest(dir.path());
    const auto rows = readManifest(*manifest);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.value(QStringLiteral("keep.flac")).songId, QStringLiteral("k"));
}

} // namespace
} // namespace tarlo::test
