/*
 * Checks how a song's id, title, artist and extension become a path for a permanent download, and
 * which root folder that path starts from. The fixture makes a fresh temporary root for a test,
 * pathFor sends a row through the static pathForSong, and relative strips the root so that
 * expectations read as artist/title.ext. Names are checked on an empty root, while the clash and
 * link tests put real files and links on disk because the resolver looks there. Root selection
 * goes through an instance built on getters that read local variables, which the test changes
 * between calls.
 */
#include "features/downloads/data/permanent_download_path_resolver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo::test {
namespace {

// Sets only the fields that naming depends on. An artist of nullopt leads to the "Unknown Artist"
// folder.
SongsTableData songRow(const QString& id, const QString& title, std::optional<QString> artist)
{
    SongsTableData song;
    song.id = id;
    song.title = title;
    song.artistName = std::move(artist);
    return song;
}

// Makes the parent folders first, because QFile creates a file but not its directory. The function
// must return void for ASSERT_TRUE to compile, and a failed assertion leaves only this helper, not
// the calling test.
void touchFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Computes the clash suffix independently of the resolver: the first 8 hex digits of the SHA-1 of
// the id's UTF-8 bytes. A change of hash or length in the resolver shows up here as a mismatch.
QString hashOf(const QString& id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

class PathResolverTest : public ::testing::Test {
protected:
    // The root is a child of the temporary directory, so tests can place files outside the root
    // that still share its file system. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); root_ = dir_.filePath(QStringLiteral("root")); QDir().mkpath(root_); }
    QString relative(const QString& path) const { return QDir(root_).relativeFilePath(path); }
    // The id is passed on its own as well as in the row, since pathForSong also accepts a null row
    // and then has nothing else to name the file by.
    QString pathFor(const SongsTableData& song, const QString& ext = QStringLiteral("flac"), const QSet<QString>& reserved = {},
                    const std::optional<QString>& existing = std::nullopt) const
    {
        return PermanentDownloadPathResolver::pathForSong(ext, reserved, &song, song.id, root_, existing);
    }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(PathResolverTest, NamesOfSongs)
{
    // Ten letters over the 120 that a title keeps.
    const QString longLetters(130, QLatin1Char('a'));
    // The 119 letters are followed by a character of two UTF-16 units, at indexes 119 and 120. A
    // plain cut at 120 would keep only its first half, so the whole character has to go and 119
    // letters remain.
    QString surrogateAt120(119, QLatin1Char('b'));
    surrogateAt120 += QString::fromUcs4(U"\U0001F3B5") + QStringLiteral("tail");
    // Cutting at 120 keeps the 118 letters plus a dot and a space. Trailing dots and spaces must
    // therefore be stripped after the cut too, which leaves 118.
    const QString cutLeavesDots = QString(118, QLatin1Char('c')) + QStringLiteral(". xyz");
    struct Case {
        const char* name;
        SongsTableData song;
        QString ext;
        QString expected;
    };
    // A title left empty once dots and spaces are stripped falls back to the id, and a blank id to
    // "Unknown Track". Reserved device names are matched without regard to case on the part before
    // the first dot, so "Aux.mp3 remix" gets an underscore while COM10 does not. Tab, line feed
    // and control characters become one underscore apiece, but inner spaces stay. An extension
    // that holds a slash or line feed, or has 11 letters, turns into "bin".
    const Case cases[] = {
        {"separators", songRow(QStringLiteral("1"), QStringLiteral("AC/DC: Live?"), QStringLiteral("AC/DC")), QStringLiteral("flac"),
         QStringLiteral("AC_DC/AC_DC_ Live_.flac")},
        {"dots only", songRow(QStringLiteral("song-7"), QStringLiteral(" . . "), QStringLiteral("A")), QStringLiteral("mp3"),
         QStringLiteral("A/song-7.mp3")},
        {"dots and no id", songRow(QStringLiteral(" "), QStringLiteral("..."), std::nullopt), QStringLiteral("mp3"),
         QStringLiteral("Unknown Artist/Unknown Track.mp3")},
        {"dot dot", songRow(QStringLiteral("id"), QStringLiteral(".."), QStringLiteral("..")), QStringLiteral("mp3"),
         QStringLiteral("Unknown Artist/id.mp3")},
        {"trailing dots", songRow(QStringLiteral("id"), QStringLiteral("Intro..."), QStringLiteral("Band. ")), QStringLiteral("mp3"),
         QStringLiteral("Band/Intro.mp3")},
        {"reserved artist", songRow(QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("con")), QStringLiteral("mp3"),
         QStringLiteral("_con/t.mp3")},
        {"reserved title", songRow(QStringLiteral("id"), QStringLiteral("Aux.mp3 remix"), QStringLiteral("a")), QStringLiteral("mp3"),
         QStringLiteral("a/_Aux.mp3 remix.mp3")},
        {"superscript", songRow(QStringLiteral("id"), QString::fromUtf8("COM\u00B9"), QStringLiteral("a")), QStringLiteral("mp3"),
         QString::fromUtf8("a/_COM\u00B9.mp3")},
        {"COM10", songRow(QStringLiteral("id"), QStringLiteral("COM10"), QStringLiteral("a")), QStringLiteral("mp3"),
         QStringLiteral("a/COM10.mp3")},
        {"white space and controls", songRow(QStringLiteral("id"), QStringLiteral(" a \t\n b\x01 "), QStringLiteral("x")), QStringLiteral("mp3"),
         QStringLiteral("x/a __ b_.mp3")},
        {"long", songRow(QStringLiteral("id"), longLetters, QStringLiteral("x")), QStringLiteral("mp3"),
         QStringLiteral("x/") + QString(120, QLatin1Char('a')) + QStringLiteral(".mp3")},
        {"surrogate at the cut", songRow(QStringLiteral("id"), surrogateAt120, QStringLiteral("x")), QStringLiteral("mp3"),
         QStringLiteral("x/") + QString(119, QLatin1Char('b')) + QStringLiteral(".mp3")},
        {"cut leaves dots", songRow(QStringLiteral("id"), cutLeavesDots, QStringLiteral("x")), QStringLiteral("mp3"),
         QStringLiteral("x/") + QString(118, QLatin1Char('c')) + QStringLiteral(".mp3")},
        {"bad extension", songRow(QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("x")), QStringLiteral("m/p3"),
         QStringLiteral("x/t.bin")},
        {"long extension", songRow(QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("x")), QStringLiteral("abcdefghijk"),
         QStringLiteral("x/t.bin")},
        {"extension ending in a line feed", songRow(QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("x")),
         QStringLiteral("mp3\n"), QStringLiteral("x/t.bin")},
        {"upper extension", songRow(QStringLiteral("id"), QStringLiteral("t"), QStringLiteral("x")), QStringLiteral("FLAC"),
         QStringLiteral("x/t.flac")},
    };
    // Three cases expect x/t.bin and pass without a clash suffix, so asking for a path leaves no
    // file behind at that path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relative(pathFor(c.song, c.ext)), c.expected);
    }
}

TEST_F(PathResolverTest, LongCjkNamesFitTheFileSystem)
{
    // 200 CJK characters are 600 UTF-8 bytes: the name is cut to fit 255
    // bytes on a character, the clash suffix and extension included.
    QString cjk;
    // Uses 200 different consecutive characters of three UTF-8 bytes each, so the limit in bytes
    // is reached long before the one in characters would be enough.
    for (int i = 0; i < 200; ++i) {
        cjk += QChar(0x4E00 + i);
    }
    const auto song = songRow(QStringLiteral("cjk"), cjk, cjk);
    const QString first = pathFor(song);
    const QString name = QFileInfo(first).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    // The artist folder is a single path component as well and has the same 255 byte limit.
    EXPECT_LE(QFileInfo(first).dir().dirName().toUtf8().size(), 255);
    // An unpaired surrogate would come back from UTF-8 as a replacement character and break this
    // equality.
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
    // Creating the file shows that the file system accepts the name, and it also occupies the name
    // so that the next call has to add a suffix.
    touchFile(first);
    ASSERT_TRUE(QFileInfo::exists(first));
    const QString second = pathFor(song);
    EXPECT_NE(second, first);
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255);
    // The suffix and extension take 16 bytes: two for the space and bracket, eight for the hash
    // and six for "].flac". That leaves at most 239 bytes for the title, or 79 of these
    // characters.
    EXPECT_TRUE(QFileInfo(second).fileName().contains(QStringLiteral(" [") + hashOf(QStringLiteral("cjk")) + QStringLiteral("].flac")));
    touchFile(second);
    EXPECT_TRUE(QFileInfo::exists(second));
}

// The steps share one plain path and run in order, since each relies on what the step before left
// on disk.
TEST_F(PathResolverTest, ClashesReservationsAndOwnFiles)
{
    const auto a = songRow(QStringLiteral("a"), QStringLiteral("Same"), QStringLiteral("Artist"));
    const auto b = songRow(QStringLiteral("b"), QStringLiteral("Same"), QStringLiteral("Artist"));
    // Nothing is created here, so the clash in the next call comes from the reserved set alone.
    const QString plain = pathFor(a);
    // Running at once: the second gets the first hash suffix.
    const QString other = pathFor(b, QStringLiteral("flac"), {plain});
    EXPECT_EQ(relative(other), QStringLiteral("Artist/Same [") + hashOf(QStringLiteral("b")) + QStringLiteral("].flac"));
    touchFile(plain);
    // The song that owns the plain file gets it back.
    EXPECT_EQ(pathFor(a, QStringLiteral("flac"), {}, plain), plain);
    // A second name of the same file (a hard link) counts as its own file.
    const QString link = dir_.filePath(QStringLiteral("elsewhere.flac"));
    // A hard link needs both names on one file system, which holds because both lie under dir_.
    // The two path strings differ, so the resolver can recognise the file only by its identity on
    // disk.
    ASSERT_EQ(::link(QFile::encodeName(plain).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(pathFor(a, QStringLiteral("flac"), {}, link), plain);
    // A dangling link at the plain name is not free.
    QFile::remove(plain);
    // The target is never created, so an existence check that follows links reports nothing at
    // this name. The link itself still occupies it.
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("nowhere")), plain));
    EXPECT_NE(pathFor(b), plain);
    // Removes the link itself. Left in place, the next touchFile would write through it and create
    // the target instead of a regular file.
    QFile::remove(plain);

