/*
 * Finds the caption colours for a cover in two steps: a colour field is taken from the cache or
 * sampled, then its average colour and the colour style are resolved to a tint. Sampling waits in
 * scheduleSettle until the cover is ready and scrolling has stopped, then settled starts it;
 * refreshTint turns whatever field is known into a tint. Both steps finish later, when the label
 * may be gone or reused, so answers are matched against subscription_, pendingKey_ and the cover
 * id before they are applied. The setters act once componentComplete has run; until then they
 * mainly store their values.
 */
#include "common_widgets/cover_tint_label.h"

#include "common/detached_task.h"
#include "common_widgets/album_card_hub.h"
#include "theme/theme_object.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <qqml.h>

namespace tarlo {
namespace {

// Arguments are taken by value because the coroutine outlives its caller; its copy of `source`
// keeps the source alive during the wait. If the label is gone by then, the samples are dropped.
QCoro::Task<void> sampleField(QPointer<CoverTintLabelController> label, std::shared_ptr<CoverColourSource> source,
                              QString coverArtId, qint64 revision,
                              std::function<void(std::optional<CoverColourSamples>)> deliver)
{
    std::optional<CoverColourSamples> field = co_await source->colourField(coverArtId, revision);
    if (label) {
        deliver(std::move(field));
    }
}

// Throws when the hub is gone. The task in requestTint catches this like any other failure and
// treats it as no tint.
QCoro::Task<CaptionTint> resolveTint(QPointer<AlbumCardHub> hub, std::shared_ptr<CoverColourSource> source,
                                     Argb colour, TarloColorStyleData style)
{
    if (!hub) {
        throw std::runtime_error("album cards are gone");
    }
    co_return co_await hub->tints().resolve(std::move(source), colour, style);
}

} // namespace

CoverTintLabelController::CoverTintLabelController(QObject* parent)
    : QObject(parent)
{
}

CoverTintLabelController::~CoverTintLabelController()
{
    settleTimer_.reset();
    ++subscription_;
    disconnect(themeChanged_);
}

// Looked up on first use and then remembered. A null result is not remembered, so the next call
// tries again; callers must cope with null.
AlbumCardHub* CoverTintLabelController::hub()
{
    if (!hub_) {
        hub_ = AlbumCardHub::of(qmlEngine(this));
    }
    return hub_;
}

void CoverTintLabelController::setItem(QQuickItem* item)
{
    if (item == item_) {
        return;
    }
    item_ = item;
    // The previous item's theme is disconnected first, so its changes no longer refresh this
    // label. Without an item theme_ is null and styleData uses the fallback theme.
    disconnect(themeChanged_);
    theme_ = item ? qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(item, true)) : nullptr;
    if (theme_) {
        // Another colour style is another tint key.
        themeChanged_ = connect(theme_, &ThemeAttached::dataChanged, this, [this] {
            if (complete_) {
                refreshTint();
            }
        });
    }
    emit itemChanged();
}

TarloColorStyleData CoverTintLabelController::styleData() const
{
    const ThemeData* data = theme_ ? theme_->data() : ThemeData::fallback();
    return data->theme().styleData;
}

QColor CoverTintLabelController::background() const
{
    // An invalid QColor stands for no tint yet; the two getters below do the same.
    return tint_ ? qcolorOf(tint_->background) : QColor();
}

QColor CoverTintLabelController::text() const
{
    return tint_ ? qcolorOf(tint_->text) : QColor();
}

QColor CoverTintLabelController::secondaryText() const
{
    return tint_ ? qcolorOf(tint_->secondaryText) : QColor();
}

void CoverTintLabelController::componentComplete()
{
    complete_ = true;
    if (AlbumCardHub* h = hub(); h && h->services().colours && !coverArtId_.isEmpty()) {
        // A cached field gives a tint without waiting for the settle delay. If its revision is
        // older than the wanted one it still serves, while scheduleSettle arranges a fresh sample.
        field_ = h->services().colours->cachedField(coverArtId_);
    }
    // A cover that is ready from the start is sampled with no settle delay.
    instantCover_ = hasReadiness_ && coverReady_;
    refreshTint();
    scheduleSettle();
}

void CoverTintLabelController::setCoverArtId(const QString& id)
{
    if (id == coverArtId_) {
        return;
    }
    coverArtId_ = id;
    emit coverChanged();
    if (complete_) {
        coverIdentityChanged(true);
    }
}

void CoverTintLabelController::setRevision(qint64 revision)
{
    if (revision == revision_) {
        return;
    }
    revision_ = revision;
    emit coverChanged();
    if (complete_) {
        coverIdentityChanged(false);
    }
}

// Drops all work for the previous cover before starting on the new one. The timer and
// sampleRequested_ must be cleared before scheduleSettle, which does nothing while either is set.
void CoverTintLabelController::coverIdentityChanged(bool idChanged)
{
    cancelTimer();
    // Makes a sample still under way stale: its answer carries the old number and is ignored, even
    // when just the revision changed and the id still matches.
    ++subscription_;
    pendingKey_.reset();
    applyInstantly_ = false;
    sampleRequested_ = false;
    instantCover_ = false;
    field_.reset();
    if (AlbumCardHub* h = hub(); h && h->services().colours && !coverArtId_.isEmpty()) {
        field_ = h->services().colours->cachedField(coverArtId_);
    }
    // Another cover's tint must not linger, so it is cleared at once. A new revision of the same
    // cover keeps the old tint until a new one is applied.
    if (idChanged && tint_) {
        tint_.reset();
        emit tintChanged();
    }
    emit stateChanged();
    refreshTint();
    scheduleSettle();
}

void CoverTintLabelController::setHasReadiness(bool has)
{
    if (has != hasReadiness_) {
        hasReadiness_ = has;
        emit readinessChanged();
    }
}

void CoverTintLabelController::setCoverReady(bool ready)
{
    if (ready == coverReady_) {
        return;
    }
    coverReady_ = ready;
    emit readinessChanged();
    if (complete_) {
        // Reads the flag as it stands now, so setCoverInstant has to be called before
        // setCoverReady to affect this cover's delay.
        instantCover_ = coverInstantFlag_;
        scheduleSettle();
    }
}

void CoverTintLabelController::setCoverInstant(bool instant)
{
    if (instant != coverInstantFlag_) {
        coverInstantFlag_ = instant;
        emit readinessChanged();
    }
}

void CoverTintLabelController::setScrolling(bool scrolling)
{
    if (scrolling == scrolling_) {
        return;
    }
    scrolling_ = scrolling;
    emit scrollingChanged();
    if (!complete_) {
        return;
    }
    // Scrolling drops a waiting timer, and its end starts a full new delay. A sample already
    // requested carries on.
    if (scrolling_) {
        cancelTimer();
    } else {
        scheduleSettle();
    }
}

void CoverTintLabelController::setFastFling(bool fast)
{
    if (fast != fastFling_) {
        fastFling_ = fast;
        emit scrollingChanged();
    }
}

// Signals just when a timer was held, so repeated calls stay silent.
void CoverTintLabelController::cancelTimer()
{
    if (settleTimer_) {
        settleTimer_.reset();
        emit stateChanged();
    }
}

void CoverTintLabelController::scheduleSettle()
{
    // A field at least as new as the wanted revision needs no sample: a field of revision 3
    // satisfies 3, but not 4.
    if (field_ && field_->revision >= revision_) {
        return;
    }
    // One request per cover and revision: sampleRequested_ is cleared in coverIdentityChanged
    // alone, so a sample that yields nothing is not repeated for the same cover.
    if (sampleRequested_ || settleTimer_ || coverArtId_.isEmpty()) {
        return;
    }
    if ((hasReadiness_ && !coverReady_) || scrolling_) {
        return;
    }
    AlbumCardHub* h = hub();
    if (!h) {
        return;
    }
    QPointer<CoverTintLabelController> self(this);
    // A delay of 0 still goes through the timer, so both cases take the same path into settled.
    settleTimer_ = h->startTimer(instantCover_ ? std::chrono::milliseconds(0) : AlbumCardHub::kSettleDelay, [self] {
        if (self) {
            self->settled();
        }
    });
    emit stateChanged();
}

