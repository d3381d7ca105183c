/*
 * Decides what lies behind a now-playing view: the blurred artwork, a tint taken from it, or
 * neither. The model's setters collect inputs, and a rebuild turns them into a frame that is
 * signalled only when it or the artwork key differs from the last. A tint missing from the shared
 * memory is asked for after the build; its answer is stored there and leads to another rebuild.
 * Cover sources and field colours arrive through watches, each tied to a cover and revision so
 * that late answers for another cover are dropped. Failed artwork keys pass between models through
 * a shared notifier.
 */
#include "common_widgets/now_playing_backdrop.h"

#include "common/completer.h"
#include "common/detached_task.h"
#include "common_widgets/now_playing_artwork_cache.h"
#include "theme/artwork_seed.h"
#include "theme/color_scheme.h"
#include "theme/dynamic_accent_color_cache.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"
#include "utils/hosted_http_uri.h"

#include <QCryptographicHash>
#include <QPointer>

#include <algorithm>

namespace tarlo {

std::optional<QString> nowPlayingTintKey(const QString& artUrl, bool dark, const QString& coverArtId)
{
    const QString brightness = dark ? QStringLiteral("dark") : QStringLiteral("light");
    if (!coverArtId.isEmpty()) {
        return QStringLiteral("id:") + coverArtId + QStringLiteral("|b:") + brightness;
    }
    if (!artUrl.isEmpty()) {
        return QStringLiteral("url:") + artUrl + QStringLiteral("|b:") + brightness;
    }
    return std::nullopt;
}

QString nowPlayingArtworkKey(const QString& artUrl, const QString& coverArtId, qint64 revision,
                             const QString& sourceKey)
{
    // The 16 hex digits are the first 8 bytes of the digest: a short, fixed-length mark that tells
    // sources apart however long they are.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(sourceKey.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    if (!coverArtId.isEmpty()) {
        return QStringLiteral("id:%1:%2:%3").arg(coverArtId).arg(revision).arg(hash);
    }
    // Both values go in by one call: with a second arg call, an escape such as %2F inside the
    // address would be read as the place marker %2.
    return QStringLiteral("url:%1:%2").arg(artUrl, hash);
}

std::optional<NowPlayingArtworkSource> nowPlayingArtworkSourceOf(const QString& artUrl, const QString& coverArtId,
                                                                 qint64 revision,
                                                                 const std::optional<QString>& coverSource)
{
    NowPlayingArtworkSource source;
    if (!coverArtId.isEmpty()) {
        // The hash of this source enters the key, so the same cover and revision from another
        // source gets its own cache entry.
        source.sourceKey = coverSource ? *coverSource : artworkSourceKey(coverArtId, 600);
        source.key = nowPlayingArtworkKey(artUrl, coverArtId, revision, source.sourceKey);
    } else if (!artUrl.isEmpty()) {
        source.sourceKey = QStringLiteral("url:") + artUrl;
        source.key = nowPlayingArtworkKey(artUrl, {}, 0, source.sourceKey);
    } else {
        return std::nullopt;
    }
    return source;
}

bool isLoadableNowPlayingArtUrl(const QString& artUrl, const std::function<bool(const QUrl&)>& policyAllows)
{
    const QUrl url(artUrl, QUrl::StrictMode);
    // Without a policy nothing is loadable. The policy is asked last, so it sees only valid hosted
    // addresses.
    return url.isValid() && isHostedHttpUri(url) && policyAllows && policyAllows(url);
}

std::optional<QColor> tintFromArtwork(const QImage& image, bool dark)
{
    const std::optional<Argb> seed = seedFromImage(image);
    if (!seed) {
        return std::nullopt;
    }
    // The brightness shapes the scheme, and so the primary, which is why the tint key carries it.
    return QColor::fromRgba(schemeFromSeed(*seed, dark, SchemeVariant::tonalSpot).primary);
}

QColor surfaceOverArtwork(bool artworkVisible, const TarloColorStyleData& style, const QColor& surface,
                          const QColor& color)
{
    const bool flat = style.flatSurfaces && style.flatAreas.nowPlaying;
    if (!artworkVisible || flat) {
        return color;
    }
    QColor over = QColor::fromRgba(style.darkBaseOr(surface.rgba()));
    // Replaces whatever alpha the base had; 55 % of what lies beneath shows through.
    over.setAlphaF(0.45f);
    return over;
}

