// One scrobble flush in a process of its own, for the test that kills it
// while ListenBrainz holds its request.
//
//   scrobble_flush_probe <db> <ListenBrainz base address> <now, seconds since 1970> <token>
//       flushes the queue of <db> to ListenBrainz only, at the given time,
//       and exits when the flush ends.

#include "api/listenbrainz_api_client.h"
#include "database/daos/scrobble_dao.h"
#include "database/database_test_support.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/player/data/scrobble_service.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

using namespace tarlo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        return 2;
    }
    const QDateTime now = QDateTime::fromSecsSinceEpoch(args[3].toLongLong(), Qt::UTC);
    const QString token = args[4];
    std::unique_ptr<TarloDatabase> db = test::openDatabase(args[1]);
    ScrobbleDao dao(*db);
    QNetworkAccessManager network;
    IntegrationCallRecorder recorder;
    ExternalHttpClientFactory factory(
        &network,
        [] { return IntegrationPolicy::fromSettings(QStringLiteral("[]"), true, true, true, true, true, true); },
        recorder);
    ListenBrainzApiClient client(factory.createExternalHttpClient(
        IntegrationService::listenBrainz, ListenBrainzApiClient::baseOptions(QUrl(args[2]))));
    DatabaseScrobbleService::Inputs in{
        .dao = &dao,
        .subsonicClient = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .serverScrobblingEnabled = [] { return false; },
        .listenBrainzCredentials = [token]() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
            co_return ListenBrainzScrobbleCredentials{token};
        },
        .listenBrainzClient = [&client] { return &client; },
        .onInvalidToken = []() -> QCoro::Task<void> { co_return; },
        .networkAvailable = [] { return true; },
    };
    in.options.now = [now] { return now; };
    DatabaseScrobbleService service(std::move(in));
    test::runTask(service.flushDue(), std::chrono::minutes(20));
    test::runTask(db->close());
    return 0;
}
