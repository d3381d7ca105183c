/*
 * Runs the built tarlo program as a child process in a throwaway home and checks what it leaves on
 * disk: the start-up timeline, the SQLite database and the database's write-ahead log. Each test
 * goes through runOnce, which builds the environment, starts the program, polls those files, sends
 * a stop signal and expects exit code 0. The checks on content follow once the program has ended.
 * The home directory lasts for one test, so a second runOnce in the same test meets the files of
 * the first.
 */
#include <gtest/gtest.h>

#include "support/paths.h"
#include "tarlo_process.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <csignal>

#include <sys/stat.h>

namespace tarlo {
namespace {

struct Layout {
    const char* name;
    bool xdgDataHome; // otherwise the support directory follows HOME
};

// GoogleTest finds this by argument-dependent lookup. The suite is instantiated without a name
// generator, so its tests end in /0 and /1, and this text tells which layout failed.
void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class TarloExecutable : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    QString supportDirectory() const
    {
        // Must agree with the environment built in runOnce: XDG_DATA_HOME is home/data there,
        // which gives home/data/tarlo. Without the variable the XDG default, HOME/.local/share,
        // applies.
        return GetParam().xdgDataHome ? home_.filePath(QStringLiteral("data/tarlo"))
                                      : home_.filePath(QStringLiteral(".local/share/tarlo"));
    }
    QString timelinePath() const { return supportDirectory() + QStringLiteral("/startup-timeline.jsonl"); }

    QStringList timelineLines() const { return test::readTimelineLines(timelinePath()); }

    // The diary's process starts; a running start may add further events
    // before the stop signal reaches it.
    QStringList processStarts() const
    {
        QStringList starts;
        for (const QString& line : timelineLines()) {
            // A line that does not parse, such as one still being written, gives an empty object
            // and is passed over.
            if (QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("event")).toString()
                == QStringLiteral("processStart")) {
                starts << line;
            }
        }
        return starts;
    }

    // Starts the program, waits for its first timeline line, stops it with the signal.
    void runOnce(int expectedLines, const std::function<bool()>& alsoWaitFor = {}, int stopSignal = SIGTERM)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inherited XDG variables take precedence over HOME, so the HomeOnly layout would
        // otherwise follow the directories of whoever runs the tests.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TARLO_DEV_LOG"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        if (GetParam().xdgDataHome) {
            env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        }
        QProcess tarlo;
        tarlo.setProcessEnvironment(env);
        tarlo.start(test::binaryDir() + QStringLiteral("/bin/tarlo"), {});
        // A failing ASSERT returns from runOnce, not from the calling test. The QProcess
        // destructor then kills a child that is still running.
        ASSERT_TRUE(tarlo.waitForStarted(10'000)) << tarlo.errorString().toStdString();

        const bool written = test::waitUntil(
            [&] { return timelineLines().size() >= expectedLines && (!alsoWaitFor || alsoWaitFor()); },
            std::chrono::seconds(20));
        EXPECT_TRUE(written) << "no timeline line; stderr: " << tarlo.readAllStandardError().toStdString();
        EXPECT_EQ(tarlo.state(), QProcess::Running);

        // QProcess::terminate() can send SIGTERM only, so the signal goes out through kill(),
        // which serves SIGHUP too.
        ASSERT_EQ(::kill(static_cast<pid_t>(tarlo.processId()), stopSignal), 0);
        ASSERT_TRUE(tarlo.waitForFinished(15'000));
        // A signal left to its default action would show as CrashExit, so a normal exit means the
        // program handled it.
        EXPECT_EQ(tarlo.exitStatus(), QProcess::NormalExit) << tarlo.readAllStandardError().toStdString();
        EXPECT_EQ(tarlo.exitCode(), 0);
    }

    QTemporaryDir home_;
    QTemporaryDir runtime_;
};

TEST_P(TarloExecutable, RecordsColdStartPrivatelyAndStopsOnSigterm)
{
    runOnce(1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(timelinePath()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // nothing beyond owner read and write may be set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const QStringList lines = processStarts();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(timelineLines().first(), lines.first());
    const QJsonObject first = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    EXPECT_EQ(first.value(QStringLiteral("event")).toString(), QStringLiteral("processStart"));
    EXPECT_EQ(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("cold"));
    EXPECT_TRUE(first.value(QStringLiteral("at")).toString().endsWith(u'Z'));

    // A second start appends to the same diary.
    const int before = int(timelineLines().size());
    // The line count alone could be met by a late event of another kind, hence the wait for a
    // second processStart.
    runOnce(before + 1, [&] { return processStarts().size() >= 2; });
    const QStringList again = processStarts();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.first(), lines.first());
    // Matched as raw text, which also pins the key order and the compact spacing.
    EXPECT_TRUE(again.last().contains(QStringLiteral(R"("event":"processStart","outcome":"cold")")));
}

TEST_P(TarloExecutable, CreatesTheDatabaseInTheSupportDirectoryOnItsFirstQuery)
{
    const QString databasePath = supportDirectory() + QStringLiteral("/tarlo.sqlite.sqlite");
    runOnce(1, [&] { return QFile::exists(databasePath); });

    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {databasePath, QStringLiteral("PRAGMA user_version; PRAGMA journal_mode;")});
    ASSERT_TRUE(sqlite.waitForFinished(10'000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("122"), QStringLiteral("wal")}));
}

// Either signal takes the orderly way out: the database is closed with its
// writer last, so no write-ahead log is left beside it.
TEST_P(TarloExecutable, EndsInOrderOnSigtermAndSighup)
{
    const QString databasePath = supportDirectory() + QStringLiteral("/tarlo.sqlite.sqlite");
    for (const int stopSignal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGHUP");
        // Lines from the SIGTERM pass would satisfy the wait at once, and SIGHUP could arrive
        // before the program has started up. The database stays, so the second pass opens an
        // existing one.
        QFile::remove(timelinePath());
        runOnce(1, [&] { return QFile::exists(databasePath); }, stopSignal);
        const QFileInfo log(databasePath + QStringLiteral("-wal"));
        EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TarloExecutable,
                         testing::Values(Layout{"XdgDataHome", true}, Layout{"HomeOnly", false}));

} // namespace
} // namespace tarlo
