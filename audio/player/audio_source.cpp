/*
 * Builds the tree of audio sources a deck plays, prepares their URIs and turns them into messages
 * for the back end. Leaves are URI or stream sources; a concatenating source joins its children
 * into one flat sequence and keeps a shuffle order beside them. Its edits run one after another
 * under an edit lock: each changes the children and the shuffle order together, then has the
 * player republish the sequence. Inserts, removals and moves then send the matching request to the
 * platform. Setup has to come before a message is built, since it provides the cached asset file
 * or proxy address that the message carries.
 */
#include "audio/player/audio_source.h"

#include "audio/player/audio_player.h"
#include "common/file_system_exception.h"
#include "common/private_cache_directory.h"
#include "common/saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace tarlo {

// ---- shuffle order ----

DefaultShuffleOrder::DefaultShuffleOrder()
    : random_(std::random_device{}())
{
}

// Takes a ready generator, so a fixed seed gives a repeatable order.
DefaultShuffleOrder::DefaultShuffleOrder(std::mt19937 random)
    : random_(random)
{
}

// Keeps the indices a permutation of the child positions. Entries at or above the insertion point
// move up first to make room, then each new position lands at a random place. Inserting 2 at 1
// turns [2,0,1] into [4,0,3], then 1 and 2 are dropped in anywhere.
void DefaultShuffleOrder::insert(int index, int count)
{
    for (int& v : indices) {
        if (v >= index) {
            v += count;
        }
    }
    for (int i = 0; i < count; ++i) {
        // The upper bound is inclusive and read anew each round, so a new entry can also land at
        // the very end.
        std::uniform_int_distribution<int> pick(0, int(indices.size()));
        indices.insert(pick(random_), index + i);
    }
}

// The end is exclusive, and the survivors keep their relative order. Removing 1..3 from
// [4,1,0,3,2] leaves [4,0,3], which closes up to [2,0,1].
void DefaultShuffleOrder::removeRange(int start, int end)
{
    indices.erase(std::remove_if(indices.begin(), indices.end(), [&](int v) { return v >= start && v < end; }),
                  indices.end());
    for (int& v : indices) {
        if (v >= end) {
            v -= end - start;
        }
    }
}

void DefaultShuffleOrder::shuffle(std::optional<int> initialIndex)
{
    if (indices.size() <= 1) {
        return;
    }
    std::shuffle(indices.begin(), indices.end(), random_);
    if (initialIndex) {
        const int at = int(indices.indexOf(*initialIndex));
        // The swap brings the wanted index to the front. An absent index gives -1 and one already
        // in front gives 0; neither needs a swap.
        if (at > 0) {
            std::swap(indices[0], indices[at]);
        }
    }
}

// ---- sources ----

AudioSource::AudioSource()
    : id(newId())
{
}

AudioSource::~AudioSource() = default;

QString AudioSource::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The source must already be owned by a shared_ptr, or shared_from_this throws; this cannot be
// called from a constructor.
void AudioSource::attach(AudioPlayer* owner)
{
    player = owner;
    owner->registerSource(shared_from_this());
}

QCoro::Task<void> AudioSource::setup()
{
    co_return;
}

// Picks the source type by the ending of the path or fragment, ignoring case. The query is not
// part of either, so list.M3U8?x=1 still counts as HLS. The options flag and position offset take
// effect for progressive sources only.
std::shared_ptr<IndexedAudioSource> AudioSource::uri(const QUrl& uri, std::optional<HeaderMap> headers, bool options,
                                                     Micros positionOffset, QVariant tag)
{
    const QString path = uri.path().toLower();
    const QString fragment = uri.fragment().toLower();
    auto endsWith = [&](const char* ext) {
        return path.endsWith(QLatin1String(ext)) || fragment.endsWith(QLatin1String(ext));
    };
    std::shared_ptr<UriAudioSource> source;
    if (endsWith(".mpd")) {
        source = std::make_shared<DashAudioSource>();
    } else if (endsWith(".m3u8")) {
        source = std::make_shared<HlsAudioSource>();
    } else {
        auto progressive = std::make_shared<ProgressiveAudioSource>();
        progressive->hasOptions = options;
        progressive->positionOffset = positionOffset;
        source = progressive;
    }
    source->uriValue = uri;
    source->headers = std::move(headers);
    source->tag = std::move(tag);
    return source;
}

IndexedSourceList IndexedAudioSource::sequence()
{
    return {std::static_pointer_cast<IndexedAudioSource>(shared_from_this())};
}

// Copies a bundled asset to a local file and points overrideUri at it; other schemes need no
// preparation. Throws AudioException if the asset is missing or the cache cannot be written.
QCoro::Task<void> UriAudioSource::setup()
{
    if (uriValue.scheme() != QLatin1String("asset")) {
        co_return;
    }
    QStringList segments = uriValue.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!uriValue.host().isEmpty()) {
        segments.prepend(uriValue.host());
    }
    // The key is a relative path; ".." would leave the cache directory.
    segments.removeAll(QStringLiteral(".."));
    segments.removeAll(QStringLiteral("."));
    if (segments.isEmpty()) {
        throw AudioException(QStringLiteral("Asset not found: "));
    }
    const QString key = segments.join(QLatin1Char('/'));
    // Under a predictable name, so in the user's private cache: a copy in the
    // shared temporary directory could be planted by anyone.
    QString file;
    try {
        // The folders of the key are repeated below the cache directory, so assets with the same
        // file name in different folders do not collide.
        const QStringList levels = QStringList{QStringLiteral("sonvale_cache"), QStringLiteral("assets")}
                                   + segments.mid(0, segments.size() - 1);
        const QString directory = privateSubdirectory(privateCacheDirectory(), levels);
        file = directory + QLatin1Char('/') + segments.last();
        const QFileInfo existing(file);
        // A file already present is reused without comparing its content. isFile follows symbolic
        // links, hence the separate test, which has a link replaced by a fresh copy.
        if (!existing.isFile() || existing.isSymLink()) {
            QFile asset(QStringLiteral(":/") + key);
            if (!asset.open(QIODevice::ReadOnly)) {
                throw AudioException(QStringLiteral("Asset not found: ") + key);
            }
            // Whole or not at all: a torn copy would be reused as it is.
            saveFileReplacing(file, asset.readAll(), {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner});
        }
    } catch (const FileSystemException& e) {
        throw AudioException(QStringLiteral("Cannot write asset cache file: ") + key + QStringLiteral(" (") + e.message()
                             + QLatin1Char(')'));
    }
    // uriValue keeps the asset address, so a later setup runs the same check again and restores
    // the file if it has gone.
    overrideUri = QUrl::fromLocalFile(file);
}

// The player's user agent replaces a User-Agent entry given with the source. Without a player the
// source's own headers go out unchanged, and with neither there are none.
std::optional<HeaderMap> UriAudioSource::mergedHeaders() const
{
    if (!headers && !player) {
        return std::nullopt;
    }
    HeaderMap merged = headers.value_or(HeaderMap{});
    if (player) {
        merged[QStringLiteral("User-Agent")] = player->userAgent();
    }
    return merged;
}

QString UriAudioSource::effectiveUri() const { return (overrideUri ? *overrideUri : uriValue).toString(); }

AudioSourceMessage UriAudioSource::uriMessage(AudioSourceMessage::Kind kind) const
{
    AudioSourceMessage m;
    m.kind = kind;
    m.id = id;
    m.uri = effectiveUri();
    m.headers = mergedHeaders();
    m.replayGainDb = replayGainDb;
    return m;
}

AudioSourceMessage ProgressiveAudioSource::toMessage() const
{
    AudioSourceMessage m = uriMessage(AudioSourceMessage::Kind::progressive);
    if (hasOptions) {
        m.options = true;
    }
    return m;
}

