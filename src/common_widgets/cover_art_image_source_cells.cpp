/*
 * Turns a cover id, size and revision into an image source string and shares the answer between
 * the views that want the same cover. The lookup prefers what the permanent store reports, falls
 * back to the server image and registers the result as a ticket on the hub. Cells keyed by the
 * three inputs hold the answers and are computed again when the session changes. A watcher, set
 * from QML, follows the cell for its current inputs and swaps cells when an input changes.
 */
#include "common_widgets/cover_art_image_source_cells.h"

#include "common_widgets/cover_art_image_provider.h"
#include "features/cover_art/domain/cover_art_image_rules.h"

#include <QQmlEngine>

namespace tarlo {

// Answers none for a missing hub, an empty id or a cover with neither a file nor a server image.
QCoro::Task<std::optional<QString>> lookUpCoverArtImageSource(QPointer<CoverArtImageHub> hub, QString coverArtId,
                                                              int size, qint64 revision)
{
    if (!hub || coverArtId.isEmpty()) {
        co_return std::nullopt;
    }
    std::optional<QString> permanent;
    // A failed check counts as no file; the store logs it.
    try {
        permanent = co_await hub->services().permanentFile(coverArtId);
    } catch (...) {
        permanent.reset();
    }
    // The hub may have been deleted while the permanent store was being asked, so the weak pointer
    // is tested again before use.
    if (!hub) {
        co_return std::nullopt;
    }
    const CoverArtImageServices& services = hub->services();
    const std::shared_ptr<SubsonicApiClient> client = services.client();
    const CoverArtImageSource source = coverArtImageSource(client.get(), coverArtId, size, permanent, revision);
    CoverArtImageRequest request;
    // Decoded at the size asked for, never at the file's own.
    const int side = size > 0 ? std::min(size, kMaxCoverDecodeSide) : kMaxCoverDecodeSide;
    request.decodeBound = QSize(side, side);
    if (source.kind == CoverArtImageSourceKind::permanentFile) {
        request.kind = CoverArtImageRequest::Kind::file;
        request.path = source.filePath;
    } else if (source.kind == CoverArtImageSourceKind::network) {
        request.kind = CoverArtImageRequest::Kind::network;
        request.url = source.url;
        request.cacheKey = source.cacheKey;
    } else {
        co_return std::nullopt;
    }
    // Shape and generation keep their defaults, so repeated lookups with the same outcome return
    // the same ticket.
    co_return hub->sourceFor(request).toString();
}

CoverArtImageSourceCells::CoverArtImageSourceCells(CoverArtImageHub* hub, QObject* parent)
    : QObject(parent)
    , hub_(hub)
    , family_([this](const CoverArtSourceKey& key) {
        // The computation captures this weak copy and the key, not the cells object, so it can
        // finish after that object is gone.
        QPointer<CoverArtImageHub> owner = hub_;
        auto compute = [owner, key]() { return lookUpCoverArtImageSource(owner, key.coverArtId, key.size, key.revision); };
        // No retry: the lookup does not fail, it answers none.
        return std::make_unique<Cell>(QStringLiteral("coverArtImageSourceProvider(%1:%2:r%3)")
                                          .arg(key.coverArtId)
                                          .arg(key.size)
                                          .arg(key.revision),
                                      std::move(compute), nullptr, Cell::RetryPolicy{});
    })
{
    if (hub) {
        connect(hub, &CoverArtImageHub::sessionChanged, this, &CoverArtImageSourceCells::invalidate);
    }
}

CoverArtImageSourceCells::~CoverArtImageSourceCells() = default;

// A cell is started once, by the caller that brings it to life; later callers with the same key
// share it with whatever state it has reached.
std::shared_ptr<CoverArtImageSourceCells::Cell> CoverArtImageSourceCells::source(const CoverArtSourceKey& key)
{
    // Asked before get(), which makes the key live and would hide whether the cell is new.
    const bool fresh = !family_.isLive(key);
    std::shared_ptr<Cell> cell = family_.get(key);
    if (fresh) {
        // live_ holds weak pointers and so keeps no cell alive. Dead entries are swept out
        // whenever a new cell is added, which stops the map from growing with each cover ever
        // shown.
        for (auto it = live_.begin(); it != live_.end();) {
            it = it->expired() ? live_.erase(it) : std::next(it);
        }
        live_.insert(key, cell);
        cell->start();
    }
    return cell;
}

// Cells are restarted in place instead of replaced, so watchers stay connected to the ones they
// hold.
void CoverArtImageSourceCells::invalidate()
{
    // Copied first: a start may make a watcher let go of its cell.
    QList<std::shared_ptr<Cell>> cells;
    for (const std::weak_ptr<Cell>& member : std::as_const(live_)) {
        if (auto cell = member.lock()) {
            cells.append(cell);
        }
    }
    for (const std::shared_ptr<Cell>& cell : cells) {
        cell->start();
    }
}

CoverArtImageSourceWatcher::CoverArtImageSourceWatcher(QObject* parent)
    : QObject(parent)
{
}

CoverArtImageSourceWatcher::~CoverArtImageSourceWatcher()
{
    disconnect(changed_);
}

// Until this point the setters only store their values, so the initial id, size and revision lead
// to one lookup instead of three.
void CoverArtImageSourceWatcher::componentComplete()
{
    complete_ = true;
    follow();
}

// Like the other setters, ignores an unchanged value and announces the input before following it.
void CoverArtImageSourceWatcher::setCoverArtId(const QString& id)
{
    if (id != key_.coverArtId) {
        key_.coverArtId = id;
        emit inputsChanged();
        follow();
    }
}

void CoverArtImageSourceWatcher::setSize(int size)
{
    if (size != key_.size) {
        key_.size = size;
        emit inputsChanged();
        follow();
    }
}

void CoverArtImageSourceWatcher::setRevision(int revision)
{
    if (revision != key_.revision) {
        key_.revision = revision;
        emit inputsChanged();
        follow();
    }
}

void CoverArtImageSourceWatcher::follow()
{
    if (!complete_) {
        return;
    }
    // Cut before the cell is released, because another watcher may keep the old cell alive and its
    // later results must not reach read().
    disconnect(changed_);
    // The old cell goes when nothing else holds it; its image is another cover's.
    cell_.reset();
    source_ = QUrl();
    CoverArtImageHub* hub = CoverArtImageHub::of(qmlEngine(this));
    if (hub && !key_.coverArtId.isEmpty()) {
        // The cell may be shared and already hold its answer, in which case no further change
        // would be signalled; that is why read() is called directly below.
        cell_ = hub->imageSources().source(key_);
        changed_ = connect(cell_.get(), &StateCell::changed, this, &CoverArtImageSourceWatcher::read);
    }
    read();
}

void CoverArtImageSourceWatcher::read()
{
    const bool loading = cell_ && cell_->state().loading;
    QUrl next;
    if (loading) {
        // Keeps what shows while the same cover is computed again.
        next = source_;
    } else if (cell_ && cell_->state().value && cell_->state().value->has_value()) {
        next = QUrl(**cell_->state().value);
    }
    if (next != source_ || loading != loading_) {
        source_ = next;
        loading_ = loading;
        emit sourceChanged();
    }
}

} // namespace tarlo
