/*
 * Answers whether a newer signed release exists, from the stored envelope or by fetching the
 * manifest. checkForUpdate asks the store whether a fetch is due, walks the redirects with
 * fetchFollowingRedirects and hands the body to verifyRecorded, which runs the verifier. A stored
 * envelope takes the same path, so it is judged afresh against the running version at each check.
 * An envelope that did not come from the cache is stored only after it verified.
 */
#include "features/settings/data/update_repository.h"

#include "common/app_logger.h"
#include "features/integrations/domain/update_source.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/data/update_install_mode.h"
#include "features/settings/data/update_manifest_client.h"

namespace tarlo {

namespace {

constexpr int kMaxUpdateRedirects = 5;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hopAllowed(UpdateSource source, const QUrl& url, int hop, const UpdateEndpoints& endpoints)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    if (source == UpdateSource::quillmarsh) {
        return isWithinUpdatePrefix(text, endpoints.updateHostPrefix);
    }
    // The release asset host counts only from hop 1: a redirect may lead there, but it cannot be
    // the first address asked.
    return isWithinUpdatePrefix(text, endpoints.releaseDownloadPrefix) || text == endpoints.latestManifestUrl ||
           (hop >= 1 && isReleaseAssetHostUrl(url, endpoints));
}

ExternalHttpException redirectError(const QString& message, const QUrl& url)
{
    // Redirect targets can carry access parameters in the query, so the query and user info are
    // cut before the address travels with the exception.
    return ExternalHttpException(ExternalHttpException::Kind::redirectRefused, message, "GET",
                                 url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

QCoro::Task<QString> detectedAssetKey()
{
    const UpdateInstallMode mode = co_await detectInstallModeOffThread();
    co_return updateAssetKey(mode, linuxDebArch(), linuxRpmArch());
}

} // namespace

QCoro::Task<ExternalResponse> fetchFollowingRedirects(UpdateSource source, QUrl first, UpdateFetchOne fetchOne,
                                                      UpdateEndpoints endpoints)
{
    QUrl current = first;
    for (int hop = 0;; ++hop) {
        // Checked before sending, so a refused address is never contacted, the first one included.
        if (!hopAllowed(source, current, hop, endpoints)) {
            throw redirectError(QStringLiteral("Update redirect is outside the selected source"), current);
        }
        ExternalResponse response = co_await fetchOne(current);
        if (!isRedirectStatus(response.statusCode)) {
            co_return response;
        }
        if (response.headerCount("location") > 1) {
            throw redirectError(QStringLiteral("Update redirect has more than one location"), current);
        }
        const std::optional<QByteArray> location = response.header("location");
        // Hops count from 0, so hops 0 to 5 allow six requests. A redirect in reply to hop 5 would
        // be the sixth and throws.
        if (!location || location->trimmed().isEmpty() || hop == kMaxUpdateRedirects) {
            throw redirectError(QStringLiteral("Invalid or excessive update redirects"), current);
        }
        // A relative location such as /b/m.json keeps the scheme and host just asked. The result
        // is not trusted yet; hopAllowed judges it on the next turn.
        current = current.resolved(QUrl::fromEncoded(location->trimmed(), QUrl::StrictMode));
    }
}

UpdateRepository::UpdateRepository(Options options)
    : options_(std::move(options))
{
    // Filled in once here, so verifyRecorded can call assetKey without testing for an empty
    // function.
    if (!options_.assetKey) {
        options_.assetKey = detectedAssetKey;
    }
}

QString UpdateRepository::channel() const
{
    return normalizeUpdateChannel(options_.channel);
}

QString UpdateRepository::sourceIdentity() const
{
    return updateSourceIdentity(options_.source, channel());
}

QCoro::Task<std::optional<UpdateInfo>> UpdateRepository::checkForUpdate(bool force)
{
    const QString identity = sourceIdentity();
    UpdateCheckStore* store = options_.store;
    // Made before the first await, so it bears the time the check began and not the time the reply
    // came.
    UpdateCheckRecord started = startedRecord(false);
    // This must come before the isDue test: a changed source or channel forces a fetch, so the
    // answer does not come from an envelope stored for the former one.
    const bool changed = co_await store->setSourceIdentity(identity);
    if (!changed && !store->isDue(force)) {
        std::optional<OrderedJson> cached = store->readVerifiedManifest();
        // When no fetch is due and nothing is stored, the answer is no update, without any
        // request.
        if (!cached) {
            co_return std::nullopt;
        }
        started.fromCache = true;
        co_return co_await verifyRecorded(std::move(*cached), std::move(started));
    }
    const bool userInitiated = force;
    ExternalHttpClient* client = options_.client;
    UpdateFetchOne fetchOne = [client, userInitiated](QUrl url) -> QCoro::Task<ExternalResponse> {
        // A local of this coroutine, so it stays alive until the awaited request has finished.
        UpdateManifestClient manifests(*client);
        co_return co_await manifests.fetchManifestOnce(std::move(url), userInitiated);
    };
    const QUrl manifestUrl = manifestUrlFor(channel(), options_.source, options_.endpoints);
    const ExternalResponse response =
        co_await fetchFollowingRedirects(options_.source, manifestUrl, fetchOne, options_.endpoints);
    // A fetch that throws skips both steps and leaves the check time and stored envelope as they
    // were. Once a reply is in, the old envelope is cleared before the new one is judged, so a
    // rejected reply leaves nothing older to answer from.
    co_await store->recordCheckTime(identity);
    co_await store->clearVerifiedManifest(identity);
    co_return co_await verifyRecorded(response.body, std::move(started));
}

QCoro::Task<std::optional<UpdateInfo>> UpdateRepository::verifyEnvelope(std::variant<QByteArray, OrderedJson> envelope,
                                                                         bool fromCache)
{
    co_return co_await verifyRecorded(std::move(envelope), startedRecord(fromCache));
}

QCoro::Task<std::optional<UpdateInfo>> UpdateRepository::verifyRecorded(std::variant<QByteArray, OrderedJson> envelope,
                                                                         UpdateCheckRecord started)
{
    UpdateVerificationContext context;
    context.channel = channel();
    context.source = options_.source;
    context.endpoints = options_.endpoints;
    context.appVersion = options_.appVersion;
    context.appBuild = options_.appBuild;
    // The copy lives in this coroutine's frame, which keeps the callable and its captures alive
    // while the task it returned is awaited.
    const auto assetKey = options_.assetKey;
    context.assetKey = co_await assetKey();
    ManifestVerification result = verifyUpdateEnvelope(envelope, context);
    UpdateCheckRecord ended = result.record;
    ended.url = started.url;
    ended.timestamp = started.timestamp;
    ended.fromCache = started.fromCache;
    // A rejection is logged and then looks to the caller just like having no newer release.
    if (!result.update) {
        record(ended.rejectReason, ended.tag);
        co_return std::nullopt;
    }
    // An envelope from the cache is not written again. Others are stored under the current source
    // identity before the offer is returned.
    if (!started.fromCache && result.envelope) {
        co_await options_.store->storeVerifiedManifest(*result.envelope, sourceIdentity());
    }
    co_return std::optional<UpdateInfo>(*result.update);
}

UpdateCheckRecord UpdateRepository::startedRecord(bool fromCache) const
{
    UpdateCheckRecord started;
    started.url = manifestUrlFor(channel(), options_.source, options_.endpoints).toString(QUrl::FullyEncoded);
    started.timestamp = QDateTime::currentDateTimeUtc();
    started.fromCache = fromCache;
    return started;
}

void UpdateRepository::record(const std::optional<QString>& rejectReason, const std::optional<QString>& tag)
{
    Q_UNUSED(tag);
    // Without a reason nothing is logged.
    if (rejectReason) {
        AppLogger::warning(QStringLiteral("Update manifest rejected: ") + *rejectReason);
    }
}

} // namespace tarlo
