// Headphone catalogue refreshes in a process of their own, for the test that
// kills one while it writes the cache.
//
//   autoeq_refresh_probe <cache file> <API base address> <raw-file base address>
//       refreshes again and again, printing "refreshed" after each, until killed.

#include "api/external_http_client.h"
#include "features/equalizer/data/autoeq_catalogue.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>

using namespace tarlo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        return 2;
    }
    const auto policy = [] {
        return IntegrationPolicy::fromSettings(QStringLiteral("[]"), true, true, true, true, true, true);
    };
    QNetworkAccessManager network;
    IntegrationCallRecorder recorder;
    ExternalHttpClientFactory factory(&network, policy, recorder);
    AutoEqCatalogue::Options options;
    options.apiBase = QUrl(args[2]);
    options.rawBase = QUrl(args[3]);
    options.owner = QStringLiteral("owner");
    options.cacheFile = args[1];
    AutoEqCatalogue catalogue(
        factory.createExternalHttpClient(IntegrationService::autoEq, AutoEqCatalogue::baseOptions()), policy, options);
    for (;;) {
        test::runTask(catalogue.refresh(), std::chrono::minutes(5));
        std::fputs("refreshed\n", stdout);
        std::fflush(stdout);
    }
}
