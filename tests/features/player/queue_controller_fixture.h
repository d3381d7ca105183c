/*
 * Builds a queue controller on top of a playing engine that is as close to the real one as a test
 * can run. Set-up syncs the server's catalogue into the database, reads the song ids back in a
 * fixed order, starts the handler with libmpv decks, and then connects the relinker and the
 * controller to it. Every snapshot the handler emits is passed to the controller as the engine's
 * queue, and the helpers wait until both sides show the same ids. The controller, relinker and
 * resolver reach the fixture through callbacks that capture it, so tests can change fields such as
 * the bootstrap state between calls, and the tear-down order matters.
 */
#pragma once

// The queue controller over the real engine on libmpv decks (null audio
// output) streaming from supysonic, with a database that a full library
// sync filled from the same supysonic.

#include "audio/mpv_test_fixture.h"
#include "libmpv_engine_teardown.h"
#include "playback_engine_fixture.h"

#include "../library/library_sync_test_support.h"
#include "api/support/server_test_support.h"
#include "audio/player/audio_player.h"
#include "common/app_logger.h"
#include "database/daos/song_identity_dao.h"
#include "features/library/data/song_identity_reconciler.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/subsonic_library_sync_api.h"
#include "features/player/data/external_copy_relinker.h"
#include "features/player/data/queue_controller.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/server/data/secure_credential_store.h"
#include "support/supysonic_server.h"

#include <QUrlQuery>

namespace tarlo::test {

class QueueControllerTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        server_ = SupysonicServer::shared();
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        // A fatal assertion inside the sync returns only from that method, so set-up carries on to
        // the song query, although googletest then skips the test body.
        syncLibraryFromServer();
        // The id breaks ties between songs with the same album and track, so an index into songs_
        // means the same song on each run over the same library. The list must be filled before
        // anything streams, because streamUrl looks ids up in it.
        songs_ = texts(QStringLiteral("SELECT id FROM songs ORDER BY album_name, track, id"));
        ASSERT_GE(songs_.size(), 5) << "the sync stored the server's songs";

        // The null output has to be chosen before startEngine, which creates the handler and its
        // deck factory.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        resolver_.streamBase = server_->baseUrl();
        resolver_.streamFor = [this](const QString& id) { return streamUrl(id); };
        startEngine();

