/*
 * Builds sync requests, network policies and a signed-in server for the library sync tests. The
 * builders fill in the common values, and a test passes just what it is about. The fixture saves a
 * server through the repository, and its row id stays 0 until signInServer has run.
 */
#pragma once

// Small builders shared by the library-sync tests.

#include "../server/server_repository_fixture.h"

#include "features/library/domain/library_sync_plan.h"

namespace tarlo::test {

// By default the target is the catalogue and no network grant is given, so a test that needs a
// grant has to name it.
inline LibrarySyncRequest requestOf(SyncRunOrigin origin, SyncRunIntent intent,
                                    LibrarySyncTarget target = catalogTarget(),
                                    SyncNetworkGrant grant = SyncNetworkGrant::none)
{
    LibrarySyncRequest request;
    request.origin = origin;
    request.intent = intent;
    request.target = target;
    request.networkGrant = grant;
    return request;
}

// With the user's restriction of metered sync on.
inline SyncNetworkPolicy wifi() { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); }
// Differs from wifi() in the network type alone.
inline SyncNetworkPolicy cellular() { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::cellular); }
inline SyncNetworkPolicy offline() { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::offline); }

// A repository over a real file with one signed-in server.
class SignedInServerFixture : public ServerRepositoryFixture {
protected:
    void signInServer(const QString& url = QStringLiteral("https://music.example.org"),
                      std::optional<QString> capabilities = std::nullopt)
    {
        ServerConfigModel model;
        model.url = url;
        model.username = QStringLiteral("u");
        model.password = QStringLiteral("p");
        model.apiVersion = QStringLiteral("1.16.1");
        model.capabilitiesJson = capabilities;
        runTask(repository_->save(model));
        // The id is read back from the stored row, because the model passed to save carries none.
        serverId_ = row()->id;
    }

    qint64 serverId_ = 0;
};

} // namespace tarlo::test
