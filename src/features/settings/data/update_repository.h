#pragma once

#include "api/external_http_client.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/settings/data/update_manifest_verifier.h"
#include "features/settings/domain/update_info.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class UpdateCheckStore;

// Sends one request for an address without following redirects.
using UpdateFetchOne = std::function<QCoro::Task<ExternalResponse>(QUrl url)>;

// Follows at most five redirects, each hop checked against the source before
// it is sent; a sixth redirect, a missing "location" or a hop outside the
// source fails with ExternalHttpException.
QCoro::Task<ExternalResponse> fetchFollowingRedirects(UpdateSource source, QUrl first, UpdateFetchOne fetchOne,
                                                      UpdateEndpoints endpoints);

struct UpdateRepositoryOptions {
    ExternalHttpClient* client = nullptr;
    UpdateCheckStore* store = nullptr;
    UpdateSource source = UpdateSource::quillmarsh;
    UpdateEndpoints endpoints = UpdateEndpoints::fromBuild();
    std::optional<QString> channel;
    QString appVersion;
    QString appBuild;
    // The manifest's asset key of this machine; the detected install mode's
    // when none.
    std::function<QCoro::Task<QString>()> assetKey;
};

// Is there a signed release newer than this one for this machine? Fetches
// the manifest of the source at most once an hour and answers from the last
// verified envelope in between.
class UpdateRepository {
public:
    using Options = UpdateRepositoryOptions;
    explicit UpdateRepository(Options options);

    UpdateSource source() const { return options_.source; }
    const UpdateEndpoints& endpoints() const { return options_.endpoints; }
    QString channel() const;
    QString sourceIdentity() const;

    // None for no newer verified release (every rejection included); throws
    // when the manifest cannot be fetched.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(bool force);
    // A rejection is logged as "Update manifest rejected: <reason>".
    QCoro::Task<std::optional<UpdateInfo>> verifyEnvelope(std::variant<QByteArray, OrderedJson> envelope,
                                                          bool fromCache = false);
    // The end of a check: a reason is logged as a rejection; the tag is
    // taken and not used.
    static void record(const std::optional<QString>& rejectReason, const std::optional<QString>& tag = std::nullopt);

private:
    // The record of a check as it starts: its address and time.
    UpdateCheckRecord startedRecord(bool fromCache) const;
    QCoro::Task<std::optional<UpdateInfo>> verifyRecorded(std::variant<QByteArray, OrderedJson> envelope,
                                                          UpdateCheckRecord started);

    Options options_;
};

} // namespace tarlo
