/*
 * Checks how permanent downloads move between folders: switching the custom folder on and off,
 * laying files out under artist and title, queueing controller actions, and the bare file moves
 * underneath. A typical case seeds a song, its file and its cached_tracks row through addDownload,
 * runs one service call or recovery step, and compares the stored path, the bytes on disk and
 * app_settings. The service reads the folder setting from customFolder_ but stores a change in the
 * database, so a case that needs the two to agree sets customFolder_ itself. Cases needing a tiny
 * file system or another uid run this binary again as a child, which an environment variable tells
 * which folder to use. FileMoveTest needs neither database nor service.
 */
#include "features/downloads/download_worker_test_fixture.h"

#include "features/downloads/data/download_folder_relocation.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/custom_download_folder_controller.h"

#include "common/file_system_exception.h"
#include "database/sqlite/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarlo::test {
namespace {

// A file that cannot be opened reads as "<missing>" and an empty one as no bytes, so a comparison
// tells the two apart.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders and replaces old content. The bytes are flushed when the QFile goes
// out of scope, so the file is complete once this returns. A failed ASSERT leaves just this
// helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Folder changes and normalisation against a real database and real folders.
class DownloadRelocationTest : public DownloadWorkerTest {
protected:
    // The lambdas read customFolder_ at call time, so a test can change the folder after the
    // service has been created.
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        DownloadServiceInputs inputs = baseInputs();
        inputs.customDownloadFolderEnabled = [this] {
            // The probe runs before the value is read, so it sees the state the service has
            // reached when it asks. Calling an empty std::function would throw, hence the test.
            if (folderEnabledProbe_) {
                folderEnabledProbe_();
            }
            return customFolder_.has_value();
        };
        inputs.customDownloadFolderPath = [this] { return customFolder_; };
        createService(std::move(inputs));
        appRoot_ = root();
    }

    // A song by "Artist <id>" titled "Song <id>" with a permanent file.
    QString addDownload(const QString& id, const QString& path, const QByteArray& bytes = {})
    {
        addSong(id);
        // Title and artist together decide the path that canonical() expects; the suffix gives its
        // extension.
        exec(QStringLiteral("UPDATE songs SET artist_name = ?, suffix = 'mp3' WHERE id = ?"),
             {QStringLiteral("Artist ") + id, id});
        // The default body names the song, so a move that mixed up two files would show in the
        // bytes. Empty bytes mean this default, so an empty file cannot be made through this
        // helper.
        writeFile(path, bytes.isEmpty() ? QByteArray("audio of ") + id.toUtf8() : bytes);
        // The row says mp3 whatever the path ends in; a test with other audio has to correct the
        // row and the song's suffix.
        addPermanentTrack(id, path, QStringLiteral("mp3"));
        return path;
    }
    // Gives a marker instead of a path when the song has no row, so a forgotten download can be
    // compared like a moved one.
    QString storedPath(const QString& id)
    {
        const QStringList paths = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ?"), {id});
        return paths.isEmpty() ? QStringLiteral("<no row>") : paths.first();
    }
    // The column name is spliced into the text because SQL cannot bind one, so pass literal names.
    // The cast makes a flag read "1" or "0", while NULL and a table without a row give two
    // different markers.
    QString setting(const QString& column)
    {
        const QStringList values =
            texts(QStringLiteral("SELECT COALESCE(CAST(%1 AS TEXT), '<null>') FROM app_settings").arg(column));
        return values.isEmpty() ? QStringLiteral("<no row>") : values.first();
    }
    // The path the layout gives a song made by addDownload: for "a" it is "Artist a/Song a.mp3"
    // below the folder. The one arg() call fills both places. The extension is fixed, so a FLAC
    // case builds its own target.
    QString canonical(const QString& folder, const QString& id) const
    {
        return QDir(folder).filePath(QStringLiteral("Artist %1/Song %1.mp3").arg(id));
    }

    // The folder setting as the service is told it; no value means the feature is off.
    // setCustomFolder does not change this field.
    std::optional<QString> customFolder_;
    // Runs at each look at the folder setting.
    std::function<void()> folderEnabledProbe_;
    // The root taken in SetUp, while no custom folder was set.
    QString appRoot_;
};

