// The search screen typed into key by key, as a user types: its view-model
// as the app's wiring makes it, over the app graph's own database holding
// 100k generated songs with their artists, albums and genres, signed in to
// the tests' supysonic (its small library) on the loopback interface, the
// catalogue a loopback stub that finds nothing at once. Queries: many
// matches, two words, an artist, a genre. Each figure is the median of
// runs in turns with its floor:
// - the last key to the results model filled with the library's answer,
//   the 300 ms debounce taken out, next to the same library search called
//   alone;
// - the last key to the model holding the server's answer merged in, the
//   debounce taken out, next to that library search and a bare search3 to
//   the same server, one after the other;
// - the debounce itself, on its own line.
// The debounce ends where a 300 ms precise timer, started beside the
// pipeline's own with the last key, fires. Each line ends with the load
// average. Without supysonic only the library's part is measured.

#include "bench_ratio.h"
#include "bench_tasks.h"
#include "search_library.h"
#include "api/subsonic_api_client.h"
#include "app/wiring/search_screens.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/search/data/search_pipeline.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "routing/nav_service.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "theme/dynamic_accent_cells.h"
#include "theme/dynamic_accent_color_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarlo {
namespace {

using bench::wait;

constexpr int kSongCount = 100000;
constexpr int kRuns = 7;
// A quick typist's pace, well inside the debounce.
constexpr int kKeyIntervalMs = 90;
const char* const kQueries[] = {"gen", "plain title 12", "artist 9", "rock"};

class Ethernet : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return "load ?";
    }
    return "load " + file.readAll().split(' ').value(0).toStdString();
}

// Turns the event loop, sleeping between events, until `done` holds;
// false when `ms` passed first.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { late = true; });
    deadline.start(ms);
    while (!done()) {
        if (late) {
            return false;
        }
        bench::turnEventLoop(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One query typed: milliseconds from the last key to the debounce's end,
// and from that end to the library's and the server's answers in the model
// (none for the server without one).
struct Typed {
    double debounceMs = 0;
    double localMs = 0;
    std::optional<double> serverMs;
};

Typed typeQuery(SearchScreenViewModel& screen, const QString& query, bool signedIn)
{
    screen.setQuery(QString());
    QElapsedTimer clock;
    std::optional<qint64> debounceEnd;
    std::optional<qint64> local;
    std::optional<qint64> server;
    const auto lines = [&] { return screen.lines().rowCount(); };
    const QMetaObject::Connection watch = QObject::connect(&screen, &SearchScreenViewModel::changed, [&] {
        if (!clock.isValid() || screen.query() != query || screen.resultsLoading() || lines() == 0) {
            return;
        }
        const qint64 now = clock.nsecsElapsed();
        if (!local) {
            local = now;
        }
        if (!server && !screen.remoteLoading()) {
            server = now;
        }
    });
    QTimer debounce;
    debounce.setSingleShot(true);
    debounce.setTimerType(Qt::PreciseTimer);
    QObject::connect(&debounce, &QTimer::timeout, [&] { debounceEnd = clock.nsecsElapsed(); });
    QTimer keys;
    keys.setInterval(kKeyIntervalMs);
    keys.setTimerType(Qt::PreciseTimer);
    int typed = 0;
    const auto typeKey = [&] {
        ++typed;
        if (typed == query.size()) {
            keys.stop();
            clock.start();
            screen.setQuery(query.left(typed));
            debounce.start(SearchPipeline::kDebounce);
        } else {
            screen.setQuery(query.left(typed));
        }
    };
    QObject::connect(&keys, &QTimer::timeout, typeKey);
    typeKey();
    keys.start();
    const bool answered = waitFor([&] { return debounceEnd && local && (server || !signedIn); });
    QObject::disconnect(watch);
    if (!answered) {
        std::fprintf(stderr, "no answer to \"%s\"\n", qPrintable(query));
        std::exit(1);
    }
    Typed out;
    out.debounceMs = double(*debounceEnd) / 1e6;
    out.localMs = double(*local - *debounceEnd) / 1e6;
    if (signedIn) {
        out.serverMs = double(*server - *debounceEnd) / 1e6;
    }
    return out;
}

int runBench()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());

    QString error;
    auto server = std::make_unique<test::SupysonicServer>();
    if (!server->start(&error)) {
        std::printf("server part not measured: supysonic did not start (%s)\n", qPrintable(error));
        server.reset();
    }

    test::LoopbackHttpServer catalogue([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json(R"({"data":[]})");
    });
    const QUrl catalogueUrl = catalogue.baseUrl().resolved(QUrl(QStringLiteral("/")));
    Ethernet ethernet;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &ethernet;
    // The other outside services go to a closed loopback port: nothing
    // leaves the machine.
    overrides.integrationBaseUrl = [catalogueUrl](IntegrationService service) {
        return std::optional(service == IntegrationService::deezer ? catalogueUrl
                                                                   : QUrl(QStringLiteral("http://127.0.0.1:9")));
    };
    auto graph = std::make_unique<AppGraph>(overrides);
    TarloDatabase& db = graph->database();
    auto fill = [](Connection& connection) { bench::fillSearchLibrary(connection, kSongCount, true); };
    wait(db.write(fill));
    LibraryDao dao(db);
    wait(dao.refreshSongSearchIndex());
    wait(dao.rebuildSongGenreIndex());

    if (server) {
        ServerConfigModel model;
        model.name = QStringLiteral("supysonic");
        model.url = server->baseUrl().toString();
        model.username = server->username();
        model.password = server->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        wait(graph->serverConfigState().saveServer(model));
        if (!waitFor([&] { return graph->subsonicApi() != nullptr; })) {
            std::printf("server part not measured: no client after signing in\n");
            server.reset();
        }
    }
    const bool signedIn = server != nullptr;

    QObject lifetime;
    DynamicAccentCells accent(std::make_shared<DynamicAccentColorCache>(
        [](QString) -> QCoro::Task<std::optional<Argb>> { co_return std::nullopt; }));
    SearchScreens screens(*graph, SearchScreens::Host{
                                      .lifetime = lifetime,
                                      .navContext =
                                          [] {
                                              return NavContext{
                                                  .router = nullptr,
                                                  .window = nullptr,
                                                  .overlays = nullptr,
                                                  .dismissPopups = [] {},
                                                  .clearBackPress = [] {},
                                                  .setSearch = [](std::optional<SearchResultType>, const QString&) {},
                                                  .recordRecentSearch = [](const QString&) {},
                                                  .setLibrarySection = [](const QString&) {},
                                                  .showEqualizerDialog = [] {},
                                              };
                                          },
                                      .shell = []() -> AppShellState* { return nullptr; },
                                      .keyboard = []() -> ShellKeyboard* { return nullptr; },
                                      .preferredMix = []() -> PreferredMix* { return nullptr; },
                                      .showAddToPlaylistSheet = [](QObject*, const QStringList&) {},
                                      .accent = accent,
                                      .opened = [](SearchScreenViewModel*) {},
                                  });
    auto page = std::make_unique<QObject>();
    SearchScreenViewModel* screen = screens.createSearchScreen(page.get());
    const std::shared_ptr<SubsonicApiClient> api = graph->subsonicApi();

    const int queries = int(std::size(kQueries));
    std::vector<bench::RatioLine> localLines(queries);
    std::vector<bench::RatioLine> serverLines(queries);
    std::vector<double> debounces;
    // One unmeasured turn of each: statements prepared, pages cached.
    for (const char* raw : kQueries) {
        typeQuery(*screen, QString::fromUtf8(raw), signedIn);
    }
    for (int run = 0; run < kRuns; ++run) {
        for (int q = 0; q < queries; ++q) {
            const QString query = QString::fromUtf8(kQueries[q]);
            const Typed typed = typeQuery(*screen, query, signedIn);
            QElapsedTimer bare;
            bare.start();
            wait(searchLocalLibrary(db, query, std::nullopt));
            const double localFloor = double(bare.nsecsElapsed()) / 1e6;
            debounces.push_back(typed.debounceMs);
            localLines[q].addPair(typed.localMs, localFloor);
            std::printf("run %d \"%s\": debounce %.1f ms, library answer %.1f ms after it (bare %.1f ms)", run,
                        kQueries[q], typed.debounceMs, typed.localMs, localFloor);
            if (typed.serverMs) {
                bare.start();
                wait(searchLocalLibrary(db, query, std::nullopt));
                wait(api->search3(query, 20, 20, 20, 0, {}));
                const double serverFloor = double(bare.nsecsElapsed()) / 1e6;
                serverLines[q].addPair(*typed.serverMs, serverFloor);
                std::printf(", server answer %.1f ms after it (bare %.1f ms)", *typed.serverMs, serverFloor);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    const std::string load = loadAverage();
    for (int q = 0; q < queries; ++q) {
        localLines[q].print((std::string("search screen last key to library results \"") + kQueries[q] +
                             "\" after the debounce, next to the bare library search")
                                .c_str(),
                            "ms", load);
    }
    for (int q = 0; q < queries && signedIn; ++q) {
        serverLines[q].print((std::string("search screen last key to server results merged \"") + kQueries[q] +
                              "\" after the debounce, next to the bare library search and search3")
                                 .c_str(),
                             "ms", load);
    }
    std::printf("search screen debounce: %.1f ms (median of %zu runs), %s\n", bench::median(debounces),
                debounces.size(), load.c_str());
    std::printf("catalogue requests: %lld\n", static_cast<long long>(catalogue.requests().size()));
    std::fflush(stdout);

    page.reset();
    wait(graph->dispose());
    graph.reset();
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
