/*
 * Checks what the start-up clean-up deletes and, just as much, what it must leave alone. The tests
 * build real files, directories and links below a temporary root, run one clean-up function and
 * then look at the disk. One group covers what a self-update leaves behind, its work directories
 * and the backup beside the installation; the other covers the purge of old cover art caches,
 * which writes a marker and then does no further work. Tests that need an entry of another user
 * skip themselves where the process may not change owners.
 */
#include <gtest/gtest.h>

#include "app/startup/startup_cleanup.h"
#include "features/settings/data/update_installer.h"
#include "common/file_system_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace tarlo {
namespace {

// Someone else's user id, for entries this process must leave alone.
constexpr uid_t kOtherUser = 65534;

// Creates missing parent directories and replaces what the file held. The file is closed on
// return, so its content is on disk for the code under test. A failed open ends only this helper,
// not the calling test.
void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Does not create parents: the directory that holds the link must exist, so callers write a file
// there first. The target is not checked.
void makeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// QFileInfo::exists() follows links and is false for a dangling one; the second test catches that.
// A false result thus means that nothing of that name is left, not even a broken link.
bool exists(const QString& path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Gives the path to another user; false where this process may not.
bool giveAway(const QString& path)
{
    // lchown changes a link itself rather than its target, and only this one entry: what lies
    // inside a directory keeps its owner.
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// Each test gets a fresh root, removed with all its contents when the fixture goes.
class StartupCleanup : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }
    // Only builds the name; nothing is created.
    QString path(const QString& relative) const { return root_.filePath(relative); }

    QTemporaryDir root_;
};

// Four entries bear the update prefix or resemble it, and only the real directory of the user may
// go. The link, the plain file and the directory with another prefix each miss one condition.
TEST_F(StartupCleanup, UpdateDirectoriesOfTheUserGoAndNothingElse)
{
    const QString tmp = path(QStringLiteral("tmp"));
    const QString outside = path(QStringLiteral("outside/keep.txt"));
    writeFile(outside);
    // The user's own work directory, with a link out of it that must not be followed.
    writeFile(tmp + QStringLiteral("/tarlo_update_own/staging/tarlo"));
    // One link to a file and one to a directory: both must be deleted as links. Following the
    // second would empty the outside directory and take keep.txt with it.
    makeLink(outside, tmp + QStringLiteral("/tarlo_update_own/link"));
    makeLink(path(QStringLiteral("outside")), tmp + QStringLiteral("/tarlo_update_own/staging/dirlink"));
    // A link named like one, to a directory of the user.
    QDir().mkpath(path(QStringLiteral("linked")));
    writeFile(path(QStringLiteral("linked/inside")));
    makeLink(path(QStringLiteral("linked")), tmp + QStringLiteral("/tarlo_update_link"));
    // A plain file with such a name, and an unrelated directory.
    writeFile(tmp + QStringLiteral("/tarlo_update_file"));
    writeFile(tmp + QStringLiteral("/other_update_dir/file"));

    removeLeftoverUpdateDirectories(tmp);

    EXPECT_FALSE(exists(tmp + QStringLiteral("/tarlo_update_own")));
    EXPECT_TRUE(QFile::exists(outside));
    // Asks for the link itself; the file behind it is checked separately on the next line.
    EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/tarlo_update_link")).isSymLink());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("linked/inside"))));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/tarlo_update_file")));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/other_update_dir/file")));
}

