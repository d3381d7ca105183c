/*
 * Checks how readings of a server's library scan state become a stored row, and how that row
 * drives reconciliation. The tests feed readings with fixed times through record() and compare
 * what row() then returns. A reading with a new token makes the row pending, and marking that same
 * token reconciled settles it again. The last test covers the separate step that turns a lastScan
 * text into such a token.
 */
#include "database/sync_run_tables_fixture.h"

#include "database/rules/library_scan_observation_rules.h"

namespace tarlo {
namespace {

class LibraryScanObservationRulesTest : public test::SyncRunTablesTest {
protected:
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
    }

    void record(qint64 now, bool scanning, bool supported, std::optional<QString> token)
    {
        recordScanObservation(*db_, at(now), server_, scanning, supported, token);
    }

    std::optional<LibraryScanObservationTableData> row() { return getScanObservation(*db_, server_); }

    qint64 server_ = 0;
};

TEST_F(LibraryScanObservationRulesTest, ReadingsThatWriteNothing)
{
    record(100, true, true, QStringLiteral("2024-05-01T10:00:00.000Z"));
    record(100, false, true, std::nullopt);
    // A token of blanks counts as no token, so this reading leaves no row either.
    record(100, false, true, QStringLiteral("   "));
    EXPECT_FALSE(row()) << "scanning, or no token";
}

TEST_F(LibraryScanObservationRulesTest, TokenLifeCycle)
{
    const QString t1 = QStringLiteral("2024-05-01T10:00:00.000Z");
    const QString t2 = QStringLiteral("2024-05-02T10:00:00.000Z");
    record(100, false, true, QStringLiteral("  ") + t1 + QStringLiteral(" "));
    // The stored token is t1 without the blanks it was recorded with, and the row starts out
    // pending because nothing has been reconciled yet.
    const LibraryScanObservationTableData first{server_, true, std::nullopt, t1, at(100), std::nullopt, std::nullopt, true};
    EXPECT_EQ(row(), first);
    EXPECT_TRUE(isScanReconciliationDue(row()));
    EXPECT_TRUE(isScanTokenPending(*row(), t1));

    record(200, false, true, t1);
    EXPECT_EQ(row(), first) << "the same token again changes nothing, not even observed_at";
    record(250, true, true, t2);
    EXPECT_EQ(row(), first) << "nothing while the server scans";

    EXPECT_TRUE(markScanReconciled(*db_, at(300), server_, t1));
    const LibraryScanObservationTableData reconciled{server_, true, std::nullopt, t1, at(100), t1, at(300), false};
    EXPECT_EQ(row(), reconciled);
    EXPECT_FALSE(isScanReconciliationDue(row()));
    EXPECT_FALSE(isScanTokenPending(*row(), t1));

    // A new token makes it pending again; reconciling the old one then
    // matches nothing.
    record(400, false, true, t2);
    EXPECT_TRUE(isScanReconciliationDue(row()));
    // The row now holds t2 as its observed token, so marking t1 must return false and leave the
    // pending flag set. Otherwise the scan behind t2 would never be reconciled.
    EXPECT_FALSE(markScanReconciled(*db_, at(500), server_, t1));
    EXPECT_EQ(row()->reconciledToken, t1);
    EXPECT_TRUE(row()->pendingReconciliation);
    EXPECT_EQ(row()->observedAt, at(400));

    // An unsupported reading never changes a row that exists.
    record(600, false, false, std::nullopt);
    EXPECT_TRUE(row()->scanSupported);
    EXPECT_EQ(row()->observedToken, t2);
}

TEST_F(LibraryScanObservationRulesTest, UnsupportedServerThenATokenArrives)
{
    // With no row yet, an unsupported reading does insert one, but without token or time and not
    // pending.
    record(100, false, false, std::nullopt);
    const LibraryScanObservationTableData unsupported{server_, false, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, false};
    EXPECT_EQ(row(), unsupported);
    EXPECT_FALSE(isScanReconciliationDue(row()));
    record(200, false, true, QStringLiteral("t"));
    EXPECT_TRUE(row()->scanSupported);
    EXPECT_TRUE(row()->pendingReconciliation);
    EXPECT_EQ(row()->observedAt, at(200));
    // A server that was never observed has no row, and that counts as not due.
    EXPECT_FALSE(isScanReconciliationDue(std::nullopt));
}

TEST_F(LibraryScanObservationRulesTest, ChecksReferenceAndCascade)
{
    // No server has this id, so the reference to the server's row makes the insert fail.
    EXPECT_THROW(recordScanObservation(*db_, at(1), server_ + 50, false, true, QStringLiteral("t")), SqliteException);
    record(100, false, true, QStringLiteral("t"));
    // Both columns are flags that take 0 or 1; the table itself has to refuse a 2.
    for (const char* column : {"scan_supported", "pending_reconciliation"}) {
        EXPECT_THROW(db_->execute(QStringLiteral("UPDATE library_scan_observation SET %1 = 2").arg(QString::fromLatin1(column))),
                     SqliteException)
            << column;
    }
    deleteServer(server_);
    EXPECT_EQ(count(QStringLiteral("library_scan_observation")), 0);
}

TEST(LibraryScanTokenTest, TokensOfLastScanTexts)
{
    struct Case {
        const char* lastScan;
        std::optional<QString> token;
    };
    // Equal instants must give equal tokens, or a mere change of format would look like a new
    // scan. So 12:00 at +02:00 becomes 10:00 UTC, and a missing fraction becomes .000. A text
    // without a zone is not converted and gets no Z.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", QStringLiteral("2024-05-01T10:00:00.000Z")},
        {"2024-05-01T10:00:00.123Z", QStringLiteral("2024-05-01T10:00:00.123Z")},
        {"2024-05-01T12:00:00+02:00", QStringLiteral("2024-05-01T10:00:00.000Z")},
        {" 2024-05-01T10:00:00Z ", QStringLiteral("2024-05-01T10:00:00.000Z")},
        {"2024-05-01T10:00:00", QStringLiteral("2024-05-01T10:00:00.000")},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanTokenFromLastScan(QString::fromLatin1(c.lastScan)), c.token) << c.lastScan;
    }
}

} // namespace
} // namespace tarlo
