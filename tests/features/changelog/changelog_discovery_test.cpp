// Which release notes the home card points to after an update, from the
// running version and the seen-version file on disk.

#include "features/changelog/changelog_discovery.h"

#include "support/file_size_limit.h"
#include "support/full_tmpfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(ChangelogDiscoveryTest, TheRuleOverTheSeenFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No file and an empty file are separate cases with the same result. An empty release means no
    // discovery at all. The feature is the x.y.0 release passed on the way from the seen version
    // to the running one: 1.4.2 to 1.5.4 passes 1.5.0, while 1.5.3 to 1.5.4 passes none, and
    // neither does a downgrade from 1.6.0. Running versions with a suffix, or not in the list,
    // give nothing.
    const struct {
        const char* name;
        std::optional<QByteArray> file;
        const char* running;
        std::optional<QString> release;
        std::optional<QString> feature;
    } cases[] = {
        {"no file", std::nullopt, "1.5.4", QStringLiteral("1.5.4"), QStringLiteral("1.5.0")},
        {"from 1.5.3", QByteArray("1.5.3"), "1.5.4", QStringLiteral("1.5.4"), std::nullopt},
        {"from 1.4.2", QByteArray("1.4.2"), "1.5.4", QStringLiteral("1.5.4"), QStringLiteral("1.5.0")},
        {"seen, with a line end", QByteArray("1.5.4\n"), "1.5.4", std::nullopt, std::nullopt},
        {"garbage", QByteArray("not a version"), "1.5.4", QStringLiteral("1.5.4"), QStringLiteral("1.5.0")},
        {"empty", QByteArray(""), "1.5.4", QStringLiteral("1.5.4"), QStringLiteral("1.5.0")},
        {"downgrade", QByteArray("1.6.0"), "1.5.4", QStringLiteral("1.5.4"), std::nullopt},
        {"build suffix", std::nullopt, "1.5.4+12", std::nullopt, std::nullopt},
        {"pre-release", std::nullopt, "1.5.4-beta", std::nullopt, std::nullopt},
        {"not in the list", std::nullopt, "1.5.5", std::nullopt, std::nullopt},
        {"an older build", QByteArray("0.9.9"), "1.0.13", QStringLiteral("1.0.13"), QStringLiteral("1.0.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind, so that a row without a file really runs without
        // one.
        QFile::remove(changelogSeenVersionPath(dir.path()));
        if (c.file) {
            // The inner scope matters: the file is flushed and closed at its end, before the
            // version is read back.
            QFile file(changelogSeenVersionPath(dir.path()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        const auto result = changelogDiscoveryFor(QString::fromLatin1(c.running), readSeenChangelogVersion(dir.path()),
                                                  changelogReleases());
        // Stops here on a mismatch, because the next checks read c.release, which may be empty.
        ASSERT_EQ(result.has_value(), c.release.has_value());
        if (result) {
            EXPECT_EQ(result->release.version, *c.release);
            // Reduces the optional release to its version, so that "no feature release" can be
            // compared as well.
            EXPECT_EQ(result->featureRelease ? std::optional<QString>(result->featureRelease->version) : std::nullopt,
                      c.feature);
        }
    }

    // The file still holds 0.9.9 from the last row, so this also checks that a write replaces
    // older content.
    writeSeenChangelogVersion(dir.path(), QStringLiteral("1.5.4"));
    EXPECT_EQ(readSeenChangelogVersion(dir.path()), std::optional<QString>(QStringLiteral("1.5.4")));
    EXPECT_FALSE(changelogDiscoveryFor(QStringLiteral("1.5.4"), readSeenChangelogVersion(dir.path()),
                                       changelogReleases()));
    EXPECT_EQ(readSeenChangelogVersion(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

QByteArray checksumOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // This text can't equal a hex digest, so a file that is lost after the first checksum
        // shows up as a difference.
        return "<unreadable>";
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// A write that does not fit keeps the version seen before: an emptied file
// would point to the notes again.
TEST(ChangelogDiscoveryTest, TheSeenVersionSurvivesAFullDisk)
{
    // The size limit runs first and needs no mount, so that half is still checked when the tmpfs
    // pass is skipped.
    for (const bool tmpfs : {false, true}) {
        SCOPED_TRACE(tmpfs ? "a filled tmpfs" : "a file size limit");
        QTemporaryDir plain;
        test::FullTmpfs full;
        if (tmpfs && !full.mount()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const QString directory = tmpfs ? full.directory() : plain.path();
        // The old version has to be stored while there is still room, since it is what must
        // survive.
        writeSeenChangelogVersion(directory, QStringLiteral("1.5.3"));
        const QString path = changelogSeenVersionPath(directory);
        const QByteArray before = checksumOf(path);
        ASSERT_EQ(readSeenChangelogVersion(directory), std::optional<QString>(QStringLiteral("1.5.3")));

        // Declared outside the branch so that the limit stays in force during the write below.
        test::FileSizeLimit limit;
        if (tmpfs) {
            ASSERT_TRUE(full.fill());
        } else {
            ASSERT_TRUE(limit.arm());
        }
        // The new version differs from 1.5.3 in length and content, so even a partly written file
        // would change the checksum.
        writeSeenChangelogVersion(directory, QStringLiteral("10.20.30"));
        // Lifted before the checks. It also runs in the tmpfs pass, where arm() was not called, so
        // it has to accept that.
        limit.disarm();

        EXPECT_EQ(checksumOf(path), before);
        EXPECT_EQ(readSeenChangelogVersion(directory), std::optional<QString>(QStringLiteral("1.5.3")));
        QStringList left = QDir(directory).entryList(QDir::Files);
        // The filler belongs to the test setup; whatever else is listed would be a leftover of the
        // failed write.
        left.removeAll(QStringLiteral("filler"));
        EXPECT_EQ(left, QStringList{QStringLiteral("changelog_seen_version.txt")}) << "nothing left beside it";
    }
}

} // namespace
} // namespace tarlo
