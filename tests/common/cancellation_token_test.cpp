#include <gtest/gtest.h>

#include "common/cancellation_token.h"
#include "common/operation_cancelled_exception.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace tarlo {
namespace {

TEST(CancellationToken, CopiesShareOneOneWayState)
{
    CancellationToken token;
    const CancellationToken copy = token;
    CancellationToken other;

    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());

    EXPECT_TRUE(token.reason().isEmpty());
    copy.cancel(QStringLiteral("library sync cancelled"));
    copy.cancel(QStringLiteral("later reason"));
    EXPECT_TRUE(token.isCancelled());
    // The first reason stays, and every copy reads it.
    EXPECT_EQ(token.reason(), QStringLiteral("library sync cancelled"));
    EXPECT_TRUE(other.reason().isEmpty());
    EXPECT_FALSE(other.isCancelled());
    EXPECT_EQ(token, copy);
    EXPECT_FALSE(token == other);

    try {
        token.throwIfCancelled(QStringLiteral("queue load"));
        FAIL() << "expected OperationCancelledException";
    } catch (const OperationCancelledException& e) {
        EXPECT_EQ(e.operation(), QStringLiteral("queue load"));
        EXPECT_STREQ(e.typeName(), "OperationCancelledException");
        EXPECT_STREQ(e.what(), "Operation cancelled: queue load");
    }
}

TEST(CancellationToken, CallbacksRunOnceAndNotAfterTheirContextIsGone)
{
    CancellationToken token;
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    int keptCalls = 0;
    int droppedCalls = 0;
    token.onCancelled(&kept, [&] { ++keptCalls; });
    token.onCancelled(dropped.get(), [&] { ++droppedCalls; });
    dropped.reset();

    token.cancel();
    token.cancel();
    EXPECT_EQ(keptCalls, 1);
    EXPECT_EQ(droppedCalls, 0);

    // Registering on an already cancelled token runs at once.
    int lateCalls = 0;
    token.onCancelled(&kept, [&] { ++lateCalls; });
    EXPECT_EQ(lateCalls, 1);
}

// A loopback server that accepts connections and never answers, so a reply
// stays running until something aborts it.
class SilentServer {
public:
    SilentServer()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
            }
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/rest/ping").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

TEST(CancellationToken, GuardAbortsARunningReply)
{
    SilentServer server;
    QNetworkAccessManager manager;
    CancellationToken token;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
    token.guard(reply.get());

    QTimer::singleShot(50, [token] { token.cancel(); });
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST(CancellationToken, GuardOnACancelledTokenAbortsAtOnceAndOutlivedRepliesAreSafe)
{
    SilentServer server;
    QNetworkAccessManager manager;
    CancellationToken token;

    // A guarded reply that is gone before the cancel must not be touched.
    {
        std::unique_ptr<QNetworkReply> early(manager.get(QNetworkRequest(server.url())));
        token.guard(early.get());
    }
    token.cancel();

    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
    token.guard(reply.get());
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

} // namespace
} // namespace tarlo
