#pragma once

#include "providers/download_cells.h"
#include "theme/color_style_data.h"
#include "utils/bounded_lru_map.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

struct TarloTheme;

// The colours sampled from one cover by the cover-colour worker.
struct CoverColourSamples {
    QList<Argb> samples;
    // The cover revision the samples were taken from.
    qint64 revision = 0;

    // The opaque average of the first six samples; black without any.
    Argb averageColour() const;
    bool operator==(const CoverColourSamples&) const = default;
};

// What album cards use of the cover-colour worker and its shared field cache.
// The worker itself lives with the home screen; cards only ask.
class CoverColourSource {
public:
    virtual ~CoverColourSource() = default;
    // The shared cache's field for the cover, without sampling.
    virtual std::optional<CoverColourSamples> cachedField(const QString& coverArtId) = 0;
    // Samples the cover (or answers from the cache); none when it cannot be sampled.
    virtual QCoro::Task<std::optional<CoverColourSamples>> colourField(QString coverArtId, qint64 revision) = 0;
    // The worker's "tint" answer for a colour and the style's tint arguments:
    // twelve numbers, alpha, red, green and blue (0..1) of the background, the
    // text and the secondary text.
    virtual QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) = 0;
};

// The caption colours of a theme: its surface (darkened by 35 % black in
// dark themes), on-surface text and on-surface-variant secondary text.
CaptionTint captionTintForTheme(const TarloTheme& theme);

// Caption tints by tint key, computed once by the worker. The oldest entry
// goes first when the memo is full.
class CaptionTintResolver {
public:
    static constexpr qsizetype kMemoCapacity = 1024;

    std::optional<CaptionTint> memoised(const QString& key) const { return memo_->peek(key); }
    // The memoised tint, else the worker's, memoised. Fails when the worker
    // fails, answers fewer than twelve numbers or one that is not a number.
    QCoro::Task<CaptionTint> resolve(std::shared_ptr<CoverColourSource> source, Argb colour,
                                     TarloColorStyleData style);
    qsizetype size() const { return memo_->size(); }

private:
    std::shared_ptr<BoundedLruMap<QString, CaptionTint>> memo_ =
        std::make_shared<BoundedLruMap<QString, CaptionTint>>(kMemoCapacity);
};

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
// run after each frame, the rest wait for the next. A job that throws ends
// its frame's share (logged, never passed into the event loop); the jobs
// after it run in the frames that follow.
class FrameBudgetDispatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kJobsPerFrame = 3;
    // Runs the callback once after the next frame (and asks for that frame).
    using AfterNextFrame = std::function<void(std::function<void()>)>;

    explicit FrameBudgetDispatcher(AfterNextFrame afterNextFrame, QObject* parent = nullptr);

    // Appends the job and makes sure a drain waits for the next frame.
    void schedule(std::function<void()> job);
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
