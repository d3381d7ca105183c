#pragma once

// The application graph a screen bench draws from: a fresh home of its own,
// the root QML types registered, no network and credentials held in memory.

#include "app/root/tarlo_app_state.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "quick_bench.h"

#include <QTemporaryDir>

#include <memory>

namespace tarlo::bench {

struct ScreenBenchGraph {
    ScreenBenchGraph()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
        registerRootTypes();
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections;
        graph = std::make_unique<AppGraph>(overrides);
    }

    // Declared first, so it goes last: the graph's files live in it.
    QTemporaryDir home;
    NoConnections connections;
    std::unique_ptr<AppGraph> graph;
};

} // namespace tarlo::bench
