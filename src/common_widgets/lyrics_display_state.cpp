/*
 * Chooses between synced, plain and no lyrics, tracks the current line and scrolls a list to it
 * until the user takes over. update() stores new inputs, refreshes the row model and, once show()
 * has run, recomputes the active line, which moves the list while auto-follow is on. Wheel,
 * gesture and drag events pause auto-follow, and a timer turns it on again after the last of them.
 * Scrolls and pauses raise scrollGeneration_, so delayed callbacks of an older scroll can tell
 * that they are out of date.
 */
#include "common_widgets/lyrics_display_state.h"

#include "common_widgets/quick_lyrics_list.h"

#include <QQuickItem>
#include <qqml.h>

#include <algorithm>

namespace tarlo {

namespace {

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// timedLines() returns a reference, so its empty case needs a list that outlives the call.
const QList<LyricLine> kNoLines;

} // namespace

int LyricsLineModel::rowCount(const QModelIndex& parent) const
{
    // The footer is one extra row after the lines: 10 lines with a footer make 11 rows, the footer
    // being row 10.
    return parent.isValid() ? 0 : int(lines_.size()) + (footer_ ? 1 : 0);
}

QVariant LyricsLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    // Settled before lines_ is indexed, because the footer's row is one past the last line.
    const bool footer = index.row() == lines_.size();
    switch (role) {
    case LineTextRole: return footer ? QString() : lines_[index.row()].value.value_or(QString());
    case SeekableRole: return !footer && lines_[index.row()].start.has_value();
    case FooterRole: return footer;
    default: return {};
    }
}

QHash<int, QByteArray> LyricsLineModel::roleNames() const
{
    return {{LineTextRole, "lineText"}, {SeekableRole, "seekable"}, {FooterRole, "footer"}};
}

void LyricsLineModel::setLines(const QList<LyricLine>& lines, bool footer)
{
    if (lines != lines_) {
        // Row by row rather than a reset, which would rebuild every delegate
        // and lose the list's place: the footer goes, changed lines are
        // updated, the rest are removed or added, then the footer comes back.
        if (footer_) {
            // The footer's row number is the line count, so it has to be removed while lines_
            // still has its old size.
            const int row = int(lines_.size());
            beginRemoveRows({}, row, row);
            footer_ = false;
            endRemoveRows();
        }
        const int kept = int(std::min(lines_.size(), lines.size()));
        int firstChanged = -1;
        int lastChanged = -1;
        for (int row = 0; row < kept; ++row) {
            if (lines_[row] != lines[row]) {
                lines_[row] = lines[row];
                firstChanged = firstChanged < 0 ? row : firstChanged;
                lastChanged = row;
            }
        }
        // One range covers all changes: if rows 2 and 7 changed, rows 2 to 7 are reported,
        // unchanged ones included.
        if (firstChanged >= 0) {
            emit dataChanged(index(firstChanged), index(lastChanged));
        }
        if (lines_.size() > lines.size()) {
            // Going from 10 lines to 6 removes rows 6 to 9.
            beginRemoveRows({}, kept, int(lines_.size()) - 1);
            lines_.resize(kept);
            endRemoveRows();
        } else if (lines.size() > lines_.size()) {
            beginInsertRows({}, kept, int(lines.size()) - 1);
            // The kept rows already equal the new ones, so this assignment only adds the rows
            // announced above.
            lines_ = lines;
            endInsertRows();
        }
    }
    // After a change of lines footer_ is false here, so a wanted footer is inserted again behind
    // the new last line.
    if (footer != footer_) {
        const int row = int(lines_.size());
        if (footer) {
            beginInsertRows({}, row, row);
            footer_ = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, row, row);
            footer_ = false;
            endRemoveRows();
        }
    }
}

LyricsDisplayState::LyricsDisplayState(QObject* parent)
    : QObject(parent)
    , timers_(systemReachabilityTimerSource())
{
}

LyricsDisplayState::~LyricsDisplayState()
{
    resumeTimer_.reset();
}

