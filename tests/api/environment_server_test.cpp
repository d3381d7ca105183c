#include "api/support/log_capture.h"
#include "support/supysonic_server.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// Starts supysonic once for the whole binary and, at the end, checks that
// no credential that went over the wire reached a captured log line.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A helper process a test starts from this binary needs no server of its own.
        helper_ = qEnvironmentVariableIsSet("TARLO_TEST_HELPER");
        if (helper_) {
            return;
        }
        server_ = std::make_unique<tarlo::test::SupysonicServer>();
        QString error;
        if (server_->start(&error)) {
            tarlo::test::SupysonicServer::setShared(server_.get());
            auto& log = tarlo::test::CapturedLog::instance();
            log.addSecret(server_->password());
            log.addSecret(QStringLiteral("enc:") + QString::fromLatin1(server_->password().toUtf8().toHex()));
        } else {
            startError_ = error;
            ADD_FAILURE() << "supysonic did not start: " << error.toStdString();
        }
    }

    void TearDown() override
    {
        tarlo::test::SupysonicServer::setShared(nullptr);
        if (server_) {
            server_->stop();
        }
        if (helper_) {
            return;
        }
        const QStringList leaks = tarlo::test::CapturedLog::instance().leaks();
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
        // Only the whole binary is sure to run a test that logs through the
        // capture; a run of a few selected tests may log nothing.
        if (wholeBinaryRan()) {
            EXPECT_FALSE(tarlo::test::CapturedLog::instance().lines().isEmpty());
        }
    }

private:
    // Every enabled test ran: no filter, no shard left any out.
    static bool wholeBinaryRan()
    {
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const ::testing::TestInfo& test = *suite.GetTestInfo(j);
                const bool disabled = QByteArray(suite.name()).startsWith("DISABLED_")
                                      || QByteArray(test.name()).startsWith("DISABLED_");
                if (!test.should_run() && !disabled) {
                    return false;
                }
            }
        }
        return true;
    }

    std::unique_ptr<tarlo::test::SupysonicServer> server_;
    QString startError_;
    bool helper_ = false;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace
