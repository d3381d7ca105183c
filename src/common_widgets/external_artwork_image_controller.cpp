/*
 * Turns a text URL and a few view settings into an image source that is either a cover-art cache
 * URL or empty. The setters store their input and, once the component is complete, run evaluate(),
 * which asks the hub's services about the URL, builds the request and keeps the outcome. The QML
 * image loads that source and reports back through imageStatusChanged(), which brings up the
 * fallback after a failed load. Policy and session changes from the hub run the same evaluation
 * again.
 */
#include "common_widgets/external_artwork_image_controller.h"

#include "common/credential_redaction.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "features/integrations/domain/integration_policy.h"

#include <QQmlEngine>

#include <algorithm>

namespace tarlo {

namespace {

constexpr int kImageReady = 1;
constexpr int kImageError = 3;

} // namespace

ExternalArtworkImageController::ExternalArtworkImageController(QObject* parent)
    : QObject(parent)
{
}

void ExternalArtworkImageController::componentComplete()
{
    // Until this is set the setters only store values, so a half-configured object is neither
    // evaluated nor recorded; the evaluation at the end covers all the initial properties at once.
    complete_ = true;
    hub_ = CoverArtImageHub::of(qmlEngine(this));
    if (hub_) {
        connect(hub_, &CoverArtImageHub::integrationPolicyChanged, this, [this] { evaluate(true); });
        connect(hub_, &CoverArtImageHub::sessionChanged, this, [this] { evaluate(true); });
    }
    evaluate(true);
}

void ExternalArtworkImageController::setUrl(const QString& url)
{
    if (url_ != url) {
        url_ = url;
        emit inputsChanged();
        if (complete_) {
            evaluate(true);
        }
    }
}

void ExternalArtworkImageController::setCornerRadius(double radius)
{
    if (radius != cornerRadius_) {
        cornerRadius_ = radius;
        emit inputsChanged();
        if (complete_) {
            // A shape changes the request but not the policy question, so a refused URL is not
            // recorded again.
            evaluate(false);
        }
    }
}

void ExternalArtworkImageController::setViewSize(const QSizeF& size)
{
    if (size != viewSize_) {
        viewSize_ = size;
        emit inputsChanged();
        // Size and fit enter the request only through cut corners; with radius 0 the source would
        // come out the same.
        if (complete_ && cornerRadius_ > 0) {
            evaluate(false);
        }
    }
}

void ExternalArtworkImageController::setFit(int fit)
{
    if (fit != fit_) {
        fit_ = fit;
        emit inputsChanged();
        if (complete_ && cornerRadius_ > 0) {
            evaluate(false);
        }
    }
}

void ExternalArtworkImageController::setFeature(IntegrationFeature feature)
{
    if (feature_ != feature) {
        feature_ = feature;
        emit inputsChanged();
        if (complete_) {
            evaluate(true);
        }
    }
}

void ExternalArtworkImageController::resetFeature()
{
    if (feature_) {
        feature_.reset();
        emit inputsChanged();
        if (complete_) {
            evaluate(true);
        }
    }
}

CoverArtImageRequest ExternalArtworkImageController::requestFor(const QUrl& url,
                                                                std::optional<IntegrationFeature> feature)
{
    CoverArtImageRequest request;
    request.kind = CoverArtImageRequest::Kind::network;
    request.url = url;
    if (feature) {
        const QString key = integrationFeatureKey(*feature);
        // The feature is part of the key, so one URL used under two features has two keys.
        // Redaction applies to the key alone; request.url keeps the full URL for the fetch.
        request.cacheKey = QStringLiteral("feature:") + key + QLatin1Char(':')
                           + redactCredentialParameters(url).toString();
        request.headers.append({QByteArray(kArtworkFeatureHeader), key.toUtf8()});
    } else {
        request.cacheKey = redactCredentialParameters(url).toString();
    }
    request.decodeBound = QSize(kExternalArtworkDecodeSide, kExternalArtworkDecodeSide);
    return request;
}

void ExternalArtworkImageController::evaluate(bool record)
{
    const QUrl url(url_, QUrl::StrictMode);
    const std::optional<IntegrationFeature> feature = feature_;
    bool allowed = false;
    // Text without a scheme, such as "cover.jpg", stops here and is not recorded. A file: URL gets
    // inside, fails the web check and goes to recordIfBlocked().
    if (url.isValid() && !url.scheme().isEmpty() && hub_) {
        const CoverArtImageServices& services = hub_->services();
        // Only http(s) with a host is ever fetched; the policy decides the rest.
        allowed = isWebUrlWithHost(url) && services.allowsUrl(url, feature);
        if (record) {
            services.recordIfBlocked(url, allowed);
        }
    }
    CoverArtImageRequest request = requestFor(url, feature);
    // An empty view size, as before layout, leaves the shape out. Any int can arrive as the fit,
    // so it is clamped before the enum cast: 7 becomes 2.
    if (cornerRadius_ > 0 && !viewSize_.isEmpty()) {
        request.shape = CoverImageShape{viewSize_, CoverImageFit(std::clamp(fit_, 0, 2)), cornerRadius_,
                                        cornerRadius_ >= 999};
    }
    const QUrl source = allowed && hub_ ? hub_->sourceFor(request) : QUrl();
    // An unchanged outcome keeps failed_, so evaluating again does not hide the fallback of a
    // broken image; a new source starts with no failure.
    if (source != source_ || allowed != allowed_) {
        source_ = source;
        allowed_ = allowed;
        failed_ = false;
        emit displayChanged();
    }
}

void ExternalArtworkImageController::imageStatusChanged(int status, const QUrl& source)
{
    // A late status for an earlier source must not mark the current one as failed.
    if (source != source_ || source_.isEmpty()) {
        return;
    }
    const bool failed = status == kImageError;
    if (status == kImageReady || failed) {
        if (failed_ != failed) {
            failed_ = failed;
            emit displayChanged();
        }
    }
}

} // namespace tarlo