// Three starting points: "a" under an odd name in the app's root, "b" already laid out there, and
// "c" already inside the new folder. The first two move to their layout paths; "c" keeps its own
// name, as enabling does not rename what the user already had there.
TEST_F(DownloadRelocationTest, EnablingMovesEveryFileIntoTheFolderAndKeepsThoseAlreadyThere)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("Old/a.mp3")));
    // The companion file holding the type has to travel with the audio and take its new name,
    // ending up as "Song a.mp3.mime".
    writeFile(QDir(appRoot_).filePath(QStringLiteral("Old/a.mp3.mime")), "audio/mpeg");
    addDownload(QStringLiteral("b"), QDir(appRoot_).filePath(QStringLiteral("Artist b/Song b.mp3")));
    const QString inside = addDownload(QStringLiteral("c"), QDir(custom).filePath(QStringLiteral("mine/c.mp3")));

    runTask(service_->setCustomFolder(true, custom));

    EXPECT_EQ(storedPath(QStringLiteral("a")), canonical(custom, QStringLiteral("a")));
    EXPECT_EQ(readAll(canonical(custom, QStringLiteral("a"))), QByteArray("audio of a"));
    EXPECT_EQ(readAll(canonical(custom, QStringLiteral("a")) + QStringLiteral(".mime")), QByteArray("audio/mpeg"));
    EXPECT_EQ(storedPath(QStringLiteral("b")), canonical(custom, QStringLiteral("b")));
    EXPECT_EQ(storedPath(QStringLiteral("c")), inside);
    EXPECT_EQ(readAll(inside), QByteArray("audio of c"));
    // The emptied artist folders go, the root stays.
    EXPECT_FALSE(QFileInfo::exists(QDir(appRoot_).filePath(QStringLiteral("Old"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(appRoot_).filePath(QStringLiteral("Artist b"))));
    EXPECT_TRUE(QFileInfo(appRoot_).isDir());
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("1"));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_path")), custom);
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_storage_kind")), QStringLiteral("filesystem"));
    // The moved files are in the new folder's manifest.
    const auto manifest = openManifest(custom);
    // Records are keyed by the path relative to the folder, not by the absolute path stored in the
    // database.
    const auto records = readManifest(*manifest);
    EXPECT_TRUE(records.contains(QStringLiteral("Artist a/Song a.mp3")));
    EXPECT_TRUE(records.contains(QStringLiteral("Artist b/Song b.mp3")));
}

// Four downloads, one for each place a file can be when the folder is turned off: in it, gone from
// it, in the app's root, and outside both.
TEST_F(DownloadRelocationTest, DisablingLeavesTheFolderAsItIsAndForgetsItsFiles)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    // Makes the custom folder the one in use, so that the call below is a change away from it.
    customFolder_ = custom;
    const QString inCustom = addDownload(QStringLiteral("a"), QDir(custom).filePath(QStringLiteral("x/a.mp3")));
    addDownload(QStringLiteral("gone"), QDir(custom).filePath(QStringLiteral("x/gone.mp3")));
    // Only the file goes; the row still points to it. Dropping such a row would lose the one sign
    // that the song has to be fetched again.
    QFile::remove(QDir(custom).filePath(QStringLiteral("x/gone.mp3")));
    addDownload(QStringLiteral("b"), QDir(appRoot_).filePath(QStringLiteral("loose/b.mp3")));
    const QString elsewhere = addDownload(QStringLiteral("e"), dir_.filePath(QStringLiteral("elsewhere/e.mp3")));

    runTask(service_->setCustomFolder(false));

    // The custom folder keeps its file; its row is gone so it is no longer listed.
    EXPECT_EQ(readAll(inCustom), QByteArray("audio of a"));
    EXPECT_EQ(storedPath(QStringLiteral("a")), QStringLiteral("<no row>"));
    // A row whose file had gone stays for recovery to handle.
    EXPECT_EQ(storedPath(QStringLiteral("gone")), QDir(custom).filePath(QStringLiteral("x/gone.mp3")));
    // The change also lays out what is in the app's root: "loose/b.mp3" becomes "Artist b/Song
    // b.mp3".
    EXPECT_EQ(storedPath(QStringLiteral("b")), canonical(appRoot_, QStringLiteral("b")));
    EXPECT_EQ(storedPath(QStringLiteral("e")), elsewhere);
    EXPECT_EQ(readAll(elsewhere), QByteArray("audio of e"));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_path")), QStringLiteral("<null>"));
}