TEST_F(StartupCleanup, UpdateDirectoryOfAnotherUserStays)
{
    const QString tmp = path(QStringLiteral("tmp"));
    const QString foreign = tmp + QStringLiteral("/tarlo_update_foreign");
    writeFile(foreign + QStringLiteral("/file"));
    // Only the directory changes hands, the file in it remains the user's. The directory's owner
    // alone must be enough to keep both.
    if (!giveAway(foreign)) {
        GTEST_SKIP() << "this user cannot give a directory to another user (needs root)";
    }
    // Inside the user's own directory, another user's entry stays too, and so does its parent.
    const QString own = tmp + QStringLiteral("/tarlo_update_mixed");
    writeFile(own + QStringLiteral("/theirs/file"));
    writeFile(own + QStringLiteral("/mine"));
    ASSERT_TRUE(giveAway(own + QStringLiteral("/theirs")));

    removeLeftoverUpdateDirectories(tmp);

    EXPECT_TRUE(QFile::exists(foreign + QStringLiteral("/file")));
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/theirs/file")));
    // An entry that has to stay does not stop the work: its sibling still goes, although their
    // common parent remains.
    EXPECT_FALSE(exists(own + QStringLiteral("/mine")));
}

// Runs the same removal over three things that can sit at the backup's path. Only a real directory
// may go.
TEST_F(StartupCleanup, OnlyTheSelfUpdatersOwnBackupGoes)
{
    // The make function puts the entry at the backup path and may use the second path for a link's
    // target. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* name;
        void (*make)(const QString& backup, const QString& elsewhere);
        bool removed;
    };
    const Case cases[] = {
        {"directory", [](const QString& b, const QString&) { writeFile(b + QStringLiteral("/tarlo")); }, true},
        {"file", [](const QString& b, const QString&) { writeFile(b); }, false},
        {"symlink", [](const QString& b, const QString& e) { writeFile(e + QStringLiteral("/x")); makeLink(e, b); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no entry of an earlier one is in the way.
        QTemporaryDir base;
        const QString install = base.filePath(QStringLiteral("install"));
        writeFile(install + QStringLiteral("/tarlo"));
        // A ".backup" beside the executable is no self-update's and stays.
        writeFile(install + QStringLiteral("/plugins.backup/keep"));
        // The backup lies beside the install directory, not inside it: for base/install/tarlo it
        // is base/install.backup.
        const QString backup = install + QStringLiteral(".backup");
        c.make(backup, base.filePath(QStringLiteral("elsewhere")));
        // Confirms that the code and the test mean the same path. Otherwise the cases that expect
        // the entry to stay would pass even if the clean-up looked elsewhere.
        ASSERT_EQ(selfUpdateBackupPath(install + QStringLiteral("/tarlo")), backup);

        removeLeftoverBackupDirectories(install + QStringLiteral("/tarlo"));

        EXPECT_EQ(exists(backup), !c.removed);
        EXPECT_TRUE(QFile::exists(install + QStringLiteral("/plugins.backup/keep")));
        EXPECT_TRUE(QFile::exists(install + QStringLiteral("/tarlo")));
        // Keeping the link is not enough; the directory it points to must still have its file.
        if (QString::fromLatin1(c.name) == QLatin1String("symlink")) {
            EXPECT_TRUE(QFile::exists(base.filePath(QStringLiteral("elsewhere/x"))));
        }
    }
}

// Here the backup itself belongs to the user and only the directory around it does not, so that
// directory's owner must decide. Where the process is root the system would not refuse the
// deletion, and the file survives only because the clean-up holds back.
TEST_F(StartupCleanup, BackupInADirectoryOfAnotherUserStays)
{
    const QString parent = path(QStringLiteral("system"));
    const QString install = parent + QStringLiteral("/tarlo");
    writeFile(install + QStringLiteral("/tarlo"));
    writeFile(install + QStringLiteral(".backup/tarlo"));
    if (!giveAway(parent)) {
        GTEST_SKIP() << "this user cannot give a directory to another user (needs root)";
    }
    removeLeftoverBackupDirectories(install + QStringLiteral("/tarlo"));
    EXPECT_TRUE(QFile::exists(install + QStringLiteral(".backup/tarlo")));
}

TEST_F(StartupCleanup, ABuildTheUpdaterStartedLeavesItsBackupAndWorkDirectory)
{
    const QString install = path(QStringLiteral("install"));
    writeFile(install + QStringLiteral("/tarlo"));
    writeFile(install + QStringLiteral(".backup/tarlo"));
    const QString temporary = path(QStringLiteral("tmp"));
    writeFile(temporary + QStringLiteral("/tarlo_update_abc123/tarlo-update-handshake"), "pending");
    // The variable holds the full path of the handshake file inside the work directory, in the
    // file system's own encoding.
    qputenv(kUpdateHandshakeVariable, QFile::encodeName(temporary + QStringLiteral("/tarlo_update_abc123/tarlo-update-handshake")));
    cleanUpLeftovers(install + QStringLiteral("/tarlo"), temporary);
    // The environment belongs to the whole process, so the variable must not outlast this step.
    // The handshake file stays as it was; the variable's absence is the only difference between
    // the two runs.
    qunsetenv(kUpdateHandshakeVariable);
    EXPECT_TRUE(QFile::exists(install + QStringLiteral(".backup/tarlo")));
    EXPECT_TRUE(QFile::exists(temporary + QStringLiteral("/tarlo_update_abc123/tarlo-update-handshake")));

    // Without the updater's mark both go.
    cleanUpLeftovers(install + QStringLiteral("/tarlo"), temporary);
    EXPECT_FALSE(exists(install + QStringLiteral(".backup")));
    EXPECT_FALSE(exists(temporary + QStringLiteral("/tarlo_update_abc123")));
}

// Needs no fixture, because both functions judge a name alone and never look at the disk.
TEST(LegacyCoverArtNames, MatchOnlyTheOldCacheNames)
{
    // What each of the two functions must say about the name. No name in the table belongs to both
    // groups.
    struct Case {
        const char* name;
        bool supportFile;
        bool temporaryEntry;
    };
    // A base name may be followed by an underscore and exactly 16 lower-case hexadecimal digits:
    // 0123456789abcdef matches, while 15 or 17 digits do not. The ending decides the group: bare
    // names are temporary entries, those with a .json or .db ending are support files.
    const Case cases[] = {
        {"tarlo_cover_art_cache.json", true, false},
        {"tarlo_cover_art_cache.json.tmp", true, false},
        {"tarlo_system_artwork_cache_0123456789abcdef.db", true, false},
        {"tarlo_system_artwork_cache.db-wal", true, false},
        {"tarlo_cover_art_cache.db-shm", true, false},
        {"tarlo_cover_art_cache.db-journal", true, false},
        {"tarlo_cover_art_cache", false, true},
        {"tarlo_cover_art_cache_0123456789abcdef", false, true},
        {"tarlo_system_artwork_cache_fedcba9876543210", false, true},
        // Upper-case or 15 hexadecimal digits, other suffixes, other prefixes.
        {"tarlo_cover_art_cache_0123456789ABCDEF", false, false},
        {"tarlo_cover_art_cache_0123456789abcde", false, false},
        {"tarlo_cover_art_cache_0123456789abcdef0", false, false},
        {"tarlo_cover_art_cache.json.bak", false, false},
        {"Tarlo_cover_art_cache.json", false, false},
        {"xtarlo_cover_art_cache", false, false},
        {"tarlo_cover_art_cache_0123456789ABCDEF.db", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLegacyCoverArtSupportFile(QString::fromLatin1(c.name)), c.supportFile);
        EXPECT_EQ(isLegacyCoverArtTemporaryEntry(QString::fromLatin1(c.name)), c.temporaryEntry);
    }
}

// The first run has work to do and leaves its marker; the second finds the marker and must leave
// even matching names in place.
TEST_F(StartupCleanup, PurgeRunsOnceAndLeavesLinksAndOtherNames)
{
    const QString support = path(QStringLiteral("support/tarlo"));
    const QString tmp = path(QStringLiteral("tmp"));
    const QString outside = path(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/target.json"));
    // The support directory does not exist yet: the purge creates it.
    writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef/entry"));
    // A plain file under the exact cache name. Unlike a plain file named like an update directory,
    // it is expected to go.
    writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache"));
    writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789ABCDEF/entry"));
    writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcde/entry"));
    // The name matches, but it is a link: both it and the directory behind it must stay.
    makeLink(outside, tmp + QStringLiteral("/tarlo_system_artwork_cache"));

    purgeLegacyCoverArtCaches(support, tmp);

    const QString marker = support + QStringLiteral("/.tarlo-cover-art-credentials-purged-v3");
    QFile markerFile(marker);
    ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(markerFile.readAll(), QByteArray("3"));
    EXPECT_FALSE(exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef")));
    EXPECT_FALSE(exists(tmp + QStringLiteral("/tarlo_cover_art_cache")));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789ABCDEF/entry")));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcde/entry")));
    EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/tarlo_system_artwork_cache")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/target.json")));
    // The marker starts with a dot, so QDir::Hidden is needed to list it. Comparing the whole list
    // also shows that the purge left nothing else in the directory it created.
    EXPECT_EQ(QDir(support).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".tarlo-cover-art-credentials-purged-v3")});

    // With the marker in place the purge does no work.
    writeFile(support + QStringLiteral("/tarlo_cover_art_cache.json"));
    writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache"));
    purgeLegacyCoverArtCaches(support, tmp);
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/tarlo_cover_art_cache.json")));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/tarlo_cover_art_cache")));
}

