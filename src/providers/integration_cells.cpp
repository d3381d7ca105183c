/*
 * Turns the stored settings into one integration policy and builds the outside music services
 * behind it. Settings and temporary holds feed the policy cell, and the HTTP client factory, the
 * call recorder and the token lookup read that cell. The constructor works in dependency order:
 * key and policy, then recorder, factory and JSON cache, then the API clients, then the feedback
 * and scrobble services on top of them. A change of account replaces the Deezer catalogue and
 * resolver and retires the recommendation service, which is built again on demand; a change of key
 * replaces the Last.fm client. The AutoEq catalogue and the recommendation service wait for their
 * first use.
 */
#include "providers/integration_cells.h"

#include "providers/artist_catalogue_cells.h"

#include "features/equalizer/data/autoeq_catalogue.h"

#include "api/deezer_api_client.h"
#include "api/lastfm_api_client.h"
#include "api/listenbrainz_api_client.h"
#include "api/lrclib_client.h"
#include "common/app_constants.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/detached_task.h"
#include "common/network_usage_meter.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_artist_name_index_cache.h"
#include "database/daos/library_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/daos/scrobble_dao.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/integrations/data/recommendation_service.h"
#include "utils/title_match_key.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/home_cells.h"
#include "providers/network_cells.h"
#include "providers/preference_cells.h"
#include "providers/settings_value_cell.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace tarlo {

// The scope is the SHA-256 of url, one zero byte and username, as 64 hex digits. A missing url or
// username gives no scope at all, while an empty username still counts as an account and gets a
// hash.
std::optional<QString> integrationAccountScopeOf(const std::optional<QString>& url,
                                                 const std::optional<QString>& username)
{
    if (!url || !username) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(url->toUtf8());
    // A separator no address contains: "a/b" with "c" and "a/bc" with ""
    // are different accounts.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(username->toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// True when the application carries its own key. That key then wins over the one in the settings,
// so changing the stored key has no effect on lastFmApiKey_.
bool IntegrationCells::lastFmBundledKey() const
{
    return !AppConstants::lastFmApiKey().isEmpty();
}

IntegrationCells::IntegrationCells(AppGraph& graph)
    : graph_(graph)
{
    AppSettingsCell* settings = &graph_.appSettings();

    // The cell starts with the bundled key, so it has a value before any settings row is read.
    // With no bundled key, a stored "  abc " becomes "abc" and an unset one becomes the empty
    // string, which the rest of the class takes as "no key".
    lastFmApiKey_ = addSettingsValueCell<QString>(graph_, "lastFmApiKeyProvider", AppConstants::lastFmApiKey(),
        [](const AppSettingsModel& m) {
            const QString bundled = AppConstants::lastFmApiKey();
            return bundled.isEmpty() ? m.lastFmApiKey().value_or(QString()).trimmed() : bundled;
        });
    hasLastFmApiKey_ = graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("hasLastFmApiKeyProvider")));
    // Read through bindable() so that the binding depends on the key cell and runs again when the
    // key changes.
    hasLastFmApiKey_->setBinding([key = lastFmApiKey_] { return !key->bindable().value().isEmpty(); });

    policy_ = graph_.add(std::make_unique<ValueCell<IntegrationPolicy>>(QStringLiteral("integrationPolicyProvider"),
                                                                       IntegrationPolicy::closed()));
    // Recomputed from the settings row, the key's presence and the list of holds. A hold narrows
    // the result even if the settings still say otherwise, which bridges the time between a user's
    // choice and the read that returns it.
    policy_->setBinding([settings, hasKey = hasLastFmApiKey_, holds = &policyHolds_] {
        // The key and the holds are read ahead of the early return, so the binding depends on them
        // even while no settings row is there.
        const bool keyKnown = hasKey->bindable().value();
        const QList<PolicyHold> held = holds->value();
        if (!settings->hasModel()) {
            // Everything outside stays blocked until the settings are read.
            return IntegrationPolicy::closed();
        }
        const AppSettingsModel m = settings->property().value();
        IntegrationPolicy policy = IntegrationPolicy::fromSettings(
            m.disabledIntegrations(), keyKnown, m.listenBrainzScrobblingEnabled(), m.listenBrainzTokenValid(),
            m.externalIntegrationsEnabled(), m.updateCheckEnabled(), m.useLrclib());
        // Released holds are applied as well. They stop counting when dropReadPolicyHolds() takes
        // them off the list, not at the moment of release.
        for (const PolicyHold& hold : held) {
            policy = policy.narrowedTo(hold.choice);
        }
        return policy;
    });
    // A settings change is the only point at which released holds leave the list.
    QObject::connect(settings, &StateCell::changed, policy_, [this] { dropReadPolicyHolds(); });
    useLrclib_ = graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("useLrclibProvider")));
    useLrclib_->setBinding(
        [policy = policy_] { return policy->bindable().value().allows(IntegrationFeature::lrclibLyrics); });
    preferredMixMode_ = graph_.add(std::make_unique<ValueCell<PreferredMixMode>>(
        QStringLiteral("preferredMixModeProvider"), PreferredMixMode::legacyInstantMix));
    // From the live policy, so a choice held closed changes the mode at once.
    preferredMixMode_->setBinding([settings, policy = policy_] {
        // Taken before the check for a settings row, so the policy is a dependency on both paths.
        const IntegrationPolicy current = policy->bindable().value();
        if (!settings->hasModel()) {
            return PreferredMixMode::legacyInstantMix;
        }
        return preferredMixModeOf(settings->property().value(), current);
    });

    auto recorderCell = std::make_unique<StateCell>(QStringLiteral("integrationCallRecorderProvider"));
    // The recorder keeps each call as an information entry itself.
    recorder_ = std::make_unique<IntegrationCallRecorder>([&graph] { return graph.now(); });
    // The connection below reports later changes only, so the recorder is given the present policy
    // by hand first.
    recorder_->updatePolicy(policy_->value());
    QObject::connect(policy_, &StateCell::changed, recorderCell.get(),
                     [this] { recorder_->updatePolicy(policy_->value()); });
    graph_.add(std::move(recorderCell));

    auto factoryCell = std::make_unique<StateCell>(QStringLiteral("externalHttpClientFactoryProvider"));
    // The guard reads the policy at each request.
    factory_ = std::make_unique<ExternalHttpClientFactory>(
        &network_, [policy = policy_] { return policy->value(); }, *recorder_);
    factory_->setUpdateEndpoints(graph_.updateEndpoints());
    // Outside services count on the usage meter as the server's client does,
    // tagged with the network each transfer ran on.
    NetworkUsageMeter* meter = &graph_.networkUsageMeter();
    ValueCell<NetworkType>* usageType = &graph_.networkType();
    factory_->setNetworkUsageReporter([meter, usageType](NetworkUsageCategory category, qint64 bytes,
                                                         const QString& operation) {
        // The network type is read when the bytes are reported, not when the reporter is set. An
        // empty operation name is passed on as no operation.
        meter->record(category, bytes, usageType->value(),
                      operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
    });
    graph_.add(std::move(factoryCell));

    auto cacheCell = std::make_unique<StateCell>(QStringLiteral("integrationJsonCacheProvider"));
    jsonCache_ = std::make_unique<IntegrationJsonCache>([] { return applicationSupportDirectory(); },
                                                        [&graph] { return graph.now(); });
    graph_.add(std::move(cacheCell));

    accountScope_ = graph_.add(
        std::make_unique<ValueCell<std::optional<QString>>>(QStringLiteral("integrationAccountScopeProvider")));
    ServerConfigNotifier* servers = &graph_.serverConfigState();
    // Shared by the first assignment and the change handler, so both derive the scope in the same
    // way. With no server configured the scope is empty.
    auto scopeNow = [servers] {
        const std::optional<ServerConfigModel>& model = servers->model();
        // Hashed into cache keys written to disk: no user info.
        return model ? integrationAccountScopeOf(withoutUserInfo(model->url), model->username) : std::nullopt;
    };
    accountScope_->setValue(scopeNow());
    QObject::connect(servers, &ServerConfigNotifier::changed, accountScope_,
                     [cell = accountScope_, scopeNow] { cell->setValue(scopeNow()); });

    auto deezerCell = std::make_unique<StateCell>(QStringLiteral("deezerApiClientProvider"));
    // Made once and kept across account changes. The catalogue and the resolver hold references to
    // this client, so it has to exist before rebuildAccountServices() runs.
    deezer_ = std::make_unique<DeezerApiClient>(
        factory_->createExternalHttpClient(IntegrationService::deezer,
                                           optionsFor(IntegrationService::deezer, DeezerApiClient::baseOptions())));
    graph_.add(std::move(deezerCell));
    // The first build is a direct call, because the scope was set before anything listened to it.
    // It needs deezer_, jsonCache_ and accountScope_ in place.
    rebuildAccountServices();
    QObject::connect(accountScope_, &StateCell::changed, accountScope_, [this] { rebuildAccountServices(); });

    // Needs factory_ and jsonCache_, which makeLastFmApiClient() uses when there is a key.
    rebuildLastFm();
    QObject::connect(lastFmApiKey_, &StateCell::changed, lastFmApiKey_, [this] { rebuildLastFm(); });

    lrclib_ = std::make_unique<LrclibClient>(
        factory_->createExternalHttpClient(IntegrationService::lrclib,
                                           optionsFor(IntegrationService::lrclib, LrclibClient::baseOptions())));
    listenBrainz_ = std::make_unique<ListenBrainzApiClient>(
        factory_->createExternalHttpClient(IntegrationService::listenBrainz,
                                           optionsFor(IntegrationService::listenBrainz, ListenBrainzApiClient::baseOptions())));
    scrobbleCredentials_ = std::make_unique<SecureExternalScrobbleCredentialStore>(graph_.secureStorage());

    discoverEpoch_ =
        graph_.add(std::make_unique<ValueCell<int>>(QStringLiteral("listenBrainzDiscoverRefreshEpochProvider"), 0));

    // The callbacks below can be called late. They test this weak pointer before they touch any
    // member, and answer with no credentials or a null client once these cells are gone.
    std::weak_ptr<void> alive = alive_;
    TarloDatabase& database = graph_.database();
    feedbackDao_ = &database.listenBrainzFeedbackDao();
    libraryDao_ = &database.libraryDao();
    scrobbleDao_ = &database.scrobbleDao();
    // Both ListenBrainz services report a refused token through this. They differ in the last
    // argument only: feedback passes true, scrobbling passes false.
    auto markTokenRejected = [&graph](bool forgetUser) -> QCoro::Task<void> {
        AppSettingsDao& settingsDao = graph.database().appSettingsDao();
        co_await settingsDao.updateListenBrainz(false, false, std::nullopt, forgetUser);
    };

    ListenBrainzFeedbackService::Inputs feedback{
        .dao = feedbackDao_,
        .library = libraryDao_,
        .credentials = [this, alive]() -> QCoro::Task<std::optional<ListenBrainzFeedbackCredentials>> {
            if (alive.expired()) {
                co_return std::nullopt;
            }
            // Asks for the feedback feature, while the scrobble service asks for its own. Either
            // can be closed in the policy while the other still gets the same stored token.
            const std::optional<QString> token = co_await listenBrainzToken(IntegrationFeature::listenBrainzFeedback);
            if (!token) {
                co_return std::nullopt;
            }
            co_return ListenBrainzFeedbackCredentials{*token};
        },
        .listenBrainzClient = [this, alive]() -> ListenBrainzApiClient* {
            return alive.expired() ? nullptr : listenBrainz_.get();
        },
        .online = [&graph] { return graph.networkType().value() != NetworkType::offline; },
        .onInvalidToken = [markTokenRejected] { return markTokenRejected(true); },
    };
    auto feedbackCell = std::make_unique<StateCell>(QStringLiteral("listenBrainzFeedbackServiceProvider"));
    feedback_ = std::make_unique<ListenBrainzFeedbackService>(std::move(feedback));
    graph_.add(std::move(feedbackCell));

    DatabaseScrobbleService::Inputs scrobble{
        .dao = scrobbleDao_,
        .subsonicClient = [&graph] { return graph.subsonicApi(); },
        .serverScrobblingEnabled = [settings] {
            // Counts as enabled until a settings row has been read; only a row that says no turns
            // it off. This is the reverse of the integration policy, which is closed until then.
            return !settings->hasModel() || settings->property().value().scrobbleEnabled();
        },
        .listenBrainzCredentials = [this, alive]() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
            if (alive.expired()) {
                co_return std::nullopt;
            }
            const std::optional<QString> token = co_await listenBrainzToken(IntegrationFeature::listenBrainzScrobbling);
            if (!token) {
                co_return std::nullopt;
            }
            co_return ListenBrainzScrobbleCredentials{*token};
        },
        .listenBrainzClient = [this, alive]() -> ListenBrainzApiClient* {
            return alive.expired() ? nullptr : listenBrainz_.get();
        },
        .onInvalidToken = [markTokenRejected] { return markTokenRejected(false); },
        .networkAvailable = [&graph] { return isNetworkWorkAllowed(graph); },
    };
    // The queue holds no server: rows of another server are dropped. The
    // cells are made on first use, so the server signed in by then is the
    // one the queued rows belong to, not a change.
    auto serverKey = [servers]() -> std::optional<QString> {
        const std::optional<ServerConfigModel>& model = servers->model();
        return model ? std::optional<QString>(model->accountKey()) : std::nullopt;
    };
    scrobble.signedInServer = serverKey();
    auto scrobbleCell = std::make_unique<StateCell>(QStringLiteral("scrobbleServiceProvider"));
    scrobble_ = std::make_unique<DatabaseScrobbleService>(std::move(scrobble));
    // A flush is launched only after startScrobbleService() was called, so the end of a network
    // reconciliation does not set the queue working before its start.
    onNetworkReconciliationEnded(graph_, scrobbleCell.get(), [this] {
        if (scrobble_ && scrobbleStarted_) {
            launchDetached(scrobble_->flushDue(), QStringLiteral("Scrobble flush"));
        }
    });
    // The key is computed when the signal arrives, so the service gets the server of that moment,
    // or none after a sign-out.
    QObject::connect(servers, &ServerConfigNotifier::changed, scrobbleCell.get(), [this, serverKey] {
        if (scrobble_) {
            launchDetached(scrobble_->setSignedInServer(serverKey()), QStringLiteral("Scrobble server change"));
        }
    });
    StateCell* scrobbleRaw = scrobbleCell.get();
    // Disposal of the cell stops the service, but the object itself stays owned by scrobble_ and
    // is destroyed with this class.
    scrobbleRaw->onDispose([this] {
        if (scrobble_) {
            scrobble_->dispose();
        }
    });
    graph_.add(std::move(scrobbleCell));
}

