#include <gtest/gtest.h>

#include "common/app_logger.h"

#include <QUuid>

#include <thread>
#include <vector>

namespace tarlo {
namespace {

// The rings live for the whole process and are never cleared, so each test
// marks its own messages and looks at the newest entries.
QString marker()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

TEST(CapLogText, ShortensWithMarker)
{
    const struct {
        QString text;
        int limit;
        qsizetype dropped;
        QString expected;
    } cases[] = {
        {QStringLiteral("abc"), 5, 0, QStringLiteral("abc")},
        {QStringLiteral("abc"), 3, 0, QStringLiteral("abc")},
        {QStringLiteral("abcdef"), 3, 0, QStringLiteral("abc\u2026 [truncated 3 chars]")},
        {QStringLiteral("abc"), 5, 10, QStringLiteral("abc\u2026 [truncated 8 chars]")},
        {QStringLiteral("abc"), 13, 10, QStringLiteral("abc")},
        {QString(), 0, 4, QStringLiteral("\u2026 [truncated 4 chars]")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capLogText(c.text, c.limit, c.dropped), c.expected) << c.text.toStdString() << " " << c.limit;
    }
}

TEST(AppLogger, RingsKeepOnlyTheNewestEntries)
{
    const QString tag = marker();
    for (int i = 0; i <= AppLogger::kWarningRingSize; ++i) {
        AppLogger::warning(tag + QStringLiteral(" w-") + QString::number(i));
    }
    for (int i = 0; i <= AppLogger::kInfoRingSize; ++i) {
        AppLogger::info(tag + QStringLiteral(" i-") + QString::number(i));
    }
    const QList<LogEntry> warnings = AppLogger::warningEntries();
    const QList<LogEntry> infos = AppLogger::infoEntries();
    ASSERT_EQ(warnings.size(), AppLogger::kWarningRingSize);
    ASSERT_EQ(infos.size(), AppLogger::kInfoRingSize);
    EXPECT_EQ(warnings.first().text, tag + QStringLiteral(" w-1"));
    EXPECT_EQ(warnings.last().text, tag + QStringLiteral(" w-300"));
    EXPECT_EQ(infos.first().text, tag + QStringLiteral(" i-1"));
    EXPECT_EQ(infos.last().text, tag + QStringLiteral(" i-200"));
    // One counter across both rings.
    EXPECT_EQ(infos.first().seq, warnings.last().seq + 2);
    EXPECT_EQ(infos.last().seq, infos.first().seq + 199);
}

TEST(AppLogger, ErrorKeepsFifteenStackLines)
{
    QStringList frames;
    for (int i = 0; i < 40; ++i) {
        frames << QStringLiteral("#%1 frame").arg(i);
    }
    AppLogger::error(QStringLiteral("failed"), QStringLiteral("StateError: bad"), frames.join(u'\n') + QStringLiteral("\n \n"));
    const LogEntry entry = AppLogger::warningEntries().last();
    EXPECT_EQ(entry.level, QStringLiteral("ERROR"));
    EXPECT_EQ(entry.text, QStringLiteral("failed StateError: bad\n") + frames.mid(0, 15).join(u'\n'));

    AppLogger::recordError(QStringLiteral("hook"), QStringLiteral("#0 only"));
    EXPECT_EQ(AppLogger::warningEntries().last().text, QStringLiteral("hook\n#0 only"));
}

// The cut at 8000 happens before redaction: a credential beyond it is never
// looked at, and the marker counts the raw characters dropped there plus those
// cut at 4000 after redaction changed the length.
TEST(AppLogger, WarningCutBeforeRedaction)
{
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"exactly 8000, redaction lengthens", QString(7993, u'x') + QStringLiteral(" ?u=abc"),
         QString(4000, u'x') + QStringLiteral("\u2026 [truncated 4005 chars]")},
        {"8001, cut inside the credential", QString(7994, u'x') + QStringLiteral(" ?u=abc"),
         QString(4000, u'x') + QStringLiteral("\u2026 [truncated 4007 chars]")},
        {"8006, credential beyond the cut", QString(7999, u'x') + QStringLiteral(" ?u=abc"),
         QString(4000, u'x') + QStringLiteral("\u2026 [truncated 4006 chars]")},
        {"10000 plain", QString(10000, u'y'), QString(4000, u'y') + QStringLiteral("\u2026 [truncated 6000 chars]")},
    };
    for (const auto& c : cases) {
        AppLogger::warning(c.text);
        EXPECT_EQ(AppLogger::warningEntries().last().text, c.expected) << c.name;
    }
}

TEST(AppLogger, InfoStoredAsLoggedUpToItsCap)
{
    const QString exact = QString(500, u'i');
    AppLogger::info(exact);
    EXPECT_EQ(AppLogger::infoEntries().last().text, exact);
    AppLogger::info(QString(600, u'j'));
    EXPECT_EQ(AppLogger::infoEntries().last().text, QString(500, u'j') + QStringLiteral("\u2026 [truncated 100 chars]"));
}

TEST(AppLogger, InfoKeepsPasswordWarningAndReportDoNot)
{
    const QString tag = marker();
    const QString message = tag + QStringLiteral(" login password=hunter2 at https://music.example.org/rest");
    AppLogger::info(message);
    AppLogger::warning(message);
    EXPECT_EQ(AppLogger::infoEntries().last().text, message);
    EXPECT_EQ(AppLogger::warningEntries().last().text, tag + QStringLiteral(" login password=REDACTED at <server>/rest"));

    const QString report = AppLogger::recentLogsReport(std::nullopt, QStringLiteral("1.2.3"));
    EXPECT_FALSE(report.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(report.count(tag + QStringLiteral(" login password=REDACTED at <server>/rest")), 2);
}

TEST(AppLogger, ReportOrdersBySequenceAndHidesSessionHosts)
{
    const QString tag = marker();
    AppLogger::registerSessionHosts({QStringLiteral("https://Probe.Example.NET:4533/"), QStringLiteral("not a url ::"),
                                     QStringLiteral("music.example.org")});
    AppLogger::info(tag + QStringLiteral(" first on probe.example.net"));
    AppLogger::warning(tag + QStringLiteral(" second"));
    AppLogger::info(tag + QStringLiteral(" third on server.example.com"));

    const QString report = AppLogger::recentLogsReport(QStringLiteral("https://server.example.com"), QStringLiteral("2.0.0"));
    const qsizetype first = report.indexOf(tag + QStringLiteral(" first on <server>"));
    const qsizetype second = report.indexOf(QStringLiteral("[WARNING] ") + tag + QStringLiteral(" second"));
    const qsizetype third = report.indexOf(tag + QStringLiteral(" third on <server>"));
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    EXPECT_FALSE(report.contains(QStringLiteral("probe.example.net"), Qt::CaseInsensitive));
    EXPECT_TRUE(report.startsWith(QStringLiteral("Tarlo recent logs\nApp version: 2.0.0\nChannel: stable\nPlatform: linux\nCaptured: ")));
    EXPECT_TRUE(report.endsWith(u'\n'));
}

TEST(AppLogger, ReportWithEmptyRings)
{
    if (!AppLogger::warningEntries().isEmpty() || !AppLogger::infoEntries().isEmpty()) {
        GTEST_SKIP() << "other tests of this process already logged";
    }
    const QStringList lines = AppLogger::recentLogsReport(std::nullopt, QStringLiteral("1.0.0")).split(u'\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Tarlo recent logs"));
    EXPECT_EQ(lines[1], QStringLiteral("App version: 1.0.0"));
    EXPECT_EQ(lines[2], QStringLiteral("Channel: stable"));
    EXPECT_EQ(lines[3], QStringLiteral("Platform: linux"));
    EXPECT_TRUE(QDateTime::fromString(lines[4].mid(10), Qt::ISODateWithMs).isValid()) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Captured: ")) && lines[4].endsWith(u'Z'));
    EXPECT_FALSE(lines[5].isEmpty());
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(lines[7], QStringLiteral("No log entries recorded since launch."));
    EXPECT_EQ(lines[8], QString());
}

TEST(AppLogger, MegabyteMessageAndLoneSurrogates)
{
    const QString secret = QStringLiteral(" token=tok1 ");
    const QString huge = secret + QString(1 << 20, u'z') + secret;
    AppLogger::warning(huge);
    const QString stored = AppLogger::warningEntries().last().text;
    EXPECT_TRUE(stored.startsWith(QStringLiteral(" token=REDACTED ")));
    EXPECT_TRUE(stored.endsWith(QStringLiteral(" chars]")));
    EXPECT_LE(stored.size(), AppLogger::kWarningTextLimit + 40);

    AppLogger::info(huge);
    EXPECT_EQ(AppLogger::infoEntries().last().text,
              huge.left(AppLogger::kInfoTextLimit) + QStringLiteral("\u2026 [truncated %1 chars]").arg(huge.size() - 500));

    const QString lone = QString(QChar(0xDC00)) + QStringLiteral(" password=pw2 ") + QString(QChar(0xD800));
    AppLogger::warning(lone);
    EXPECT_EQ(AppLogger::warningEntries().last().text,
              QString(QChar(0xDC00)) + QStringLiteral(" password=REDACTED ") + QString(QChar(0xD800)));
}

// Database workers log from their own threads.
TEST(AppLogger, ConcurrentLoggingKeepsRingsConsistent)
{
    const QString tag = marker();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &tag] {
            for (int i = 0; i < 500; ++i) {
                AppLogger::warning(tag + QStringLiteral(" thread %1 token=abc %2").arg(t).arg(i));
                AppLogger::info(tag + QStringLiteral(" info %1").arg(i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<LogEntry> warnings = AppLogger::warningEntries();
    ASSERT_EQ(warnings.size(), AppLogger::kWarningRingSize);
    for (qsizetype i = 1; i < warnings.size(); ++i) {
        EXPECT_LT(warnings[i - 1].seq, warnings[i].seq);
    }
    for (const LogEntry& entry : warnings) {
        EXPECT_TRUE(entry.text.startsWith(tag + QStringLiteral(" thread "))) << entry.text.toStdString();
        EXPECT_TRUE(entry.text.contains(QStringLiteral("token=REDACTED")));
    }
    EXPECT_EQ(AppLogger::infoEntries().size(), AppLogger::kInfoRingSize);
}

} // namespace
} // namespace tarlo
