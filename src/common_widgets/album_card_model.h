#pragma once

#include "providers/download_cells.h"
#include "theme/color_style_data.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace tarlo {

// The memo key of a cover caption's tint: the cover's average colour and
// the parts of the colour style the tint depends on.
QString captionTintKey(Argb averageColour, const TarloColorStyleData& style);

struct AlbumDownloadBadge {
    enum class Kind { none, complete, partial, active };
    Kind kind = Kind::none;
    // "03/12" for a partial album, "43%" or "Queued" while active.
    QString text;
    bool operator==(const AlbumDownloadBadge&) const = default;
};

AlbumDownloadBadge albumDownloadBadgeOf(const AlbumTileDownloadState& state);

// Spreads small UI updates (cover tints) over frames: at most three jobs
// run after each frame, the rest wait for the next.
class FrameBudgetDispatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kJobsPerFrame = 3;
    // Runs the callback once after the next frame (and asks for that frame).
    using AfterNextFrame = std::function<void(std::function<void()>)>;

    explicit FrameBudgetDispatcher(AfterNextFrame afterNextFrame, QObject* parent = nullptr);

    void enqueue(std::function<void()> job);
    // Many updates land together: callers skip their animations then.
    bool isBusy() const { return jobsThisDrain_ >= 2 || !queue_.empty(); }
    int queued() const { return int(queue_.size()); }

private:
    void scheduleDrain();
    void drain();

    AfterNextFrame afterNextFrame_;
    std::deque<std::function<void()>> queue_;
    bool drainScheduled_ = false;
    int jobsThisDrain_ = 0;
};

} // namespace tarlo
