#pragma once

#include "common/required_hook.h"
#include "api/models/lyrics_models.h"
#include "features/player/domain/lyrics_display_target.h"
#include "features/server/domain/reachability_timer_source.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace tarlo {

namespace LyricsDisplayModes {
Q_NAMESPACE
enum class LyricsDisplayMode { synced, unsynced, none };
Q_ENUM_NS(LyricsDisplayMode)
} // namespace LyricsDisplayModes
using LyricsDisplayModes::LyricsDisplayMode;

// One laid-out row of the list and where its leading edge lies, as a
// fraction of the viewport height.
struct LyricsVisibleItem {
    int index = 0;
    double leadingEdge = 0.0;
    bool operator==(const LyricsVisibleItem&) const = default;
};

// The indexed list under the timed lines: jumps or animates to an item at
// an alignment fraction and tells where its laid-out items are.
class LyricsListControl {
public:
    virtual ~LyricsListControl() = default;
    virtual bool laidOut() const = 0;
    virtual void jumpTo(int index, double alignment) = 0;
    // onEnd runs once when the animation ends, however it ends.
    virtual void animateTo(int index, double alignment, std::chrono::milliseconds duration,
                           std::function<void()> onEnd) = 0;
    virtual void stopAnimation() = 0;
    // In index order.
    virtual QList<LyricsVisibleItem> visibleItems() const = 0;
    virtual void afterNextFrame(std::function<void()> run) = 0;
};

class QuickLyricsList;

// The rows of the timed list: the first set's lines, then the footer when
// there is one.
class LyricsLineModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view")
public:
    enum Role { LineTextRole = Qt::UserRole + 1, SeekableRole, FooterRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // New lines reset the rows; a footer that comes or goes is one row.
    void setLines(const QList<LyricLine>& lines, bool footer);

private:
    QList<LyricLine> lines_;
    bool footer_ = false;
};

// The lyrics view's state and decisions: which way the lyrics show, which
// timed line is active, and when the list follows it. QML lays it out.
class LyricsDisplayState : public QObject, public LyricsDisplayTarget {
    Q_OBJECT
    QML_ELEMENT
    // "synced", "unsynced" or "none".
    Q_PROPERTY(tarlo::LyricsDisplayModes::LyricsDisplayMode mode READ mode NOTIFY inputsChanged)
    Q_PROPERTY(QString plainText READ plainText NOTIFY inputsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY inputsChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY inputsChanged)
    Q_PROPERTY(QString attribution READ attribution NOTIFY inputsChanged)
    Q_PROPERTY(bool hasFooter READ hasFooter NOTIFY inputsChanged)
    // -1: no line.
    Q_PROPERTY(int activeLineIndex READ activeLineIndexValue NOTIFY activeLineIndexChanged)
    Q_PROPERTY(bool autoFollow READ autoFollow NOTIFY autoFollowChanged)
    Q_PROPERTY(QAbstractItemModel* lines READ lines CONSTANT)

public:
    static constexpr double kAlignment = 0.4;
    static constexpr std::chrono::milliseconds kScrollDuration{300};
    static constexpr std::chrono::milliseconds kResumeDelay{2500};

    explicit LyricsDisplayState(QObject* parent = nullptr);
    ~LyricsDisplayState() override;

    // The font size of the timed lines for the width offered to the view.
    Q_INVOKABLE static int baseFontSize(double width);

    // Before the view is shown: the timers of the resume wait, and the list
    // (otherwise the view's own list is used).
    void setTimerSource(std::shared_ptr<ReachabilityTimerSource> timers);
    void setListControl(LyricsListControl* list);

    void update(LyricsDisplayInputs inputs) override;
    const LyricsDisplayInputs& inputs() const { return inputs_; }

    // The view's life: shown with its root item (frames come from its
    // window), and its list once built.
    Q_INVOKABLE void show(QQuickItem* view = nullptr);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void setList(QQuickItem* list);

    LyricsDisplayMode mode() const;
    bool hasSyncedLines() const;
    bool hasPlainText() const;
    QString plainText() const;
    QString emptyText() const;
    QString sourceLabel() const;
    QString attribution() const;
    bool hasFooter() const;
    const QList<LyricLine>& timedLines() const;

    std::optional<int> activeLineIndex() const { return activeLineIndex_; }
    int activeLineIndexValue() const { return activeLineIndex_.value_or(-1); }
    bool autoFollow() const { return autoFollow_; }
    bool userScrolling() const { return userScrolling_; }
    bool trackpadGesture() const { return trackpadGesture_; }
    bool programmaticScroll() const { return programmaticScroll_; }
    int scrollGeneration() const { return scrollGeneration_; }
    bool resumePending() const { return resumeTimer_ != nullptr; }
    LyricsLineModel* lines() { return &lines_; }

    void updateActiveLine(bool animate);
    void scrollToLine(int index, bool animate);
    void pauseAutoFollow(bool stopAnimation = true);
    void scheduleAutoFollowResume();

    // What the user does on the timed lines.
    Q_INVOKABLE void userScrollStarted();
    Q_INVOKABLE void scrollEnded();
    Q_INVOKABLE void trackpadStarted();
    Q_INVOKABLE void trackpadUpdated();
    Q_INVOKABLE void trackpadEnded();
    Q_INVOKABLE void wheelScrolled();
    // A wheel event by its phase: phased events come from a trackpad.
    void wheelEvent(Qt::ScrollPhase phase);
    // A trackpad pinch or pan: begin, updates, end.
    void gestureEvent(Qt::NativeGestureType type);
    Q_INVOKABLE void recentre();
    Q_INVOKABLE void lineTapped(int index);

signals:
    void inputsChanged();
    void activeLineIndexChanged();
    void autoFollowChanged();

private:
    void setAutoFollow(bool on);
    void setActiveLineIndex(std::optional<int> index);
    void cancelResumeTimer();
    LyricsListControl* list() const;

    // Nothing is shown before the first update, so nothing to seek in.
    LyricsDisplayInputs inputs_{.onSeek = [](std::chrono::microseconds) {}};
    LyricsLineModel lines_;
    std::optional<int> activeLineIndex_;
    bool autoFollow_ = true;
    bool userScrolling_ = false;
    bool trackpadGesture_ = false;
    bool programmaticScroll_ = false;
    int scrollGeneration_ = 0;
    bool shown_ = false;
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::unique_ptr<ScheduledTimer> resumeTimer_;
    LyricsListControl* injectedList_ = nullptr;
    std::unique_ptr<QuickLyricsList> quickList_;
};

} // namespace tarlo
