/*
 * Trades a cover request for a numbered image source and, when the engine asks for that number,
 * answers from memory, from a file decode, or from a fetch followed by a decode. The hub and the
 * engine's provider share one pipeline holding the tickets, failures, decoded images and thread
 * pool. File decodes go straight to the pool, while network requests are first posted to the hub's
 * thread and join the same decode once the file is there. Results return through a slot that may
 * outlive the response. A source has to come from sourceFor before the engine can load it.
 */
#include "common_widgets/cover_art_image_provider.h"

#include "common/completer.h"
#include "common/detached_task.h"
#include "common_widgets/cover_art_image_source_cells.h"
#include "common/timeout_exception.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "features/cover_art/domain/cover_art_image_rules.h"
#include "providers/cover_art_cells.h"

#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QRunnable>

#include <atomic>

namespace tarlo {

namespace {

// Lists the shape fields in a fixed order, so that two requests share a decoded image only when
// their shapes agree. A 150 by 150 view with radius 8 that is not a circle gives "150x150/", the
// fit number, "/8/0/" and then the corners.
QString shapeText(const CoverImageShape& shape)
{
    return QStringLiteral("%1x%2/%3/%4/%5/%6")
        .arg(shape.viewSize.width())
        .arg(shape.viewSize.height())
        .arg(int(shape.fit))
        .arg(shape.radius)
        .arg(shape.circle ? 1 : 0)
        .arg(shape.corners);
}

class CoverArtImageResponse;

} // namespace

// Where a decode or a fetch hands its image to the response that asked for
// it; the response may be gone by then (its view went away).
struct CoverArtResponseSlot {
    QMutex mutex;
    QQuickImageResponse* response = nullptr;
    // A callable because the slot knows only the base class; the concrete response fills it in
    // from its constructor.
    std::function<void(QQuickImageResponse*, QImage, QString)> deliver;
    std::atomic<bool> cancelled{false};

    void finish(QImage image, QString error)
    {
        // Held until the call is posted. The response's destructor takes the same mutex, so the
        // response cannot disappear between the null test and invokeMethod.
        QMutexLocker lock(&mutex);
        if (!response) {
            return;
        }
        // Delivered on the response's own thread, after the reader connected
        // to it; dropped when the response is deleted first.
        QQuickImageResponse* target = response;
        auto hand = deliver;
        QMetaObject::invokeMethod(
            target, [target, hand, image = std::move(image), error = std::move(error)] { hand(target, image, error); },
            Qt::QueuedConnection);
    }
};

namespace {

// Worker threads hold the shared slot and not this object, so the engine may delete the response
// while a decode or fetch is still running.
class CoverArtImageResponse final : public QQuickImageResponse {
public:
    CoverArtImageResponse()
        : slot_(std::make_shared<CoverArtResponseSlot>())
    {
        slot_->response = this;
        slot_->deliver = [](QQuickImageResponse* response, QImage image, QString error) {
            static_cast<CoverArtImageResponse*>(response)->deliver(std::move(image), std::move(error));
        };
    }
    // Clearing the pointer under the lock turns a later finish() into a no-op.
    ~CoverArtImageResponse() override
    {
        QMutexLocker lock(&slot_->mutex);
        slot_->response = nullptr;
    }

    const std::shared_ptr<CoverArtResponseSlot>& slot() const { return slot_; }

    QQuickTextureFactory* textureFactory() const override
    {
        return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return error_; }
    void cancel() override { slot_->cancelled = true; }

private:
    // Runs on the response's thread through the queued call in finish(). It leaves either an image
    // with no error or a null image with a non-empty error, and sets both before finished() tells
    // the reader to collect them.
    void deliver(QImage image, QString error)
    {
        image_ = std::move(image);
        error_ = image_.isNull() && error.isEmpty() ? QStringLiteral("Cover could not be loaded") : std::move(error);
        if (!image_.isNull()) {
            error_.clear();
        }
        emit finished();
    }

    std::shared_ptr<CoverArtResponseSlot> slot_;
    QImage image_;
    QString error_;
};

} // namespace

// Owned jointly by the hub and the provider, so it stays valid for the engine after the hub is
// gone. The mutex guards the tickets, the identities, the failures and the hub pointer; the
// decoded cache is called without it, from several threads.
class CoverArtImagePipeline {
public:
    explicit CoverArtImagePipeline(qint64 decodedBytes)
        : decoded(decodedBytes)
    {
        // Decodes are short and CPU-bound; two leave the other cores to the
        // rest of the program.
        pool.setMaxThreadCount(2);
    }

    // Hands out a copy, so the caller can use the request after the lock is released. Numbers that
    // were not issued, 0 among them, give nothing.
    std::optional<CoverArtImageRequest> ticket(int id) const
    {
        QMutexLocker lock(&mutex);
        const auto found = tickets.constFind(id);
        if (found == tickets.cend()) {
            return std::nullopt;
        }
        return *found;
    }

    // Stores failing tickets only: none erases the entry, and failureOf reads a missing entry as
    // none.
    void setFailure(int id, CoverArtLoadFailure failure)
    {
        QMutexLocker lock(&mutex);
        if (failure == CoverArtLoadFailure::none) {
            failures.remove(id);
        } else {
            failures.insert(id, failure);
        }
    }

    // Decodes on a pool thread; the request's path is the file.
    void decode(int id, CoverArtImageRequest request, QString path, std::shared_ptr<CoverArtResponseSlot> slot)
    {
        // Counted when queued, so tasks still waiting for a pool thread are included.
        started.fetch_add(1);
        pool.start([this, id, request = std::move(request), path = std::move(path), slot = std::move(slot)] {
            if (slot->cancelled) {
                return;
            }
            const CoverImageDecode result = decodeCoverImage(path, request.decodeBound);
            if (result.image.isNull()) {
                // Recorded before finish(), so that a view reacting to the failed response already
                // finds the reason in failureOf.
                setFailure(id, CoverArtLoadFailure::decode);
                slot->finish({}, QStringLiteral("Cover could not be decoded"));
                return;
            }
            const QImage shaped = shapeCoverImage(result.image, request.shape);
            // The path goes in beside the key so that forgetDecodedFile can later drop the images
            // made from this file, whatever size or shape they have.
            decoded.put(request.decodedKey(), path, shaped);
            setFailure(id, CoverArtLoadFailure::none);
            slot->finish(shaped, {});
        });
    }

    // Starts the request of the provider's id; called on the reader's thread.
    void start(const QString& id, const std::shared_ptr<CoverArtResponseSlot>& slot)
    {
        // Text that is not a number and a number without a ticket end the same way. No failure is
        // recorded, since there is no ticket to record it under.
        bool ok = false;
        const int number = id.toInt(&ok);
        const std::optional<CoverArtImageRequest> request = ok ? ticket(number) : std::nullopt;
        if (!request) {
            slot->finish({}, QStringLiteral("Unknown cover"));
            return;
        }
        // The lookup uses the key without the generation, so a precached image or one decoded for
        // another ticket answers here, and an older failure of this ticket is cleared.
        if (const std::optional<QImage> image = decoded.find(request->decodedKey())) {
            setFailure(number, CoverArtLoadFailure::none);
            slot->finish(*image, {});
            return;
        }
        if (request->kind == CoverArtImageRequest::Kind::file) {
            decode(number, *request, request->path, slot);
            return;
        }
        // The hub's destructor clears the pointer under this mutex, so holding it while posting
        // keeps the target alive. Once posted, the call is dropped by Qt if the hub is deleted
        // before it runs.
        QMutexLocker lock(&mutex);
        if (!hub) {
            // Released first so that the slot's mutex is not taken while the pipeline's is held.
            lock.unlock();
            slot->finish({}, QStringLiteral("Cover loading has ended"));
            return;
        }
        CoverArtImageHub* target = hub;
        QMetaObject::invokeMethod(
            target,
            [target, number, request = *request, slot] {
                launchDetached(target->fetchAndDecode(number, request, slot), QStringLiteral("Cover art load"));
            },
            Qt::QueuedConnection);
    }

    mutable QMutex mutex;
    QHash<QString, int> byIdentity;
    QHash<int, CoverArtImageRequest> tickets;
    QHash<int, CoverArtLoadFailure> failures;
    // Starts at 1 because 0 stands for "no ticket" in sourceFor and ticketOf.
    int nextTicket = 1;
    DecodedImageCache decoded;
    // Keep this below the mutex, the failures and the decoded cache. Members are destroyed in
    // reverse order and QThreadPool's destructor waits for its tasks, so tasks that captured the
    // bare pipeline pointer still find those members.
    QThreadPool pool;
    CoverArtImageHub* hub = nullptr;
    std::atomic<int> started{0};
};

namespace {

class CoverArtImageProvider final : public QQuickAsyncImageProvider {
public:
    explicit CoverArtImageProvider(std::shared_ptr<CoverArtImagePipeline> pipeline)
        : pipeline_(std::move(pipeline))
    {
    }

    // The size QML passes is ignored; the ticket's decodeBound decides. The response returns at
    // once, and even a memory hit reaches it later through the event queue.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize&) override
    {
        auto* response = new CoverArtImageResponse;
        pipeline_->start(id, response->slot());
        return response;
    }