// Shared by the map, the caller that resolves and those that wait, so it outlives its removal from
// the map.
struct NowPlayingTintMemory::Inflight {
    Completer<Unit> done;
};

NowPlayingTintMemory::NowPlayingTintMemory() = default;

NowPlayingTintMemory& NowPlayingTintMemory::shared()
{
    // Built on first use, one for the process. The warm-up bookkeeping takes no lock, so callers
    // have to stay on one thread.
    static NowPlayingTintMemory memory;
    return memory;
}

std::optional<QColor> NowPlayingTintMemory::lookup(const QString& key)
{
    return tints_.lookup(key);
}

void NowPlayingTintMemory::store(const QString& key, const QColor& colour)
{
    tints_.put(key, colour);
}

int NowPlayingTintMemory::size() const
{
    return int(tints_.size());
}

QCoro::Task<void> NowPlayingTintMemory::prewarm(QString key, Resolve resolve)
{
    if (key.isEmpty() || tints_.peek(key)) {
        co_return;
    }
    if (const std::shared_ptr<Inflight> running = inflight_.value(key)) {
        // A waiter is not told whether the warm-up succeeded; it has to look the key up
        // afterwards.
        co_await running->done.wait();
        co_return;
    }
    auto entry = std::make_shared<Inflight>();
    // Entered before the await, so a caller that comes while the colour is being resolved finds it
    // and waits.
    inflight_.insert(key, entry);
    ++warmUps_;
    std::optional<QColor> colour;
    // An exception must not leave this coroutine: the entry would stay in the map uncompleted, and
    // its waiters would never resume.
    try {
        colour = co_await resolve();
    } catch (...) {
        // No tint can be had: nothing is stored.
    }
    if (colour && colour->isValid()) {
        tints_.put(key, *colour);
    }
    // The tint is stored and the entry removed before the waiters resume: they find the colour,
    // and one that asks again after a failure starts a fresh warm-up instead of waiting on a
    // finished one.
    if (inflight_.value(key) == entry) {
        inflight_.remove(key);
    }
    entry->done.complete();
}

NowPlayingBackdropFrame NowPlayingBackdropState::build(const NowPlayingBackdropInputs& in)
{
    NowPlayingBackdropFrame frame;
    const bool notArtwork = in.setting != NowPlayingBackground::artwork;
    const bool hasImage = !notArtwork && in.hasPlayback && in.artworkKey.has_value();
    frame.artworkShown = hasImage && !failed_.contains(*in.artworkKey) && !in.flatNowPlaying;
    // The artwork setting falls back to the tint whenever no artwork is shown: no key yet, a
    // failed key or a flat area. The plain setting gets neither.
    frame.useTint = in.setting == NowPlayingBackground::tinted
        || (in.setting == NowPlayingBackground::artwork && !frame.artworkShown);
    // Leaving the tint forgets the asked key too, so a key that gave no colour is asked again when
    // the tint returns.
    if (!frame.useTint || !in.hasPlayback) {
        resolved_.reset();
        committed_.reset();
        tintKey_.reset();
        return frame;
    }
    const std::optional<QString> key = nowPlayingTintKey(in.artUrl, in.dark, in.coverArtId);
    std::optional<QColor> tint = key ? memory_.lookup(*key) : std::nullopt;
    if (!tint && key) {
        if (key != tintKey_) {
            // Asked once per key: a failed key is not asked again until it changes.
            tintKey_ = key;
            // Emptied so that the last key's colour is not taken for this key's while the answer
            // is out.
            resolved_.reset();
            frame.tintKeyToResolve = key;
        } else {
            tint = resolved_;
        }
    } else if (key) {
        tintKey_ = key;
    }
    if (tint) {
        committed_ = tint;
    }
    // Keeps the backdrop from blinking between songs: if A painted red and B has no tint yet, the
    // frame still paints red and asks for B. When B resolves to blue, the next build paints blue;
    // if B gives no colour, red stays.
    frame.paintedTint = tint ? tint : committed_;
    return frame;
}

bool NowPlayingBackdropState::artworkFailed(const QString& key)
{
    if (failed_.contains(key)) {
        return false;
    }
    // No key is ever taken out, so it stays failed as long as this state lives. A cover with a new
    // revision has a new key and is tried afresh.
    failed_.insert(key);
    return true;
}

