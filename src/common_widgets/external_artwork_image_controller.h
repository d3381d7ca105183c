#pragma once

#include "common_widgets/cover_art_image_provider.h"
#include "features/integrations/domain/integration_feature.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

inline constexpr int kExternalArtworkDecodeSide = 1024;

// The decisions of ExternalArtworkImage.qml: artwork of an outside host is
// loaded through the cover-art cache only while the integration policy
// allows its host or its feature; anything else (no scheme, file:, data:,
// a host of a switched-off feature) shows the fallback, reads nothing, and
// each refusal is recorded as a blocked call.
class ExternalArtworkImageController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY inputsChanged)
    // The online feature the image belongs to; unset (or reset) for none.
    Q_PROPERTY(tarlo::integration_enums::IntegrationFeature feature READ feature WRITE setFeature RESET resetFeature
                   NOTIFY inputsChanged)
    Q_PROPERTY(bool hasFeature READ hasFeature NOTIFY inputsChanged)
    // Corners cut into the decoded image, for a view of the given size and
    // fit (0 cover, 1 contain, 2 fill); 0 keeps the image square, 999 or
    // more makes an oval.
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius_ WRITE setCornerRadius NOTIFY inputsChanged)
    Q_PROPERTY(QSizeF viewSize MEMBER viewSize_ WRITE setViewSize NOTIFY inputsChanged)
    Q_PROPERTY(int fit MEMBER fit_ WRITE setFit NOTIFY inputsChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY displayChanged)
    Q_PROPERTY(bool showFallback READ showFallback NOTIFY displayChanged)
    Q_PROPERTY(bool allowed READ allowed NOTIFY displayChanged)

public:
    explicit ExternalArtworkImageController(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString url() const { return url_; }
    void setUrl(const QString& url);
    // The feature; the first one when none is set (see hasFeature).
    IntegrationFeature feature() const { return feature_.value_or(IntegrationFeature{}); }
    bool hasFeature() const { return feature_.has_value(); }
    void setFeature(IntegrationFeature feature);
    void resetFeature();

    void setCornerRadius(double radius);
    void setViewSize(const QSizeF& size);
    void setFit(int fit);

    QUrl source() const { return source_; }
    bool showFallback() const { return source_.isEmpty() || failed_; }
    bool allowed() const { return allowed_; }

    // The Image's status (QQuickImageBase::Status) for the source it had.
    Q_INVOKABLE void imageStatusChanged(int status, const QUrl& source);

    // The request that an allowed URL becomes: through the cover-art cache,
    // under "feature:<key>:<credential-free URL>" with the feature header
    // when a feature is named, else under the URL.
    static CoverArtImageRequest requestFor(const QUrl& url, std::optional<IntegrationFeature> feature);

signals:
    void inputsChanged();
    void displayChanged();

private:
    // Checks the policy; with `record`, a refusal of a URL with a scheme is recorded.
    void evaluate(bool record);

    QPointer<CoverArtImageHub> hub_;
    bool complete_ = false;
    QString url_;
    std::optional<IntegrationFeature> feature_;
    double cornerRadius_ = 0;
    QSizeF viewSize_;
    int fit_ = 0;
    QUrl source_;
    bool allowed_ = false;
    bool failed_ = false;
};

} // namespace tarlo