    // Null once the hub has been destroyed, although the engine may still own this provider.
    CoverArtImageHub* hub() const
    {
        QMutexLocker lock(&pipeline_->mutex);
        return pipeline_->hub;
    }

private:
    std::shared_ptr<CoverArtImagePipeline> pipeline_;
};

} // namespace

// Covers what changes the pixels: origin, decode bound, shape and headers. A file /a.jpg bounded
// at 300 by 300 starts as "file:/a.jpg|300x300|"; a network image uses its cache key in place of
// the path. A new field that affects the picture belongs here, or different images would share an
// entry.
QString CoverArtImageRequest::decodedKey() const
{
    const QString source = kind == Kind::file ? QStringLiteral("file:") + path : QStringLiteral("net:") + cacheKey;
    QString text = source + QLatin1Char('|') + QString::number(decodeBound.width()) + QLatin1Char('x')
                   + QString::number(decodeBound.height()) + QLatin1Char('|') + shapeText(shape);
    for (const auto& [name, value] : headers) {
        text += QLatin1Char('|') + QString::fromUtf8(name) + QLatin1Char('=') + QString::fromUtf8(value);
    }
    return text;
}

// Decides which requests share a ticket. Generation 2 adds "|g2" and so yields a new source for
// QML, while the decoded image stays under the same decodedKey.
QString CoverArtImageRequest::identity() const
{
    return decodedKey() + QStringLiteral("|g") + QString::number(generation)
           + (kind == Kind::network ? QLatin1Char('|') + url.toString() : QString());
}

CoverArtImageHub::CoverArtImageHub(CoverArtImageServices services, qint64 decodedBytes, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , pipeline_(std::make_shared<CoverArtImagePipeline>(decodedBytes))
{
    pipeline_->hub = this;
}

// The order matters: the source cells go while the hub is still whole, then the pointer is cleared
// so no new fetch is posted, then running decodes are awaited. The wait is outside the lock
// because those tasks take the mutex in setFailure.
CoverArtImageHub::~CoverArtImageHub()
{
    imageSources_.reset();
    {
        QMutexLocker lock(&pipeline_->mutex);
        pipeline_->hub = nullptr;
    }
    // Decodes under way may still hand their image to a response.
    pipeline_->pool.waitForDone();
}

QUrl CoverArtImageHub::sourceFor(const CoverArtImageRequest& request)
{
    const QString identity = request.identity();
    QMutexLocker lock(&pipeline_->mutex);
    int id = pipeline_->byIdentity.value(identity, 0);
    if (id == 0) {
        id = pipeline_->nextTicket++;
        pipeline_->byIdentity.insert(identity, id);
        pipeline_->tickets.insert(id, request);
    }
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kCoverArtImageProviderId)).arg(id));
}

namespace {

// Reads the number back from a source: the path "/7" loses its slash and gives 7. Another scheme,
// another host or a non-numeric path gives 0, which matches no ticket.
int ticketOf(const QUrl& source)
{
    bool ok = false;
    const int id = source.path().mid(1).toInt(&ok);
    return ok && source.scheme() == QLatin1String("image") && source.host() == QLatin1String(kCoverArtImageProviderId)
               ? id
               : 0;
}

} // namespace

bool CoverArtImageHub::isDecoded(const QUrl& source) const
{
    const std::optional<CoverArtImageRequest> request = pipeline_->ticket(ticketOf(source));
    return request && pipeline_->decoded.contains(request->decodedKey());
}

std::optional<QImage> CoverArtImageHub::decodedImage(const QUrl& source) const
{
    const std::optional<CoverArtImageRequest> request = pipeline_->ticket(ticketOf(source));
    if (!request) {
        return std::nullopt;
    }
    return pipeline_->decoded.find(request->decodedKey());
}

std::optional<CoverArtImageRequest> CoverArtImageHub::requestOf(const QUrl& source) const
{
    return pipeline_->ticket(ticketOf(source));
}

CoverArtLoadFailure CoverArtImageHub::failureOf(const QUrl& source) const
{
    QMutexLocker lock(&pipeline_->mutex);
    return pipeline_->failures.value(ticketOf(source), CoverArtLoadFailure::none);
}

void CoverArtImageHub::forgetDecodedFile(const QString& path)
{
    pipeline_->decoded.removeSource(path);
}

DecodedImageCache& CoverArtImageHub::decodedImages()
{
    return pipeline_->decoded;
}

CoverArtImageSourceCells& CoverArtImageHub::imageSources()
{
    if (!imageSources_) {
        imageSources_ = std::make_unique<CoverArtImageSourceCells>(this);
    }
    return *imageSources_;
}

int CoverArtImageHub::decodesStarted() const
{
    return pipeline_->started.load();
}

QQuickAsyncImageProvider* CoverArtImageHub::createProvider()
{
    return new CoverArtImageProvider(pipeline_);
}

// The engine takes ownership of the provider. Numbers are counted per pipeline, so sources from
// another hub mean nothing to the one installed here.
void CoverArtImageHub::install(QQmlEngine& engine)
{
    engine.removeImageProvider(QString::fromLatin1(kCoverArtImageProviderId));
    engine.addImageProvider(QString::fromLatin1(kCoverArtImageProviderId), createProvider());
}

