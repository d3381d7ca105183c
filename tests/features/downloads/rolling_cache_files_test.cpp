/*
 * Covers the helpers around the rolling cache: private directories, file names derived from a song
 * and its stream variant, the epoch taken from an app version, free space, and the errors and
 * entries of Android folder access. Most tests call free or static functions on temporary folders
 * and compare exact results. The last one uses a database to check that a touch under an old song
 * id reaches the row of the current one. The directory test changes an environment variable of the
 * whole process and puts it back at its end.
 */
#include "features/downloads/data/android_saf_storage.h"
#include "features/downloads/data/rolling_cache_files.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/downloads/data/storage_capacity.h"

#include "common/file_system_exception.h"
#include "common/private_cache_directory.h"
#include "database/dao_test_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarlo::test {
namespace {

// The title repeats the id, since the tests here look only at the id, suffix, content type and bit
// rate.
SongsTableData song(const QString& id, std::optional<QString> suffix, std::optional<QString> contentType = {},
                    std::optional<qint64> bitRate = {})
{
    SongsTableData row;
    row.id = id;
    row.title = id;
    row.suffix = std::move(suffix);
    row.contentType = std::move(contentType);
    row.bitRate = bitRate;
    return row;
}

// Uses lstat, so a link would be reported with its own mode and not its target's. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value. On failure the zeroed
// struct gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 0777;
}

TEST(PrivateCacheDirectoryTest, CreatesOwnerOnlyDirectoriesAndRefusesLinks)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // Has to be set before the first call below, so that the directory is created under the
    // temporary home and not in the user's real cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));

    const QString dir = privateCacheDirectory();
    EXPECT_TRUE(dir.startsWith(home.path()));
    EXPECT_EQ(modeOf(dir), 0700u);
    const QString audio = rollingCacheDirectory();
    EXPECT_EQ(audio, dir + QStringLiteral("/rolling/audio"));
    // The level in between is checked as well: creating a whole path at once could leave it with
    // wider permissions than the last one.
    EXPECT_EQ(modeOf(dir + QStringLiteral("/rolling")), 0700u);
    EXPECT_EQ(modeOf(audio), 0700u);

    // Opened up by someone: narrowed again.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    // Called for its effect on a directory that already exists: permissions are corrected on each
    // call, not just at creation.
    privateCacheDirectory();
    EXPECT_EQ(modeOf(dir), 0700u);

    // A planted link in place of a level is refused, never followed.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(dir + QStringLiteral("/rolling")).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir + QStringLiteral("/rolling")));
    EXPECT_THROW(rollingCacheDirectory(), FileSystemException);
    // A directory here would mean that the link had been followed before the refusal.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("audio"))));

    // The cache directory itself as a link.
    QFile::remove(dir + QStringLiteral("/rolling"));
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir));
    EXPECT_THROW(privateCacheDirectory(), FileSystemException);

    // qgetenv gives an empty array for an unset variable, so that case is restored by unsetting
    // it.
    if (saved.isEmpty()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", saved);
    }
}