        identities_ = std::make_unique<SongIdentityDao>(*db_);
        // Both handler reads go through handlerRef, so a test that clears attached_ hides the
        // handler from the relinker and the controller alike.
        ExternalCopyRelinker::Inputs relink{
            .relinkExternalCopies =
                [this](QStringList songIds, std::function<std::optional<QString>()> readActiveSongId,
                       std::function<QCoro::Task<void>(QHash<QString, QString>)> beforeRemap) {
                    return relinkExternalCopiesOf(*identities_, std::move(songIds), std::move(readActiveSongId),
                                                  std::move(beforeRemap));
                },
            .readHandler = [this] { return handlerRef(); },
            .beforeIdentitiesMove = [this] { ++identityRemaps_; },
        };
        relinker_ = std::make_unique<ExternalCopyRelinker>(std::move(relink));
        buildController();
    }

    void TearDown() override
    {
        // The controller goes first because its callbacks and its snapshot connection use the
        // handler. shared_ owns nothing, so dropping it frees no engine; the handler itself ends
        // in disposeLibmpvEngine, before the base class takes down what lies beneath it.
        controller_.reset();
        shared_.reset();
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    // A catalogue sync over the whole server, as the first sign-in runs it.
    void syncLibraryFromServer()
    {
        SecureCredentialStore storage(std::make_unique<InMemoryCredentialBackend>());
        ServerCredentialStore credentials(storage, std::chrono::milliseconds(1));
        ServerConfigRepository repository(*db_, credentials);
        ServerConfigModel model;
        model.url = server_->baseUrl().toString();
        model.username = server_->username();
        model.password = server_->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        runTask(repository.save(model));
        CapturedLog::instance().addSecret(server_->password());
        const auto client = std::make_shared<SubsonicApiClient>(
            SubsonicAuthConfig{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                               SubsonicAuthType::legacyPassword},
            model.url, capturedOptions());
        SubsonicLibrarySyncApi api([client] { return client; });
        LibrarySyncEngineOptions options;
        // The network type is given as wifi rather than read from the machine, so the sync does
        // not depend on how the host is connected.
        options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
        DatabaseLibrarySyncEngine engine(api, *db_, repository, options, libraryCatalogPhases());
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::fullRepair;
        plan.request = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
        // The engine refers to objects that are local to this method, so the task is run to its
        // end here. Success is judged by the published catalogue; the status, stage and error only
        // explain a failure.
        const LibrarySyncState state = runTask(engine.execute(plan), kLong);
        ASSERT_TRUE(state.catalogPublishedThisRun)
            << state.errorMessage.value_or(QString()).toStdString() << " status " << int(state.status) << " stage " << int(state.stage) << " "
            << state.failureCategory.value_or(QString()).toStdString();
    }

    QUrl streamUrl(const QString& id) const
    {
        QUrl url = server_->baseUrl();
        url.setPath(url.path() + QStringLiteral("/rest/stream.view"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("u"), server_->username());
        // Subsonic accepts a password as "enc:" followed by the hex of its UTF-8 bytes, so "abc"
        // is sent as "enc:616263". Characters that are special in a URL thus need no escaping
        // here.
        q.addQueryItem(QStringLiteral("p"),
                       QStringLiteral("enc:") + QString::fromLatin1(server_->password().toUtf8().toHex()));
        q.addQueryItem(QStringLiteral("v"), QStringLiteral("1.10.2"));
        q.addQueryItem(QStringLiteral("c"), QStringLiteral("tarlo-test"));
        // Songs the server does not know (outside copies) play its first one.
        q.addQueryItem(QStringLiteral("id"), songs_.contains(id) ? id : songs_.value(0));
        url.setQuery(q);
        return url;
    }

    void startEngine()
    {
        auto in = inputs();
        // Real decks play in real time, so the engine gets the system clock in place of one that a
        // test advances by hand.
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        // The controller holds the handler as the graph hands it out; the
        // test owns it.
        shared_ = std::shared_ptr<TarloPlaybackHandler>(handler_.get(), [](TarloPlaybackHandler*) {});
    }

    // Evaluated at each call, so changing attached_ takes effect at once, without building the
    // controller again.
    std::shared_ptr<TarloPlaybackHandler> handlerRef() const { return attached_ ? shared_ : nullptr; }

    void buildController()
    {
        // The callbacks look up bootstrap_, relinker_ and prewarm_ when they are called, so a test
        // may replace them after this point. The library and epoch are raw pointers and must
        // outlive the controller.
        QueueController::Inputs in{
            .readHandler = [this] { return handlerRef(); },
            .readBootstrap = [this] { return bootstrap_; },
            .libraryDao = library_.get(),
            .epoch = &epoch_,
            .relinkExternalCopies = [this](QStringList ids) { return relinker_->relink(std::move(ids)); },
            .lyricsPrewarm = [this](QString id) { return prewarm_(std::move(id)); },
            .publishError = [this](const PlaybackActionError& error) { errors_.append(error); },
        };
        controller_ = std::make_unique<QueueController>(std::move(in));
        // The controller is the connection's context object, so Qt drops the connection when that
        // controller is destroyed and the lambda cannot run for it afterwards.
        QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, controller_.get(),
                         [this](const PlaybackSnapshot& s) { controller_->setEngineQueue(s.queueSongIds); });
        // Snapshots emitted before the connection was made are not repeated, so the current queue
        // is handed over once by hand.
        controller_->setEngineQueue(handler_->playbackSnapshot().queueSongIds);
    }

    QStringList engineQueue() const { return handler_->playbackSnapshot().queueSongIds; }

    // Plays the ids and waits until the engine and the controller show them.
    void queue(const QStringList& ids, int start = 0)
    {
        runTask(controller_->playSongIds(ids, {.startIndex = start, .autoPlay = false}), kLong);
        ASSERT_TRUE(waitUntil([&] { return controller_->state() == ids && engineQueue() == ids; }, kLong))
            << controller_->state().join(QLatin1Char(',')).toStdString();
    }

    // Both lists must match in the same check. Gives false on timeout, leaving the caller to
    // assert.
    bool settlesAt(const QStringList& ids)
    {
        return waitUntil([&] { return engineQueue() == ids && controller_->state() == ids; }, kLong);
    }

    // A song as the server reports it, for the remote paths.
    Song serverSong(const QString& id)
    {
        // The id must be in the synced database, since the optional row is dereferenced unchecked.
        // Fields not copied below keep their defaults.
        const SongsTableData row = *runTask(library_->getSongById(id));
        Song song;
        song.id = row.id;
        song.title = row.title;
        song.album = row.albumName;
        song.albumId = row.albumId;
        song.artist = row.artistName;
        song.artistId = row.artistId;
        song.duration = row.duration;
        return song;
    }

    // Counts entries, not occurrences: an entry that holds the text twice adds one.
    int warningsContaining(const QString& text) const
    {
        int found = 0;
        for (const auto& entry : AppLogger::warningEntries()) {
            found += entry.text.contains(text) ? 1 : 0;
        }
        return found;
    }

    SupysonicServer* server_ = nullptr;
    MpvAudioBackend backend_;
    QStringList songs_;
    std::shared_ptr<TarloPlaybackHandler> shared_;
    bool attached_ = true;
    AudioBootstrapState bootstrap_{.status = AudioBootstrapStatus::ready};
    RegularQueueReplacementEpoch epoch_;
    std::unique_ptr<SongIdentityDao> identities_;
    // Declared after identities_, which its callback dereferences, so it is destroyed before it.
    std::unique_ptr<ExternalCopyRelinker> relinker_;
    int identityRemaps_ = 0;
    QStringList prewarmed_;
    // What the lyrics prewarm does for one song; by default it notes it.
    std::function<QCoro::Task<void>(QString)> prewarm_ = [this](QString id) -> QCoro::Task<void> {
        prewarmed_.append(id);
        co_return;
    };
    QList<PlaybackActionError> errors_;
    std::unique_ptr<QueueController> controller_;
};

} // namespace tarlo::test
