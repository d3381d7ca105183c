#include <gtest/gtest.h>

#include "support/paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace tarlo {
namespace {

// What the probe logs and prints carries these; none may reach the console
// or the warning ring.
const char* const kSecrets[] = {"alice", "pa55word", "tok3n", "s4lt", "736563726574", "k3y", "t0ken",
                                "YWxpY2U6cGE1NXdvcmQ=", "b34rer"};

const QString kRedactedQuery = QStringLiteral(
    "/rest/ping.view?u=REDACTED&t=REDACTED&s=REDACTED&p=REDACTED&apiKey=REDACTED&token=REDACTED&f=json");

struct ProbeRun {
    QString out;
    QString err;
    QStringList ring;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
};

ProbeRun runProbe(bool developmentLog, bool throwAtEnd, const QString& mode = {})
{
    QTemporaryDir dir;
    const QString ringPath = dir.filePath(QStringLiteral("ring.jsonl"));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (developmentLog) {
        env.insert(QStringLiteral("TARLO_DEV_LOG"), QStringLiteral("1"));
    } else {
        env.remove(QStringLiteral("TARLO_DEV_LOG"));
    }
    probe.setProcessEnvironment(env);
    QStringList args{ringPath};
    if (throwAtEnd) {
        args << QStringLiteral("throw");
    } else if (!mode.isEmpty()) {
        args << mode;
    }
    probe.start(test::binaryDir() + QStringLiteral("/tests/redaction_probe"), args);
    EXPECT_TRUE(probe.waitForFinished(30'000)) << probe.errorString().toStdString();

    ProbeRun run;
    run.out = QString::fromUtf8(probe.readAllStandardOutput());
    run.err = QString::fromUtf8(probe.readAllStandardError());
    run.status = probe.exitStatus();
    run.code = probe.exitCode();
    QFile ring(ringPath);
    if (ring.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : ring.readAll().split('\n')) {
            if (!line.isEmpty()) {
                run.ring << QJsonDocument::fromJson(line).array().at(0).toString();
            }
        }
    }
    return run;
}

struct ProbeCase {
    const char* name;
    bool developmentLog;
    bool throwAtEnd;
};

void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleRedaction : public testing::TestWithParam<ProbeCase> {};

TEST_P(ConsoleRedaction, NoSecretLeavesTheProcess)
{
    const ProbeCase& c = GetParam();
    const ProbeRun run = runProbe(c.developmentLog, c.throwAtEnd);
    const QString console = run.out + run.err;

    for (const char* secret : kSecrets) {
        EXPECT_FALSE(console.contains(QLatin1String(secret))) << secret << " in\n" << console.toStdString();
        for (const QString& entry : run.ring) {
            EXPECT_FALSE(entry.contains(QLatin1String(secret))) << secret << " in " << entry.toStdString();
        }
    }

    // The console keeps the server's address (only credentials go), the
    // warning ring replaces it.
    const QString consoleUrl = QStringLiteral("https://music.example.org:4533") + kRedactedQuery;
    EXPECT_TRUE(run.out.contains(QStringLiteral("print ") + consoleUrl)) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("qdebug ") + consoleUrl)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("qwarning Authorization: Basic REDACTED")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("qcritical token=REDACTED password=REDACTED")));

    ASSERT_EQ(run.ring.size(), 2);
    EXPECT_EQ(run.ring[0], QStringLiteral("warning <server>") + kRedactedQuery + QStringLiteral(" Authorization: Basic REDACTED"));
    EXPECT_EQ(run.ring[1], QStringLiteral("error <server>") + kRedactedQuery
                               + QStringLiteral(" Authorization: Bearer REDACTED\n#0 request <server>") + kRedactedQuery);

    // The developer console prints only when switched on.
    EXPECT_EQ(run.out.contains(QStringLiteral("[WARNING] warning ") + consoleUrl), c.developmentLog) << run.out.toStdString();
    EXPECT_EQ(run.out.contains(QStringLiteral("[TRACE] debug ") + consoleUrl), c.developmentLog);

    if (c.throwAtEnd) {
        EXPECT_EQ(run.status, QProcess::CrashExit) << run.code << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("\nUnhandled Exception: std::runtime_error: request failed: ") + consoleUrl
                                     + u'\n'))
            << run.out.toStdString();
    } else {
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.code, 0);
        EXPECT_FALSE(run.out.contains(QStringLiteral("Unhandled Exception")));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleRedaction,
                         testing::Values(ProbeCase{"Release", false, false}, ProbeCase{"Development", true, false},
                                         ProbeCase{"UncaughtException", false, true},
                                         ProbeCase{"DevelopmentUncaughtException", true, true}));

TEST(UncaughtErrorInTheEventLoop, IsReportedRedactedAndTheProcessRunsOn)
{
    const ProbeRun run = runProbe(false, false, QStringLiteral("throw-in-slot"));
    const QString consoleUrl = QStringLiteral("https://music.example.org:4533") + kRedactedQuery;

    EXPECT_EQ(run.status, QProcess::NormalExit) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nUnhandled Exception: std::runtime_error: request failed: ") + consoleUrl
                                 + u'\n'))
        << run.out.toStdString();
    // The report comes with the stack where the loop caught it.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\n#0 "))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nstill running\n"))) << run.out.toStdString();
    for (const char* secret : kSecrets) {
        EXPECT_FALSE((run.out + run.err).contains(QLatin1String(secret))) << secret;
    }
}

// A coroutine nothing awaits fails after it resumed from the loop: the
// process runs on, and one started as detached work is logged, redacted.
TEST(UncaughtErrorInTheEventLoop, ACoroutineFailureLeavesTheProcessRunning)
{
    const ProbeRun run = runProbe(false, false, QStringLiteral("throw-in-coroutine"));
    // The warning ring also hides the server's address.
    const QString ringUrl = QStringLiteral("<server>") + kRedactedQuery;

    EXPECT_EQ(run.status, QProcess::NormalExit) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nProbe work failed: std::runtime_error: request failed: ") + ringUrl
                                 + u'\n'))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("still running\n"))) << run.out.toStdString();
    for (const char* secret : kSecrets) {
        EXPECT_FALSE((run.out + run.err).contains(QLatin1String(secret))) << secret;
    }
}

} // namespace
} // namespace tarlo