// Null without an engine, when the id belongs to no provider or to one of another type, and after
// the hub has been destroyed.
CoverArtImageHub* CoverArtImageHub::of(QQmlEngine* engine)
{
    if (!engine) {
        return nullptr;
    }
    auto* provider =
        dynamic_cast<CoverArtImageProvider*>(engine->imageProvider(QString::fromLatin1(kCoverArtImageProviderId)));
    return provider ? provider->hub() : nullptr;
}

QCoro::Task<bool> CoverArtImageHub::precacheCover(QString coverArtId, int size)
{
    const std::shared_ptr<CoverArtImagePipeline> pipeline = pipeline_;
    const std::shared_ptr<SubsonicApiClient> client = services_.client();
    CoverArtCache* cache = services_.cache();
    if (!client || !cache || size < 1) {
        co_return false;
    }
    // No permanent file is passed in, so this warms the server's image only.
    const CoverArtImageSource source = coverArtImageSource(client.get(), coverArtId, size, std::nullopt, 0);
    if (source.kind != CoverArtImageSourceKind::network) {
        co_return false;
    }
    // What a square cover view asks for that decodes at this size: views
    // decode at twice their logical side.
    CoverArtImageRequest request;
    request.kind = CoverArtImageRequest::Kind::network;
    request.url = source.url;
    request.cacheKey = source.cacheKey;
    request.decodeBound = QSize(size, size);
    // The shape is part of the key, so it has to match the view's. Size 300 gives a 300 by 300
    // bound and a 150 by 150 view.
    request.shape.viewSize = QSizeF(size / 2.0, size / 2.0);
    if (pipeline->decoded.contains(request.decodedKey())) {
        co_return true;
    }
    const QString path = co_await cache->getFile(request.url.toString(), request.cacheKey, request.headers);
    Completer<bool> done;
    QPointer<CoverArtImageHub> self(this);
    pipeline->started.fetch_add(1);
    pipeline->pool.start([pipeline, request, path, done, self] {
        const CoverImageDecode result = decodeCoverImage(path, request.decodeBound);
        const bool ok = !result.image.isNull();
        if (ok) {
            // Under the network request and the cached file both: a view
            // shows whichever it reaches first.
            const QImage shaped = shapeCoverImage(result.image, request.shape);
            // The bound and shape are kept, so the two keys differ only in their origin: "net:"
            // with the cache key against "file:" with the path.
            CoverArtImageRequest file = request;
            file.kind = CoverArtImageRequest::Kind::file;
            file.path = path;
            file.url = QUrl();
            file.cacheKey.clear();
            pipeline->decoded.put(request.decodedKey(), path, shaped);
            pipeline->decoded.put(file.decodedKey(), path, shaped);
        }
        // Resumed on the UI thread; a hub that is gone ends the wait unanswered.
        if (self) {
            QMetaObject::invokeMethod(self.data(), [done, ok] { done.complete(ok); }, Qt::QueuedConnection);
        }
    });
    co_return co_await done.wait();
}

// Posted by the pipeline's start() and run on the hub's thread. Fetch errors become a recorded
// failure and an error on the slot; a fetched file goes on to decode(), which reports its own
// outcome.
QCoro::Task<void> CoverArtImageHub::fetchAndDecode(int ticket, CoverArtImageRequest request,
                                                   std::shared_ptr<CoverArtResponseSlot> slot)
{
    // A local owner, because after the co_await the coroutine works on this, its parameters and
    // its locals and no longer on the hub's members.
    const std::shared_ptr<CoverArtImagePipeline> pipeline = pipeline_;
    CoverArtCache* cache = services_.cache();
    if (!cache) {
        pipeline->setFailure(ticket, CoverArtLoadFailure::network);
        slot->finish({}, QStringLiteral("No cover-art cache"));
        co_return;
    }
    CoverArtLoadFailure failure = CoverArtLoadFailure::network;
    QString path;
    try {
        path = co_await cache->getFile(request.url.toString(), request.cacheKey, request.headers);
        failure = CoverArtLoadFailure::none;
    } catch (const TimeoutException&) {
        failure = CoverArtLoadFailure::timeout;
    } catch (const CoverArtBlockedException&) {
        failure = CoverArtLoadFailure::blocked;
    } catch (...) {
        failure = CoverArtLoadFailure::network;
    }
    if (failure != CoverArtLoadFailure::none) {
        pipeline->setFailure(ticket, failure);
        slot->finish({}, QStringLiteral("Cover could not be fetched"));
        co_return;
    }
    pipeline->decode(ticket, std::move(request), path, std::move(slot));
}

} // namespace tarlo