// In the support directory a matching name is not enough: the entry must also be a plain file.
TEST_F(StartupCleanup, PurgeDeletesOnlyOwnPlainFilesInTheSupportDirectory)
{
    const QString support = path(QStringLiteral("support"));
    const QString outside = path(QStringLiteral("outside.json"));
    writeFile(outside);
    writeFile(support + QStringLiteral("/tarlo_cover_art_cache.json"));
    writeFile(support + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef.db-wal"));
    writeFile(support + QStringLiteral("/tarlo.sqlite.sqlite"));
    // A directory under a name that would match as a file, and below it a link under another such
    // name; neither may be deleted.
    QDir().mkpath(support + QStringLiteral("/tarlo_system_artwork_cache.db"));
    makeLink(outside, support + QStringLiteral("/tarlo_system_artwork_cache.json"));

    // Created empty, so that this run has only the support directory to deal with.
    QDir().mkpath(path(QStringLiteral("tmp")));
    purgeLegacyCoverArtCaches(support, path(QStringLiteral("tmp")));

    EXPECT_FALSE(exists(support + QStringLiteral("/tarlo_cover_art_cache.json")));
    EXPECT_FALSE(exists(support + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef.db-wal")));
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/tarlo.sqlite.sqlite")));
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/tarlo_system_artwork_cache.db")).isDir());
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/tarlo_system_artwork_cache.json")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(StartupCleanup, PurgeFailureLeavesNoMarkerAndMissingDirectoryIsAnError)
{
    // An empty support path is refused with an exception instead of being taken for some default
    // place.
    EXPECT_THROW(purgeLegacyCoverArtCaches(QString(), path(QStringLiteral("tmp"))), std::runtime_error);

    // A support path that is a file cannot be created: a file-system error, no marker.
    const QString blocked = path(QStringLiteral("blocked"));
    writeFile(blocked);
    // The parent of the wanted directory is a plain file, so creating it must fail, and the purge
    // has to report that rather than carry on.
    EXPECT_THROW(purgeLegacyCoverArtCaches(blocked + QStringLiteral("/tarlo"), path(QStringLiteral("tmp"))),
                 FileSystemException);
    EXPECT_FALSE(QFile::exists(blocked + QStringLiteral("/tarlo/.tarlo-cover-art-credentials-purged-v3")));
}

} // namespace
} // namespace tarlo