// The nested folder lies inside both the old and the new choice. "a" has to be judged by the new
// folder and keep its row, while "b" is only in the old one, so its row is forgotten and its file
// left alone.
TEST_F(DownloadRelocationTest, SwitchingToAFolderInsideTheCurrentOneKeepsItsFiles)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    const QString nested = QDir(custom).filePath(QStringLiteral("music"));
    QDir().mkpath(nested);
    customFolder_ = custom;
    const QString kept = addDownload(QStringLiteral("a"), QDir(nested).filePath(QStringLiteral("a.mp3")));
    const QString left = addDownload(QStringLiteral("b"), QDir(custom).filePath(QStringLiteral("b.mp3")));

    runTask(service_->setCustomFolder(true, nested));

    EXPECT_EQ(storedPath(QStringLiteral("a")), kept);
    EXPECT_EQ(storedPath(QStringLiteral("b")), QStringLiteral("<no row>"));
    EXPECT_EQ(readAll(left), QByteArray("audio of b"));
}

// A change is all or nothing: when one move fails, the files, rows and artist folders of the moves
// already made are put back.
TEST_F(DownloadRelocationTest, AFailedMovePutsEveryMovedFileAndRowBack)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    QStringList ids{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s4"),
                    QStringLiteral("s5")};
    QHash<QString, QString> before;
    for (const QString& id : ids) {
        // The old paths are remembered because the rollback must restore these, not the layout
        // names.
        before.insert(id, addDownload(id, QDir(appRoot_).filePath(QStringLiteral("old/%1.mp3").arg(id))));
    }
    // The fifth file's artist folder cannot be made: a file has its name.
    writeFile(QDir(custom).filePath(QStringLiteral("Artist s5")), "not a folder");
    // A blank stored format: the move takes the song's suffix, and the row
    // put back keeps it.
    exec(QStringLiteral("UPDATE cached_tracks SET format = ' ' WHERE song_id = 's1'"));

    EXPECT_THROW(runTask(service_->setCustomFolder(true, custom)), FileSystemException);

    EXPECT_EQ(texts(QStringLiteral("SELECT format FROM cached_tracks ORDER BY song_id")),
              (QStringList{"mp3", "mp3", "mp3", "mp3", "mp3"}));

    for (const QString& id : ids) {
        EXPECT_EQ(storedPath(id), before.value(id)) << id.toStdString();
        EXPECT_EQ(readAll(before.value(id)), QByteArray("audio of ") + id.toUtf8()) << id.toStdString();
        EXPECT_FALSE(QFileInfo::exists(canonical(custom, id))) << id.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(custom).filePath(QStringLiteral("Artist ") + id)) && id != QStringLiteral("s5"));
    }
    // The setting still reads as off, so later downloads do not go to a folder that the files
    // never reached.
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));
    // The flag has to be cleared on failure too, or each later folder change would be refused as
    // busy.
    EXPECT_FALSE(service_->maintenanceRunning());
}

// The identity tags of a moved file are written where it lands; when that
// fails on the disk the file stays moved and the change goes on.
TEST_F(DownloadRelocationTest, AMovedFileThatCannotBeTaggedStaysMoved)
{
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    const QString scratch = dir_.filePath(QStringLiteral("scratch.flac"));
    // A real FLAC file is needed, since made-up bytes could not show that tagging failed because
    // of the disk.
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                      QStringLiteral("1"), scratch, QStringLiteral("synth"), QStringLiteral("0.2"),
                                      QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0);
    const QByteArray flac = readAll(scratch);
    addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("Old/a.flac")), flac);
    // addDownload records mp3, so row and song are corrected here; the target below then ends in
    // ".flac".
    exec(QStringLiteral("UPDATE cached_tracks SET format = 'flac'"));
    exec(QStringLiteral("UPDATE songs SET suffix = 'flac'"));
    const QString target = QDir(custom).filePath(QStringLiteral("Artist a/Song a.flac"));
    // The tag rewrite's temporary name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral(".tarlo-writing")));

    runTask(service_->setCustomFolder(true, custom));

    EXPECT_EQ(storedPath(QStringLiteral("a")), target);
    // The bytes equal the source exactly, so the failed rewrite left no half-written tags behind.
    EXPECT_EQ(readAll(target), flac);
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("1"));
}