    touchFile(plain);
    const QString hash = hashOf(QStringLiteral("b"));
    touchFile(QDir(root_).filePath(QStringLiteral("Artist/Same [") + hash + QStringLiteral("].flac")));
    // Together with the name carrying the bare hash, the numbers 2 to 100 make 100 taken suffixes,
    // which uses up the attempts.
    for (int i = 2; i <= 100; ++i) {
        touchFile(QDir(root_).filePath(QStringLiteral("Artist/Same [%1-%2].flac").arg(hash).arg(i)));
    }
    try {
        pathFor(b);
        // FAIL records the failure and returns. It is reached only if the call above did not
        // throw.
        FAIL();
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No free download path after 100 attempts."));
    }
}

TEST_F(PathResolverTest, WithoutASongRowAndThroughALink)
{
    // With no row the title comes from the existing path's file name without its extension. That
    // path does not have to exist, and its folder plays no part in the result.
    EXPECT_EQ(relative(PermanentDownloadPathResolver::pathForSong(QStringLiteral("mp3"), {}, nullptr, QStringLiteral("s9"), root_,
                                                                  QStringLiteral("/old/place/My Song.mp3"))),
              QStringLiteral("Unknown Artist/My Song.mp3"));
    EXPECT_EQ(relative(PermanentDownloadPathResolver::pathForSong(QStringLiteral("mp3"), {}, nullptr, QStringLiteral("s9"), root_)),
              QStringLiteral("Unknown Artist/s9.mp3"));

    // An artist folder that is a link out of the root is refused.
    QTemporaryDir outside;
    // Compared as text, Evil/t.flac lies inside the root. Only resolving the link shows that it
    // leads elsewhere.
    ASSERT_TRUE(QFile::link(outside.path(), QDir(root_).filePath(QStringLiteral("Evil"))));
    try {
        pathFor(songRow(QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("Evil")));
        FAIL();
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Download path escapes its root."));
    }
    // The refusal comes before anything is written through the link.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(PathResolverTest, RootsAndTheirProblems)
{
    const QString support = dir_.filePath(QStringLiteral("support"));
    bool enabled = false;
    std::optional<QString> custom;
    // The getters capture by reference, so later changes to enabled and custom reach the same
    // resolver on its next call.
    PermanentDownloadPathResolver resolver([&] { return enabled; }, [&] { return custom; }, [&] { return support; });
    EXPECT_EQ(resolver.resolveDownloadRoot(), support + QStringLiteral("/permanent/audio"));
    // The support folder was not made beforehand, so resolving the application root also creates
    // it with its parents.
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/permanent/audio")).isDir());

    const QString file = dir_.filePath(QStringLiteral("a-file"));
    touchFile(file);
    const QString readOnly = dir_.filePath(QStringLiteral("read-only"));
    // Mode 0555 allows listing and entering but not creating files. The folder passes as a
    // directory and fails only when it is written to.
    QDir().mkpath(readOnly);
    ::chmod(QFile::encodeName(readOnly).constData(), 0555);
    struct Case {
        const char* name;
        std::optional<QString> path;
        std::optional<DownloadFolderProblem> problem;
    };
    // A blank path counts as unset, and a path that names a regular file counts as missing.
    const Case cases[] = {
        {"unset", std::nullopt, DownloadFolderProblem::unset},
        {"blank", QStringLiteral("   "), DownloadFolderProblem::unset},
        {"missing", dir_.filePath(QStringLiteral("gone")), DownloadFolderProblem::missing},
        {"a file", file, DownloadFolderProblem::missing},
        // Root writes through file modes: a read-only file system instead.
        {"read-only", ::geteuid() == 0 ? QStringLiteral("/sys") : readOnly, DownloadFolderProblem::inaccessible},
        {"usable", root_, std::nullopt},
    };
    enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        custom = c.path;
        if (c.problem) {
            try {
                resolver.resolveDownloadRoot();
                FAIL();
            } catch (const DownloadFolderUnavailableException& error) {
                EXPECT_EQ(error.problem(), *c.problem);
                EXPECT_EQ(error.message(), QStringLiteral("Custom download folder needs attention."));
                // The exception names the kind of problem but does not carry the folder's path.
                EXPECT_TRUE(error.path().isEmpty());
                if (*c.problem == DownloadFolderProblem::inaccessible) {
                    ASSERT_TRUE(error.osError());
                    // Which code arrives depends on what refuses the write: file permissions or a
                    // file system mounted read-only.
                    EXPECT_TRUE(error.osError()->code == EACCES || error.osError()->code == EPERM || error.osError()->code == EROFS);
                }
            }
        } else {
            EXPECT_EQ(resolver.resolveDownloadRoot(), QDir::cleanPath(*c.path));
        }
        // Checks that no probe file for testing write access stays behind. The name starts with a
        // dot, so QDir::Hidden is needed to list it.
        if (c.path && QFileInfo(*c.path).isDir() && !c.path->startsWith(QLatin1String("/sys"))) {
            EXPECT_TRUE(QDir(*c.path).entryList({QStringLiteral(".tarlo-write-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        }
    }
    // Arguments win over the getters.
    EXPECT_EQ(resolver.resolveDownloadRoot(false), support + QStringLiteral("/permanent/audio"));
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
}

TEST(DeleteIfExistsTest, MissingAndPresent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    // No path and a path without a file are both accepted quietly. An exception from either call
    // would fail the test.
    deleteIfExists(std::nullopt);
    deleteIfExists(path);
    touchFile(path);
    deleteIfExists(path);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace tarlo::test