// Can be called repeatedly: the first call starts the service and later ones return at once.
void IntegrationCells::startScrobbleService()
{
    if (scrobbleStarted_ || !scrobble_) {
        return;
    }
    // Set before the launch, because start() runs detached. A second call made while it is still
    // running must not launch it again.
    scrobbleStarted_ = true;
    launchDetached(scrobble_->start(), QStringLiteral("Scrobble service start"));
}

namespace {

// Runs its action when the last holder lets go.
class PolicyHoldToken {
public:
    // The release function must be callable. The destructor invokes it without a check, and an
    // empty std::function would throw there and end the program.
    explicit PolicyHoldToken(std::function<void()> release)
        : release_(std::move(release))
    {
    }
    // A copy would run the release a second time, so sharing goes through the shared_ptr around
    // the token instead.
    PolicyHoldToken(const PolicyHoldToken&) = delete;
    PolicyHoldToken& operator=(const PolicyHoldToken&) = delete;
    ~PolicyHoldToken() { release_(); }

private:
    std::function<void()> release_;
};

} // namespace

// Narrows the policy at once and keeps it narrowed while a copy of the returned handle exists. The
// caller should keep the handle until its settings writes have been awaited. Dropping the last
// copy does not lift the hold yet: it marks the hold and asks for a fresh settings read, and the
// hold goes when a good read arrives.
std::shared_ptr<void> IntegrationCells::holdPolicyChoice(IntegrationPolicy choice)
{
    // Ids count up from the last one used, so two holds with an equal choice can still be released
    // separately.
    const quint64 id = ++lastPolicyHold_;
    // The list is copied, changed and set again. Going through setValue() is what makes the policy
    // binding run; the copy alone changes nothing.
    QList<PolicyHold> holds = policyHolds_.value();
    holds.append({id, std::move(choice), false});
    policyHolds_.setValue(holds);
    std::weak_ptr<void> alive = alive_;
    // The shared_ptr<void> remembers the real type, so the token's destructor still runs when the
    // last copy goes. If these cells are gone by then, the release does nothing.
    return std::make_shared<PolicyHoldToken>([this, alive, id] {
        if (!alive.expired()) {
            releasePolicyHold(id);
        }
    });
}