TEST_F(DownloadRelocationTest, FolderChangesThatCannotStartChangeNothing)
{
    const QString stored = addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("old/a.mp3")));
    try {
        // A path of blanks counts as no path and is refused with its own message, before the
        // folder is looked at.
        runTask(service_->setCustomFolder(true, QStringLiteral("  ")));
        ADD_FAILURE() << "enabling without a path";
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("A custom download folder path is required when enabling the feature."));
    }
    // A folder that does not exist is reported as a folder problem, which callers can tell from a
    // failed move.
    EXPECT_THROW(runTask(service_->setCustomFolder(true, dir_.filePath(QStringLiteral("absent")))),
                 DownloadFolderUnavailableException);
    EXPECT_EQ(storedPath(QStringLiteral("a")), stored);
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));
}

TEST_F(DownloadRelocationTest, ASecondMaintenanceWhileOneRunsIsRefused)
{
    // Holds the first maintenance open until the test lets go, so the overlap does not depend on
    // timing.
    Completer<Unit> release;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The named
    // function stays in scope until the first task has finished, so the captured completer
    // outlives the wait.
    std::function<QCoro::Task<void>()> hold = [release]() -> QCoro::Task<void> { co_await release.wait(); };
    auto first = service_->runMaintenance(hold);
    EXPECT_TRUE(service_->maintenanceRunning());
    try {
        runTask(service_->setCustomFolder(false));
        ADD_FAILURE() << "second maintenance ran";
    } catch (const DownloadMaintenanceBusyError& error) {
        EXPECT_STREQ(error.what(), "Download maintenance is already in progress.");
    }
    // This must come before waiting for the first task, which would otherwise never end.
    release.complete();
    runTask(std::move(first));
    EXPECT_FALSE(service_->maintenanceRunning());
}

// The two songs start alike, with odd names in the root; server_deleted_at is the only thing that
// makes "d" keep its name.
TEST_F(DownloadRelocationTest, NormalisationRenamesFilesButKeepsServerDeletedOnes)
{
    addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("odd name.mp3")));
    const QString deleted = addDownload(QStringLiteral("d"), QDir(appRoot_).filePath(QStringLiteral("odd d.mp3")));
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id = 'd'"));

    runTask(worker_->runRecoveryStep(DownloadRecoveryStep::normalizeLayout));

    EXPECT_EQ(storedPath(QStringLiteral("a")), canonical(appRoot_, QStringLiteral("a")));
    EXPECT_EQ(readAll(canonical(appRoot_, QStringLiteral("a"))), QByteArray("audio of a"));
    EXPECT_EQ(storedPath(QStringLiteral("d")), deleted);
}

// Searches hidden files too, as a name that starts with a dot would otherwise be missed. An empty
// list shows that a copy, failed or finished, left no temporary file.
QStringList partFilesBelow(const QString& folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (file.endsWith(QStringLiteral(".tarlo-part"))) {
            found << file;
        }
    }
    return found;
}

// Runs this binary again with one test selected and the environment given;
// exit code 77 (no namespace, no uid change) means the helper could not start.
struct ChildRun {
    // Stays at -1 for a child that crashed or was killed, so such a run cannot pass for a success.
    int exitCode = -1;
    QByteArray output;
};
// Waits up to two minutes. A child still running then is killed and waited for again, so that it
// has ended before the QProcess is destroyed.
ChildRun runChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Callers look for the helper's own error text, which goes to standard error, in the same
    // output as the test results.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return ChildRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

// Inside a private mount namespace with a 2 MiB tmpfs at TARLO_TMPFS_DIR
// (started by RelocationOntoASmallTmpfs below).
TEST_F(DownloadRelocationTest, TmpfsChildFolderChangeOntoASmallFileSystem)
{
    const QString custom = QString::fromLocal8Bit(qgetenv("TARLO_TMPFS_DIR"));
    if (custom.isEmpty()) {
        GTEST_SKIP() << "runs inside the tmpfs helper only";
    }
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(QFile::encodeName(appRoot_).constData(), &here), 0);
    ASSERT_EQ(::stat(QFile::encodeName(custom).constData(), &there), 0);
    // Different devices mean that rename cannot work, so the moves below have to copy.
    ASSERT_NE(here.st_dev, there.st_dev);
    QHash<QString, QString> before;
    QHash<QString, QByteArray> bodies;
    for (int i = 1; i <= 5; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        // Five files of 460 KiB make 2300 KiB, more than the 2048 KiB of the tmpfs, while four
        // make 1840 KiB and fit. Each body repeats its own letter, from 'b' for s1 to 'f' for s5,
        // so a swapped file would show.
        bodies.insert(id, QByteArray(460 * 1024, char('a' + i)));
        before.insert(id, addDownload(id, QDir(appRoot_).filePath(QStringLiteral("old/%1.mp3").arg(id)), bodies.value(id)));
    }

    // Four fit, the fifth runs out of space: all four go back.
    try {
        runTask(service_->setCustomFolder(true, custom));
        ADD_FAILURE() << "five files fitted into 2 MiB";
    } catch (const FileSystemException& error) {
        // The system's error has to survive the rollback; the exception type alone would not tell
        // a full disk from another failure.
        ASSERT_TRUE(error.osError());
        EXPECT_EQ(error.osError()->code, 28);
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        EXPECT_EQ(storedPath(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(readAll(it.value()), bodies.value(it.key())) << it.key().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(custom).filePath(QStringLiteral("Artist ") + it.key())))
            << it.key().toStdString();
    }
    EXPECT_TRUE(partFilesBelow(custom).isEmpty());
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));

    // Without the fifth the change goes through, every file copied whole.
    exec(QStringLiteral("DELETE FROM cached_tracks WHERE song_id = 's5'"));
    // The four files fit only if the failed attempt gave its space back, so this success checks
    // the clean-up as well.
    runTask(service_->setCustomFolder(true, custom));
    for (int i = 1; i <= 4; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        EXPECT_EQ(storedPath(id), canonical(custom, id));
        EXPECT_EQ(readAll(canonical(custom, id)), bodies.value(id));
        // After a copy the source has to be deleted, which a rename would have done by itself.
        EXPECT_FALSE(QFileInfo::exists(before.value(id)));
    }
    EXPECT_TRUE(partFilesBelow(custom).isEmpty());
}

TEST_F(DownloadRelocationTest, RelocationOntoASmallTmpfs)
{
    // Either variable means this is already a child run, and starting another from it would nest
    // without end.
    if (!qgetenv("TARLO_TMPFS_DIR").isEmpty() || !qgetenv("TARLO_OTHER_UID_CHILD").isEmpty()) {
        GTEST_SKIP() << "helper run";
    }
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    // "$1" is the mount point and "$2" this binary. A failed mount exits with 77, and exec lets
    // the test's own exit code come through in place of the shell's.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=2m tmpfs \"$1\" 2>/dev/null || exit 77; "
        "TARLO_TMPFS_DIR=\"$1\" exec \"$2\" --gtest_filter=DownloadRelocationTest.TmpfsChild*");
    // Mapping the user to root in a new namespace allows the mount without real root, and the
    // mount goes when the child ends. The second "sh" fills "$0", so the path after it becomes
    // "$1".
    const ChildRun child = runChild(QStringLiteral("unshare"),
                                    {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                     QStringLiteral("sh"), mountPoint.path(), QCoreApplication::applicationFilePath()},
                                    QProcessEnvironment::systemEnvironment());
    if (child.exitCode == 77 || child.exitCode == 1 && child.output.contains("unshare:")) {
        GTEST_SKIP() << "no private mount namespace here: " << child.output.toStdString();
    }
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // A child that skips its test also exits with 0, so without this line a run that checked
    // nothing would pass.
    EXPECT_FALSE(child.output.contains("[  SKIPPED ]")) << child.output.toStdString();
}

// Run as an unprivileged uid (started by RefusedFoldersAsAnotherUser below):
// a folder it may not write to is refused before anything moves, and the
// folder check reports it as inaccessible.
TEST_F(DownloadRelocationTest, OtherUidChildFolderItMayNotWriteTo)
{
    const QString locked = QString::fromLocal8Bit(qgetenv("TARLO_OTHER_UID_CHILD"));
    if (locked.isEmpty()) {
        GTEST_SKIP() << "runs as another uid only";
    }
    // Root may write whatever the mode bits say, so as root this case would prove nothing.
    ASSERT_NE(::geteuid(), 0u);
    const QString stored = addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("old/a.mp3")));
    try {
        runTask(service_->setCustomFolder(true, locked));
        ADD_FAILURE() << "a read-only folder was taken";
    } catch (const DownloadFolderUnavailableException& error) {
        EXPECT_EQ(error.problem(), DownloadFolderProblem::inaccessible);
    }
    EXPECT_EQ(storedPath(QStringLiteral("a")), stored);
    EXPECT_EQ(readAll(stored), QByteArray("audio of a"));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));
    // Hidden entries count too: a refused folder must not be left with a probe file or a manifest.
    EXPECT_TRUE(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The refused change stored nothing, so the folder is set by hand to see the separate check
    // report the same problem.
    customFolder_ = locked;
    EXPECT_FALSE(runTask(worker_->ensureCustomFolderAvailable(false)));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::inaccessible);
}

TEST_F(DownloadRelocationTest, RefusedFoldersAsAnotherUser)
{
    if (!qgetenv("TARLO_TMPFS_DIR").isEmpty() || !qgetenv("TARLO_OTHER_UID_CHILD").isEmpty()) {
        GTEST_SKIP() << "helper run";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing to another uid needs root";
    }
    // Owned by root and closed to others; the temporary directories of the
    // child live under the world-writable temp folder.
    const QString locked = dir_.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // QTemporaryDir makes its folder for the owner alone; without this the other uid could not
    // even reach the locked folder inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    // Listing and entering stay allowed and only writing is denied, so the refusal comes from the
    // missing write permission.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARLO_OTHER_UID_CHILD"), locked);
    // The child may not use root's home, so it gets one it can write to.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    // The supplementary groups are dropped as well, since one of them could still grant access
    // that the new uid lacks.
    const ChildRun child = runChild(QStringLiteral("setpriv"),
                                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                                     QStringLiteral("--gtest_filter=DownloadRelocationTest.OtherUidChild*")},
                                    environment);
    // Only a failure that setpriv itself names leads to a skip; a failing child test goes on to
    // the checks below.
    if (child.exitCode != 0 && child.output.contains("setpriv:")) {
        GTEST_SKIP() << "cannot change uid here: " << child.output.toStdString();
    }
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_FALSE(child.output.contains("[  SKIPPED ]")) << child.output.toStdString();
}

