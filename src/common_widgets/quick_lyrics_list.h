#pragma once

#include "common_widgets/lyrics_display_state.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantAnimation>

#include <functional>

namespace tarlo {

// The lyrics list on a Qt Quick ListView. Delegates carry their row as the
// property `lineIndex`. Wheel and trackpad gesture events on the list are
// watched, never taken.
class QuickLyricsList : public QObject, public LyricsListControl {
    Q_OBJECT
public:
    struct Watchers {
        std::function<void(Qt::ScrollPhase)> wheel;
        std::function<void(Qt::NativeGestureType)> gesture;
    };
    // view: the item whose window gives the frames.
    QuickLyricsList(QQuickItem* view, Watchers watchers, QObject* parent = nullptr);
    ~QuickLyricsList() override;

    void setList(QQuickItem* list);
    QQuickItem* list() const { return list_; }

    bool laidOut() const override;
    void jumpTo(int index, double alignment) override;
    void animateTo(int index, double alignment, std::chrono::milliseconds duration,
                   std::function<void()> onEnd) override;
    void stopAnimation() override;
    QList<LyricsVisibleItem> visibleItems() const override;
    void afterNextFrame(std::function<void()> run) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickItem* createdItem(int index) const;
    // The content position that puts the item's leading edge at the
    // alignment, within the list's bounds; none when it cannot be placed.
    std::optional<double> targetFor(int index, double alignment, bool keepPosition);
    double clampedContentY(double y) const;
    void settle(int index, double alignment);
    void setContentY(double y);
    double contentY() const;
    void finishAnimation();

    QPointer<QQuickItem> view_;
    QPointer<QQuickItem> list_;
    Watchers watchers_;
    QVariantAnimation animation_;
    int animatedIndex_ = -1;
    double animatedAlignment_ = 0;
    double animationStart_ = 0;
    double animationEstimate_ = 0;
    std::function<void()> onEnd_;
};

} // namespace tarlo