// Marks the hold and starts a settings read, leaving the removal to dropReadPolicyHolds(). Taking
// it off here would rebuild the policy from the old row and could open, for a moment, what the
// user has just closed.
void IntegrationCells::releasePolicyHold(quint64 id)
{
    // The writes under the hold have been awaited, so a read started now
    // sees them; the hold goes when that read (or a later one) has landed.
    // Marked first: the read may land before refresh returns.
    QList<PolicyHold> holds = policyHolds_.value();
    // Only the hold with this id is marked. Others may belong to writes still under way and have
    // to outlast the coming read.
    for (PolicyHold& hold : holds) {
        if (hold.id == id) {
            hold.released = true;
        }
    }
    policyHolds_.setValue(holds);
    // Also drops the reads still running: they began before the writes.
    graph_.appSettings().refresh();
}

// Runs on each change of the settings cell. With hold 1 released and hold 2 still held, a good
// read removes 1, keeps 2, and the policy is computed again with 2 alone.
void IntegrationCells::dropReadPolicyHolds()
{
    AppSettingsCell& settings = graph_.appSettings();
    // A failed read leaves the last row in place: the hold stays for the next.
    if (settings.error() || !settings.hasModel()) {
        return;
    }
    QList<PolicyHold> holds = policyHolds_.value();
    // The list is written back only if something was removed, so an ordinary settings change does
    // not set off a second round of the policy binding.
    if (holds.removeIf([](const PolicyHold& hold) { return hold.released; }) > 0) {
        policyHolds_.setValue(holds);
    }
}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// includes above provide.
IntegrationCells::~IntegrationCells() = default;

