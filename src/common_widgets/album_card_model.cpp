#include "common_widgets/album_card_model.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"

#include <QPointer>

#include <cmath>

namespace tarlo {

QString captionTintKey(Argb averageColour, const TarloColorStyleData& style)
{
    return QStringList{QString::number(qint64(averageColour)), QString::number(int(style.style)),
                       style.dark ? QStringLiteral("true") : QStringLiteral("false"),
                       QString::number(style.adjustment.vividness), QString::number(style.adjustment.surfaceDepth)}
        .join(QLatin1Char('|'));
}

AlbumDownloadBadge albumDownloadBadgeOf(const AlbumTileDownloadState& state)
{
    if (state.isComplete) {
        return {AlbumDownloadBadge::Kind::complete, QString()};
    }
    if (state.downloadedCount > 0 && state.totalCount > 0) {
        const int digits = std::max(2, int(QString::number(state.totalCount).size()));
        const auto padded = [digits](qint64 n) { return QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')); };
        return {AlbumDownloadBadge::Kind::partial,
                padded(state.downloadedCount) + QLatin1Char('/') + padded(state.totalCount)};
    }
    if (!state.isActive) {
        return {};
    }
    const QString text = state.progress > 0 ? QString::number(qint64(std::lround(state.progress * 100))) + QLatin1Char('%')
                                            : QStringLiteral("Queued");
    return {AlbumDownloadBadge::Kind::active, text};
}

FrameBudgetDispatcher::FrameBudgetDispatcher(AfterNextFrame afterNextFrame, QObject* parent)
    : QObject(parent)
    , afterNextFrame_(std::move(afterNextFrame))
{
}

void FrameBudgetDispatcher::enqueue(std::function<void()> job)
{
    queue_.push_back(std::move(job));
    scheduleDrain();
}

void FrameBudgetDispatcher::scheduleDrain()
{
    if (drainScheduled_ || queue_.empty() || !afterNextFrame_) {
        return;
    }
    drainScheduled_ = true;
    QPointer<FrameBudgetDispatcher> self(this);
    afterNextFrame_([self] {
        if (self) {
            self->drain();
        }
    });
}

void FrameBudgetDispatcher::drain()
{
    drainScheduled_ = false;
    const int count = std::min<int>(int(queue_.size()), kJobsPerFrame);
    jobsThisDrain_ = count;
    for (int i = 0; i < count && !queue_.empty(); ++i) {
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        // A failing job must not escape into the frame callback, nor keep
        // the jobs after it from their frames.
        try {
            job();
        } catch (const std::exception& e) {
            AppLogger::warning(QStringLiteral("A frame job failed: ")
                               + redactCredentials(QString::fromUtf8(e.what())));
        } catch (...) {
            AppLogger::warning(QStringLiteral("A frame job failed."));
        }
    }
    jobsThisDrain_ = 0;
    scheduleDrain();
}

} // namespace tarlo
