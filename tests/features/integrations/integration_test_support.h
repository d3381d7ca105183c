/*
 * Builds stub answers, clocks and a client factory for tests that talk to a loopback server
 * instead of a real service. The redirect and header helpers shape what the stub returns, and
 * client() makes a real client aimed at that stub. The harness's recorder and factory take
 * callbacks that read its policy and now fields when called, so a test steers them by assigning
 * those fields.
 */
#pragma once

#include "api/external_http_client.h"
#include "api/outside_service_clock.h"
#include "api/support/loopback_only.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo::test {

inline LoopbackHttpServer::Response redirectTo(const QByteArray& location, int status = 302)
{
    LoopbackHttpServer::Response response;
    response.status = status;
    response.reason = "Redirect";
    response.headers.append(qMakePair(QByteArray("Location"), location));
    return response;
}

inline LoopbackHttpServer::Response withHeader(LoopbackHttpServer::Response response, const QByteArray& name,
                                               const QByteArray& value)
{
    response.headers.append(qMakePair(name, value));
    return response;
}

// The two clocks of an outside-service client, moved by hand.
struct ManualClock {
    std::chrono::milliseconds monotonic{1000000};
    QDateTime wall = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

    // The callbacks capture this, so a clock handed out earlier sees later advances, and the
    // ManualClock must outlive it.
    OutsideServiceClock clock()
    {
        return {[this] { return monotonic; }, [this] { return wall; }};
    }
    // Moves both clocks together: 90 s takes monotonic from 1000000 to 1090000 ms and wall from
    // 12:00:00 to 12:01:30.
    void advance(std::chrono::milliseconds by)
    {
        monotonic += by;
        wall = wall.addMSecs(by.count());
    }
};

// A policy the test changes, a recorder whose log lines are kept and the
// factory over both: what the state graph wires up.
struct IntegrationHarness {
    IntegrationHarness()
        : recorder([this] { return now; }, [this](const QString& line) { logLines.append(line); })
        , factory(&network, [this] { return policy; }, recorder)
    {
    }

    std::unique_ptr<ExternalHttpClient> client(IntegrationService service, const QUrl& base,
                                               ExternalHttpOptions options = {})
    {
        // Replaces any base URL already set in the options.
        options.baseUrl = base;
        return factory.createExternalHttpClient(service, std::move(options));
    }

    static IntegrationPolicy openPolicy()
    {
        return IntegrationPolicy::fromSettings(QStringLiteral("[]"), true, true, true, true, true, true);
    }

    QNetworkAccessManager network;
    IntegrationPolicy policy = openPolicy();
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    QStringList logLines;
    // Declared before the factory, which is built with a reference to it and is destroyed first.
    IntegrationCallRecorder recorder;
    ExternalHttpClientFactory factory;
};

} // namespace tarlo::test