// Built on first use and then kept. It gets a function that reads the policy cell, not a copy of
// the policy, so later changes reach it without a rebuild.
AutoEqCatalogue& IntegrationCells::autoEqCatalogue()
{
    if (!autoEqCatalogue_) {
        ValueCell<IntegrationPolicy>* policy = policy_;
        autoEqCatalogue_ = std::make_unique<AutoEqCatalogue>(
            factory_->createExternalHttpClient(IntegrationService::autoEq,
                                               optionsFor(IntegrationService::autoEq, AutoEqCatalogue::baseOptions())),
            [policy] { return policy->value(); });
    }
    return *autoEqCatalogue_;
}

// Replaces the base address when the graph names one for this service; the client's other default
// options pass through unchanged.
ExternalHttpOptions IntegrationCells::optionsFor(IntegrationService service, ExternalHttpOptions options) const
{
    if (const std::optional<QUrl> url = graph_.integrationBaseUrl(service)) {
        options.baseUrl = *url;
    }
    return options;
}

// The policy is asked first, so a closed feature does not touch the credential store. A token that
// is missing, empty or only whitespace comes back as no token, and a valid one comes back trimmed.
QCoro::Task<std::optional<QString>> IntegrationCells::listenBrainzToken(IntegrationFeature feature)
{
    if (!policy_->value().allowsFeature(feature)) {
        co_return std::nullopt;
    }
    // A failed read reaches the caller as CredentialReadException.
    const std::optional<QString> stored = co_await scrobbleCredentials_->readListenBrainzToken();
    const QString token = stored.value_or(QString()).trimmed();
    if (token.isEmpty()) {
        co_return std::nullopt;
    }
    co_return token;
}