TEST_F(DownloadRelocationTest, TheFolderControllerRunsOneActionAtATimeAndHandsOverTheScan)
{
    ManualDownloadMatchingController matching;
    CustomDownloadFolderController controller(*service_, matching);
    // Records the state at each signal, so both the order and the number of changes can be
    // compared at the end.
    QList<bool> busy;
    QObject::connect(&controller, &CustomDownloadFolderController::busyChanged, [&] { busy << controller.busy(); });
    // No custom folder is set yet, so there is nothing to scan and no result. It still counts as
    // an action and gives the first busy pair.
    EXPECT_FALSE(runTask(controller.rescan()).has_value());

    const QString custom = dir_.filePath(QStringLiteral("custom"));
    QDir().mkpath(custom);
    // A file already there that no song can be told from: left for manual matching.
    writeFile(QDir(custom).filePath(QStringLiteral("Stranger/Unheard Of.mp3")), "stranger");
    addDownload(QStringLiteral("a"), QDir(appRoot_).filePath(QStringLiteral("old/a.mp3")));
    // The settings the service reads follow the stored ones.
    customFolder_ = custom;
    // What the enable leaves, read at the first look at the folder setting
    // after its hand-over: the queued disable looks first thing, before it
    // changes anything, and may do so before the enable's result is read.
    std::optional<std::pair<bool, QString>> handedOver;
    // Takes its reading once, when the preview is first there. It opens a connection of its own,
    // so it sees what has been committed without going through the service that is asking.
    folderEnabledProbe_ = [&] {
        if (!handedOver && matching.state().preview) {
            const auto path = Connection::open(databasePath())
                                  ->queryText(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'a'"));
            handedOver = {matching.state().pendingPaths.contains(QStringLiteral("Stranger/Unheard Of.mp3")),
                          path.value_or(QStringLiteral("<no row>"))};
        }
    };
    // The probe refers to locals of this test, while the service belongs to the fixture and
    // outlives them. Declared after them, the guard runs first, even when an ASSERT returns early.
    const auto noProbe = qScopeGuard([this] { folderEnabledProbe_ = nullptr; });
    // Both actions are started before either is waited for, so the second has to queue behind the
    // first.
    auto enabling = controller.useCustomFolder(custom);
    auto again = controller.disableCustomFolder();
    EXPECT_TRUE(controller.busy());
    const PermanentDownloadImportResult result = runTask(std::move(enabling));
    // "a" was moved with its row and the stranger matches no song, so nothing is left to import.
    EXPECT_EQ(result.importedCount, 0);

    // The disable asked for meanwhile runs only now, after the enable.
    runTask(std::move(again));
    ASSERT_TRUE(handedOver) << "the enable handed its preview over";
    EXPECT_TRUE(handedOver->first) << "the unknown file is left for manual matching";
    EXPECT_EQ(handedOver->second, canonical(custom, QStringLiteral("a")));
    EXPECT_FALSE(controller.busy());
    // Busy for the rescan, then once across the two queued actions.
    EXPECT_EQ(busy, (QList<bool>{true, false, true, false}));
    // Turning the folder off also clears the preview and pending paths, which belonged to the
    // folder just left.
    EXPECT_EQ(matching.state(), ManualDownloadMatchingState{});
    // The enable moved "a" into the custom folder, so the disable forgets its row there.
    EXPECT_EQ(storedPath(QStringLiteral("a")), QStringLiteral("<no row>"));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0"));
}

// The failure belongs to the caller of the first action alone; the queue carries on with the
// second.
TEST_F(DownloadRelocationTest, AFailedFolderActionLetsTheNextOneRunAndBusyEndsOnce)
{
    ManualDownloadMatchingController matching;
    CustomDownloadFolderController controller(*service_, matching);
    QList<bool> busy;
    QObject::connect(&controller, &CustomDownloadFolderController::busyChanged, [&] { busy << controller.busy(); });
    // No path: the switch fails before anything moves.
    auto failing = controller.useCustomFolder(QString());
    auto next = controller.disableCustomFolder();
    EXPECT_TRUE(controller.busy());
    EXPECT_THROW(runTask(std::move(failing)), FileSystemException);
    // An error passed on from the first action would be thrown again here.
    runTask(std::move(next));
    EXPECT_FALSE(controller.busy());
    // Busy does not drop between the failure and the next action, so listeners see one stretch of
    // work.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("0")) << "the second one ran";
}

TEST_F(DownloadRelocationTest, AnImportFailingAfterTheSwitchIsReportedAsAFailedFolderChange)
{
    ManualDownloadMatchingController matching;
    CustomDownloadFolderController controller(*service_, matching);
    const QString custom = dir_.filePath(QStringLiteral("custom"));
    // A file the preview recognises by its artist folder and title.
    addSong(QStringLiteral("r"));
    exec(QStringLiteral("UPDATE songs SET artist_name = 'Artist r', suffix = 'mp3' WHERE id = 'r'"));
    // The file lies where the layout would put song "r", but it has no row, so the import after
    // the switch has to insert one and meets the trigger below.
    writeFile(canonical(custom, QStringLiteral("r")), "audio of r");
    // Registering it fails; nothing else writes a download row here.
    exec(QStringLiteral("CREATE TRIGGER refuse_import BEFORE INSERT ON cached_tracks "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    customFolder_ = custom;

    // The import's own error reaches the caller; blanks around a pasted
    // path are not part of the folder.
    EXPECT_THROW(runTask(controller.useCustomFolder(QStringLiteral(" ") + custom + QStringLiteral("\t "))),
                 SqliteException);
    // The switch itself stands.
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_enabled")), QStringLiteral("1"));
    // The stored path equals the folder without the space before it and the tab and space after
    // it.
    EXPECT_EQ(setting(QStringLiteral("custom_download_folder_path")), custom);
    EXPECT_EQ(storedPath(QStringLiteral("r")), QStringLiteral("<no row>"));
    EXPECT_FALSE(controller.busy());
}

// The file moves themselves: a table of the cases that must not lose or
// overwrite anything.
class FileMoveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// Goes through what may stand at the target: another file, the source itself under a second name,
// and nothing. Only the last ends in a real move.
TEST_F(FileMoveTest, MovesNeverReplaceAnotherFile)
{
    writeFile(path(QStringLiteral("src")), "source");
    writeFile(path(QStringLiteral("taken")), "other");
    EXPECT_THROW(moveFileKeepingSource(path(QStringLiteral("src")), path(QStringLiteral("taken"))), FileSystemException);
    EXPECT_EQ(readAll(path(QStringLiteral("src"))), QByteArray("source"));
    EXPECT_EQ(readAll(path(QStringLiteral("taken"))), QByteArray("other"));

    // A hard link to the source is the source: nothing to do.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("src"))).constData(),
                     QFile::encodeName(path(QStringLiteral("alias"))).constData()),
              0);
    // Both names lead to the same file, so the taken target is no conflict here, and the source
    // keeps its name.
    moveFileKeepingSource(path(QStringLiteral("src")), path(QStringLiteral("alias")));
    EXPECT_EQ(readAll(path(QStringLiteral("src"))), QByteArray("source"));

    EXPECT_THROW(moveFileKeepingSource(path(QStringLiteral("none")), path(QStringLiteral("t"))), FileSystemException);
    // The last argument lets a missing source pass quietly; by default it throws, as the call
    // above shows. Neither call creates the target.
    moveFileKeepingSource(path(QStringLiteral("none")), path(QStringLiteral("t")), true);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("t"))));

    moveFileKeepingSource(path(QStringLiteral("src")), path(QStringLiteral("moved")));
    EXPECT_EQ(readAll(path(QStringLiteral("moved"))), QByteArray("source"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src"))));
}

TEST_F(FileMoveTest, AcrossFileSystemsTheFileIsCopiedThroughAPartFile)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/tarlo-move-XXXXXX"));
    struct stat here {};
    struct stat there {};
    // On one file system the move could be a plain rename and the copy would go untested.
    if (!other.isValid() || ::stat(QFile::encodeName(dir_.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The odd 7 bytes leave a short last piece when the copy works in round blocks, so a lost tail
    // would change the result.
    const QByteArray body(3 * 1024 * 1024 + 7, 'x');
    writeFile(path(QStringLiteral("song.flac")), body);
    writeFile(path(QStringLiteral("song.flac.mime")), "audio/flac");
    const QString target = other.filePath(QStringLiteral("Artist/song.flac"));

    // A temporary name that is taken stops the copy and keeps both.
    writeFile(target + QStringLiteral(".tarlo-part"), "someone's");
    // The part name belongs to someone else, so the move must neither overwrite nor remove it, and
    // the source must stay as the only full copy.
    EXPECT_THROW(movePermanentFile(path(QStringLiteral("song.flac")), target), FileSystemException);
    EXPECT_EQ(readAll(path(QStringLiteral("song.flac"))), body);
    EXPECT_EQ(readAll(target + QStringLiteral(".tarlo-part")), QByteArray("someone's"));
    EXPECT_FALSE(QFileInfo::exists(target));
    QFile::remove(target + QStringLiteral(".tarlo-part"));

    // With the name free again, the same move succeeds and takes the ".mime" companion along.
    movePermanentFile(path(QStringLiteral("song.flac")), target);
    EXPECT_EQ(readAll(target), body);
    EXPECT_EQ(readAll(target + QStringLiteral(".mime")), QByteArray("audio/flac"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("song.flac"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("song.flac.mime"))));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tarlo-part")));
}

TEST_F(FileMoveTest, PruningStopsAtTheRootAndAtTheFirstFolderInUse)
{
    QDir().mkpath(path(QStringLiteral("root/a/b/c")));
    writeFile(path(QStringLiteral("root/a/keep")), "x");
    // Goes upwards from the deepest folder: "c" and then "b" are empty and removed, and "a" stays
    // because it holds "keep".
    pruneEmptyFolders(path(QStringLiteral("root/a/b/c")), path(QStringLiteral("root")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("root/a/b"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("root/a"))));

    QDir().mkpath(path(QStringLiteral("root/empty")));
    // Starting at the root itself removes nothing, not even the empty folder directly below it.
    pruneEmptyFolders(path(QStringLiteral("root")), path(QStringLiteral("root")));
    // A path that is not below the root is left alone, so pruning cannot climb through unrelated
    // folders.
    pruneEmptyFolders(path(QStringLiteral("outside")), path(QStringLiteral("root")));
    QFile::remove(path(QStringLiteral("root/a/keep")));
    // With "keep" gone, "a" is empty and removed, and the climb ends at the root. "root/empty"
    // survives because it is beside the path, not on it.
    pruneEmptyFolders(path(QStringLiteral("root/a")), path(QStringLiteral("root")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("root/a"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("root"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("root/empty"))).isDir());
}

} // namespace
} // namespace tarlo::test
