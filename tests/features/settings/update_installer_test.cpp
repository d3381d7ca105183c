// Installing a verified release: the portable swap by the detached script
// (fake install root, stand-in builds that log their start), the package
// script with stub package tools, and the pkexec statuses.

#include "common/sha256.h"
#include "features/settings/data/update_installer.h"
#include "features/settings/domain/update_exceptions.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarlo {
namespace {

using test::runTask;

// Exercises UpdateInstaller on real files and processes in a temporary directory. For a portable
// update, applyDesktopUpdate checks the archive, calls quit and leaves the swap to a detached
// script, so the tests wait for that script to delete itself and then read the directory tree and
// the start log. The package script runs in bash with a PATH made of links and stubs, and its exit
// statuses are then fed back through an injected runner to see which exception each becomes. The
// last test covers the other end of the handshake, the answer of a freshly started build.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this helper only, which is why it must be void; the calling
    // test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
}

// Death by a signal becomes -1, which no exit status of a script can equal.
int runBash(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/bash"), arguments);
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A stand-in build: logs "<label> started" and, when it reports, answers the
// updater's handshake.
QByteArray standIn(const QString& label, const QString& log, bool reports)
{
    // The log is appended to, so its lines give the order in which builds started. The label goes
    // in unquoted and must be a plain word. Without reports the build still logs its start but
    // leaves the handshake unanswered, which the updater takes for a build that never started.
    return "#!/bin/bash\necho " + label.toUtf8() + " started >> " + shellQuoted(log).toUtf8() + "\n" +
           (reports ? QByteArray("[ -n \"${TARLO_UPDATE_HANDSHAKE:-}\" ] && printf started > \"$TARLO_UPDATE_HANDSHAKE\"\n")
                    : QByteArray()) +
           "exit 0\n";
}

// Keeps the fake installation alone in base, with the log and the work directory outside it, so
// that a listing of base shows whatever an update left behind. A sleeping process stands for the
// running app, and its id is what the installer gets.
class PortableUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Quotes and blanks in every path the script writes.
        base = dir.filePath(QStringLiteral("it's a home"));
        root = base + QStringLiteral("/Tarlo App");
        log = dir.filePath(QStringLiteral("starts.log"));
        work = dir.filePath(QStringLiteral("tarlo_update_test"));
        QDir().mkpath(work);
        writeFile(root + QStringLiteral("/tarlo"), standIn(QStringLiteral("old"), log, true), true);
        // The marker is what makes the directory one that may be swapped; the installer refuses a
        // root without it.
        writeFile(root + QStringLiteral("/") + kPortableRootMarker, "");
        // Present only in the old tree, as new-only.txt is in the new one, so a test can tell
        // which tree is in place.
        writeFile(root + QStringLiteral("/old-only.txt"), "old");
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(running.waitForStarted());
    }
    void TearDown() override
    {
        running.kill();
        running.waitForFinished();
        // Gives back the write permission that the read-only test takes away; without it the
        // temporary directory could not be removed.
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The new build as a release archive.
    QString archive(bool withExecutable, bool newReports = true)
    {
        const QString content = dir.filePath(QStringLiteral("content"));
        // Starts from nothing, so the executable of an earlier call cannot slip into an archive
        // that should lack it.
        QDir(content).removeRecursively();
        if (withExecutable) {
            writeFile(content + QStringLiteral("/tarlo"), standIn(QStringLiteral("new"), log, newReports), true);
        }
        writeFile(content + QStringLiteral("/") + kPortableRootMarker, "");
        writeFile(content + QStringLiteral("/new-only.txt"), "new");
        // Each call writes the same path, so a later archive replaces an earlier one and its
        // digest has to be taken anew.
        const QString path = work + QStringLiteral("/tarlo-linux.tar.gz");
        QProcess tar;
        // Packs the contents and not the directory itself, so tarlo and the marker sit at the top
        // of the archive.
        tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), path, QStringLiteral("-C"), content, QStringLiteral(".")});
        EXPECT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);
        return path;
    }

    // startWait is how many seconds the new build gets to answer; the rollback test shortens it to
    // 2 because it has to sit through the whole wait.
    UpdateInstaller installer(int startWait = 20)
    {
        UpdateInstaller::Options options;
        options.executablePath = root + QStringLiteral("/tarlo");
        options.processId = running.processId();
        options.startWaitSeconds = startWait;
        options.quit = [this] {
            quitCalls += 1;
            // Ends the process whose id the installer was given, as the app's own exit would.
            running.kill();
        };
        return UpdateInstaller(options);
    }

    void awaitScriptEnd()
    {
        // The script's removal of itself is the sign that it has finished. The file is also absent
        // before an update is applied, so this wait means something only after applyDesktopUpdate
        // has returned.
        const QString script = work + QStringLiteral("/tarlo_update.sh");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(script); }, 120000));
    }

    // Declared first and so destroyed last, after the process object.
    QTemporaryDir dir;
    QString base;
    QString root;
    QString log;
    QString work;
    QProcess running;
    int quitCalls = 0;
};

TEST_F(PortableUpdateTest, SwapsStartsTheNewBuildAndDropsTheBackupAfterItsStart)
{
    UpdateInstaller updates = installer();
    ASSERT_TRUE(updates.canApplyUpdate(UpdateInstallMode::linuxPortable));
    const QString path = archive(true);
    runTask(updates.applyDesktopUpdate(path, UpdateInstallMode::linuxPortable, *sha256OfFile(path)));
    EXPECT_EQ(quitCalls, 1);
    awaitScriptEnd();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/new-only.txt")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/old-only.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral(".backup")));
    // A single line: the new build was started once and the old one was not started again.
    EXPECT_EQ(test::fileBytes(log), "new started\n");
    // Nothing of the updater's own is left beside the root.
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tarlo App")});
}

TEST_F(PortableUpdateTest, ANewBuildThatNeverStartsIsRolledBack)
{
    UpdateInstaller updates = installer(2);
    // The new build runs and logs but does not answer, so after two seconds the backup goes back
    // into place and the old build is started.
    const QString path = archive(true, false);
    runTask(updates.applyDesktopUpdate(path, UpdateInstallMode::linuxPortable, *sha256OfFile(path)));
    awaitScriptEnd();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/old-only.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral(".backup")));
    // Waited for on its own, because the script may be gone before the build it started has
    // written its line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::fileBytes(log).contains("old started"); }, 30000));
    EXPECT_EQ(test::fileBytes(log), "new started\nold started\n");
}

TEST_F(PortableUpdateTest, RefusalsLeaveTheInstallationUntouched)
{
    UpdateInstaller updates = installer();
    // Holds the marker but no tarlo executable.
    const QString lacking = archive(false);
    EXPECT_THROW(runTask(updates.applyDesktopUpdate(lacking, UpdateInstallMode::linuxPortable, *sha256OfFile(lacking))),
                 UpdateStateError);
    // The same archive now fails with the integrity error instead, which shows that the digest is
    // checked before the contents are looked at.
    EXPECT_THROW(runTask(updates.applyDesktopUpdate(lacking, UpdateInstallMode::linuxPortable, QString(64, '0'))),
                 UpdateIntegrityException);
    EXPECT_EQ(quitCalls, 0);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/old-only.txt")));
    // Hidden entries are listed too, so a leftover staging directory with a leading dot would
    // show.
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tarlo App")});

    // A backup already there is refused, never deleted.
    writeFile(root + QStringLiteral(".backup/keep.txt"), "keep");
    EXPECT_FALSE(updates.canApplyUpdate(UpdateInstallMode::linuxPortable));
    const QString good = archive(true);
    EXPECT_THROW(runTask(updates.applyDesktopUpdate(good, UpdateInstallMode::linuxPortable, *sha256OfFile(good))),
                 UpdateStateError);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral(".backup/keep.txt")));
    // Cleared so that the refusal below can come only from the missing marker.
    QDir(root + QStringLiteral(".backup")).removeRecursively();

    // A directory that is not Tarlo's own (say ~/.local/bin) is never swapped.
    QFile::remove(root + QStringLiteral("/") + kPortableRootMarker);
    EXPECT_FALSE(updates.canApplyUpdate(UpdateInstallMode::linuxPortable));
    EXPECT_THROW(runTask(updates.applyDesktopUpdate(good, UpdateInstallMode::linuxPortable, *sha256OfFile(good))),
                 UpdateStateError);
}

TEST_F(PortableUpdateTest, AReadOnlyParentCannotTakeTheSwap)
{
    // Permission bits do not hold root back, so the directory would still be writable and the
    // expectation would fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only directories";
    }
    UpdateInstaller updates = installer();
    // The root itself stays writable; it is the parent that counts, since the backup is made
    // beside the root.
    ASSERT_TRUE(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(updates.canApplyUpdate(UpdateInstallMode::linuxPortable));
}

TEST_F(PortableUpdateTest, AScriptKilledAfterAnyStepLeavesAWholeBuild)
{
    // Built before the process is killed, because the options take its id and QProcess reports 0
    // once it has ended.
    UpdateInstaller updates = installer();
    const QString staging = base + QStringLiteral("/.tarlo-staging-test");
    const QString whole = dir.filePath(QStringLiteral("whole"));
    writeFile(whole + QStringLiteral("/tarlo"), standIn(QStringLiteral("new"), log, true), true);
    writeFile(whole + QStringLiteral("/") + kPortableRootMarker, "");
    running.kill();
    running.waitForFinished();
    const QString script = updates.portableScript(root, staging, work + QStringLiteral("/handshake"));
    // Each marker in the script is a place to cut. With five pieces the loop runs four cuts, and
    // cut 2 keeps the first two pieces, as if the script had been killed there.
    const QStringList steps = script.split(QStringLiteral("# step:"));
    // Without markers the split gives one piece and the loop would pass without testing anything.
    ASSERT_GE(steps.size(), 5);
    const auto isWhole = [](const QString& path) {
        return QFile::exists(path + QStringLiteral("/tarlo")) && QFile::exists(path + QStringLiteral("/") + kPortableRootMarker);
    };
    for (qsizetype cut = 1; cut < steps.size(); ++cut) {
        QDir(root + QStringLiteral(".backup")).removeRecursively();
        QDir(staging).removeRecursively();
        // Either build may be in the root after a cut, and both count as whole; the old one is
        // rebuilt only if the last cut left the root incomplete.
        if (!isWhole(root)) {
            QDir(root).removeRecursively();
            writeFile(root + QStringLiteral("/tarlo"), standIn(QStringLiteral("old"), log, true), true);
            writeFile(root + QStringLiteral("/") + kPortableRootMarker, "");
        }
        // Staging must not exist at this point, or cp would put the copy inside it instead of
        // making it the copy.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), whole, staging});
        const QString prefix = steps.mid(0, cut).join(QStringLiteral("# step:"));
        const QString path = work + QStringLiteral("/cut.sh");
        writeFile(path, prefix.toUtf8());
        // The status is ignored: a cut script may end in any way, and only what it leaves on disk
        // matters.
        runBash({path});
        // During the swap the root may be missing for a moment, but then the backup must be
        // complete.
        EXPECT_TRUE(isWhole(root) || isWhole(root + QStringLiteral(".backup"))) << "cut after step " << cut;
    }
}

class PackageScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // bin is the script's whole PATH, so it finds these tools and no others. apt-get and
        // dpkg-deb are left out and exist only once stubAptGet has written them.
        for (const char* tool : {"mktemp", "stat", "id", "cp", "chmod", "sha256sum", "cut", "mv", "rm", "cat"}) {
            QFile::link(QStringLiteral("/usr/bin/") + QString::fromLatin1(tool), bin + QLatin1Char('/') + QString::fromLatin1(tool));
            // The check follows the link, so a link to a missing file counts as absent. It has to
            // be removed before the second try, as QFile::link does not replace an existing name.
            if (!QFileInfo::exists(bin + QLatin1Char('/') + QString::fromLatin1(tool))) {
                QFile::remove(bin + QLatin1Char('/') + QString::fromLatin1(tool));
                QFile::link(QStringLiteral("/bin/") + QString::fromLatin1(tool), bin + QLatin1Char('/') + QString::fromLatin1(tool));
            }
        }
        package = dir.filePath(QStringLiteral("pkg.deb"));
        writeFile(package, "a debian package");
        record = dir.filePath(QStringLiteral("apt-args"));
    }

    // The apt-get stub records its arguments only if the last one is a file at that moment, so a
    // record also proves that the copy existed when apt was called. The dpkg-deb stub prints
    // packageName whatever it is asked.
    void stubAptGet(const QByteArray& packageName = "tarlo")
    {
        writeFile(bin + QStringLiteral("/apt-get"),
                  "#!/bin/bash\nlast=\"${@: -1}\"\n[ -f \"$last\" ] && echo \"$@\" > " + shellQuoted(record).toUtf8() + "\n",
                  true);
        writeFile(bin + QStringLiteral("/dpkg-deb"), "#!/bin/bash\necho " + packageName + "\n", true);
    }

    int run(const QString& digest, const QString& kind = QStringLiteral("deb"), const QString& tmpBase = QString())
    {
        // Starts empty instead of from the system's variables, so the script sees only what is set
        // here.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), bin);
        if (!tmpBase.isEmpty()) {
            environment.insert(QStringLiteral("TARLO_UPDATE_TMP"), tmpBase);
        }
        // With -c, bash takes the word after the script as $0, so package, digest and kind arrive
        // as $1, $2 and $3.
        return runBash({QStringLiteral("-c"), packageInstallScript(), QStringLiteral("tarlo-update"), package, digest, kind},
                       environment);
    }

    QTemporaryDir dir;
    QString bin;
    QString package;
    QString record;
};