// Runs once from the constructor and again on each change of the account scope. The recommendation
// service goes first because it holds plain pointers to the catalogue and the resolver replaced
// here. It is not rebuilt at this point; the next recommendationService() call does that with the
// new objects.
void IntegrationCells::rebuildAccountServices()
{
    // New account, empty in-memory state.
    retireRecommendationService();
    retire(deezerCatalog_);
    retire(deezerResolver_);
    deezerCatalog_ = std::make_unique<DeezerCatalog>(*deezer_, *jsonCache_);
    // Without an account the resolver gets an empty scope.
    deezerResolver_ = std::make_unique<DeezerArtistResolver>(*deezer_, *jsonCache_, accountScope_->value().value_or(QString()));
    // Told last, so that anything it looks up finds the new objects. Home cells that were not made
    // yet are left unmade.
    if (HomeCells* home = graph_.homeIfMade()) {
        home->integrationLibraryResultsRefreshed();
    }
}

// An empty key leaves lastFm_ null, which users of the client have to expect. The recommendation
// service fetches the pointer through a function at each use, so it follows this change without
// being retired.
void IntegrationCells::rebuildLastFm()
{
    const QString key = lastFmApiKey_->value();
    retire(lastFm_);
    lastFm_ = key.isEmpty() ? nullptr : makeLastFmApiClient(key);
}

// Disposes the service before handing it to retire(), and does nothing if none was built. The next
// recommendationService() call then makes a new one.
void IntegrationCells::retireRecommendationService()
{
    if (recommendation_) {
        recommendation_->dispose();
        retire(recommendation_);
    }
}

// Returns the current service, building it if there is none. The reference holds only until an
// account change or a library refresh retires the service, so callers should ask again and not
// store it.
RecommendationService& IntegrationCells::recommendationService()
{
    if (recommendation_) {
        return *recommendation_;
    }
    // The cell and the DAO pointers are set up once, while the service may be built many times.
    // The dispose handler looks at recommendation_ when it runs, so it reaches whichever service
    // is current.
    if (!recommendationCell_) {
        auto cell = std::make_unique<StateCell>(QStringLiteral("recommendationServiceProvider"));
        cell->onDispose([this] {
            if (recommendation_) {
                recommendation_->dispose();
            }
        });
        recommendationCell_ = graph_.add(std::move(cell));
        cacheDao_ = &graph_.database().cacheDao();
        historyDao_ = &graph_.database().historyDao();
    }
    AppGraph* g = &graph_;
    ValueCell<NetworkType>* type = &graph_.networkType();
    ValueCell<IntegrationPolicy>* policy = policy_;
    LibraryDao* library = libraryDao_;
    // Two kinds of input are mixed here. The Deezer pointers and the bundled-key flag are fixed
    // for the life of the service, so replacing a Deezer object means retiring the service too.
    // Policy, network type, server client and Last.fm client are functions, read afresh at each
    // call.
    RecommendationServiceInputs inputs{
        .database = &graph_.database(),
        .library = libraryDao_,
        .cache = cacheDao_,
        .history = historyDao_,
        .subsonic = [g]() -> std::shared_ptr<SubsonicApiClient> { return g->isDisposed() ? nullptr : g->subsonicApi(); },
        .networkType = [type] { return type->value(); },
        .policy = [policy] { return policy->value(); },
        .deezerResolver = deezerResolver_.get(),
        .deezerCatalog = deezerCatalog_.get(),
        .lastFm = [this]() -> LastFmApiClient* { return lastFm_.get(); },
        .lastFmBundledKey = lastFmBundledKey(),
        .libraryArtistsByName = [library](QStringList names) -> QCoro::Task<QHash<QString, QString>> {
            const ArtistNameIndexPtr index = co_await library->artistNameIndex().current();
            QHash<QString, QString> ids;
            for (const QString& name : names) {
                // Names are looked up one by one so that each id can be filed under the match key
                // of the name asked for. A name not in the library is left out of the result, and
                // if two names share a match key the later one replaces the earlier.
                const QHash<QString, ArtistsTableData> found = index->resolveAll({name});
                if (!found.isEmpty()) {
                    ids.insert(titleMatchKey(name), found.cbegin()->id);
                }
            }
            co_return ids;
        },
        .cachedFileExists = [](const CachedTracksTableData& row) { return QFileInfo::exists(row.filePath); },
    };
    recommendation_ = std::make_unique<RecommendationService>(std::move(inputs));
    return *recommendation_;
}