void NowPlayingBackdropState::tintResolved(const QString& key, const QColor& colour)
{
    // An answer for a key left meanwhile is ignored here; the memory still holds it for later.
    if (tintKey_ == key) {
        resolved_ = colour;
    }
}


// memory_ is declared before state_, so it is bound by the time the state takes it. Only a
// reference is kept: a memory passed in has to outlive the model.
NowPlayingBackdropModel::NowPlayingBackdropModel(ResolveTint resolveTint, NowPlayingTintMemory* memory,
                                                 QObject* parent)
    : QObject(parent)
    , resolveTint_(std::move(resolveTint))
    , memory_(memory ? *memory : NowPlayingTintMemory::shared())
    , state_(memory_)
    , style_(TarloColorStyleData::defaults(false))
{
    rebuild();
}

void NowPlayingBackdropModel::setSetting(int setting)
{
    // Numbers outside the enum go to the nearest end: -1 becomes 0 and 7 becomes 2.
    const auto value = NowPlayingBackground(std::clamp(setting, 0, 2));
    if (value != inputs_.setting) {
        inputs_.setting = value;
        // Sent before the rebuild, so a handler that reads the frame here still sees the old one.
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setHasPlayback(bool value)
{
    if (value != inputs_.hasPlayback) {
        inputs_.hasPlayback = value;
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setCoverArtId(const QString& value)
{
    if (value != inputs_.coverArtId) {
        inputs_.coverArtId = value;
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setArtUrl(const QString& value)
{
    if (value != inputs_.artUrl) {
        inputs_.artUrl = value;
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setCoverArtRevision(int value)
{
    if (value != inputs_.revision) {
        inputs_.revision = value;
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setDimArtwork(bool value)
{
    if (value != dimArtwork_) {
        dimArtwork_ = value;
        emit inputsChanged();
        // Sent directly because the frame does not hold the floor: a rebuild would find no
        // difference and stay silent.
        emit frameChanged(); // the scrim follows the floor
    }
}

std::optional<double> NowPlayingBackdropModel::scrimFloor() const
{
    if (!dimArtwork_) {
        return std::nullopt;
    }
    // The higher floor needs both flags; a light style with OLED set gets 0.6.
    return style_.dark && style_.oled ? 0.8 : 0.6;
}

void NowPlayingBackdropModel::setSharedArtworkFailure(NowPlayingArtworkFailure* notifier)
{
    if (notifier == sharedFailure_) {
        return;
    }
    // On the first call the link is empty and this does nothing.
    disconnect(sharedFailureLink_);
    sharedFailure_ = notifier;
    if (notifier) {
        sharedFailureLink_ = connect(notifier, &NowPlayingArtworkFailure::changed, this,
                                     [this] { adoptSharedFailure(true); });
        // A key that failed before this backdrop came is taken without a rebuild.
        adoptSharedFailure(false);
    }
    emit inputsChanged();
}

void NowPlayingBackdropModel::adoptSharedFailure(bool rebuildAfter)
{
    const std::optional<QString> key = sharedFailure_ ? sharedFailure_->key() : std::nullopt;
    // adoptFailure stands before rebuildAfter on purpose: the key must be recorded even when no
    // rebuild is wanted.
    if (key && state_.adoptFailure(*key) && rebuildAfter) {
        rebuild();
    }
}

void NowPlayingBackdropModel::setWatchFieldColour(WatchFieldColour watch)
{
    watchField_ = std::move(watch);
    fieldKey_.clear();
    fieldWatch_.reset();
    followFieldColour();
}

void NowPlayingBackdropModel::setWatchImageSource(WatchImageSource watch)
{
    watchSource_ = std::move(watch);
    sourceWatch_.reset();
    // Without a remembered key, the rebuild starts the new watch even for the cover already
    // followed.
    sourceWatchKey_.clear();
    rebuild();
}

void NowPlayingBackdropModel::followImageSource(bool wanted)
{
    const QString key = wanted ? inputs_.coverArtId + QLatin1Char(':') + QString::number(inputs_.revision) : QString();
    if (key == sourceWatchKey_) {
        return;
    }
    // Set before the watch starts, because its first answer is checked against this key.
    sourceWatchKey_ = key;
    sourceWatch_.reset();
    // Counts as loading until the watch answers, so the rebuild leaves the previous artwork key in
    // place.
    sourceLoading_ = wanted;
    coverSource_.reset();
    if (!wanted) {
        return;
    }
    QPointer<NowPlayingBackdropModel> self(this);
    // The first answer comes while the watch starts, inside this rebuild.
    sourceWatchStarting_ = true;
    sourceWatch_ = watchSource_(inputs_.coverArtId, 600, inputs_.revision,
                                [self, key](bool loading, std::optional<QString> source) {
                                    if (!self || self->sourceWatchKey_ != key) {
                                        return;
                                    }
                                    if (self->sourceLoading_ == loading && self->coverSource_ == source) {
                                        return;
                                    }
                                    self->sourceLoading_ = loading;
                                    self->coverSource_ = std::move(source);
                                    if (!self->sourceWatchStarting_) {
                                        self->rebuild();
                                    }
                                });
    sourceWatchStarting_ = false;
}

void NowPlayingBackdropModel::followFieldColour()
{
    // Only a shown cover from the library has a colour field.
    const bool wanted = watchField_ && frame_.artworkShown && !inputs_.coverArtId.isEmpty();
    const QString key = wanted ? inputs_.coverArtId + QLatin1Char(':') + QString::number(inputs_.revision) : QString();
    if (key == fieldKey_) {
        return;
    }
    fieldKey_ = key;
    fieldWatch_.reset();
    const bool had = fieldColour_.has_value();
    fieldColour_.reset();
    if (wanted) {
        QPointer<NowPlayingBackdropModel> self(this);
        fieldWatch_ = watchField_(inputs_.coverArtId, inputs_.revision, [self, key](std::optional<QColor> colour) {
            if (self && self->fieldKey_ == key && self->fieldColour_ != colour) {
                self->fieldColour_ = colour;
                emit self->frameChanged();
            }
        });
    }
    // Tells views that the old colour is gone, unless the new watch has already answered and
    // signalled its own colour.
    if (had && !fieldColour_) {
        emit frameChanged();
    }
}

QColor NowPlayingBackdropModel::accentFor(const QColor& primary, const QColor& onSurface, const QColor& surface) const
{
    if (!hasAccent()) {
        return {};
    }
    // hasAccent() has made sure that the field colour holds a value.
    return nowPlayingArtworkAccent(primary, *fieldColour_, style_, scrimFloor(), onSurface, surface);
}

QColor NowPlayingBackdropModel::accent() const
{
    if (!theme_) {
        return {};
    }
    const ColorScheme& scheme = theme_->theme().scheme;
    return accentFor(QColor::fromRgba(scheme.primary), QColor::fromRgba(scheme.onSurface),
                     QColor::fromRgba(scheme.surface));
}

void NowPlayingBackdropModel::setDark(bool value)
{
    if (value != inputs_.dark) {
        inputs_.dark = value;
        // Both copies have to move together: the one in the inputs picks the tint key, the one in
        // the style drives the scrim and the dark base.
        style_.dark = value;
        emit inputsChanged();
        rebuild();
    }
}

void NowPlayingBackdropModel::setStyle(const TarloColorStyleData& style)
{
    style_ = style;
    inputs_.dark = style.dark;
    inputs_.flatNowPlaying = style.flatSurfaces && style.flatAreas.nowPlaying;
    rebuild();
}

void NowPlayingBackdropModel::setTheme(ThemeData* theme)
{
    if (theme == theme_) {
        return;
    }
    theme_ = theme;
    if (theme) {
        setStyle(theme->theme().styleData);
    }
    emit inputsChanged();
}

ArtworkBackdrop NowPlayingBackdropModel::tintBackdrop() const
{
    const Argb surface = theme_ ? theme_->theme().scheme.surface : argb::kBlack;
    const std::optional<Argb> tint = frame_.paintedTint ? std::optional(Argb(frame_.paintedTint->rgba())) : std::nullopt;
    return style_.artworkBackdrop(surface, tint);
}

QColor NowPlayingBackdropModel::tintDecoration() const
{
    return tintPainted() ? QColor::fromRgba(tintBackdrop().color) : QColor(Qt::transparent);
}

bool NowPlayingBackdropModel::tintPainted() const
{
    const ArtworkBackdrop backdrop = tintBackdrop();
    // A flat backdrop of the same colour as its base would change nothing on screen, so it counts
    // as not painted.
    return frame_.paintedTint.has_value() && (backdrop.gradient || backdrop.color != backdrop.base);
}

void NowPlayingBackdropModel::artworkAvailable(const QString& key, bool available)
{
    // A report for artwork that is no longer current is ignored and not recorded as a failure. A
    // repeated report stops here too, as artworkFailed is true only once per key.
    if (!available && inputs_.artworkKey == key && state_.artworkFailed(key)) {
        rebuild();
        if (sharedFailure_) {
            // The notifier calls this model back as well, but its state already knows the key, so
            // no second rebuild follows.
            sharedFailure_->setKey(key);
        }
    }
}

QColor NowPlayingBackdropModel::scrimFor(const QColor& base, const QColor& primary, const QColor& onSurface,
                                         const QColor& surface, const QColor& onSurfaceVariant) const
{
    // An invalid colour stands for none, which is what scrimBase() gives while the cover's field
    // colour is unknown.
    return artworkScrimColour(primary, base.isValid() ? std::optional(base) : std::nullopt, style_, scrimFloor(),
                              onSurface, surface, onSurfaceVariant);
}

void NowPlayingBackdropModel::rebuild()
{
    // The artwork of what plays; with neither an id nor an address yet the
    // previous artwork stays.
    const bool wantsArtwork = inputs_.setting == NowPlayingBackground::artwork && inputs_.hasPlayback;
    const bool watchesCover = wantsArtwork && watchSource_ && !inputs_.coverArtId.isEmpty();
    // Has to come before the loading flag and the source are read: it resets them for a new cover,
    // and the watch may fill them at once.
    followImageSource(watchesCover);
    if (watchesCover) {
        if (!sourceLoading_) {
            // No image to load (signed out, no stored copy): no artwork.
            const auto source = coverSource_ ? nowPlayingArtworkSourceOf(inputs_.artUrl, inputs_.coverArtId,
                                                                         inputs_.revision, coverSource_)
                                             : std::nullopt;
            inputs_.artworkKey = source ? std::optional(source->key) : std::nullopt;
            artworkSource_ = source ? source->sourceKey : QString();
        }
    } else if (wantsArtwork) {
        if (const auto source = nowPlayingArtworkSourceOf(inputs_.artUrl, inputs_.coverArtId, inputs_.revision)) {
            artworkSource_ = source->sourceKey;
            inputs_.artworkKey = source->key;
        }
    } else {
        inputs_.artworkKey.reset();
        artworkSource_.clear();
    }
    const NowPlayingBackdropFrame next = state_.build(inputs_);
    if (next.tintKeyToResolve && resolveTint_) {
        // After the frame: the build itself changes nothing.
        QPointer<NowPlayingBackdropModel> self(this);
        const QString key = *next.tintKeyToResolve;
        // A copy, so the tint is resolved for the cover, address and brightness its key was made
        // from, even if the inputs change before the queued call runs.
        const NowPlayingBackdropInputs inputs = inputs_;
        QMetaObject::invokeMethod(this, [self, key, inputs] {
            if (self) {
                launchDetached(self->resolve(key, inputs), QStringLiteral("Now-playing tint"));
            }
        }, Qt::QueuedConnection);
    }
    const QString sourceKey = artworkKey();
    // The key is compared separately because the frame does not contain it: going from one shown
    // cover to another can leave the frame equal while the layer must load a new image.
    if (next == frame_ && sourceKey == lastSourceKey_) {
        return;
    }
    frame_ = next;
    lastSourceKey_ = sourceKey;
    // Needs the new frame, since only shown artwork is followed, and runs before the signal so
    // that handlers do not read the last cover's colour.
    followFieldColour();
    emit frameChanged();
}

QCoro::Task<void> NowPlayingBackdropModel::resolve(QString key, NowPlayingBackdropInputs inputs)
{
    QPointer<NowPlayingBackdropModel> self(this);
    const ResolveTint resolveTint = resolveTint_;
    // Taken as a local because the model may be gone after the await, and its members with it.
    NowPlayingTintMemory& memory = memory_;
    // Named: a callable made inside the await would be destroyed twice (g++ 12).
    const NowPlayingTintMemory::Resolve warm = [resolveTint, inputs]() {
        return resolveTint(inputs.coverArtId, inputs.artUrl, inputs.dark);
    };
    co_await memory.prewarm(key, warm);
    if (!self) {
        co_return;
    }
    if (const std::optional<QColor> colour = memory.lookup(key)) {
        state_.tintResolved(key, *colour);
        // If the key has changed meanwhile, the state ignores the answer, and a rebuild that finds
        // the same frame and artwork key signals nothing.
        rebuild();
    }
}

} // namespace tarlo