TEST_F(PackageScriptTest, ChecksTheCopyAndHandsItsAbsolutePathToApt)
{
    stubAptGet();
    const QString digest = *sha256OfFile(package);
    // A digest that does not match gives 10, and an unknown package kind gives 11; the absent
    // record shows that neither got as far as apt.
    EXPECT_EQ(run(QString(64, QLatin1Char('0'))), 10);
    EXPECT_EQ(run(digest, QStringLiteral("msi")), 11);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(run(digest), 0);
    // Splitting at blanks works here because the default base has none in its path.
    const QList<QByteArray> words = test::fileBytes(record).trimmed().split(' ');
    ASSERT_FALSE(words.isEmpty());
    EXPECT_TRUE(words.last().startsWith("/var/tmp/tarlo-update.")) << words.last().toStdString();
    EXPECT_TRUE(words.last().endsWith("/pkg.deb"));
    EXPECT_TRUE(words.contains("--no-install-recommends"));
    // The copy's directory went with the script.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(QString::fromUtf8(words.last())).absolutePath()));

    // A base of the caller's choosing holds the copy instead.
    const QString base = dir.filePath(QStringLiteral("update tmp"));
    ASSERT_TRUE(QDir().mkpath(base));
    // Removed so that the record read below can come only from the next run.
    QFile::remove(record);
    EXPECT_EQ(run(digest, QStringLiteral("deb"), base), 0);
    const QByteArray handed = test::fileBytes(record).trimmed();
    EXPECT_TRUE(handed.contains(" " + (base + QStringLiteral("/tarlo-update.")).toUtf8())) << handed.toStdString();
    EXPECT_TRUE(handed.endsWith("/pkg.deb"));
    EXPECT_TRUE(QDir(base).isEmpty()) << "the copy's directory went with the script";

    // The digest still matches, but the package names itself differently, which has a status of
    // its own.
    stubAptGet("not-tarlo");
    EXPECT_EQ(run(digest), 13);
    // A missing package tool gives the same status as an unknown kind.
    QFile::remove(bin + QStringLiteral("/apt-get"));
    EXPECT_EQ(run(digest), 11);
}