void CoverTintLabelController::settled()
{
    // Released first, since scheduleSettle refuses to start another timer while this one is held.
    settleTimer_.reset();
    emit stateChanged();
    // Tested again because things may have changed during the delay; a fast fling is tested here
    // alone. sampleRequested_ is still false on this return, so a later scheduleSettle can try
    // again.
    if ((hasReadiness_ && !coverReady_) || fastFling_ || scrolling_) {
        return;
    }
    AlbumCardHub* h = hub();
    if (!h || !h->services().colours) {
        return;
    }
    sampleRequested_ = true;
    emit stateChanged();
    // Numbers this request. If it gets 5 and the card is then given another cover,
    // coverIdentityChanged moves on to 6 and the answer for 5 is dropped.
    const quint64 subscription = ++subscription_;
    // The provider's current value (none yet) comes at once.
    refreshTint();
    QPointer<CoverTintLabelController> self(this);
    const QString id = coverArtId_;
    launchDetached(sampleField(self, h->services().colours, id, revision_,
                               [self, subscription, id](std::optional<CoverColourSamples> field) {
                                   // A recycled card shows another cover by now.
                                   if (!self || self->subscription_ != subscription || self->coverArtId_ != id) {
                                       return;
                                   }
                                   // This may be empty. refreshTint then just clears the pending
                                   // key, and a tint already shown stays.
                                   self->field_ = std::move(field);
                                   self->refreshTint();
                               }),
                   QStringLiteral("Cover colour sampling"));
}

void CoverTintLabelController::refreshTint()
{
    if (!field_) {
        pendingKey_.reset();
        return;
    }
    const Argb colour = field_->averageColour();
    const TarloColorStyleData style = styleData();
    // The key joins colour and style, so covers with the same average colour under one style share
    // a resolved tint.
    const QString key = captionTintKey(colour, style);
    AlbumCardHub* h = hub();
    if (!h) {
        return;
    }
    if (const auto memo = h->tints().memoised(key)) {
        // When this key is already pending, its answer is on the way through the dispatcher and is
        // left to arrive there. Otherwise an older request is abandoned by clearing its key.
        if (pendingKey_ != key) {
            pendingKey_.reset();
            applyTint(*memo, scrolling_);
        }
        return;
    }
    requestTint(key, colour, style);
}

void CoverTintLabelController::requestTint(const QString& key, Argb colour, const TarloColorStyleData& style)
{
    // Repeated refreshes with the same colour and style join the request under way instead of
    // starting another.
    if (pendingKey_ == key) {
        return;
    }
    pendingKey_ = key;
    AlbumCardHub* h = hub();
    if (!h) {
        return;
    }
    if (item_ && item_->window()) {
        h->noteWindow(item_->window());
    }
    QPointer<CoverTintLabelController> self(this);
    QPointer<AlbumCardHub> hubGuard(h);
    const QString id = coverArtId_;
    // Checked when the answer lands and again when its frame comes: the
    // label may be gone or showing another cover.
    const auto current = [self, key, id] { return self && self->pendingKey_ == key && self->coverArtId_ == id; };
    // The lambda captures nothing and gets everything as parameters. Those are copied into the
    // coroutine, whereas captures would live in this local object, which is gone once requestTint
    // returns.
    auto task = [](QPointer<AlbumCardHub> hub, std::shared_ptr<CoverColourSource> source, Argb colour,
                   TarloColorStyleData style, std::function<bool()> current,
                   QPointer<CoverTintLabelController> self) -> QCoro::Task<void> {
        std::optional<CaptionTint> tint;
        try {
            tint = co_await resolveTint(hub, std::move(source), colour, style);
        } catch (const std::exception&) {
            tint.reset();
        }
        if (!hub) {
            co_return;
        }
        if (!tint) {
            // A failure leaves the shown tint alone and clears the pending key, so a later refresh
            // can ask again. The check keeps it from clearing the key of a newer request.
            hub->dispatcher().schedule([self, current] {
                if (current()) {
                    self->pendingKey_.reset();
                }
            });
            co_return;
        }
        if (!current()) {
            co_return;
        }
        // Drains follow the frames of the window the label is in by now.
        if (self->item_ && self->item_->window()) {
            hub->noteWindow(self->item_->window());
        }
        // The tint goes through the dispatcher instead of being applied on arrival. When its turn
        // comes, a busy dispatcher or a scrolling label makes the change instant.
        hub->dispatcher().schedule([self, current, hub, value = *tint] {
            if (!current() || !hub) {
                return;
            }
            self->pendingKey_.reset();
            self->applyTint(value, hub->dispatcher().isBusy() || self->scrolling_);
        });
    };
    launchDetached(task(hubGuard, h->services().colours, colour, style, current, self),
                   QStringLiteral("Caption tint"));
}

void CoverTintLabelController::applyTint(const CaptionTint& tint, bool instantly)
{
    // An equal tint sends no signal and leaves applyInstantly_ as it was.
    if (tint_ && *tint_ == tint) {
        return;
    }
    tint_ = tint;
    // Set before the signal, so a tintChanged handler reads the flag that belongs to this tint.
    applyInstantly_ = instantly;
    emit tintChanged();
}

} // namespace tarlo