// Registers this source with the player's proxy server, which must be running first, and keeps the
// address it hands back. Without a player there is no proxy, so nothing happens.
QCoro::Task<void> StreamAudioSource::setup()
{
    if (!player) {
        co_return;
    }
    co_await player->proxy().ensureRunning();
    // The handler holds the source weakly, so that its registration does not keep a dropped source
    // alive.
    std::weak_ptr<AudioSource> weak = shared_from_this();
    proxyUri = player->proxy().registerStreamSource(
        id, [weak](std::optional<qint64> start, std::optional<qint64> end, Completer<Unit> cancel) -> QCoro::Task<StreamAudioResponse> {
            // This strong reference lives in the coroutine frame and keeps the source alive until
            // the request has finished.
            auto self = std::static_pointer_cast<StreamAudioSource>(weak.lock());
            if (!self) {
                throw AudioException(QStringLiteral("Stream source released"));
            }
            co_return co_await self->request(start, end, cancel);
        });
}

AudioSourceMessage StreamAudioSource::toMessage() const
{
    AudioSourceMessage m;
    m.kind = AudioSourceMessage::Kind::progressive;
    m.id = id;
    m.uri = proxyUri ? proxyUri->toString() : QString();
    m.replayGainDb = replayGainDb;
    return m;
}

// ---- playlist ----

ConcatenatingAudioSource::ConcatenatingAudioSource() = default;

void ConcatenatingAudioSource::attach(AudioPlayer* owner)
{
    AudioSource::attach(owner);
    for (const auto& child : children) {
        child->attach(owner);
    }
}

QCoro::Task<void> ConcatenatingAudioSource::setup()
{
    // Iterates over a copy, because an edit may change the children while a child's setup is
    // awaited.
    const auto current = children;
    for (const auto& child : current) {
        co_await child->setup();
    }
}

// Flattens the children in list order; the shuffle order plays no part here.
IndexedSourceList ConcatenatingAudioSource::sequence()
{
    IndexedSourceList out;
    for (const auto& child : children) {
        out += child->sequence();
    }
    return out;
}

// Gives the shuffled order as indices into the flat sequence. Each child's own order is shifted by
// the items before it, then the lists are joined in this level's order. With children of 2 and 3
// items ordered [1,0] and [2,0,1], and a shuffle order of [1,0], the result is [4,2,3,1,0].
QList<int> ConcatenatingAudioSource::shuffleIndices()
{
    QList<QList<int>> perChild;
    int offset = 0;
    for (const auto& child : children) {
        QList<int> list = child->shuffleIndices();
        for (int& v : list) {
            v += offset;
        }
        offset += int(list.size());
        perChild.append(list);
    }
    QList<int> out;
    for (int i : shuffleOrder.indices) {
        if (i >= 0 && i < perChild.size()) {
            out += perChild.at(i);
        }
    }
    return out;
}

// The index counts in the flat sequence. For children of 2 and 3 items, index 3 falls in the
// second child as its item 1: that child is shuffled with 1 in front, and then goes first itself.
// An index outside the sequence, or none, leaves the shuffle free.
void ConcatenatingAudioSource::shuffle(std::optional<int> initialIndex)
{
    int offset = 0;
    std::optional<int> holder;
    for (int i = 0; i < children.size(); ++i) {
        const int length = int(children.at(i)->sequence().size());
        if (initialIndex && *initialIndex >= offset && *initialIndex < offset + length) {
            children.at(i)->shuffle(*initialIndex - offset);
            holder = i;
        } else {
            children.at(i)->shuffle(std::nullopt);
        }
        offset += length;
    }
    shuffleOrder.shuffle(holder);
}

AudioSourceMessage ConcatenatingAudioSource::toMessage() const
{
    AudioSourceMessage m;
    m.kind = AudioSourceMessage::Kind::concatenating;
    m.id = id;
    for (const auto& child : children) {
        m.children.append(child->toMessage());
    }
    m.useLazyPreparation = true;
    // This is the order of the direct children, not of the flat sequence; nested lists carry their
    // own.
    m.shuffleOrder = shuffleOrder.indices;
    return m;
}

// Call this after the children have changed, since whatever the sequence still holds counts as in
// use. That spares a source listed twice, or one carried over into a new list.
void ConcatenatingAudioSource::releaseRemoved(const QList<std::shared_ptr<AudioSource>>& removed)
{
    IndexedSourceList inUse = sequence();
    // In a nested list, the source may still be used elsewhere in the player's top playlist.
    if (player && player->playlist().get() != this) {
        inUse += player->playlist()->sequence();
    }
    for (const auto& source : removed) {
        for (const auto& indexed : source->sequence()) {
            if (inUse.contains(indexed)) {
                continue;
            }
            if (indexed->isStream()) {
                auto stream = std::static_pointer_cast<StreamAudioSource>(indexed);
                // A stream that is lock caching, or following one that is, is left unreleased
                // here.
                if (!stream->isLockCaching() && !stream->isLockCacheFollower()) {
                    stream->release();
                }
            }
        }
    }
}

namespace {
// Runs the edit body while the player counts it as in flight.
template <typename Fn>
QCoro::Task<void> withEditInFlight(AudioPlayer* player, Fn body)
{
    player->beginEdit();
    try {
        // The body is held by value in this frame. Its coroutine reads the lambda's captures after
        // suspending, so the lambda has to outlive the wait.
        co_await body();
    } catch (...) {
        // The count must also drop on failure, or the player would go on seeing an edit in flight.
        player->endEdit();
        throw;
    }
    player->endEdit();
}
} // namespace

// Replaces the whole list. Unlike the other edits it sends no request to the platform; it only
// republishes the sequence and, on an active player, sets up the new children.
QCoro::Task<void> ConcatenatingAudioSource::setChildren(QList<std::shared_ptr<AudioSource>> newChildren,
                                                        DefaultShuffleOrder order)
{
    auto body = [this, newChildren, order]() mutable -> QCoro::Task<void> {
        const auto old = children;
        children = newChildren;
        releaseRemoved(old);
        // The passed order supplies its random generator, while its indices are dropped and
        // rebuilt to match the new children.
        shuffleOrder = order;
        shuffleOrder.clear();
        shuffleOrder.insert(0, int(newChildren.size()));
        if (player) {
            for (const auto& child : newChildren) {
                child->attach(player);
            }
            co_await player->republishSequence();
            if (player->isActive()) {
                for (const auto& child : newChildren) {
                    co_await child->setup();
                }
            }
        }
    };
    co_await editLock_.run(std::move(body));
}

// Expects the caller to hold the edit lock and does not take it itself. A bad index throws before
// anything is changed; an index equal to the size appends.
QCoro::Task<void> ConcatenatingAudioSource::insertLocked(int index, QList<std::shared_ptr<AudioSource>> added)
{
    // Checked under the edit lock: an earlier queued edit may have shortened the list.
    if (index < 0 || index > children.size()) {
        throw AudioRangeError(QStringLiteral("Invalid insert at %1 of %2 children").arg(index).arg(children.size()));
    }
    for (int i = 0; i < added.size(); ++i) {
        children.insert(index + i, added.at(i));
    }
    shuffleOrder.insert(index, int(added.size()));
    if (!player) {
        co_return;
    }
    AudioPlayer* owner = player;
    auto body1 = [this, owner, index, added]() -> QCoro::Task<void> {
        for (const auto& child : added) {
            child->attach(owner);
        }
        co_await owner->republishSequence();
        if (owner->isActive()) {
            for (const auto& child : added) {
                co_await child->setup();
            }
        }
        AudioPlayerPlatform* platform = co_await owner->platform();
        // Built after setup, so that on an active player the messages carry the prepared
        // addresses. The shuffle order sent already includes the new children.
        ConcatenatingInsertAllRequest request{id, index, {}, shuffleOrder.indices};
        for (const auto& child : added) {
            request.children.append(child->toMessage());
        }
        co_await platform->concatenatingInsertAll(request);
    };
    co_await withEditInFlight(owner, std::move(body1));
}

QCoro::Task<void> ConcatenatingAudioSource::addChildren(QList<std::shared_ptr<AudioSource>> added)
{
    // The size is read once the lock is held; read at the call, it could be out of date after a
    // queued edit.
    auto body2 = [this, added]() -> QCoro::Task<void> { co_await insertLocked(int(children.size()), added); };
    co_await editLock_.run(std::move(body2));
}

QCoro::Task<void> ConcatenatingAudioSource::insertChildren(int index, QList<std::shared_ptr<AudioSource>> added)
{
    auto body3 = [this, index, added]() -> QCoro::Task<void> { co_await insertLocked(index, added); };
    co_await editLock_.run(std::move(body3));
}

QCoro::Task<void> ConcatenatingAudioSource::removeChildRange(int start, int end)
{
    auto body4 = [this, start, end]() -> QCoro::Task<void> {
        // Checked under the edit lock: an earlier queued edit may have shortened the list.
        if (start < 0 || end < start || end > children.size()) {
            throw AudioRangeError(QStringLiteral("Invalid range %1..%2 of %3 children")
                                      .arg(start).arg(end).arg(children.size()));
        }
        QList<std::shared_ptr<AudioSource>> removed = children.mid(start, end - start);
        children.remove(start, end - start);
        // Runs after the removal, because it spares whatever is still in the sequence.
        releaseRemoved(removed);
        shuffleOrder.removeRange(start, end);
        if (!player) {
            co_return;
        }
        AudioPlayer* owner = player;
        auto edit0 = [this, owner, start, end]() -> QCoro::Task<void> {
            co_await owner->republishSequence();
            AudioPlayerPlatform* platform = co_await owner->platform();
            // The range counts positions before the removal, while the shuffle order is the one
            // after it.
            ConcatenatingRemoveRangeRequest request{id, start, end, shuffleOrder.indices};
            co_await platform->concatenatingRemoveRange(std::move(request));
        };
        co_await withEditInFlight(owner, std::move(edit0));
    };
    co_await editLock_.run(std::move(body4));
}

// The new index is the child's final position: moving 0 to 2 in A B C D gives B C A D. It must
// therefore be below the size, as the list is one shorter when the child goes back in.
QCoro::Task<void> ConcatenatingAudioSource::moveChild(int currentIndex, int newIndex)
{
    auto body5 = [this, currentIndex, newIndex]() -> QCoro::Task<void> {
        if (currentIndex < 0 || currentIndex >= children.size() || newIndex < 0 || newIndex >= children.size()) {
            throw AudioRangeError(QStringLiteral("Invalid move %1 -> %2 of %3 children")
                                      .arg(currentIndex).arg(newIndex).arg(children.size()));
        }
        auto child = children.takeAt(currentIndex);
        children.insert(newIndex, child);
        // The moved child gets a new random place in the shuffle order, while the others keep
        // theirs relative to each other. For the same move, [2,0,3,1] becomes [1,2,0], then
        // [1,3,0] with 2 dropped in anywhere.
        shuffleOrder.removeRange(currentIndex, currentIndex + 1);
        shuffleOrder.insert(newIndex, 1);
        if (!player) {
            co_return;
        }
        AudioPlayer* owner = player;
        auto edit1 = [this, owner, currentIndex, newIndex]() -> QCoro::Task<void> {
            co_await owner->republishSequence();
            AudioPlayerPlatform* platform = co_await owner->platform();
            ConcatenatingMoveRequest request{id, currentIndex, newIndex, shuffleOrder.indices};
            co_await platform->concatenatingMove(std::move(request));
        };
        co_await withEditInFlight(owner, std::move(edit1));
    };
    co_await editLock_.run(std::move(body5));
}

} // namespace tarlo
