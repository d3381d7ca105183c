/*
 * Runs FLAC files made by sox through the tag writer, then reads them back with metaflac and a
 * full decode, so that tags and audio are judged by tools other than the code under test. The
 * fixture gives each media test a fresh folder and song, and raw comment blocks are spliced in
 * where sox would not write such entries. Writes go through a side file ending in .tarlo-writing
 * that is renamed over the song, which is why the tests look for leftovers, block that name or
 * kill the writer midway. The last test needs no audio: it maps paths to a download root and back,
 * through a symbolic link.
 */
#include "features/downloads/data/permanent_download_media_identity.h"
#include "features/downloads/domain/download_root_identity.h"

#include "common/file_moves.h"
#include "common/file_system_exception.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarlo::test {
namespace {

// Failures are recorded with EXPECT, so the output is returned even then and the calling test goes
// on. Both sox and metaflac have to be found on the PATH.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// An ASSERT here leaves just this helper, not the calling test. The file is flushed and closed
// when it goes out of scope, so the bytes can be read back right after the call.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Lengths inside a comment block are little-endian, unlike the big-endian block length in a FLAC
// header. The bytes are copied as they lie in memory, so this relies on a little-endian host.
QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

// Replaces the file's comment block with these raw entries (a count that
// differs from the entries makes a damaged block).
QByteArray withRawComments(const QByteArray& flac, const QList<QByteArray>& entries, std::optional<quint32> count = std::nullopt)
{
    // Skips the four-byte "fLaC" marker. The walk ends only at a comment block, so the input must
    // have one.
    qint64 offset = 4;
    while (true) {
        const quint8 type = quint8(flac[offset]);
        // A 24-bit big-endian length: bytes 00 01 02 give 258. Without the quint8 casts, bytes
        // from 0x80 up could turn negative where char is signed.
        const qint64 length = (qint64(quint8(flac[offset + 1])) << 16) | (qint64(quint8(flac[offset + 2])) << 8) | quint8(flac[offset + 3]);
        if ((type & 0x7f) == 4) {
            // The 9 is the length of "reference", the vendor text that comes before the entry
            // count.
            QByteArray body = le32(9) + "reference" + le32(count.value_or(quint32(entries.size())));
            for (const QByteArray& entry : entries) {
                body += le32(quint32(entry.size())) + entry;
            }
            QByteArray header(4, 0);
            // The whole type byte is kept, because its top bit marks the last metadata block and a
            // reader uses it to find where the audio starts.
            header[0] = char(type);
            header[1] = char((body.size() >> 16) & 0xff);
            header[2] = char((body.size() >> 8) & 0xff);
            header[3] = char(body.size() & 0xff);
            // The tail starts after the old header and body, so the new body may have another size
            // than the old one.
            return flac.left(offset) + header + body + flac.mid(offset + 4 + length);
        }
        offset += 4 + length;
    }
}

class MediaIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        flac_ = dir_.filePath(QStringLiteral("song.flac"));
        run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                    QStringLiteral("1"), flac_, QStringLiteral("synth"), QStringLiteral("2"),
                                    QStringLiteral("sine"), QStringLiteral("440")});
    }
    // Raw samples carry no header or tags, so equal bytes mean equal audio whatever the metadata
    // says.
    QByteArray decoded(const QString& path)
    {
        return run(QStringLiteral("sox"), {path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")});
    }
    // One comment per line, in file order. Splitting on newlines works as long as no value
    // contains one.
    QStringList exportedTags(const QString& path)
    {
        return QString::fromUtf8(run(QStringLiteral("metaflac"), {QStringLiteral("--export-tags-to=-"), path}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
    QString flac_;
};

// The first song id entry is replaced in place, whatever its case, and the later duplicate goes.
// The fingerprint had no entry, so it is added at the end: eight entries, less one, plus one, is
// eight again.
TEST_F(MediaIdentityTest, TagsKeepEveryOtherCommentAndTheAudio)
{
    writeAll(flac_, withRawComments(test::fileBytes(flac_), {"ARTIST=One", "ARTIST=Two", "title=lower case", "no equals sign",
                                                     "tarlo_song_id=old-1", "=leading", "TARLO_SONG_ID=old-2", "ALBUM=A"}));
    const QByteArray audioBefore = decoded(flac_);
    const QStringList before = exportedTags(flac_);
    // Makes sure the odd entries, such as the one without an equals sign, really got into the file
    // and are exported.
    ASSERT_EQ(before.size(), 8);

    PermanentDownloadMediaIdentity identity;
    const QString fingerprint = profileFingerprint(QStringLiteral(" https://Music.example|Me "));
    // The server and user text is trimmed and lower-cased before hashing, so spelling variants of
    // one profile share a fingerprint.
    EXPECT_EQ(fingerprint, QString::fromLatin1(QCryptographicHash::hash("https://music.example|me", QCryptographicHash::Sha256).toHex()));
    runTask(identity.writeIdentityTags(flac_, fingerprint, QStringLiteral("song-9")));

    const QStringList after = exportedTags(flac_);
    EXPECT_EQ(after, (QStringList{QStringLiteral("ARTIST=One"), QStringLiteral("ARTIST=Two"), QStringLiteral("title=lower case"),
                                  QStringLiteral("no equals sign"), QStringLiteral("TARLO_SONG_ID=song-9"), QStringLiteral("=leading"),
                                  QStringLiteral("ALBUM=A"), QStringLiteral("TARLO_PROFILE_FINGERPRINT=") + fingerprint}));
    EXPECT_EQ(decoded(flac_), audioBefore);
    EXPECT_FALSE(QFileInfo::exists(flac_ + QStringLiteral(".tarlo-writing")));
    const auto tags = readFlacComments(flac_);
    EXPECT_EQ(tags.value(QStringLiteral("TARLO_SONG_ID")), QStringLiteral("song-9"));
    // Names are looked up in upper case, and of two entries with the same name the later one wins.
    EXPECT_EQ(tags.value(QStringLiteral("ARTIST")), QStringLiteral("Two"));
    EXPECT_EQ(tags.value(QStringLiteral("TITLE")), QStringLiteral("lower case"));

    // The same values again: the file is not touched.
    const QDateTime modified = QFileInfo(flac_).lastModified();
    const QByteArray bytes = test::fileBytes(flac_);
    // Lets the clock move on, so a rewrite would show in the modification time even if it produced
    // the same bytes.
    QThread::msleep(20);
    runTask(identity.writeIdentityTags(flac_, fingerprint, QStringLiteral("song-9")));
    EXPECT_EQ(QFileInfo(flac_).lastModified(), modified);
    EXPECT_EQ(test::fileBytes(flac_), bytes);

    // No server: the fingerprint is empty text.
    EXPECT_EQ(profileFingerprint(std::nullopt), QString());
    runTask(identity.writeIdentityTags(flac_, profileFingerprint(QStringLiteral("  ")), QStringLiteral("song-9")));
    // The tag is written with an empty value rather than left out; the default "absent" tells the
    // two apart.
    EXPECT_EQ(readFlacComments(flac_).value(QStringLiteral("TARLO_PROFILE_FINGERPRINT"), QStringLiteral("absent")), QString());
}

TEST_F(MediaIdentityTest, FilesThatAreNotTaggedStayAsTheyAre)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString file;
    };
    // Read before the loop, because the "not flac" case overwrites this same song.flac.
    const QByteArray flac = test::fileBytes(flac_);
    QByteArray noComments = flac;
    {
        // Turn the comment block into padding (type 1).
        qint64 offset = 4;
        while ((quint8(noComments[offset]) & 0x7f) != 4) {
            offset += 4 + ((qint64(quint8(noComments[offset + 1])) << 16) | (qint64(quint8(noComments[offset + 2])) << 8)
                           | quint8(noComments[offset + 3]));
        }
        // Keeps the last-block bit and the length, so the file is still well formed and merely
        // lacks comments.
        noComments[offset] = char((quint8(noComments[offset]) & 0x80) | 1);
    }
    // The damaged block claims five entries and holds one. The last case has good FLAC bytes, so
    // it is the file name alone that keeps it untagged.
    const Case cases[] = {
        {"damaged count", withRawComments(flac, {"ARTIST=A"}, 5), QStringLiteral("damaged.flac")},
        {"no comment block", noComments, QStringLiteral("plain.flac")},
        {"not flac", QByteArray("ID3...."), QStringLiteral("song.flac")},
        {"other extension", flac, QStringLiteral("song.mp3")},
    };
    PermanentDownloadMediaIdentity identity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(c.file);
        writeAll(path, c.bytes);
        // Skipping a file is not an error: an exception here would fail the test.
        runTask(identity.writeIdentityTags(path, QStringLiteral("f"), QStringLiteral("s")));
        EXPECT_EQ(test::fileBytes(path), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tarlo-writing")));
    }
}

TEST_F(MediaIdentityTest, AFailedWriteLeavesTheOldBytes)
{
    // The tagged copy cannot be made (its name is taken by a folder): the
    // file keeps its bytes and the error reaches the caller.
    const QString path = dir_.filePath(QStringLiteral("a.flac"));
    QFile::copy(flac_, path);
    const QByteArray bytes = test::fileBytes(path);
    // A folder under that name blocks the write for root too, which a missing permission would
    // not.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tarlo-writing")));
    PermanentDownloadMediaIdentity identity;
    EXPECT_THROW(runTask(identity.writeIdentityTags(path, QStringLiteral("f"), QStringLiteral("s"))), FileSystemException);
    EXPECT_EQ(test::fileBytes(path), bytes);
    QDir(path + QStringLiteral(".tarlo-writing")).removeRecursively();
    // The rename itself is tried three times and then fails.
    EXPECT_THROW(runTask(renameWithRetry(dir_.filePath(QStringLiteral("missing")), path)), FileSystemException);
    EXPECT_EQ(test::fileBytes(path), bytes);
}

TEST_F(MediaIdentityTest, KilledMidRewriteLeavesTheOldOrTheNewFileWhole)
{
    const QString big = dir_.filePath(QStringLiteral("big.flac"));
    // White noise hardly compresses, so a minute of stereo makes a file big enough for a kill to
    // land during the copy.
    run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                QStringLiteral("2"), big, QStringLiteral("synth"), QStringLiteral("60"), QStringLiteral("whitenoise")});
    const QByteArray original = test::fileBytes(big);
    const QByteArray audio = decoded(big);
    const QString part = big + QStringLiteral(".tarlo-writing");
    const QList<QPair<QString, QString>> comments{{QStringLiteral("TARLO_SONG_ID"), QStringLiteral("x")}};
    // Encoded before the fork, so the child just hands ready pointers to rename.
    const QByteArray nativePart = QFile::encodeName(part);
    const QByteArray nativeBig = QFile::encodeName(big);
    // The delays, in microseconds, aim the kill at different stages, from early in the copy to
    // possibly after the rename.
    for (int delayUs : {2000, 8000, 20000, 60000}) {
        SCOPED_TRACE(delayUs);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test. Exceptions are swallowed and _exit skips
        // destructors, otherwise the child would delete the temporary folder it shares with the
        // parent.
        if (child == 0) {
            try {
                if (writeFlacWithComments(big, part, comments) == FlacRewrite::written) {
                    ::rename(nativePart.constData(), nativeBig.constData());
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        ::usleep(useconds_t(delayUs));
        ::kill(child, SIGKILL);
        // A child that has already exited keeps its process id until this wait, so the kill cannot
        // hit another process. Waiting also ensures nothing is still writing when the file is
        // read.
        int status = 0;
        ::waitpid(child, &status, 0);
        const QByteArray now = test::fileBytes(big);
        const bool old = now == original;
        const bool tagged = readFlacComments(big).value(QStringLiteral("TARLO_SONG_ID")) == QStringLiteral("x");
        EXPECT_TRUE(old || tagged);
        // Holds for both outcomes, since tagging does not change the samples.
        EXPECT_EQ(decoded(big), audio);
        // The kill may leave a partial side file or a tagged song; both are reset for the next
        // delay.
        QFile::remove(part);
        writeAll(big, original);
    }
}

TEST(DownloadRootIdentityTest, RelativePathsKeysAndMarker)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    QDir().mkpath(real + QStringLiteral("/Artist"));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    const auto identity = DownloadRootIdentity::of(link);
    // The absolute path keeps the link as given, while the resolved path follows it. Files are
    // recognised under either spelling.
    EXPECT_EQ(identity.absolutePath, link);
    EXPECT_EQ(identity.resolvedPath, QFileInfo(real).canonicalFilePath());
    EXPECT_EQ(relativePathOf(identity, link + QStringLiteral("/Artist/a.flac")), QStringLiteral("Artist/a.flac"));
    EXPECT_EQ(relativePathOf(identity, identity.resolvedPath + QStringLiteral("/Artist/a.flac")), QStringLiteral("Artist/a.flac"));
    // The root itself has no relative path, and "realx" shares the root's leading letters without
    // being inside it.
    EXPECT_EQ(relativePathOf(identity, link), std::nullopt);
    EXPECT_EQ(relativePathOf(identity, dir.filePath(QStringLiteral("realx/a.flac"))), std::nullopt);
    // Paths that need cleaning are cleaned; names that only look like dots stay.
    const struct {
        const char* tail;
        std::optional<QString> relative;
    } paths[] = {
        {"/Artist/../a.flac", QStringLiteral("a.flac")},
        {"//Artist//a.flac", QStringLiteral("Artist/a.flac")},
        {"/./Artist/a.flac", QStringLiteral("Artist/a.flac")},
        {"/Artist/.", QStringLiteral("Artist")},
        {"/Artist/..", std::nullopt},
        {"/Artist/", QStringLiteral("Artist")},
        {"/../real/Artist/a.flac", QStringLiteral("Artist/a.flac")},
        {"/.hidden/...flac", QStringLiteral(".hidden/...flac")},
        {"/.../..a/a..", QStringLiteral(".../..a/a..")},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(relativePathOf(identity, identity.resolvedPath + QLatin1String(c.tail)), c.relative) << c.tail;
    }
    EXPECT_EQ(absolutePathOf(identity, QStringLiteral("Artist/a.flac")), identity.resolvedPath + QStringLiteral("/Artist/a.flac"));
    // Relative paths are refused rather than cleaned: "a//b" would stay inside the root and still
    // gives nothing.
    for (const char* bad : {"../x.flac", "a/../../x", "/etc/passwd", "", "a//b"}) {
        EXPECT_EQ(absolutePathOf(identity, QString::fromLatin1(bad)), std::nullopt) << bad;
    }
    // Backslashes become slashes and the leading "./" goes, but letter case stays.
    EXPECT_EQ(pathKey(identity, QStringLiteral(".\\Artist\\A.flac")), QStringLiteral("Artist/A.flac"));
    EXPECT_FALSE(pathsIgnoreCase(identity));
    EXPECT_TRUE(isSameOrWithin(real, real));
    EXPECT_TRUE(isSameOrWithin(real, real + QStringLiteral("/a")));
    EXPECT_FALSE(isSameOrWithin(real, real + QStringLiteral("x/a")));

    // A folder that does not exist cannot be resolved, so the absolute path stands in.
    const auto missing = DownloadRootIdentity::of(dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(missing.resolvedPath, missing.absolutePath);

    const QString database = dir.filePath(QStringLiteral("tarlo.sqlite"));
    EXPECT_FALSE(repairMarkerExists(database));
    // The marker's path comes from the database path; the database file itself is not needed.
    writeEmptyFileFlushed(repairMarkerFile(database));
    EXPECT_TRUE(repairMarkerExists(database));
}

} // namespace
} // namespace tarlo::test
