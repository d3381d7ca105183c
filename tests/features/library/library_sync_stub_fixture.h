/*
 * Runs the library sync engine against a loopback HTTP server and a real database, and builds the
 * JSON bodies that server returns. A test seeds rows, chooses an answer, calls buildEngine and
 * then runTarget; requests pass through the client and the api to the stub, which notes each path
 * before it replies. The answers are looked up per request, so a test can change them between runs
 * without building a new engine. The engine is missing until buildEngine has run, and teardown
 * releases it before the parts it was built from.
 */
#pragma once

// The engine over a loopback server that answers by endpoint, with one
// signed-in server and builders of server answers.

#include "library_sync_test_support.h"

#include "api/support/server_test_support.h"

#include "common/app_logger.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/domain/catalog_change_sets.h"
#include "support/loopback_http_server.h"

#include <QHash>

namespace tarlo::test {

using Response = LoopbackHttpServer::Response;

// The id fills both the id and the title, so "s1" is titled "Title s1". Both values go in
// unescaped and must not hold quotes or backslashes. Without external the isExternal field is left
// out, not sent as false.
inline QByteArray songJson(const QString& id, const QString& albumId, bool external = false)
{
    QByteArray json = QStringLiteral("{\"id\":\"%1\",\"title\":\"Title %1\",\"album\":\"A\",\"albumId\":\"%2\","
                                     "\"artist\":\"Band\",\"artistId\":\"ar-1\",\"duration\":100,\"isDir\":false")
                          .arg(id, albumId)
                          .toUtf8();
    if (external) {
        json += ",\"isExternal\":true";
    }
    return json + "}";
}

// Returns a bare "album" member without outer braces. The count is independent of the list, so a
// body can state 3 songs and list 2, and nullopt leaves the field out. The extra bytes are
// inserted as they are and need their own leading comma, as in ,"year":1999.
inline QByteArray albumBody(const QString& id, const QList<QByteArray>& songs, std::optional<int> songCount,
                     const QByteArray& extra = {})
{
    QByteArray body = QStringLiteral("\"album\":{\"id\":\"%1\",\"name\":\"A\",\"artist\":\"Band\",\"artistId\":"
                                     "\"ar-1\"")
                          .arg(id)
                          .toUtf8();
    if (songCount) {
        body += ",\"songCount\":" + QByteArray::number(*songCount);
    }
    body += extra + ",\"song\":[";
    for (qsizetype i = 0; i < songs.size(); ++i) {
        // The comma goes before each song except the first, so an empty list gives a valid empty
        // array.
        body += (i ? "," : "") + songs[i];
    }
    return body + "]}";
}

// A session that remaps nothing but counts what it saw; it can fail its
// settle step to show the roll-back.
struct FakeSession : SongIdentityReconciliationSession {
    QCoro::Task<void> observeServerSongs(QList<SongsTableData> rows) override
    {
        // Adds up rows over all calls; a song seen twice counts twice.
        observed += rows.size();
        co_return;
    }
    QCoro::Task<void> settleClaims(SongIdentityDao&) override
    {
        // Throws before the summary is changed, so a failed settle reports no aliases of its own.
        // The exception reaches the caller when it awaits the task.
        if (failSettle) {
            throw std::runtime_error("settle failed");
        }
        summaryValue.canonicalizedCount += canonicalizePerSettle;
        // Numbering by the current list size keeps the old ids distinct across calls: with 2 per
        // settle, the first call adds old-0 and old-1, the second old-2 and old-3, all pointing to
        // s1.
        for (int i = 0; i < canonicalizePerSettle; ++i) {
            summaryValue.aliases.append({QStringLiteral("old-%1").arg(summaryValue.aliases.size()),
                                         QStringLiteral("s1")});
        }
        co_return;
    }
    SongIdentityReconciliationSummary summary() const override { return summaryValue; }

