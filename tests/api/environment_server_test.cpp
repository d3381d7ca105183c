#include "api/support/log_capture.h"
#include "support/supysonic_server.h"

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
        EXPECT_FALSE(tarlo::test::CapturedLog::instance().lines().isEmpty());
    }

private:
    std::unique_ptr<tarlo::test::SupysonicServer> server_;
    QString startError_;
    bool helper_ = false;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace
