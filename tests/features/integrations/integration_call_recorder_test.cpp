#include "common/app_logger.h"
#include "features/integrations/data/integration_call_recorder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

QList<LogEntry> callEntriesMentioning(const QString& text)
{
    QList<LogEntry> found;
    for (const LogEntry& entry : AppLogger::infoEntries()) {
        if (entry.text.startsWith(QLatin1String("Integration call: ")) && entry.text.contains(text)) {
            found.append(entry);
        }
    }
    return found;
}

TEST(IntegrationCallRecorderLog, EachCallIsKeptAsAReducedInformationEntry)
{
    // A tap of its own does not take the entry away from the log.
    QStringList tapped;
    IntegrationCallRecorder recorder({}, [&tapped](const QString& line) { tapped.append(line); });
    recorder.recordCall(12'345us, QStringLiteral("get"), IntegrationCallOutcome::ok, IntegrationService::listenBrainz,
                        QUrl(QStringLiteral("https://api.example.org/1/user/alice/listens-probe?api_key=querykey")),
                        200);

    const QList<LogEntry> entries = callEntriesMentioning(QStringLiteral("listens-probe"));
    ASSERT_EQ(entries.size(), 1);
    const LogEntry& entry = entries.front();
    EXPECT_EQ(entry.level, QStringLiteral("INFO"));
    // The user name and the query (an API key) never reach the line.
    EXPECT_EQ(entry.text, QStringLiteral("Integration call: listenbrainz GET /1/user/*/listens-probe ok status=200 12ms"));
    EXPECT_EQ(tapped.size(), 1);

    // A repeated blocked call is neither recorded nor logged again.
    const QUrl blocked(QStringLiteral("https://api.example.org/2.0/blocked-probe"));
    for (int i = 0; i < 3; ++i) {
        recorder.recordCall(0us, QStringLiteral("GET"), IntegrationCallOutcome::blocked, IntegrationService::lastFm,
                            blocked);
    }
    EXPECT_EQ(callEntriesMentioning(QStringLiteral("blocked-probe")).size(), 1);
}

} // namespace
} // namespace tarlo
