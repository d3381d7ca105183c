#pragma once

#include "api/external_http_client.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_policy.h"
#include "common/value_cell.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

namespace tarlo {

class AppGraph;
class DatabaseScrobbleService;
class DeezerApiClient;
class CacheDao;
class DeezerArtistResolver;
class HistoryDao;
class DeezerCatalog;
class ExternalHttpClientFactory;
class IntegrationCallRecorder;
class IntegrationJsonCache;
class LastFmApiClient;
class LibraryDao;
class ListenBrainzApiClient;
class ListenBrainzFeedbackDao;
class ListenBrainzFeedbackService;
class LrclibClient;
class AutoEqCatalogue;
class RecommendationService;
class ScrobbleDao;
class SecureExternalScrobbleCredentialStore;
struct ListenBrainzFeedbackCredentials;
struct ListenBrainzScrobbleCredentials;

// SHA-256 of the address and the user name, 64 lower-case hex digits; none
// without both. The two are kept apart in the digest, so no other pair of
// address and name gives the same scope.
std::optional<QString> integrationAccountScopeOf(const std::optional<QString>& url,
                                                 const std::optional<QString>& username);

// The outside services (Deezer, Last.fm, ListenBrainz, LRCLIB) are reached
// only through these: one policy decides what may be used, one factory makes
// every HTTP client with the policy guard in front of it.
class IntegrationCells {
public:
    explicit IntegrationCells(AppGraph& graph);
    ~IntegrationCells();

    ValueCell<IntegrationPolicy>& policy() { return *policy_; }
    // A choice of the user that is being written: while the hold lives, and
    // after it until the settings row has been read again, the policy is the
    // stored one narrowed to the choice. So a switch turned off blocks at
    // once, not when its write reaches the settings stream.
    std::shared_ptr<void> holdPolicyChoice(IntegrationPolicy choice);
    ValueCell<QString>& lastFmApiKey() { return *lastFmApiKey_; }
    ValueCell<bool>& hasLastFmApiKey() { return *hasLastFmApiKey_; }
    // A Last.fm key was given at build time (it goes before the stored one).
    bool lastFmBundledKey() const;
    ValueCell<bool>& useLrclib() { return *useLrclib_; }
    ValueCell<PreferredMixMode>& preferredMixMode() { return *preferredMixMode_; }
    ValueCell<std::optional<QString>>& accountScope() { return *accountScope_; }
    // Raised when the ListenBrainz discover list is to load again.
    ValueCell<int>& listenBrainzDiscoverRefreshEpoch() { return *discoverEpoch_; }

    IntegrationCallRecorder& callRecorder() { return *recorder_; }
    ExternalHttpClientFactory& httpClientFactory() { return *factory_; }
    IntegrationJsonCache& jsonCache() { return *jsonCache_; }
    DeezerApiClient& deezerApiClient() { return *deezer_; }
    // Rebuilt when the account changes: read them per use.
    DeezerCatalog& deezerCatalog() { return *deezerCatalog_; }
    DeezerArtistResolver& deezerArtistResolver() { return *deezerResolver_; }
    // None while no Last.fm key is known.
    LastFmApiClient* lastFmApiClient() { return lastFm_.get(); }
    // A client for a key typed by the user, to check it before it is saved.
    std::unique_ptr<LastFmApiClient> makeLastFmApiClient(const QString& apiKey);
    LrclibClient& lrclibClient() { return *lrclib_; }
    // autoEqCatalogueProvider: made on first use.
    AutoEqCatalogue& autoEqCatalogue();
    ListenBrainzApiClient& listenBrainzApiClient() { return *listenBrainz_; }
    SecureExternalScrobbleCredentialStore& externalScrobbleCredentials() { return *scrobbleCredentials_; }
    ListenBrainzFeedbackService& listenBrainzFeedbackService() { return *feedback_; }
    // Made idle: its flush timer and the flush after a network
    // reconciliation begin with startScrobbleService(), once.
    DatabaseScrobbleService& scrobbleService() { return *scrobble_; }
    void startScrobbleService();
    bool scrobbleServiceStarted() const { return scrobbleStarted_; }
    // recommendationServiceProvider: made on first use, and made afresh when
    // the outside clients it reads are rebuilt (read it per use).
    RecommendationService& recommendationService();

    // Actions.
    void refreshIntegrationLibraryResults();
    QCoro::Task<void> clearIntegrationLibraryCache();
    void refreshWeeklyPlaylistsAfterTokenValidation();

private:
    QCoro::Task<std::optional<QString>> listenBrainzToken(IntegrationFeature feature);
    // A service's options with the address the graph was given for it.
    ExternalHttpOptions optionsFor(IntegrationService service, ExternalHttpOptions options) const;
    void rebuildAccountServices();
    void rebuildLastFm();
    // A replaced client or service may still be awaited by a request in
    // flight: it is kept until the cells go instead of being destroyed.
    template <typename T>
    void retire(std::unique_ptr<T>& object)
    {
        if (object) {
            retired_.push_back(std::shared_ptr<T>(std::move(object)));
        }
    }
    void retireRecommendationService();
    void releasePolicyHold(quint64 id);
    void dropReadPolicyHolds();

    struct PolicyHold {
        quint64 id = 0;
        IntegrationPolicy choice;
        // Let go by its holder: it goes with the next row read.
        bool released = false;
        bool operator==(const PolicyHold&) const = default;
    };

    AppGraph& graph_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    QNetworkAccessManager network_;
    ValueCell<QString>* lastFmApiKey_ = nullptr;
    ValueCell<bool>* hasLastFmApiKey_ = nullptr;
    ValueCell<IntegrationPolicy>* policy_ = nullptr;
    QProperty<QList<PolicyHold>> policyHolds_;
    quint64 lastPolicyHold_ = 0;
    ValueCell<bool>* useLrclib_ = nullptr;
    ValueCell<PreferredMixMode>* preferredMixMode_ = nullptr;
    ValueCell<std::optional<QString>>* accountScope_ = nullptr;
    ValueCell<int>* discoverEpoch_ = nullptr;

    std::unique_ptr<IntegrationCallRecorder> recorder_;
    std::unique_ptr<ExternalHttpClientFactory> factory_;
    std::unique_ptr<IntegrationJsonCache> jsonCache_;
    std::unique_ptr<DeezerApiClient> deezer_;
    std::unique_ptr<DeezerCatalog> deezerCatalog_;
    std::unique_ptr<DeezerArtistResolver> deezerResolver_;
    std::unique_ptr<LastFmApiClient> lastFm_;
    std::unique_ptr<LrclibClient> lrclib_;
    std::unique_ptr<AutoEqCatalogue> autoEqCatalogue_;
    std::unique_ptr<ListenBrainzApiClient> listenBrainz_;
    std::unique_ptr<SecureExternalScrobbleCredentialStore> scrobbleCredentials_;
    ScrobbleDao* scrobbleDao_ = nullptr;
    ListenBrainzFeedbackDao* feedbackDao_ = nullptr;
    LibraryDao* libraryDao_ = nullptr;
    std::unique_ptr<ListenBrainzFeedbackService> feedback_;
    std::unique_ptr<DatabaseScrobbleService> scrobble_;
    bool scrobbleStarted_ = false;
    CacheDao* cacheDao_ = nullptr;
    HistoryDao* historyDao_ = nullptr;
    std::unique_ptr<RecommendationService> recommendation_;
    StateCell* recommendationCell_ = nullptr;
    std::vector<std::shared_ptr<void>> retired_;
};

} // namespace tarlo