    qsizetype observed = 0;
    bool failSettle = false;
    int canonicalizePerSettle = 0;
    SongIdentityReconciliationSummary summaryValue;
};

class StubbedSyncEngineFixture : public SignedInServerFixture {
protected:
    void SetUp() override
    {
        SignedInServerFixture::SetUp();
        // The last path segment picks the answer, so "/rest/getPlaylist.view" is looked up as
        // "getPlaylist.view". An endpoint with no entry gets the common answer.
        stub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            requests_.append(request.path);
            const QString endpoint = request.path.section(QLatin1Char('/'), -1);
            if (answers_.contains(endpoint)) {
                return answers_.value(endpoint);
            }
            return answer_;
        });
        // The stub has to exist first, because its base URL goes into both the stored server row
        // and the client.
        signInServer(stub_->baseUrl().toString());
        SubsonicAuthConfig auth{QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1.16.1"),
                                SubsonicAuthType::token};
        client_ = std::make_shared<SubsonicApiClient>(auth, stub_->baseUrl().toString(), capturedOptions());
    }

    void TearDown() override
    {
        // Users go before what they use: engine, api, client, then the server. The base teardown
        // comes last because the engine was built on its database and repository.
        engine_.reset();
        api_.reset();
        client_.reset();
        stub_.reset();
        SignedInServerFixture::TearDown();
    }

    // Called by each test after its setup choices. Calling it again replaces the api and the
    // engine but keeps the stored rows.
    void buildEngine(std::shared_ptr<FakeSession> session = {}, bool metered = false)
    {
        // The lambda reads client_ when the api asks for it, not when the api is built.
        api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
        LibrarySyncEngineOptions options;
        options.readPolicy = [metered] { return metered ? cellular() : wifi(); };
        if (session) {
            // Hands out the same session object on every opening, so its counts add up over
            // several runs and the test can read them through its own pointer.
            options.openSongIdentitySession =
                [session](SongIdentityDao&,
                          SongIdentitySessionCallbacks) -> QCoro::Task<std::shared_ptr<SongIdentityReconciliationSession>> {
                co_return session;
            };
        }
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options);
    }

    // A catalogue album with songs stored, optionally not yet hydrated.
    void seedAlbum(const QString& id, const QStringList& songIds, bool hydrated = true)
    {
        Album album;
        album.id = id;
        album.name = QStringLiteral("A");
        album.artist = QStringLiteral("Band");
        album.songCount = songIds.size();
        QList<Song> songs;
        for (const QString& songId : songIds) {
            Song song;
            song.id = songId;
            song.title = QStringLiteral("Old ") + songId;
            song.albumId = id;
            songs.append(song);
        }
        LibraryDao library(*db_);
        QSet<QString> pending;
        if (!hydrated) {
            pending.insert(id);
        }
        runTask(library.upsertAlbumCompanions(toAlbumCompanions({album}, pending), false));
        runTask(library.upsertSongCompanions(toSongCompanions(songs, {})));
    }

    // Gives the plan straight to the engine, with no coordinator choosing or queueing work, and
    // blocks until the run ends. The plan kind stays targetedHydration for every target, including
    // playlist headers.
    LibrarySyncState runTarget(LibrarySyncTargetKind kind, std::optional<QString> id = std::nullopt,
                               QList<LibrarySyncState>* published = nullptr)
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::targetedHydration;
        plan.request = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::targetHydration,
                                 LibrarySyncTarget{kind, id});
        SyncProgressCallback onProgress;
        // The callback stays empty unless a list is given; the list then receives a copy of each
        // published state in order.
        if (published) {
            onProgress = [published](const LibrarySyncState& state) { published->append(state); };
        }
        return runTask(engine_->execute(plan, onProgress));
    }

    // Leaves out provisional rows, so placeholders do not count as songs of the album. The fixed
    // order lets a test compare whole lists.
    QStringList songIdsOfAlbum(const QString& albumId)
    {
        // The closure captures its own copy of the id, so it does not depend on the caller's
        // string.
        const QString id = albumId;
        return runTask(db_->read([id](Connection& c) {
            QStringList ids;
            const RowMapper<QString> first = [](const Statement& r) { return r.columnText(0); };
            for (const QString& songId : selectRows<QString>(c,
                                                             QStringLiteral("SELECT id FROM songs WHERE album_id = ? "
                                                                            "AND is_provisional = 0 ORDER BY id"),
                                                             {id}, first)) {
                ids.append(songId);
            }
            return ids;
        }));
    }

    std::optional<SongsTableData> song(const QString& id) { return runTask(LibraryDao(*db_).getSongById(id)); }
    std::optional<AlbumsTableData> album(const QString& id) { return runTask(LibraryDao(*db_).getAlbumById(id)); }
    QMap<QString, QString> evidence() { return readIncompleteAlbumEvidence(row()->capabilities); }

    std::unique_ptr<LoopbackHttpServer> stub_;
    // Used for endpoints without an entry of their own; a test that talks to one endpoint needs to
    // set just this.
    Response answer_ = Response::subsonicOk();
    // By endpoint ("getPlaylists.view"), before answer_.
    QHash<QString, Response> answers_;
    // Full paths in order of arrival, with repeats kept, so a test can count how often an endpoint
    // was asked.
    QStringList requests_;
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};


} // namespace tarlo::test
