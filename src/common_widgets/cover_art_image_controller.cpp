/*
 * Turns the inputs of one cover view into a single source to show: a permanent file, a network
 * image, a cached file or nothing. The setters store a value and go through changed() to
 * rebuild(), which picks the source and publishes it with show(). The view reports back through
 * imageStatusChanged(), which may rebuild with another source or start a delayed retry. Lookups
 * and position measurements finish later and call rebuild() again, so it has to give the same
 * result when nothing has changed. Nothing is built before componentComplete().
 */
#include "common_widgets/cover_art_image_controller.h"

#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "providers/cover_art_cells.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

namespace tarlo {

namespace {

// QQuickImageBase::Status.
constexpr int kImageNull = 0;
constexpr int kImageReady = 1;
constexpr int kImageLoading = 2;
constexpr int kImageError = 3;

// NaN and negative numbers mean "not given". Infinity passes: given(-1) is empty, but
// given(infinity) is infinity.
std::optional<double> given(double value)
{
    if (std::isnan(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Also drops infinity, for callers that compute with a real side, such as the smaller of two or
// the size of a shape.
std::optional<double> finiteGiven(double value)
{
    const std::optional<double> v = given(value);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// An empty result for none leaves shape_ unset in rebuild(), so the corners then follow
// borderRadius_ and the sides alone.
std::optional<ArtworkShapeRole> roleOf(CoverArtImageController::ShapeRole role)
{
    switch (role) {
    case CoverArtImageController::ShapeRole::none:
        break;
    case CoverArtImageController::ShapeRole::cover:
        return ArtworkShapeRole::cover;
    case CoverArtImageController::ShapeRole::artist:
        return ArtworkShapeRole::artist;
    case CoverArtImageController::ShapeRole::nowPlaying:
        return ArtworkShapeRole::nowPlaying;
    }
    return std::nullopt;
}

// Tested by class name because the C++ class is private to Qt Quick. inherits() also matches
// subclasses, so ListView and GridView count.
bool isFlickable(const QQuickItem* item)
{
    return item->inherits("QQuickFlickable");
}

} // namespace

CoverArtImageController::CoverArtImageController(QObject* parent)
    : QObject(parent)
{
    retryTimer_.setSingleShot(true);
    // The generation goes into the next network request. Without a difference in the request the
    // source could stay the same, and show() ignores an unchanged source, so nothing would load a
    // second time.
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        ++retryGeneration_;
        rebuild();
    });
}

CoverArtImageController::~CoverArtImageController()
{
    *alive_ = false;
    // alive_ is already false here, which keeps releaseInterest() from emitting displayChanged out
    // of a half-destroyed object.
    retryTimer_.stop();
    for (const auto& connection : scrollConnections_) {
        disconnect(connection);
    }
    releaseInterest();
}

void CoverArtImageController::componentComplete()
{
    // Set before the calls below, since rebuild() and scheduleProximityCheck() return at once
    // while it is false. Setters that ran earlier only stored their values; this first rebuild()
    // takes them all together.
    complete_ = true;
    setHub(CoverArtImageHub::of(qmlEngine(this)));
    attachScrollables();
    rebuild();
}

void CoverArtImageController::setHub(CoverArtImageHub* hub)
{
    if (hub_ == hub) {
        return;
    }
    if (hub_) {
        // Drops every connection from the old hub to this object, so that a replaced hub can no
        // longer cause rebuilds.
        disconnect(hub_, nullptr, this, nullptr);
    }
    hub_ = hub;
    if (hub_) {
        connect(hub_, &CoverArtImageHub::sessionChanged, this, [this] { rebuild(); });
        connect(hub_, &CoverArtImageHub::artworkShapeChanged, this, [this] { rebuild(); });
    }
}

// ---- inputs ----

void CoverArtImageController::setItem(QQuickItem* item)
{
    if (item_ == item) {
        return;
    }
    if (item_) {
        disconnect(item_, nullptr, this, nullptr);
    }
    item_ = item;
    if (item_) {
        connect(item_, &QQuickItem::widthChanged, this, &CoverArtImageController::scheduleProximityCheck);
        connect(item_, &QQuickItem::heightChanged, this, &CoverArtImageController::scheduleProximityCheck);
        connect(item_, &QQuickItem::visibleChanged, this, &CoverArtImageController::scheduleProximityCheck);
        // In another window the item may have other scrolling ancestors, so they are collected
        // again before measuring.
        connect(item_, &QQuickItem::windowChanged, this, [this] {
            attachScrollables();
            scheduleProximityCheck();
        });
    }
    emit inputsChanged();
    // Before completion the attaching is left to componentComplete().
    if (complete_) {
        attachScrollables();
        scheduleProximityCheck();
    }
}

// keysChanged is passed by the setters whose value goes directly into the cache key: id, sizes and
// revision. A retry waiting for the old key is then pointless. Widths and the pixel ratio can also
// change the key, through the automatic fetch size; lookUpCachedFile() stops the timer in that
// case.
void CoverArtImageController::changed(bool keysChanged)
{
    if (keysChanged) {
        retryTimer_.stop();
    }
    emit inputsChanged();
    if (complete_) {
        rebuild();
    }
}

void CoverArtImageController::setCoverArtId(const QString& id)
{
    if (coverArtId_ != id) {
        coverArtId_ = id;
        changed(true);
    }
}

void CoverArtImageController::setSize(int size)
{
    if (size_ != size) {
        size_ = size;
        changed(true);
    }
}

void CoverArtImageController::setFetchSize(int size)
{
    if (fetchSize_ != size) {
        fetchSize_ = size;
        changed(true);
    }
}

void CoverArtImageController::setLogicalWidth(double width)
{
    if (width_ != width) {
        width_ = width;
        changed();
    }
}

void CoverArtImageController::setLogicalHeight(double height)
{
    if (height_ != height) {
        height_ = height;
        changed();
    }
}

void CoverArtImageController::setMaxWidth(double width)
{
    if (maxWidth_ != width) {
        maxWidth_ = width;
        changed();
    }
}

void CoverArtImageController::setMaxHeight(double height)
{
    if (maxHeight_ != height) {
        maxHeight_ = height;
        changed();
    }
}

void CoverArtImageController::setDevicePixelRatio(double ratio)
{
    if (devicePixelRatio_ != ratio) {
        devicePixelRatio_ = ratio;
        changed();
    }
}

void CoverArtImageController::setFit(int fit)
{
    // Any number other than 1 or 2 falls back to cover.
    const CoverImageFit value = fit == 1 ? CoverImageFit::contain : fit == 2 ? CoverImageFit::fill : CoverImageFit::cover;
    if (fit_ != value) {
        fit_ = value;
        changed();
    }
}

void CoverArtImageController::setBorderRadius(double radius)
{
    if (borderRadius_ != radius) {
        borderRadius_ = radius;
        changed();
    }
}

void CoverArtImageController::setRoundedCorners(int corners)
{
    if (roundedCorners_ != corners) {
        roundedCorners_ = corners;
        changed();
    }
}

void CoverArtImageController::setRoundedRadius(double radius)
{
    if (roundedRadius_ != radius) {
        roundedRadius_ = radius;
        changed();
    }
}

void CoverArtImageController::setShapeRole(ShapeRole role)
{
    if (shapeRole_ != role) {
        shapeRole_ = role;
        changed();
    }
}

void CoverArtImageController::setRevision(int revision)
{
    if (revision_ != revision) {
        revision_ = revision;
        changed(true);
    }
}

void CoverArtImageController::setLoadPriority(int priority)
{
    // Any number other than 0 or 2 counts as visible.
    const CoverArtLoadPriority value = priority == 0   ? CoverArtLoadPriority::background
                                       : priority == 2 ? CoverArtLoadPriority::critical
                                                       : CoverArtLoadPriority::visible;
    if (priority_ != value) {
        priority_ = value;
        // Positions are measured only at visible priority, so a view that has just switched to it
        // may hold an outdated measurement.
        scheduleProximityCheck();
        changed();
    }
}

void CoverArtImageController::setDecodeAtFetchSize(bool on)
{
    if (decodeAtFetchSize_ != on) {
        decodeAtFetchSize_ = on;
        changed();
    }
}

// ---- outputs ----

std::optional<double> CoverArtImageController::widthValue() const
{
    return given(width_);
}

std::optional<double> CoverArtImageController::heightValue() const
{
    return given(height_);
}

bool CoverArtImageController::showHeld() const
{
    // The old image stays only until the new source reports ready. If both sources are the same
    // there is nothing to bridge.
    return gaplessPlayback_ && !lastShown_.isEmpty() && lastShown_ != source_ && imageStatus_ != kImageReady;
}

bool CoverArtImageController::showPlaceholder() const
{
    // A held image takes the place of the placeholder; showing both would defeat gapless playback.
    if (showHeld()) {
        return false;
    }
    switch (mode_) {
    case Mode::placeholder:
        return true;
    case Mode::empty:
        return false;
    case Mode::network:
    case Mode::file:
        break;
    }
    if (imageStatus_ == kImageReady) {
        return false;
    }
    return imageStatus_ == kImageError ? showPlaceholderOnError_ : showPlaceholderWhileLoading_;
}

// The smaller finite side, or the only one, then the same for the layout's limits, else -1. For
// example 200 by 120 gives 120, infinite by 120 also gives 120, and no finite side with limits of
// 300 by 180 gives 180.
double CoverArtImageController::placeholderSide() const
{
    const std::optional<double> w = finiteGiven(width_);
    const std::optional<double> h = finiteGiven(height_);
    if (w && h) {
        return std::min(*w, *h);
    }
    if (w || h) {
        return w ? *w : *h;
    }
    const std::optional<double> mw = finiteGiven(maxWidth_);
    const std::optional<double> mh = finiteGiven(maxHeight_);
    if (mw && mh) {
        return std::min(*mw, *mh);
    }
    return mw ? *mw : mh ? *mh : -1;
}

double CoverArtImageController::placeholderIconSize() const
{
    const double side = placeholderSide();
    return coverArtPlaceholderIconSize(side >= 0 ? std::optional<double>(side) : std::nullopt);
}

// ---- building ----

std::optional<int> CoverArtImageController::resolvedFetchSize() const
{
    // An explicit fetch size wins over size, and both win over the automatic one: fetchSize 0 with
    // size 300 fetches 300.
    if (fetchSize_ >= 1) {
        return fetchSize_;
    }
    if (size_ >= 1) {
        return size_;
    }
    return coverArtAutoFetchSize(widthValue(), heightValue(), given(maxWidth_), given(maxHeight_), devicePixelRatio_);
}

QSize CoverArtImageController::decodeBound(std::optional<int> fetch) const
{
    // 0 leaves a dimension unbounded; both 0 decode at full size.
    return {coverArtDecodeDimension(widthValue(), fetch, decodeAtFetchSize_).value_or(0),
            coverArtDecodeDimension(heightValue(), fetch, decodeAtFetchSize_).value_or(0)};
}

// Reads shape_ and cornerRadius_, so rebuild() has to update both before a request is put
// together. A circle carries radius 0, as the flag alone describes it.
CoverImageShape CoverArtImageController::imageShape() const
{
    CoverImageShape shape;
    const std::optional<double> w = finiteGiven(width_);
    const std::optional<double> h = finiteGiven(height_);
    shape.viewSize = QSizeF(w.value_or(0), h.value_or(0));
    shape.fit = fit_;
    shape.circle = circle();
    shape.radius = shape.circle ? 0 : cornerRadius_;
    shape.corners = roundedCorners_;
    return shape;
}

// Does nothing when mode and source are unchanged, which makes repeated rebuilds cheap and keeps
// the status of an image already loaded.
void CoverArtImageController::show(Mode mode, const QUrl& source)
{
    const bool sourceChanged = source_ != source;
    if (mode_ == mode && !sourceChanged) {
        return;
    }
    mode_ = mode;
    if (sourceChanged) {
        source_ = source;
        // The status belongs to one source, so it starts over with a new one. Keeping "ready" from
        // the previous image would hide the placeholder and the held image too early.
        imageStatus_ = source.isEmpty() ? kImageNull : kImageLoading;
        // Asked before displayChanged lets the view load the source; later the answer could be
        // about this very load.
        fromMemory_ = hub_ && !source.isEmpty() && hub_->isDecoded(source);
    }
    emit displayChanged();
}

void CoverArtImageController::showIdle()
{
    // No source is passed, so going idle also clears the one shown before.
    show(showPlaceholderWhileLoading_ ? Mode::placeholder : Mode::empty);
}

void CoverArtImageController::showFile(const QString& path, bool recovery)
{
    if (!hub_) {
        showIdle();
        return;
    }
    CoverArtImageRequest request;
    request.kind = CoverArtImageRequest::Kind::file;
    request.path = path;
    request.decodeBound = decodeBound(resolvedFetchSize());
    request.shape = imageShape();
    // recovery tells imageStatusChanged() that a failing file may be evicted from the cache and
    // looked up again. Both fields are set before show(), because its signal can run handlers that
    // lead back here with a status.
    recoverable_ = recovery;
    shownFile_ = path;
    show(Mode::file, hub_->sourceFor(request));
}

void CoverArtImageController::rebuild()
{
    // The signals emitted during a rebuild can reach a setter and so this method again; the flag
    // stops that recursion.
    if (!complete_ || rebuilding_) {
        return;
    }
    rebuilding_ = true;
    const double oldRadius = cornerRadius_;
    const std::optional<QString> oldShape = shape_;
    const CoverArtProximity oldProximity = proximity_;

    shape_.reset();
    if (const std::optional<ArtworkShapeRole> role = roleOf(shapeRole_);
        role && hub_) {
        shape_ = hub_->services().artworkShape(*role);
    }
    cornerRadius_ = coverArtCornerRadius(shape_, given(borderRadius_), finiteGiven(width_), finiteGiven(height_));
    // roundedRadius_ replaces the computed radius only for a shape that is set and is neither
    // square nor circle. With such a shape, 12 gives 12, while -1 keeps the computed radius.
    if (shape_ && *shape_ != QLatin1String("square") && *shape_ != QLatin1String("circle") && roundedRadius_ >= 0) {
        cornerRadius_ = roundedRadius_;
    }

    // Every return below has to go through this, or rebuilding_ stays true and later rebuilds do
    // nothing. The flag is cleared before the signal, so a handler may cause a new rebuild. show()
    // reports changes of the source itself; this covers what it does not compare, such as the
    // corner radius.
    const auto finish = [&] {
        rebuilding_ = false;
        if (oldRadius != cornerRadius_ || oldShape != shape_ || !(oldProximity == proximity_)) {
            emit displayChanged();
        }
    };

    // Without an id there is nothing to wait for, so the placeholder shows whatever
    // showPlaceholderWhileLoading_ says.
    if (coverArtId_.isEmpty()) {
        releaseInterest();
        key_.clear();
        show(Mode::placeholder);
        finish();
        return;
    }
    // Comes before the check for a client, because a permanent file can be shown without one.
    lookUpPermanentFile();
    const CoverArtImageServices* services = hub_ ? &hub_->services() : nullptr;
    const std::shared_ptr<SubsonicApiClient> client =
        services ? services->client() : std::shared_ptr<SubsonicApiClient>();
    CoverArtCache* cache = services ? services->cache() : nullptr;
    // A view that has no area yet is still being laid out: an image decoded
    // for it now would be for the wrong size (the whole fetch size, for a
    // zero side) and thrown away at its first real size.
    const bool laidOut = width_ != 0 && height_ != 0;
    if (!client || !cache) {
        releaseInterest();
        key_.clear();
        if (permanentFile_ && laidOut) {
            showFile(*permanentFile_, false);
        } else {
            show(Mode::placeholder);
        }
        finish();
        return;
    }

    const std::optional<int> fetch = resolvedFetchSize();
    // key_ includes the revision, but the key of the interest below is built without it. A new
    // revision therefore starts a new cache lookup, while an interest of unchanged priority is
    // kept.
    const QString key = coverArtImageCacheKey(coverArtId_, fetch.value_or(0), revision_);
    if (key != key_) {
        key_ = key;
    }
    // Only queues a measurement. The lines below work with the last known position, and
    // measureProximity() rebuilds if that turns out to be different.
    scheduleProximityCheck();
    lookUpCachedFile(cache);
    const std::optional<CoverArtLoadPriority> desired =
        coverArtDesiredPriority(priority_, visible_, proximity_.inViewport, proximity_.nearViewport);
    updateInterest(cache, coverArtImageCacheKey(coverArtId_, fetch.value_or(0)), desired);

    // Only a view of visible priority waits until it is on screen or near it; background and
    // critical ones load wherever they are.
    const bool loadNow = priority_ != CoverArtLoadPriority::visible || visible_ || proximity_.nearViewport;
    // A key whose network image has been shown stays with the network. Otherwise scrolling the
    // view away would replace a loaded image with a cached file or nothing.
    const bool networkStarted = loadNow || settledKey_ == key;
    // The permanent file is offered only while there is no cached file and no network image has
    // settled, so a view does not swap a loaded network image for the file when a late lookup
    // finds one.
    const bool passPermanent = !cachedFile_ && settledKey_ != key;
    const CoverArtImageSource source = coverArtImageSource(
        client.get(), coverArtId_, fetch, passPermanent ? permanentFile_ : std::nullopt, revision_);

    // The order of these branches is the order of preference. Only a side of exactly 0 holds the
    // view back; -1, a side that was not given, does not.
    if (!laidOut) {
        showIdle();
    } else if (source.kind == CoverArtImageSourceKind::permanentFile) {
        showFile(source.filePath, false);
    } else if (networkFailedKey_ == key && permanentFile_) {
        // The network could not give it; the download's copy can.
        showFile(*permanentFile_, false);
    } else if (networkStarted && source.kind == CoverArtImageSourceKind::network) {
        CoverArtImageRequest request;
        request.kind = CoverArtImageRequest::Kind::network;
        request.url = source.url;
        request.cacheKey = source.cacheKey;
        request.decodeBound = decodeBound(fetch);
        request.shape = imageShape();
        request.generation = retryGeneration_;
        // Left over from an earlier file, these would send a later failure down the wrong path in
        // imageStatusChanged().
        recoverable_ = false;
        shownFile_.clear();
        show(Mode::network, hub_->sourceFor(request));
    } else if (cachedFile_) {
        // Reached when the network has not been started, typically for a view far off screen: the
        // file on disk can be shown without a request.
        showFile(*cachedFile_, true);
    } else {
        showIdle();
    }
    finish();
}

void CoverArtImageController::lookUpPermanentFile()
{
    if (permanentLookupId_ == coverArtId_) {
        return;
    }
    // Marked before the answer is known, so that rebuilds in the meantime do not start a second
    // lookup for the same id.
    permanentLookupId_ = coverArtId_;
    permanentFile_.reset();
    if (!hub_) {
        return;
    }
    const CoverArtImageServices& services = hub_->services();
    permanentFile_ = services.permanentFileNow(coverArtId_);
    if (permanentFile_) {
        return;
    }
    const QString id = coverArtId_;
    QPointer<CoverArtImageController> self(this);
    // The lambda takes everything as parameters instead of captures. Parameters are kept in the
    // coroutine's frame, while captures live in the closure, which is gone once this statement
    // ends, although the coroutine may still be suspended.
    launchDetached(
        [](QPointer<CoverArtImageController> self, QCoro::Task<std::optional<QString>> check,
           QString id) -> QCoro::Task<void> {
            const std::optional<QString> file = co_await std::move(check);
            // While it waited, the controller may have been destroyed or given another id; the
            // answer then belongs to nobody here.
            if (!self || !file || self->coverArtId_ != id || self->permanentLookupId_ != id) {
                co_return;
            }
            self->permanentFile_ = file;
            self->rebuild();
        }(self, services.permanentFile(id), id),
        QStringLiteral("Permanent artwork lookup"));
}

// Runs once per pair of key and cache. The old file is dropped at once, so a rebuild during the
// lookup cannot show the previous cover under the new key.
void CoverArtImageController::lookUpCachedFile(CoverArtCache* cache)
{
    if (lookupKey_ == key_ && lookupCache_ == cache) {
        return;
    }
    if (lookupKey_ != key_) {
        retryTimer_.stop();
    }
    lookupKey_ = key_;
    lookupCache_ = cache;
    cachedFile_.reset();
    // Separates lookups of the same key: going from A to B and back to A leaves two for A, and
    // only the newer one may answer.
    const int generation = ++lookupGeneration_;
    QPointer<CoverArtImageController> self(this);
    const QString key = key_;
    launchDetached(
        [](QPointer<CoverArtImageController> self, CoverArtCache* cache, QString key,
           int generation) -> QCoro::Task<void> {
            CoverArtCacheStore& store = cache->store();
            co_await store.open();
            // The key is compared as well as the generation because recovery from a broken file
            // clears lookupKey_ without counting the generation up.
            if (!self || self->lookupGeneration_ != generation || self->lookupKey_ != key
                || self->lookupCache_ != cache) {
                co_return;
            }
            std::optional<QString> file;
            if (const std::optional<CoverArtCacheEntry> entry = store.entry(key)) {
                file = store.filePath(*entry);
            }
            // Finding nothing needs no rebuild, since cachedFile_ was already empty.
            if (file) {
                self->cachedFile_ = file;
                self->rebuild();
            }
        }(self, cache, key, generation),
        QStringLiteral("Cover art cache lookup"));
}

void CoverArtImageController::updateInterest(CoverArtCache* cache, const QString& key,
                                             std::optional<CoverArtLoadPriority> priority)
{
    if (!priority) {
        releaseInterest();
        return;
    }
    // rebuild() calls this each time it gets that far. An interest that still fits is kept, which
    // also avoids a needless displayChanged.
    if (interestKey_ == key && interestPriority_ == priority && !interest_.isReleased()) {
        return;
    }
    // The new one first, so that the key's count never drops to 0 between.
    CoverArtLoadInterest fresh = cache->loadCoordinator().registerInterest(key, *priority);
    interest_ = std::move(fresh);
    interestKey_ = key;
    interestPriority_ = priority;
    emit displayChanged();
}

void CoverArtImageController::releaseInterest()
{
    // Noted before the fields are cleared, so that releasing twice emits only once.
    const bool held = !interest_.isReleased() || interestPriority_;
    interest_.release();
    interestKey_.clear();
    interestPriority_.reset();
    if (held && *alive_) {
        emit displayChanged();
    }
}

// ---- proximity ----

void CoverArtImageController::attachScrollables()
{
    // Starts from scratch on each call; keeping the old connections would let former ancestors go
    // on triggering measurements.
    for (const auto& connection : scrollConnections_) {
        disconnect(connection);
    }
    scrollConnections_.clear();
    scrollables_.clear();
    if (!item_) {
        return;
    }
    // Collects all scrolling ancestors, as lists can be nested. The nearest comes first, and
    // measureProximity() relies on that order.
    for (QQuickItem* parent = item_->parentItem(); parent; parent = parent->parentItem()) {
        if (!isFlickable(parent)) {
            continue;
        }
        scrollables_.append(parent);
        const QMetaObject* meta = parent->metaObject();
        // The signals are connected by name through the meta-objects because the flickable's class
        // is not available here. scheduleProximityCheck() has to remain a slot without parameters,
        // or indexOfSlot() will not find it.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("scheduleProximityCheck()"));
        for (const char* name : {"contentX", "contentY", "width", "height"}) {
            const QMetaProperty property = meta->property(meta->indexOfProperty(name));
            if (property.hasNotifySignal()) {
                scrollConnections_.append(connect(parent, property.notifySignal(), this, slot));
            }
        }
    }
}

void CoverArtImageController::scheduleProximityCheck()
{
    // Many changes lead to one measurement: a scroll that moves contentX and contentY finds the
    // flag set the second time.
    if (!complete_ || proximityPending_) {
        return;
    }
    if (priority_ != CoverArtLoadPriority::visible) {
        return;
    }
    proximityPending_ = true;
    // Queued, so that it runs after the current round of geometry changes and not in the middle of
    // it.
    QMetaObject::invokeMethod(this, &CoverArtImageController::measureProximity, Qt::QueuedConnection);
}

void CoverArtImageController::measureProximity()
{
    // Cleared first, so that the rebuild() below can queue another check. That one finds the same
    // position and ends there, which is what stops the cycle.
    proximityPending_ = false;
    if (priority_ != CoverArtLoadPriority::visible) {
        return;
    }
    bool visible = false;
    std::optional<QRectF> viewRect;
    std::optional<QRectF> viewport;
    // An item that is hidden, empty or without a window keeps viewRect unset and visible false.
    if (item_ && item_->window() && item_->isVisible() && item_->width() > 0 && item_->height() > 0) {
        viewRect = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
        // What the scrollables above it and the window let through.
        QRectF shown = *viewRect & QRectF(QPointF(0, 0), item_->window()->size());
        for (const QPointer<QQuickItem>& scrollable : scrollables_) {
            if (!scrollable) {
                continue;
            }
            const QRectF area = scrollable->mapRectToScene(QRectF(0, 0, scrollable->width(), scrollable->height()));
            // The first one is the nearest, so its area serves as the viewport; the outer ones
            // only narrow what is shown.
            if (!viewport) {
                viewport = area;
            }
            // In a window of 400 by 800, an item at y 780 with height 100 has 20 left after the
            // window. A list that ends at y 700 cuts that to nothing, so visible is false.
            // viewRect keeps the full rectangle for measuring nearness.
            shown &= area;
        }
        visible = shown.width() > 0 && shown.height() > 0;
    }
    const CoverArtProximity proximity =
        measureCoverArtProximity(scrollables_.isEmpty() ? std::nullopt : viewport, viewRect, visible);
    if (visible != visible_ || !(proximity == proximity_)) {
        visible_ = visible;
        proximity_ = proximity;
        emit displayChanged();
        rebuild();
    }
}

// ---- outcome of the image ----

void CoverArtImageController::imageStatusChanged(int status, const QUrl& source)
{
    // Drops late reports about a source that has been replaced, and repeated ones.
    if (source != source_ || source_.isEmpty() || status == imageStatus_) {
        return;
    }
    imageStatus_ = status;
    if (status == kImageReady) {
        lastShown_ = source;
    }
    emit displayChanged();
    if (status == kImageReady) {
        if (mode_ == Mode::network) {
            // Makes rebuild() stay with the network for this key, even when the view leaves the
            // screen.
            settledKey_ = key_;
            notifyReady(key_);
        } else if (mode_ == Mode::file) {
            // The prefix tells a file's path apart from a cache key, as both end up in
            // lastReadyKey_.
            notifyReady(QStringLiteral("file:") + shownFile_);
        }
        return;
    }
    if (status != kImageError) {
        return;
    }
    if (mode_ == Mode::network) {
        // An available permanent file is preferred to a retry: rebuild() sees the failed key and
        // shows the file.
        if (permanentFile_) {
            networkFailedKey_ = key_;
            rebuild();
            return;
        }
        // Other failures are not retried and leave the view in its error state.
        if (hub_ && hub_->failureOf(source) == CoverArtLoadFailure::timeout) {
            scheduleRetry(key_);
        }
        return;
    }
    if (mode_ != Mode::file || !hub_) {
        return;
    }
    if (recoverable_) {
        const QString file = shownFile_;
        const auto& evict = hub_->services().evictOnce;
        // If nothing was evicted, the error stands, which keeps a broken file from being tried in
        // a loop.
        if (!lookupKey_.isEmpty() && lookupCache_ && evict(lookupKey_, file)) {
            hub_->forgetDecodedFile(file);
            cachedFile_.reset();
            // With the old key in place, lookUpCachedFile() would return early in the rebuild
            // below and never ask the store again.
            lookupKey_.clear();
            lookupCache_ = nullptr;
            rebuild();
        }
        return;
    }
    if (permanentFile_ && shownFile_ == *permanentFile_) {
        // After this frame: drop the damaged copy; this id is not looked up again.
        QPointer<CoverArtImageController> self(this);
        const QString file = shownFile_;
        QMetaObject::invokeMethod(
            this,
            [self, file] {
                // By now another id may have brought its own file; comparing the path leaves that
                // one alone.
                if (self && self->permanentFile_ == file) {
                    self->permanentFile_.reset();
                    self->rebuild();
                }
            },
            Qt::QueuedConnection);
    }
}

void CoverArtImageController::scheduleRetry(const QString& key)
{
    // One retry per key for the life of the controller, since keys are not removed from the set. A
    // second timeout of the same key ends in the error state.
    if (retriedKeys_.contains(key)) {
        return;
    }
    retriedKeys_.insert(key);
    retryTimer_.stop();
    retryTimer_.start(kRetryDelay);
    // retryPending reads the timer, so its change has to be announced here.
    emit displayChanged();
}

void CoverArtImageController::notifyReady(const QString& key)
{
    // The same cover at a new decode size is a new source with the same key, and is not announced
    // again.
    if (key == lastReadyKey_) {
        return;
    }
    lastReadyKey_ = key;
    // Copied now, because another show() may overwrite the field before the queued call runs.
    const bool fromMemory = fromMemory_;
    QPointer<CoverArtImageController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key, fromMemory] {
            // If another image has become ready in the meantime, only that one is announced.
            if (self && self->lastReadyKey_ == key) {
                emit self->imageReady(fromMemory);
            }
        },
        Qt::QueuedConnection);
}

} // namespace tarlo
