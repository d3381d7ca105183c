/*
 * Computes what an album card shows besides its cover: the average cover colour, the caption tint,
 * the download badge and the timing of small updates. A tint is looked up by key in a memo and
 * requested from the worker only on a miss. The dispatcher runs queued jobs a few at a time, and
 * each drain asks for the next while jobs remain.
 */
#include "common_widgets/album_card_model.h"

#include "theme/tarlo_theme.h"

#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace tarlo {

Argb CoverColourSamples::averageColour() const
{
    const qsizetype count = std::min<qsizetype>(samples.size(), 6);
    if (count == 0) {
        return argb::kBlack;
    }
    int r = 0;
    int g = 0;
    int b = 0;
    for (qsizetype i = 0; i < count; ++i) {
        r += argb::red(samples[i]);
        g += argb::green(samples[i]);
        b += argb::blue(samples[i]);
    }
    // Rounds to the nearest step: reds of 10 and 11 average 10.5 and give 11.
    const auto mean = [count](int sum) { return int(std::lround(double(sum) / double(count))); };
    return argb::fromRgb(mean(r), mean(g), mean(b));
}

CaptionTint captionTintForTheme(const TarloTheme& theme)
{
    const ColorScheme& scheme = theme.scheme;
    const Argb background =
        scheme.dark ? argb::composite(argb::withOpacity(argb::kBlack, 0.35), scheme.surface) : scheme.surface;
    return CaptionTint{background, scheme.onSurface, scheme.onSurfaceVariant};
}

namespace {

// Reads four numbers from first on, alpha leading, while fromRgb takes alpha last. The caller
// makes sure they exist. A channel of 0.5 is 127.5 and becomes 128.
Argb channelsToArgb(const QList<double>& numbers, qsizetype first)
{
    const auto channel = [&](qsizetype i) {
        const double value = numbers[first + i];
        // Clamping would let NaN through to the rounding, and would quietly turn an infinity into
        // 0 or 1.
        if (!std::isfinite(value)) {
            throw std::runtime_error("caption tint channel is not a number");
        }
        return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    return argb::fromRgb(channel(1), channel(2), channel(3), channel(0));
}

} // namespace

QCoro::Task<CaptionTint> CaptionTintResolver::resolve(std::shared_ptr<CoverColourSource> source, Argb colour,
                                                      TarloColorStyleData style)
{
    const QString key = captionTintKey(colour, style);
    // A memoised tint is returned even when there is no worker.
    if (auto hit = memo_->peek(key)) {
        co_return *hit;
    }
    if (!source) {
        throw std::runtime_error("no cover-colour worker");
    }
    // The memo outlives this resolver while the worker answers.
    auto memo = memo_;
    // The resolver may be gone after this await, so the lines below use only locals and the
    // coroutine's own parameter copies.
    const QList<double> numbers = co_await source->requestCaptionTint(colour, style.tintRequestArguments());
    if (numbers.size() < 12) {
        throw std::runtime_error("caption tint answer has fewer than twelve numbers");
    }
    const CaptionTint tint{channelsToArgb(numbers, 0), channelsToArgb(numbers, 4), channelsToArgb(numbers, 8)};
    // Reached only when all twelve numbers were valid, so a failed answer is not remembered and
    // the next call asks again.
    memo->put(key, tint);
    co_return tint;
}

// The separator keeps neighbouring numbers apart: 1 and 23 must not give the same key as 12 and 3.
QString captionTintKey(Argb averageColour, const TarloColorStyleData& style)
{
    return QStringList{QString::number(qint64(averageColour)), QString::number(int(style.style)),
                       style.dark ? QStringLiteral("true") : QStringLiteral("false"),
                       QString::number(style.adjustment.vividness), QString::number(style.adjustment.surfaceDepth)}
        .join(QLatin1Char('|'));
}

// The order decides: complete wins over everything, and a count wins over a percentage, so an
// active album shows its progress only while no track is counted as downloaded.
AlbumDownloadBadge albumDownloadBadgeOf(const AlbumTileDownloadState& state)
{
    if (state.isComplete) {
        return {AlbumDownloadBadge::Kind::complete, QString()};
    }
    if (state.downloadedCount > 0 && state.totalCount > 0) {
        // Both numbers are padded to the width of the total, at least two digits: 3 of 12 gives
        // 03/12, 5 of 120 gives 005/120.
        const int digits = std::max(2, int(QString::number(state.totalCount).size()));
        const auto padded = [digits](qint64 n) { return QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')); };
        return {AlbumDownloadBadge::Kind::partial,
                padded(state.downloadedCount) + QLatin1Char('/') + padded(state.totalCount)};
    }
    if (!state.isActive) {
        return {};
    }
    // A progress of 0.426 shows 43%. Any progress above zero leaves the queued text, so 0.004
    // shows 0%.
    const QString text = state.progress > 0 ? QString::number(qint64(std::lround(state.progress * 100))) + QLatin1Char('%')
                                            : QStringLiteral("Queued");
    return {AlbumDownloadBadge::Kind::active, text};
}

FrameBudgetDispatcher::FrameBudgetDispatcher(AfterNextFrame afterNextFrame, QObject* parent)
    : QObject(parent)
    , afterNextFrame_(std::move(afterNextFrame))
{
}

void FrameBudgetDispatcher::schedule(std::function<void()> job)
{
    queue_.push_back(std::move(job));
    scheduleDrain();
}

void FrameBudgetDispatcher::scheduleDrain()
{
    if (drainScheduled_ || queue_.empty() || !afterNextFrame_) {
        return;
    }
    // Set before the hook is called: a hook that ran the drain at once would clear the flag, and
    // setting it afterwards would block later drains.
    drainScheduled_ = true;
    // The callback can outlast the dispatcher, so it checks that the object still exists.
    QPointer<FrameBudgetDispatcher> self(this);
    afterNextFrame_([self] {
        if (self) {
            self->drain();
        }
    });
}

void FrameBudgetDispatcher::drain()
{
    // Cleared first so that a job which schedules another can ask for the next drain.
    drainScheduled_ = false;
    // Fixed before the loop, so jobs added by running jobs wait for a later frame. Five queued
    // jobs run as three, then two.
    const int count = std::min<int>(int(queue_.size()), kJobsPerFrame);
    // Keeps isBusy true for the last job of a drain of two or three, when the queue is already
    // empty.
    jobsThisDrain_ = count;
    // A failing job ends this drain and its failure goes on to the caller;
    // the jobs after it wait for the next frame.
    const auto settle = [this] {
        jobsThisDrain_ = 0;
        scheduleDrain();
    };
    for (int i = 0; i < count && !queue_.empty(); ++i) {
        std::function<void()> job = std::move(queue_.front());
        // Removed before it runs, so a job that throws is not tried again.
        queue_.pop_front();
        try {
            job();
        } catch (...) {
            settle();
            throw;
        }
    }
    settle();
}

} // namespace tarlo
