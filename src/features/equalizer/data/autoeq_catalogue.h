#pragma once

#include "api/external_http_client.h"
#include "features/equalizer/domain/autoeq_index.h"
#include "features/equalizer/domain/eq_presets.h"
#include "features/integrations/domain/integration_hosts.h"
#include "features/integrations/domain/integration_policy.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

inline constexpr qint64 kAutoEqSmallBodyLimit = 1'048'576;
inline constexpr char kAutoEqResponseTooLarge[] = "AutoEQ response is too large";
inline constexpr char kAutoEqInvalidRevision[] = "Invalid AutoEQ revision";
inline constexpr char kAutoEqUnknownEntry[] = "Unknown AutoEQ entry";

// Where a loaded index came from: the cached copy of a refresh, or the one
// built into the application.
enum class AutoEqIndexOrigin { cache, builtIn };

struct LoadedAutoEqIndex {
    AutoEqIndex index;
    AutoEqIndexOrigin origin = AutoEqIndexOrigin::builtIn;
};

// The headphone corrections of the public AutoEQ repository: an index to
// search offline (the cached copy of the last refresh, else the built-in
// one) and the download of one entry's ParametricEQ text as a preview preset.
class AutoEqCatalogue {
public:
    struct Options {
        // The code host's REST API and raw-file host, and the account that
        // publishes the repository.
        QUrl apiBase;
        QUrl rawBase;
        QString owner;
        // Empty: "equalizer/autoeq-index.json" in the application-support
        // directory.
        QString cacheFile;
        // The index built into the application; a missing one is an empty
        // catalogue that can only be refreshed.
        QString assetPath = QStringLiteral(":/tarlo/equalizer/assets/autoeq/index.json");

        static Options defaults(const IntegrationHosts& hosts = IntegrationHosts::defaults());
    };

    // The client comes from the outside-service client factory for
    // IntegrationService::autoEq with baseOptions(); the policy is read
    // before every refresh and download.
    AutoEqCatalogue(std::unique_ptr<ExternalHttpClient> client, std::function<IntegrationPolicy()> policy,
                    Options options = Options::defaults());

    // No redirects (only 2xx counts), 15 s to connect, 30 s without data.
    static ExternalHttpOptions baseOptions();
    // "equalizer/autoeq-index.json" below the application-support
    // directory; empty when there is none.
    static QString defaultCacheFile();

    // Never fails unless the built-in index is there but unreadable or invalid.
    QCoro::Task<AutoEqIndex> load() const;
    // The same, telling which copy it is.
    QCoro::Task<LoadedAutoEqIndex> loadWithOrigin() const;
    // The newest index, cached whole; any failure leaves the cache as it was.
    QCoro::Task<AutoEqIndex> refresh();
    // Throws std::invalid_argument "Unknown AutoEQ entry" for an entry of
    // another index, the fetch's errors and EqImportException. Cancelling
    // the token aborts the request itself.
    QCoro::Task<EqPreset> downloadProfile(AutoEqIndex index, AutoEqEntryRef entry,
                                          std::optional<CancellationToken> cancel = std::nullopt);
    // The body as strict UTF-8, read up to `limit` bytes (exactly the limit
    // passes); throws FormatException "AutoEQ response is too large".
    QCoro::Task<QString> fetchText(QUrl url, qint64 limit = kAutoEqIndexByteLimit,
                                   std::optional<CancellationToken> cancel = std::nullopt);

    QString cacheFile() const;
    // The address of the entry's ParametricEQ text at the index's revision.
    QUrl profileUrl(const AutoEqIndex& index, const AutoEqEntry& entry) const;

private:
    // The guard lets user-initiated requests through while the master
    // switch is on, whatever this feature's own switch says.
    void requireAllowed() const;
    QString repositoryPath(const QString& revision) const;

    std::unique_ptr<ExternalHttpClient> client_;
    std::function<IntegrationPolicy()> policy_;
    Options options_;
};

} // namespace tarlo