// The bounds are inclusive: 1200 gives 27, while 1199 gives 24.
int LyricsDisplayState::baseFontSize(double width)
{
    if (width >= 1500) {
        return 30;
    }
    if (width >= 1200) {
        return 27;
    }
    if (width >= 980) {
        return 24;
    }
    if (width >= 760) {
        return 21;
    }
    if (width >= 560) {
        return 18;
    }
    return 16;
}

void LyricsDisplayState::setTimerSource(std::shared_ptr<ReachabilityTimerSource> timers)
{
    timers_ = std::move(timers);
}

void LyricsDisplayState::setListControl(LyricsListControl* list)
{
    injectedList_ = list;
}

LyricsListControl* LyricsDisplayState::list() const
{
    // An injected list takes precedence over the one made in show().
    return injectedList_ ? injectedList_ : quickList_.get();
}

const QList<LyricLine>& LyricsDisplayState::timedLines() const
{
    // Only the first structured entry is used, even if there are several.
    return inputs_.lyrics.structuredLyrics.isEmpty() ? kNoLines : inputs_.lyrics.structuredLyrics.front().line;
}

bool LyricsDisplayState::hasSyncedLines() const
{
    const QList<LyricLine>& lines = timedLines();
    // A single line with a start time is enough for the whole text to count as synced.
    return std::any_of(lines.begin(), lines.end(), [](const LyricLine& line) { return line.start.has_value(); });
}

QString LyricsDisplayState::plainText() const
{
    return inputs_.lyrics.plainText();
}

bool LyricsDisplayState::hasPlainText() const
{
    return !plainText().trimmed().isEmpty();
}

LyricsDisplayMode LyricsDisplayState::mode() const
{
    if (hasSyncedLines()) {
        return LyricsDisplayMode::synced;
    }
    return hasPlainText() ? LyricsDisplayMode::unsynced : LyricsDisplayMode::none;
}

QString LyricsDisplayState::emptyText() const
{
    return inputs_.instrumental ? QStringLiteral("Instrumental") : QStringLiteral("No Lyrics Available");
}

QString LyricsDisplayState::sourceLabel() const
{
    return blank(inputs_.sourceLabel) ? QString() : *inputs_.sourceLabel;
}

QString LyricsDisplayState::attribution() const
{
    return blank(inputs_.attribution) ? QString() : *inputs_.attribution;
}

bool LyricsDisplayState::hasFooter() const
{
    return !blank(inputs_.sourceLabel) || !blank(inputs_.attribution);
}

void LyricsDisplayState::update(LyricsDisplayInputs inputs)
{
    // Both comparisons need the old inputs, so they come before the move below.
    const bool lyricsChanged = !(inputs.lyrics == inputs_.lyrics);
    const bool positionChanged = inputs.position != inputs_.position;
    if (shown_ && lyricsChanged) {
        // Stopped on the old lines, before they go.
        pauseAutoFollow();
    }
    inputs_ = std::move(inputs);
    lines_.setLines(timedLines(), hasFooter());
    emit inputsChanged();
    if (!shown_) {
        // Not shown yet: these are the inputs the view starts with.
        return;
    }
    if (lyricsChanged) {
        // New lyrics begin with following on and no gesture under way. Clearing the index makes
        // updateActiveLine() see a change even when the new text is at the same line number as the
        // old one.
        setAutoFollow(true);
        trackpadGesture_ = false;
        userScrolling_ = false;
        setActiveLineIndex(std::nullopt);
    }
    // A change of the labels or the instrumental flag alone must not move the list.
    if (!lyricsChanged && !positionChanged) {
        return;
    }
    updateActiveLine(true);
}

void LyricsDisplayState::show(QQuickItem* view)
{
    if (shown_) {
        return;
    }
    shown_ = true;
    if (!injectedList_ && view) {
        QuickLyricsList::Watchers watchers;
        watchers.wheel = [this](Qt::ScrollPhase phase) { wheelEvent(phase); };
        watchers.gesture = [this](Qt::NativeGestureType type) { gestureEvent(type); };
        quickList_ = std::make_unique<QuickLyricsList>(view, std::move(watchers), this);
    }
    updateActiveLine(false);
}

