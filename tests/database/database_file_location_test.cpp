/*
 * Runs the database location resolver on real files in temporary trees and checks which path it
 * returns and what is left in the documents and support directories. The fixture's options()
 * supply file operations that write to log_ and obey the failure switches, so a test arranges
 * files, sets switches, resolves, then compares log and directories. Directories and switches are
 * read through the fixture when an operation runs, so they may change between two resolves in one
 * test. The helpers for numbered names, headers, entities and the iOS container are tested
 * directly. The DatabaseFileLocationDefaults tests inject no file operations, so the built-in ones
 * do the moving.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/file_system_exception.h"
#include "database/database_errors.h"
#include "database/database_file_location.h"
#include "database/sqlite/connection.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

// Gives the text of the newest warning, or an empty string when the log holds none. The log is not
// cleared here, so call it right after the step whose warning is expected.
QString lastWarning()
{
    const QList<LogEntry> entries = AppLogger::warningEntries();
    return entries.isEmpty() ? QString() : entries.last().text;
}

// Written out rather than taken from kDatabaseFileName: the fixture's tests fail if the name on
// disk changes, while the DatabaseFileLocationDefaults tests follow the constant.
const QString kName = QStringLiteral("tarlo.sqlite.sqlite");

// A documents (legacy) and a support directory in a temporary tree, with
// file operations that log what they do and can be told to fail.
class LocationFixture : public ::testing::Test {
public:
    // Makes Documents but neither share nor share/tarlo. Tests rely on that gap: some check that
    // the resolver makes the directory, others put a plain file at share to block it.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        docs_ = root_.filePath(QStringLiteral("Documents"));
        support_ = root_.filePath(QStringLiteral("share/tarlo"));
        QDir().mkpath(docs_);
    }

    // The suffix is joined to the finished path, so legacy("-wal") is
    // Documents/tarlo.sqlite.sqlite-wal, the name SQLite itself gives that sidecar.
    QString legacy(const QString& suffix = {}) const { return QDir(docs_).filePath(kName) + suffix; }
    QString target(const QString& suffix = {}) const { return QDir(support_).filePath(kName) + suffix; }

    // Makes missing parent directories and replaces old content. It returns void because
    // ASSERT_TRUE needs that, so a failed open marks the test as failed but the caller carries on.
    // Being static, it can be called from the captureless lambdas in the case tables.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The marker text keeps a missing file apart from an empty one, so comparing contents also
    // proves that the file exists.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Log lines use paths relative to the root, since the temporary directory has a new random
    // name each time and absolute paths could not be compared with fixed text.
    QString rel(const QString& path) const { return QDir(root_.path()).relativeFilePath(path); }

    // The lambdas capture this, so the returned options must not outlive the fixture. A test may
    // replace single members of its copy, as the cross-device test does with copyFile.
    DatabaseFileLocationOptions options()
    {
        DatabaseFileLocationOptions o;
        o.useSupportDirectory = true;
        o.readApplicationDocumentsDirectory = [this] { return docs_; };
        o.readApplicationSupportDirectory = [this] { return support_; };
        o.renameFile = [this](const QString& from, const QString& to) {
            // Renames out of the documents tree fail as across file systems.
            if (crossDevice_ && QFileInfo(from).absolutePath() != QFileInfo(to).absolutePath()) {
                log_ << QStringLiteral("rename-fail ") + rel(from);
                throw FileSystemException(QStringLiteral("Invalid cross-device link"), from);
            }
            // Matches the bare file name: kName stops the main file but not its -wal or -shm, nor
            // the .tarlo-part copy, whose names differ.
            if (failRenameOf_ == QFileInfo(from).fileName()) {
                log_ << QStringLiteral("rename-fail ") + rel(from);
                throw FileSystemException(QStringLiteral("refused"), from);
            }
            // Logged before the rename runs, so the line records an attempt; refusals simulated
            // above are logged as rename-fail instead.
            log_ << QStringLiteral("rename %1 > %2").arg(rel(from), rel(to));
            std::filesystem::rename(from.toStdString(), to.toStdString());
        };
        o.copyFile = [this](const QString& from, const QString& to) {
            log_ << QStringLiteral("copy %1 > %2").arg(rel(from), rel(to));
            // The copy line is already in the log at this point, and no destination file has been
            // made when the refusal is thrown.
            if (failCopyOf_ == QFileInfo(from).fileName()) {
                throw FileSystemException(QStringLiteral("no space"), from);
            }
            // Without overwrite_existing, copy_file throws if the destination is already there.
            std::filesystem::copy_file(from.toStdString(), to.toStdString(),
                                       std::filesystem::copy_options::overwrite_existing);
            // The copy reports success but leaves one byte, so "main bytes" shrinks from 10 to 1
            // and the resolver can notice it only by checking the result.
            if (truncateCopies_) {
                std::filesystem::resize_file(to.toStdString(), 1);
            }
        };
        o.deleteFile = [this](const QString& file) {
            log_ << QStringLiteral("delete ") + rel(file);
            // remove returns false for a path that does not exist rather than throwing, so
            // deleting a missing file is no error here.
            std::filesystem::remove(file.toStdString());
        };
        return o;
    }

    // Directories are listed too, so one occupying a sidecar's name shows up in the result.
    // Sorting fixes the order as main, -shm, -wal, which the expected lists must follow. A missing
    // directory gives an empty list, the same as an empty one.
    QStringList filesUnder(const QString& dir) const
    {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }

    // Owns the tree and removes it when destroyed. docs_ and support_ hold absolute paths into it
    // and must be set again after root_ is swapped.
    QTemporaryDir root_;
    QString docs_;
    QString support_;
    QStringList log_;
    // Failure switches, all off at first. The two below them hold bare file names, not paths, and
    // a cleared one matches none of the files.
    bool crossDevice_ = false;
    bool truncateCopies_ = false;
    QString failRenameOf_;
    QString failCopyOf_;
};

TEST_F(LocationFixture, NothingAnywhereCreatesTheSupportDirectoryOnly)
{
    // The target path comes back although no file exists there yet; creating the database is left
    // to whoever opens it.
    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_TRUE(QFileInfo(support_).isDir());
    EXPECT_TRUE(filesUnder(support_).isEmpty());
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(LocationFixture, LegacyFileAndSidecarsAreRenamedMainFileLast)
{
    writeFile(legacy(), "main");
    writeFile(legacy(QStringLiteral("-wal")), "wal");
    writeFile(legacy(QStringLiteral("-shm")), "shm");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());

    // The order matters if the move stops halfway. A main file at the target makes the resolver
    // leave the legacy side alone, so moving it first could strand a -wal holding committed data.
    // Moved last, its presence means the sidecars have already arrived.
    EXPECT_EQ(log_, QStringList({
                        QStringLiteral("rename Documents/tarlo.sqlite.sqlite-wal > share/tarlo/tarlo.sqlite.sqlite-wal"),
                        QStringLiteral("rename Documents/tarlo.sqlite.sqlite-shm > share/tarlo/tarlo.sqlite.sqlite-shm"),
                        QStringLiteral("rename Documents/tarlo.sqlite.sqlite > share/tarlo/tarlo.sqlite.sqlite"),
                    }));
    EXPECT_TRUE(filesUnder(docs_).isEmpty());
    EXPECT_EQ(readFile(target()), "main");
    EXPECT_EQ(readFile(target(QStringLiteral("-wal"))), "wal");
    EXPECT_EQ(readFile(target(QStringLiteral("-shm"))), "shm");
}

// The same steps whether resolved at once or by the task start-up awaits;
// the task does its file work off the calling thread.
TEST_F(LocationFixture, AcrossFileSystemsCopiesAreCheckedAndSourcesDeletedLast)
{
    // Each file is first tried as a rename, then copied under a temporary name and renamed into
    // place, so the final name never shows a half-written file. Both deletes come after the last
    // rename: until then the documents directory still holds the full pair, and a failure can fall
    // back to it.
    const QStringList steps{
        QStringLiteral("rename-fail Documents/tarlo.sqlite.sqlite-wal"),
        QStringLiteral("copy Documents/tarlo.sqlite.sqlite-wal > share/tarlo/tarlo.sqlite.sqlite-wal.tarlo-part"),
        QStringLiteral("rename share/tarlo/tarlo.sqlite.sqlite-wal.tarlo-part > share/tarlo/tarlo.sqlite.sqlite-wal"),
        QStringLiteral("rename-fail Documents/tarlo.sqlite.sqlite"),
        QStringLiteral("copy Documents/tarlo.sqlite.sqlite > share/tarlo/tarlo.sqlite.sqlite.tarlo-part"),
        QStringLiteral("rename share/tarlo/tarlo.sqlite.sqlite.tarlo-part > share/tarlo/tarlo.sqlite.sqlite"),
        QStringLiteral("delete Documents/tarlo.sqlite.sqlite-wal"),
        QStringLiteral("delete Documents/tarlo.sqlite.sqlite"),
    };
    crossDevice_ = true;
    for (const bool asTask : {false, true}) {
        SCOPED_TRACE(asTask ? "as a task" : "at once");
        // The second pass must start without a target, because an existing one wins and nothing
        // would be moved. The log is emptied as well, since it is compared as a whole.
        QDir(support_).removeRecursively();
        log_.clear();
        writeFile(legacy(), "main");
        writeFile(legacy(QStringLiteral("-wal")), "wal");

        DatabaseFileLocationOptions o = options();
        // Atomic because in the task pass the copy runs on another thread while this variable
        // lives on the test's.
        std::atomic<int> onCallingThread{0};
        // Keeps the fixture's copy operation before the member is replaced. The wrapper holds it
        // by value and calls it, not itself.
        const auto copy = o.copyFile;
        o.copyFile = [&, copy](const QString& from, const QString& to) {
            onCallingThread += QThread::currentThread() == qApp->thread() ? 1 : 0;
            copy(from, to);
        };
        const QString resolved = asTask ? test::runTask(resolveDatabaseFile(o)) : resolveDatabaseFileNow(o);

        EXPECT_EQ(resolved, target());
        EXPECT_EQ(log_, steps);
        // There are two copies, -wal and main: resolving at once makes both on this thread, the
        // task makes neither here.
        EXPECT_EQ(onCallingThread.load(), asTask ? 0 : 2);
        EXPECT_TRUE(filesUnder(docs_).isEmpty());
        EXPECT_EQ(filesUnder(support_), QStringList({kName, kName + QStringLiteral("-wal")}));
        EXPECT_EQ(readFile(target()), "main");
        EXPECT_EQ(readFile(target(QStringLiteral("-wal"))), "wal");
    }
}

// Every failure while moving puts back what moved and uses the legacy file;
// no byte of either side is lost.
TEST_F(LocationFixture, FailedMovesFallBackToTheLegacyFileWithNothingLost)
{
    // One failure to provoke: arrange changes files or switches on the fixture it is given, and
    // the two lists name what must remain on each side, in sorted order.
    struct Case {
        const char* name;
        std::function<void(LocationFixture&)> arrange;
        QStringList legacyAfter;
        QStringList supportAfter;
    };
    const QString main = kName;
    const QString wal = kName + QStringLiteral("-wal");
    const QString shm = kName + QStringLiteral("-shm");
    const Case cases[] = {
        {"differing destination sidecar",
         [](LocationFixture& f) { writeFile(f.target(QStringLiteral("-shm")), "other shm"); },
         {main, shm, wal},
         {shm}},
        {"destination sidecar is a directory",
         [](LocationFixture& f) { QDir().mkpath(f.target(QStringLiteral("-shm"))); },
         {main, shm, wal},
         {shm}},
        {"copy of the wrong size",
         [](LocationFixture& f) {
             // Both switches are needed: without the cross-device failure the files would simply
             // be renamed and no copy would be cut short.
             f.crossDevice_ = true;
             f.truncateCopies_ = true;
         },
         {main, shm, wal},
         {}},
        {"main file can neither be renamed nor copied",
         [](LocationFixture& f) {
             // Sidecars go before the main file, so they have already moved when this refusal
             // comes and must be brought back. Both ways are blocked because a refused rename
             // alone would be answered with a copy.
             f.failRenameOf_ = kName;
             f.failCopyOf_ = kName;
         },
         {main, shm, wal},
         {}},
        {"support directory cannot be created",
         [](LocationFixture& f) {
             // share becomes a plain file, so share/tarlo cannot be made below it.
             writeFile(f.root_.filePath(QStringLiteral("share")), "a file where the directory should be");
         },
         {main, shm, wal},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a tree of its own. After the swap, fresh holds the previous tree and
        // removes it at the end of the pass.
        QTemporaryDir fresh;
        root_.swap(fresh);
        docs_ = root_.filePath(QStringLiteral("Documents"));
        support_ = root_.filePath(QStringLiteral("share/tarlo"));
        // Switches set by the case before would otherwise carry over, so they are reset before
        // arrange runs.
        crossDevice_ = truncateCopies_ = false;
        failRenameOf_.clear();
        failCopyOf_.clear();
        writeFile(legacy(), "main bytes");
        writeFile(legacy(QStringLiteral("-wal")), "wal bytes");
        writeFile(legacy(QStringLiteral("-shm")), "shm bytes");
        c.arrange(*this);

        EXPECT_EQ(resolveDatabaseFileNow(options()), legacy());
        // The message ends with the exception's class, so each case has to fail with a
        // FileSystemException and not some other error.
        EXPECT_EQ(lastWarning(), QStringLiteral("Database migration failed; using legacy location: FileSystemException"));

        EXPECT_EQ(filesUnder(docs_), c.legacyAfter);
        EXPECT_EQ(readFile(legacy()), "main bytes");
        EXPECT_EQ(readFile(legacy(QStringLiteral("-wal"))), "wal bytes");
        EXPECT_EQ(readFile(legacy(QStringLiteral("-shm"))), "shm bytes");
        // Skipped when share is a plain file, as there is then no support directory to list.
        if (QFileInfo(support_).isDir()) {
            EXPECT_EQ(filesUnder(support_), c.supportAfter);
        }
        // Tells the two -shm cases apart: the differing file must keep its own bytes, while the
        // directory has none to read.
        if (c.supportAfter.contains(shm) && QFileInfo(target(QStringLiteral("-shm"))).isFile()) {
            EXPECT_EQ(readFile(target(QStringLiteral("-shm"))), "other shm");
        }
    }
}

// Equal files on both sides are what a move across file systems leaves if it stops before the
// deletes. The sidecar counts as already moved and its source is dropped, whereas a -shm with
// other bytes makes the whole move fall back.
TEST_F(LocationFixture, IdenticalDestinationIsKeptAndTheSourceDeleted)
{
    writeFile(legacy(), "main");
    writeFile(legacy(QStringLiteral("-wal")), "same wal");
    writeFile(target(QStringLiteral("-wal")), "same wal");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_TRUE(filesUnder(docs_).isEmpty());
    EXPECT_EQ(readFile(target(QStringLiteral("-wal"))), "same wal");
    EXPECT_EQ(readFile(target()), "main");
}

TEST_F(LocationFixture, ExistingTargetWinsAndTheLegacyFilesStay)
{
    writeFile(target(), "target");
    writeFile(legacy(), "legacy");
    writeFile(legacy(QStringLiteral("-wal")), "legacy wal");

    // No merging and no tidying: the legacy -wal has its main file beside it, so it is not set
    // aside as a lone sidecar either.
    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_EQ(filesUnder(docs_), QStringList({kName, kName + QStringLiteral("-wal")}));
    EXPECT_EQ(readFile(target()), "target");
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(LocationFixture, TargetThatIsADirectoryIsReturnedAndTheLegacyFileStays)
{
    // Something other than a file occupies the target path. It still counts as existing, so the
    // legacy database is neither moved into it nor used in its place.
    QDir().mkpath(target());
    writeFile(legacy(), "legacy");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_EQ(readFile(legacy()), "legacy");
    EXPECT_TRUE(QFileInfo(target()).isDir());
}

TEST_F(LocationFixture, LoneLegacySidecarsAreSetAsideUnderAFreeName)
{
    writeFile(target(), "target");
    writeFile(legacy(QStringLiteral("-wal")), "lone wal");
    // Takes the first choice of name, so the lone -wal must go to -wal.orphaned.1 and the older
    // file keeps its content.
    writeFile(legacy(QStringLiteral("-wal.orphaned")), "older orphan");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_EQ(filesUnder(docs_),
              QStringList({kName + QStringLiteral("-wal.orphaned"), kName + QStringLiteral("-wal.orphaned.1")}));
    EXPECT_EQ(readFile(legacy(QStringLiteral("-wal.orphaned.1"))), "lone wal");
    EXPECT_EQ(readFile(legacy(QStringLiteral("-wal.orphaned"))), "older orphan");
    EXPECT_EQ(lastWarning(), QStringLiteral("Legacy database sidecars without a main file were set aside as .orphaned: 1"));
}

TEST_F(LocationFixture, DamageMarkerBesideTheTargetStopsEverything)
{
    // There is no main file at the target, only the marker, yet the target is returned and the
    // legacy database is not moved in. Even the leftover partial copy stays, which a normal run
    // would remove.
    writeFile(target(QStringLiteral(".damage")), "{}");
    writeFile(target(QStringLiteral(".tarlo-part")), "leftover");
    writeFile(legacy(), "legacy");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_TRUE(QFile::exists(target(QStringLiteral(".tarlo-part"))));
    EXPECT_TRUE(QFile::exists(legacy()));
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(LocationFixture, LeftoverPartialCopiesAreRemovedOnBothSides)
{
    writeFile(target(), "target");
    // A partial copy can belong to a sidecar or to the main file, so one of each is planted. The
    // one in the documents directory must be deleted, not kept under an .orphaned name.
    writeFile(target(QStringLiteral("-wal.tarlo-part")), "x");
    writeFile(legacy(QStringLiteral(".tarlo-part")), "x");

    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_EQ(filesUnder(support_), QStringList({kName}));
    EXPECT_TRUE(filesUnder(docs_).isEmpty());
}

TEST_F(LocationFixture, InterruptedMoveIsCompletedOrPutBack)
{
    // A crash left the -wal at the target while the main file stayed behind.
    writeFile(legacy(), "main");
    writeFile(target(QStringLiteral("-wal")), "wal");

    // The main file can neither be renamed nor copied, so the legacy location is used. The -wal
    // must then return to it, because SQLite looks for a -wal beside the file it opens and would
    // miss the changes stored there.
    failRenameOf_ = kName;
    failCopyOf_ = kName;
    EXPECT_EQ(resolveDatabaseFileNow(options()), legacy());
    EXPECT_EQ(readFile(legacy(QStringLiteral("-wal"))), "wal"); // back beside its main file
    EXPECT_FALSE(QFile::exists(target(QStringLiteral("-wal"))));

    // Put it where the crash left it again; this time the move goes through.
    std::filesystem::rename(legacy(QStringLiteral("-wal")).toStdString(),
                            target(QStringLiteral("-wal")).toStdString());
    failRenameOf_.clear();
    failCopyOf_.clear();
    // Now the main file follows its -wal to the target, and the sidecar already there is kept
    // although the documents side has no copy to compare it with.
    EXPECT_EQ(resolveDatabaseFileNow(options()), target());
    EXPECT_EQ(readFile(target()), "main");
    EXPECT_EQ(readFile(target(QStringLiteral("-wal"))), "wal");
    EXPECT_TRUE(filesUnder(docs_).isEmpty());
}

TEST_F(LocationFixture, WithoutTheSupportDirectoryTheDocumentsFileIsUsedAsIs)
{
    writeFile(legacy(), "legacy");
    DatabaseFileLocationOptions o = options();
    // With the flag off the file is used where it is, and the support directory is not even
    // created.
    o.useSupportDirectory = false;
    EXPECT_EQ(resolveDatabaseFileNow(o), legacy());
    EXPECT_FALSE(QFileInfo::exists(support_));
}

// With no legacy database to fall back to, a support directory that cannot
// be used is reported, and nothing is made in the documents directory.
TEST_F(LocationFixture, AnUnusableSupportDirectoryWithoutALegacyDatabaseIsReported)
{
    // folderNamed tells whether the reported problem carries the support path or an empty string.
    // needsPermissions marks cases that depend on file modes; its default lets the other rows
    // leave it out.
    struct Case {
        const char* name;
        std::function<void(LocationFixture&)> arrange;
        DataFolderFault fault;
        bool folderNamed;
        bool needsPermissions = false;
    };
    const Case cases[] = {
        {"no support directory known", [](LocationFixture& f) { f.support_.clear(); }, DataFolderFault::unknown, false},
        {"a file where a parent should be",
         [](LocationFixture& f) { writeFile(f.root_.filePath(QStringLiteral("share")), "not a directory"); },
         DataFolderFault::notAFolder, true},
        {"a parent without write permission",
         [](LocationFixture& f) {
             // Mode 0555 allows entering and listing share but not creating tarlo inside it.
             QDir().mkpath(f.root_.filePath(QStringLiteral("share")));
             ::chmod(QFile::encodeName(f.root_.filePath(QStringLiteral("share"))).constData(), 0555);
         },
         DataFolderFault::readOnly, true, true},
        {"lone legacy sidecars only",
         [](LocationFixture& f) {
             // A -wal without its main file is no database to fall back to, so the fault is
             // reported. The sidecar also keeps its name, as the listing afterwards must match the
             // one before.
             writeFile(f.legacy(QStringLiteral("-wal")), "wal");
             writeFile(f.root_.filePath(QStringLiteral("share")), "not a directory");
         },
         DataFolderFault::notAFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) {
            continue; // root writes whatever the permissions say
        }
        QTemporaryDir fresh;
        root_.swap(fresh);
        docs_ = root_.filePath(QStringLiteral("Documents"));
        support_ = root_.filePath(QStringLiteral("share/tarlo"));
        QDir().mkpath(docs_);
        c.arrange(*this);
        // Taken after arrange, since a case may itself put files into the documents directory.
        const QStringList docsBefore = filesUnder(docs_);

        // Stays empty if nothing is thrown, and the assertion below then stops the test before the
        // value is read. Another exception type is not caught here and fails the test.
        std::optional<DataFolderProblem> problem;
        try {
            resolveDatabaseFileNow(options());
        } catch (const DataFolderUnusableException& e) {
            problem = e.problem();
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->fault, c.fault);
        // The folder named is the support directory itself, even where the obstacle is its parent
        // share.
        EXPECT_EQ(problem->folder, c.folderNamed ? support_ : QString());
        EXPECT_EQ(filesUnder(docs_), docsBefore);
        ::chmod(QFile::encodeName(root_.filePath(QStringLiteral("share"))).constData(), 0755);
    }
}

TEST_F(LocationFixture, UnreadableDocumentsDirectoryIsAnError)
{
    DatabaseFileLocationOptions o = options();
    // An empty path means the documents directory is unknown. The resolver throws although the
    // support directory could be used, because it could not tell whether a legacy database exists.
    o.readApplicationDocumentsDirectory = [] { return QString(); };
    EXPECT_THROW(resolveDatabaseFileNow(o), FileSystemException);
}

TEST_F(LocationFixture, FreeNumberedPathSkipsTakenNamesAndExtras)
{
    // from is the first number to try, where 0 means the name without a number. extras are
    // suffixes that must be free as well before a number is accepted.
    struct Case {
        QStringList existing;
        QStringList extras;
        int from;
        int expected;
    };
    const Case cases[] = {
        {{}, {}, 0, 0},
        {{QStringLiteral("db.corrupt")}, {}, 0, 1},
        {{QStringLiteral("db.corrupt"), QStringLiteral("db.corrupt.1")}, {}, 0, 2},
        {{QStringLiteral("db.corrupt-wal")}, {QStringLiteral("-wal"), QStringLiteral("-shm")}, 0, 1},
        {{QStringLiteral("db.corrupt.1-shm")}, {QStringLiteral("-wal"), QStringLiteral("-shm")}, 1, 2},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString caseBase = dir.filePath(QStringLiteral("db.corrupt"));
        for (const QString& name : c.existing) {
            writeFile(dir.filePath(name), "x");
        }
        // In the last case the search starts at 1. db.corrupt.1 itself is free, but
        // db.corrupt.1-shm is taken, so 1 is rejected and 2 returned. This keeps a database and
        // its sidecars together under one number.
        const auto [n, path] = findFreeNumberedPath(caseBase, c.extras, c.from);
        EXPECT_EQ(n, c.expected) << c.existing.join(u',').toStdString();
        // Number 0 gives the plain base name, without ".0".
        EXPECT_EQ(path, n == 0 ? caseBase : caseBase + u'.' + QString::number(n));
    }
}

TEST_F(LocationFixture, ForeignHeaderAndEntityTests)
{
    const QString empty = root_.filePath(QStringLiteral("empty"));
    const QString shortFile = root_.filePath(QStringLiteral("short"));
    const QString database = root_.filePath(QStringLiteral("real.sqlite"));
    const QString text = root_.filePath(QStringLiteral("text"));
    writeFile(empty, {});
    // These ten characters begin SQLite's 16-byte header string, so a matching start alone is not
    // enough to pass as a database.
    writeFile(shortFile, "SQLite for");
    writeFile(text, "this is plainly not a database file");
    // SQLite writes the header with the first change, so a table is created. The connection is a
    // temporary that ends with this statement, before the file is inspected.
    Connection::open(database)->execute(QStringLiteral("CREATE TABLE t (x)"));

    EXPECT_TRUE(hasForeignHeader(empty));
    EXPECT_TRUE(hasForeignHeader(shortFile));
    EXPECT_TRUE(hasForeignHeader(text));
    EXPECT_FALSE(hasForeignHeader(database));
    // A missing file is not foreign, though an empty one is: the answer concerns existing content.
    EXPECT_FALSE(hasForeignHeader(root_.filePath(QStringLiteral("missing"))));

    const QString dangling = root_.filePath(QStringLiteral("dangling"));
    // The link's goal does not exist. The entity check must see the link itself, where a check
    // that follows links, such as QFile::exists, says there is nothing.
    std::filesystem::create_symlink(root_.filePath(QStringLiteral("nowhere")).toStdString(), dangling.toStdString());
    EXPECT_TRUE(entityExists(dangling));
    EXPECT_TRUE(entityExists(root_.path()));
    EXPECT_FALSE(entityExists(root_.filePath(QStringLiteral("missing"))));
}

TEST(IosContainerHome, IsNothingOffIos)
{
    // By default the build's own platform decides, hence no value here. Passing true and a reader
    // runs the iOS branch on other systems: the container is the parent of the documents path, so
    // /var/app/ABC/Documents gives /var/app/ABC.
    EXPECT_EQ(iosContainerHome(), std::nullopt);
    EXPECT_EQ(iosContainerHome(true, [] { return QStringLiteral("/var/app/ABC/Documents"); }),
              QStringLiteral("/var/app/ABC"));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// Unlike the fixture's writeFile this makes no parent directories, so they must exist beforehand.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The plain file operations, across two real file systems (/tmp and the
// tmpfs of /dev/shm): the renames fail with EXDEV and the copy path runs.
TEST(DatabaseFileLocationDefaults, MovesAcrossFileSystemsWithThePlainOperations)
{
    if (!QFileInfo(QStringLiteral("/dev/shm")).isDir()) {
        GTEST_SKIP() << "no /dev/shm";
    }
    QTemporaryDir documents;
    QTemporaryDir support(QStringLiteral("/dev/shm/tarlo-location-XXXXXX"));
    ASSERT_TRUE(documents.isValid() && support.isValid());
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(documents.path().toUtf8().constData(), &a), 0);
    ASSERT_EQ(::stat(support.path().toUtf8().constData(), &b), 0);
    // On one device a plain rename would succeed and the copy path would go untested, so the test
    // is skipped rather than passed.
    if (a.st_dev == b.st_dev) {
        GTEST_SKIP() << "both on one file system";
    }
    const QString legacy = documents.filePath(QString::fromLatin1(kDatabaseFileName));
    {
        // The block closes the connection, so the bytes read next are those of a closed database
        // and SQLite no longer touches the -wal written after it.
        auto db = Connection::open(legacy);
        db->execute(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (42);"));
    }
    const QByteArray mainBytes = readBytes(legacy);
    // Not a valid write-ahead log, which does no harm here: the database is not opened again and
    // the bytes are just compared.
    writeBytes(legacy + QStringLiteral("-wal"), QByteArray(5000, 'w'));

    // Only the directory readers are set; the file operations and useSupportDirectory keep their
    // defaults.
    DatabaseFileLocationOptions options;
    options.readApplicationDocumentsDirectory = [&] { return documents.path(); };
    options.readApplicationSupportDirectory = [&] { return support.filePath(QStringLiteral("tarlo")); };
    const QString target = resolveDatabaseFileNow(options);

    EXPECT_EQ(target, support.filePath(QStringLiteral("tarlo/")) + QString::fromLatin1(kDatabaseFileName));
    EXPECT_EQ(readBytes(target), mainBytes);
    EXPECT_EQ(readBytes(target + QStringLiteral("-wal")), QByteArray(5000, 'w'));
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_FALSE(QFile::exists(legacy + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(target + QString::fromLatin1(kPartialCopySuffix)));
}

// With nothing injected the platform's documents and data directories are used.
TEST(DatabaseFileLocationDefaults, UsesThePlatformDirectories)
{
    QTemporaryDir home;
    // Must come before the paths are asked for, or the test would work in the user's own
    // directories. XDG_CONFIG_HOME matters too, as Qt on Linux reads the documents location from
    // user-dirs.dirs there and uses Documents under HOME without it. Declared after home, it is
    // undone before that directory is removed.
    const test::ScopedEnvironment environment({
        {"HOME", home.path().toUtf8()},
        {"XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8()},
        {"XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8()},
    });
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString support = applicationSupportDirectory();
    QDir().mkpath(documents);
    writeBytes(QDir(documents).filePath(QString::fromLatin1(kDatabaseFileName)), "legacy");

    // Called without options, so both directories and the file operations come from the defaults.
    const QString target = resolveDatabaseFileNow();

    EXPECT_TRUE(documents.startsWith(home.path()));
    EXPECT_TRUE(support.startsWith(home.filePath(QStringLiteral("data"))));
    EXPECT_EQ(target, QDir(support).filePath(QString::fromLatin1(kDatabaseFileName)));
    EXPECT_EQ(readBytes(target), "legacy");
}

} // namespace
} // namespace tarlo