TEST(PackageUpdate, InstallerStatusesBecomeTheirFailures)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("tarlo.deb"));
    writeFile(package, "package bytes");
    const QString digest = *sha256OfFile(package);
    struct Case {
        std::optional<int> status; // none: pkexec cannot start
        const char* expected;
    };
    // 10 and 11 come from the package script, 126 and 127 from pkexec itself. 126 is a dismissed
    // prompt and so a cancellation, while 127 counts as missing elevation; 1 stands for any other
    // failure.
    const std::vector<Case> cases = {{0, "ok"},
                                     {10, "UpdateIntegrityException"},
                                     {11, "UpdateElevationUnavailableException"},
                                     {127, "UpdateElevationUnavailableException"},
                                     {126, "UpdateCancelledException"},
                                     {1, "ProcessException"},
                                     {std::nullopt, "UpdateElevationUnavailableException"}};
    for (const Case& c : cases) {
        QStringList started;
        int quits = 0;
        QStringList pkexecArguments;
        UpdateInstaller::Options options;
        options.executablePath = QStringLiteral("/opt/tarlo/tarlo");
        options.processId = 4242;
        options.run = [&](const QString& program, const QStringList& arguments) {
            pkexecArguments = arguments;
            ProcessOutcome outcome;
            // A case without a status becomes a process that did not start, with -1 as its exit
            // code.
            outcome.started = c.status.has_value();
            outcome.exitCode = c.status.value_or(-1);
            EXPECT_EQ(program, QStringLiteral("pkexec"));
            return outcome;
        };
        options.startDetached = [&](const QString& program, const QStringList& arguments) {
            started = QStringList{program} + arguments;
            return true;
        };
        options.quit = [&] { quits += 1; };
        UpdateInstaller installer(options);
        QString outcome = QStringLiteral("ok");
        try {
            // Passed in upper case on purpose: the update must still be accepted, and the script
            // must get the digest in lower case, as checked below.
            runTask(installer.applyDesktopUpdate(package, UpdateInstallMode::linuxDeb, digest.toUpper()));
        } catch (const UpdateException& error) {
            outcome = QString::fromLatin1(error.typeName());
        }
        EXPECT_EQ(outcome, QString::fromLatin1(c.expected)) << c.status.value_or(-1);
        // The app may quit only after a successful install; after a failure it has to stay open to
        // show it. An empty status does not equal 0, so that case expects no quit either.
        EXPECT_EQ(quits, c.status == 0 ? 1 : 0);
        if (c.status == 0) {
            // The detached restart command carries the id of the running app and ends with the
            // executable to start.
            EXPECT_TRUE(started.contains(QStringLiteral("4242")));
            EXPECT_EQ(started.last(), QStringLiteral("/opt/tarlo/tarlo"));
            // The last three arguments follow the order in which the script reads them: package,
            // digest, kind.
            ASSERT_EQ(pkexecArguments.size(), 7);
            EXPECT_EQ(pkexecArguments.at(4), QFileInfo(package).absoluteFilePath());
            EXPECT_EQ(pkexecArguments.at(5), digest);
            EXPECT_EQ(pkexecArguments.at(6), QStringLiteral("deb"));
        }
    }
    UpdateInstaller plain;
    EXPECT_THROW(runTask(plain.applyDesktopUpdate(package, UpdateInstallMode::linuxDeb, QString())),
                 UpdateIntegrityException);
    // The digest is right, so the refusal comes from the mode alone.
    EXPECT_THROW(runTask(plain.applyDesktopUpdate(package, UpdateInstallMode::linuxPackageManaged, digest)),
                 UpdateUnsupportedError);
    EXPECT_FALSE(plain.canApplyUpdate(UpdateInstallMode::linuxPackageManaged));
}

TEST(UpdateHandshake, AStartedBuildAnswersOnlyAPendingFileOfItsOwn)
{
    QTemporaryDir dir;
    const QString pending = dir.filePath(QStringLiteral("handshake"));
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    const QString link = dir.filePath(QStringLiteral("link"));
    struct Case {
        const char* name;
        QString path;
        QByteArray before;
        QByteArray after;
    };
    writeFile(other, "pending");
    QFile::link(other, link);
    // A pending file is answered. One that already says rollback is kept, since the updater has
    // given up on this build. A link is not written through, so its target keeps its text.
    const std::vector<Case> cases = {
        {"pending", pending, "pending", "started"},
        {"rolled back", pending, "rollback", "rollback"},
        {"a link", link, {}, "pending"},
    };
    for (const Case& c : cases) {
        // Null, not merely empty, marks the case to leave alone: writing through the link here
        // would change the target.
        if (!c.before.isNull()) {
            writeFile(c.path, c.before);
        }
        qputenv(kUpdateHandshakeVariable, QFile::encodeName(c.path));
        reportUpdateStarted();
        // Cleared in every case, even when nothing is answered, so that processes started later do
        // not inherit it.
        EXPECT_FALSE(qEnvironmentVariableIsSet(kUpdateHandshakeVariable)) << c.name;
        EXPECT_EQ(test::fileBytes(c.path), c.after) << c.name;
    }
    EXPECT_EQ(test::fileBytes(other), "pending");
}

} // namespace
} // namespace tarlo