TEST(RollingCacheFilesTest, NamesAndExtensions)
{
    QTemporaryDir root;
    const QString file = rollingCacheFileFor(song(QStringLiteral("abc"), QStringLiteral("MP3")), {}, root.path());
    // The hashed text is the song id followed by the variant key. For an untouched stream the key
    // is "original" twice and then the source suffix in lower case, so "MP3" enters as "mp3".
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("abc::original::original::mp3", QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(file, QDir(root.path()).filePath(QStringLiteral("rolling/audio/") + digest + QStringLiteral(".mp3")));
    // The function only computes the path and creates no file.
    EXPECT_FALSE(QFileInfo::exists(file));

    struct Case {
        const char* name;
        SongsTableData song;
        RollingCacheVariant variant;
        const char* key;
        const char* extension;
    };
    // The key reads as bit rate, format and source suffix. Transcoding from 900 to 128 gives
    // "128::opus::flac", but a requested 320 on a 320 source of the same format stays "original".
    // With only a resolved format the middle part remains "original" while the extension becomes
    // ogg. A suffix with odd characters stays in the key, which reaches the file name only as a
    // hash, and the extension falls back to "bin".
    const Case cases[] = {
        {"flac original", song(QStringLiteral("s"), QStringLiteral("FLAC")), {}, "original::original::flac", "flac"},
        {"bad suffix", song(QStringLiteral("s"), QStringLiteral("mp3?")), {}, "original::original::mp3?", "bin"},
        {"content type only", song(QStringLiteral("s"), std::nullopt, QStringLiteral("audio/mpeg")), {},
         "original::original::mpeg", "mpeg"},
        {"nothing known", song(QStringLiteral("s"), std::nullopt), {}, "original::original::unknown", "bin"},
        {"transcode", song(QStringLiteral("s"), QStringLiteral("flac"), {}, 900),
         {.qualityFormat = QStringLiteral("Opus"), .resolvedFormat = QStringLiteral("opus"), .resolvedBitRate = 128,
          .transcodingApplied = true},
         "128::opus::flac", "opus"},
        {"same bit rate", song(QStringLiteral("s"), QStringLiteral("mp3"), {}, 320),
         {.qualityFormat = QStringLiteral("mp3"), .resolvedBitRate = 320, .transcodingApplied = true},
         "original::original::mp3", "mp3"},
        {"resolved format", song(QStringLiteral("s"), QStringLiteral("flac")),
         {.resolvedFormat = QStringLiteral("ogg"), .resolvedBitRate = 192, .transcodingApplied = true},
         "192::original::flac", "ogg"},
        {"path in extension", song(QStringLiteral("s"), QStringLiteral("../../x")), {}, "original::original::./../x",
         "bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rollingCacheVariantKey(c.song, c.variant), QString::fromLatin1(c.key));
        EXPECT_EQ(rollingCacheExtension(c.song, c.variant), QString::fromLatin1(c.extension));
        EXPECT_TRUE(rollingCacheFileFor(c.song, c.variant, root.path()).startsWith(root.path()));
    }
}

TEST(RollingCacheFilesTest, LibraryCacheEpoch)
{
    // The epoch is the major number times 1000 plus the minor, so 2.14 gives 2014. Patch and build
    // number do not count.
    EXPECT_EQ(libraryCacheEpochOf(QStringLiteral("2.14.3+77")), 2014);
    EXPECT_EQ(libraryCacheEpochOf(QStringLiteral("0.7.2")), 7);
    // A minor of 1000 is rejected because 1.1000 would give 2000, the same as 2.0. The first
    // function throws on bad input and the second answers nullopt.
    for (const char* bad : {"1.0", "1.2.3.4", "1.1000.0", "-1.2.3", "a.b.c", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(libraryCacheEpochOf(QString::fromLatin1(bad)), InvalidAppVersionException);
        EXPECT_EQ(libraryCacheEpoch(QString::fromLatin1(bad)), std::nullopt);
    }
}

TEST(StorageCapacityTest, FreeBytesOfTheVolume)
{
    QTemporaryDir dir;
    const auto free = downloadStorageFreeBytes(dir.path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
    // A folder not made yet is measured on its nearest existing parent.
    EXPECT_EQ(downloadStorageFreeBytes(dir.filePath(QStringLiteral("a/b/c"))).has_value(), true);
    // A content address is not a path on a mounted volume, so there is no figure to give.
    EXPECT_EQ(downloadStorageFreeBytes(QStringLiteral("content://tree/1")), std::nullopt);
}

TEST(AndroidSafStorageTest, ChannelErrorsAndListingEntries)
{
    // The channel sends no message here, so the caller's text is used. The NO_SPACE code is turned
    // into OS error 28, which is ENOSPC on Linux.
    try {
        AndroidSafStorage::throwFileSystemError({QStringLiteral("NO_SPACE"), std::nullopt},
                                                QStringLiteral("Could not write into the selected folder."));
        FAIL();
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not write into the selected folder."));
        ASSERT_TRUE(error.osError());
        EXPECT_EQ(error.osError()->code, 28);
    }
    // A message from the channel wins over the caller's text, and an unrecognised code carries no
    // OS error.
    try {
        AndroidSafStorage::throwFileSystemError({QStringLiteral("OTHER"), QStringLiteral("said")}, QStringLiteral("x"));
        FAIL();
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("said"));
        EXPECT_FALSE(error.osError());
    }
    // An entry without a size is accepted and counts as 0 bytes.
    EXPECT_EQ(AndroidSafStorage::documentFromMap({{QStringLiteral("uri"), QStringLiteral("content://a")},
                                                  {QStringLiteral("relativePath"), QStringLiteral("a/b.flac")}})
                  .size,
              0);
    // The address has to be a string; a number is rejected and not converted.
    EXPECT_THROW(AndroidSafStorage::documentFromMap({{QStringLiteral("uri"), 5}}), std::invalid_argument);
    EXPECT_THROW(AndroidSafStorage().listRecursively(QStringLiteral("content://t")), MissingPlatformChannelException);
}

// Gives these tests their own suite name on top of the database fixture.
class RollingCacheManagerTest : public DaoTest {};

TEST_F(RollingCacheManagerTest, TouchFollowsTheNewestId)
{
    addSong(QStringLiteral("new"));
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                        "cache_type, download_status) VALUES ('new', '/x', 1, 'mp3', 5, 'rolling', 'complete')"));
    // Links the old id to the new one. The cached row exists only under the new id, so the touch
    // below has to look up the alias to find it.
    exec(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, matched_at) "
                        "VALUES ('song', 'old', 'new', 'test', 10)"));
    RollingCacheManager manager(*db_);
    runTask(manager.touch(QStringLiteral("old")));
    // The row started at 5, so any current time exceeds 1000 and the test does not depend on the
    // clock.
    EXPECT_GT(count(QStringLiteral("SELECT last_accessed_at FROM cached_tracks WHERE song_id = 'new'")), 1000);
}

} // namespace
} // namespace tarlo::test