void LyricsDisplayState::remove()
{
    // A pending next-frame callback checks this flag and then does nothing.
    shown_ = false;
    cancelResumeTimer();
    quickList_.reset();
}

void LyricsDisplayState::setList(QQuickItem* list)
{
    // Has no effect before show() or with an injected list, as there is no own list to attach to.
    if (quickList_) {
        quickList_->setList(list);
    }
}

void LyricsDisplayState::setAutoFollow(bool on)
{
    if (autoFollow_ != on) {
        autoFollow_ = on;
        emit autoFollowChanged();
    }
}

void LyricsDisplayState::setActiveLineIndex(std::optional<int> index)
{
    if (activeLineIndex_ != index) {
        activeLineIndex_ = index;
        emit activeLineIndexChanged();
    }
}

void LyricsDisplayState::cancelResumeTimer()
{
    resumeTimer_.reset();
}

void LyricsDisplayState::updateActiveLine(bool animate)
{
    if (!hasSyncedLines()) {
        return;
    }
    // Microseconds become whole milliseconds, the unit of the line starts.
    const qint64 p = inputs_.position.count() / 1000;
    std::optional<int> result;
    const QList<LyricLine>& lines = timedLines();
    // Negative means no line has started: -1 µs would truncate to 0 ms and
    // light a line that starts at 0.
    for (int i = 0; inputs_.position.count() >= 0 && i < lines.size(); ++i) {
        // Taken as sorted: the walk ends at the first later line.
        if (lines[i].start.value_or(0) > p) {
            break;
        }
        // Ends as the last line that has begun: with starts 0, 1000 and 2000 at 1500 ms the result
        // is 1. A line without a start counts as starting at 0.
        result = i;
    }
    // Position updates within one line end here, so a running scroll is not started again by each
    // of them.
    if (result == activeLineIndex_) {
        return;
    }
    setActiveLineIndex(result);
    // The highlight moves on while following is paused; only the scroll is held back.
    if (autoFollow_ && result) {
        scrollToLine(*result, animate);
    }
}

void LyricsDisplayState::scrollToLine(int index, bool animate)
{
    const int g = ++scrollGeneration_;
    LyricsListControl* control = list();
    if (!control || !control->laidOut()) {
        if (control) {
            // A list without a layout cannot be scrolled yet, so one retry waits for the next
            // frame. By then the user may have scrolled or the line may have changed, so each
            // condition is checked again.
            control->afterNextFrame([this, guard = QPointer<LyricsDisplayState>(this), g, index] {
                if (!guard) {
                    return;
                }
                LyricsListControl* now = list();
                if (shown_ && autoFollow_ && scrollGeneration_ == g && activeLineIndex_ == index && now &&
                    now->laidOut()) {
                    scrollToLine(index, false);
                }
            });
        }
        return;
    }
    if (animate) {
        // Lets pauseAutoFollow() know that a movement started here is running. The callback of an
        // older animation finds a newer generation and leaves the flag alone.
        programmaticScroll_ = true;
        control->animateTo(index, kAlignment, kScrollDuration, [this, guard = QPointer<LyricsDisplayState>(this), g] {
            if (guard && scrollGeneration_ == g) {
                programmaticScroll_ = false;
            }
        });
    } else {
        control->jumpTo(index, kAlignment);
    }
}

void LyricsDisplayState::pauseAutoFollow(bool stopAnimation)
{
    cancelResumeTimer();
    // Outdates a waiting retry and the callback of a running animation; that callback will no
    // longer clear programmaticScroll_, so it is cleared below.
    ++scrollGeneration_;
    LyricsListControl* control = list();
    if (stopAnimation && programmaticScroll_ && control && control->laidOut()) {
        const QList<LyricsVisibleItem> items = control->visibleItems();
        // Looks for the first item whose leading edge is inside the view; one at -0.2 begins above
        // it and is passed over. Jumping to that item's present edge leaves the text where it is.
        const auto first = std::find_if(items.begin(), items.end(), [](const LyricsVisibleItem& item) {
            return item.leadingEdge >= 0 && item.leadingEdge < 1;
        });
        if (first != items.end()) {
            // Stops the running animation where it stands.
            control->jumpTo(first->index, first->leadingEdge);
        }
    }
    programmaticScroll_ = false;
    setAutoFollow(false);
}

