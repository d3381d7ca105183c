#pragma once

#include "common/required_hook.h"
#include "common_widgets/cover_image_decoder.h"
#include "common_widgets/decoded_image_cache.h"
#include "features/integrations/domain/integration_feature.h"
#include "providers/appearance_cells.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace tarlo {

class CoverArtCache;
class CoverArtImageSourceCells;
class SubsonicApiClient;

inline constexpr char kCoverArtImageProviderId[] = "tarlo-cover";
inline constexpr qint64 kDecodedCoverBytes = 32LL * 1024 * 1024;

// What the cover views read of the graph. Signed out, closed or in repair
// mode, the answers are empty: no client, no cache, no permanent file.
struct CoverArtImageServices {
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> client;
    // The cover-art cache; none when there is none (closed, repair mode).
    RequiredHook<CoverArtCache*()> cache;
    // The permanent artwork store: its in-memory answer, and its check.
    RequiredHook<std::optional<QString>(const QString& coverArtId)> permanentFileNow;
    RequiredHook<QCoro::Task<std::optional<QString>>(QString coverArtId)> permanentFile;
    RequiredHook<QString(ArtworkShapeRole role)> artworkShape;
    // CoverArtRecoveryCoordinator::evictOnce on the cover-art cache.
    RequiredHook<bool(const QString& imageCacheKey, const QString& file)> evictOnce;
    // Outside artwork: the integration policy's answer for a URL and a
    // feature, and the record of a refusal.
    RequiredHook<bool(const QUrl& url, std::optional<IntegrationFeature> feature)> allowsUrl;
    RequiredHook<void(const QUrl& url, bool allowed)> recordIfBlocked;
};

enum class CoverArtLoadFailure { none, timeout, blocked, network, decode };

// One image a view asks for. The provider's id names it by a number, so
// neither an address nor a path reaches QML.
struct CoverArtImageRequest {
    enum class Kind { file, network };
    Kind kind = Kind::file;
    // The file of a file image.
    QString path;
    // A network image: its address (credentials are added per attempt),
    // its cache key and the headers that go with the fetch.
    QUrl url;
    QString cacheKey;
    QList<QPair<QByteArray, QByteArray>> headers;
    QSize decodeBound;
    CoverImageShape shape;
    // Part of the identity: a new generation loads the image again.
    int generation = 0;

    QString identity() const;
    // The identity without the generation: what the decoded image is kept under.
    QString decodedKey() const;
};

// The thread-safe part shared by the provider (on the image reader's
// thread), the decoding threads and the views (on the UI thread).
class CoverArtImagePipeline;
struct CoverArtResponseSlot;

// The cover views' side of the image provider: hands out image sources for
// requests, tells what failed, and fetches network images on the UI thread.
class CoverArtImageHub : public QObject {
    Q_OBJECT
public:
    explicit CoverArtImageHub(CoverArtImageServices services, qint64 decodedBytes = kDecodedCoverBytes,
                              QObject* parent = nullptr);
    ~CoverArtImageHub() override;

    const CoverArtImageServices& services() const { return services_; }
    // "image://tarlo-cover/<n>", the same for the same request.
    QUrl sourceFor(const CoverArtImageRequest& request);
    // Decoded and held in memory now.
    bool isDecoded(const QUrl& source) const;
    // The decoded image of a source while memory holds it.
    std::optional<QImage> decodedImage(const QUrl& source) const;
    // The request a source of this hub stands for; none for another source.
    std::optional<CoverArtImageRequest> requestOf(const QUrl& source) const;
    CoverArtLoadFailure failureOf(const QUrl& source) const;
    // Drops every decoded image made from the file.
    void forgetDecodedFile(const QString& path);
    DecodedImageCache& decodedImages();
    // coverArtImageSourceProvider over this hub's services.
    CoverArtImageSourceCells& imageSources();
    // Decodes and network fetches started, for tests and benchmarks.
    int decodesStarted() const;
    // Decodes a server cover at size x size into the memory the views read,
    // as a square-cornered view of half that side (views decode at twice
    // their side) asks for it, fetching it through the cover-art cache when
    // it is not on disk. False when signed out, without a cache or
    // when the image could not be decoded; a failed fetch throws.
    QCoro::Task<bool> precacheCover(QString coverArtId, int size);

    // The provider the engine owns; it shares the pipeline with this hub.
    QQuickAsyncImageProvider* createProvider();
    // Adds the provider to the engine; the hub must outlive the engine's use of it.
    void install(QQmlEngine& engine);
    // The hub of the engine's cover provider, none without one.
    static CoverArtImageHub* of(QQmlEngine* engine);

signals:
    // The signed-in client changed: views rebuild.
    void sessionChanged();
    // The integration policy or the server hosts changed.
    void integrationPolicyChanged();
    // The artwork shape settings changed.
    void artworkShapeChanged();

private:
    friend class CoverArtImagePipeline;
    QCoro::Task<void> fetchAndDecode(int ticket, CoverArtImageRequest request,
                                     std::shared_ptr<CoverArtResponseSlot> slot);

    CoverArtImageServices services_;
    std::shared_ptr<CoverArtImagePipeline> pipeline_;
    std::unique_ptr<CoverArtImageSourceCells> imageSources_;
};

} // namespace tarlo