// Trims the key because a bundled key reaches this point as it is, unlike the stored one. The
// client gets a plain pointer to the JSON cache, so the cache must outlive it.
std::unique_ptr<LastFmApiClient> IntegrationCells::makeLastFmApiClient(const QString& apiKey)
{
    return std::make_unique<LastFmApiClient>(
        factory_->createExternalHttpClient(IntegrationService::lastFm,
                                           optionsFor(IntegrationService::lastFm, LastFmApiClient::baseOptions())),
        apiKey.trimmed(), jsonCache_.get());
}

// Forgets what was matched against the library but keeps the Deezer catalogue, which
// rebuildAccountServices() would replace as well. The recommendation service is retired first
// since it points at the old resolver.
void IntegrationCells::refreshIntegrationLibraryResults()
{
    retireRecommendationService();
    retire(deezerResolver_);
    deezerResolver_ = std::make_unique<DeezerArtistResolver>(*deezer_, *jsonCache_, accountScope_->value().value_or(QString()));
    if (ArtistCatalogueCells* catalogue = graph_.artistCatalogueIfMade()) {
        catalogue->refreshIntegrationResults();
    }
    if (HomeCells* home = graph_.homeIfMade()) {
        home->refreshNewReleases();
    }
}

// Where the owning cells exist, they clear their own matches and are awaited; otherwise the cache
// namespace is cleared directly. The stored artist ids must be gone before the refresh, or the new
// resolver could read the old ones back.
QCoro::Task<void> IntegrationCells::clearIntegrationLibraryCache()
{
    // The top-song matches, then the trending ones, each after its writes
    // under way; then the artist ids; then everything learnt from them.
    if (ArtistCatalogueCells* catalogue = graph_.artistCatalogueIfMade()) {
        co_await catalogue->clearMatches();
    } else {
        jsonCache_->clear(QStringLiteral("top-songs.matches"));
    }
    if (HomeCells* home = graph_.homeIfMade()) {
        co_await home->clearTrendingMatches();
    } else {
        jsonCache_->clear(QStringLiteral("trending.matches"));
    }
    jsonCache_->clear(DeezerArtistResolver::kNamespace);
    refreshIntegrationLibraryResults();
    // Looked up again instead of reusing an earlier pointer: the function may have been suspended
    // since, and home cells may have been made in the meantime.
    if (HomeCells* home = graph_.homeIfMade()) {
        home->integrationLibraryCacheCleared();
    }
}

// Goes through home() and not homeIfMade(), so there is no null case in which the refresh would be
// skipped.
void IntegrationCells::refreshWeeklyPlaylistsAfterTokenValidation()
{
    graph_.home().refreshListenBrainzDiscoverAfterTokenValidation();
}

} // namespace tarlo