void LyricsDisplayState::scheduleAutoFollowResume()
{
    // Each call starts the wait afresh, so following resumes kResumeDelay after the latest scroll
    // event.
    cancelResumeTimer();
    resumeTimer_ = timers_->start(kResumeDelay, false, [this, guard = QPointer<LyricsDisplayState>(this)] {
        if (!guard) {
            return;
        }
        // The timer is done; dropping it here is safe for both timer kinds.
        auto fired = std::move(resumeTimer_);
        // With the user still scrolling, following stays paused; the end of that scroll schedules
        // a new wait.
        if (!shown_ || userScrolling_) {
            return;
        }
        setAutoFollow(true);
        // The active line may have moved on during the pause, so the scroll goes to the current
        // one.
        if (activeLineIndex_) {
            scrollToLine(*activeLineIndex_, true);
        }
    });
}

void LyricsDisplayState::userScrollStarted()
{
    userScrolling_ = true;
    // Skips the jump in pauseAutoFollow(); stopAnimation() below ends the movement instead.
    pauseAutoFollow(false);
    // The drag takes the list over from a running animation.
    if (LyricsListControl* control = list()) {
        control->stopAnimation();
    }
}

void LyricsDisplayState::scrollEnded()
{
    // With following on there is nothing to resume, and during a trackpad gesture trackpadEnded()
    // does the scheduling.
    if (!autoFollow_ && !trackpadGesture_) {
        userScrolling_ = false;
        scheduleAutoFollowResume();
    }
}

void LyricsDisplayState::trackpadStarted()
{
    trackpadGesture_ = true;
    userScrolling_ = true;
    pauseAutoFollow();
}

void LyricsDisplayState::trackpadUpdated()
{
    // Repeated for each update, which also cancels a resume scheduled in the meantime.
    pauseAutoFollow();
}

void LyricsDisplayState::trackpadEnded()
{
    trackpadGesture_ = false;
    userScrolling_ = false;
    scheduleAutoFollowResume();
}

void LyricsDisplayState::wheelScrolled()
{
    pauseAutoFollow();
    // A plain wheel step has no end event, so it schedules the resume itself; during a drag or
    // gesture, the end of that does.
    if (!userScrolling_) {
        scheduleAutoFollowResume();
    }
}

void LyricsDisplayState::wheelEvent(Qt::ScrollPhase phase)
{
    switch (phase) {
    case Qt::ScrollBegin: trackpadStarted(); break;
    case Qt::ScrollUpdate: trackpadUpdated(); break;
    case Qt::ScrollEnd: trackpadEnded(); break;
    case Qt::NoScrollPhase:
    // Momentum counts as wheel steps: each one pauses and, with no gesture open, restarts the
    // wait.
    case Qt::ScrollMomentum: wheelScrolled(); break;
    }
}

void LyricsDisplayState::gestureEvent(Qt::NativeGestureType type)
{
    switch (type) {
    case Qt::BeginNativeGesture: trackpadStarted(); break;
    case Qt::EndNativeGesture: trackpadEnded(); break;
    case Qt::ZoomNativeGesture:
    case Qt::PanNativeGesture:
    case Qt::RotateNativeGesture: trackpadUpdated(); break;
    default: break;
    }
}

void LyricsDisplayState::recentre()
{
    cancelResumeTimer();
    setAutoFollow(true);
    // Without an active line there is nowhere to scroll yet; as following is on, the next line to
    // become active moves the list.
    if (activeLineIndex_) {
        scrollToLine(*activeLineIndex_, true);
    }
}

void LyricsDisplayState::lineTapped(int index)
{
    const QList<LyricLine>& lines = timedLines();
    // The footer's index equals the line count, so a tap on it ends here, as does one on a line
    // without a start time.
    if (index < 0 || index >= lines.size() || !lines[index].start) {
        return;
    }
    inputs_.onSeek(std::chrono::milliseconds(*lines[index].start));
}

} // namespace tarlo
