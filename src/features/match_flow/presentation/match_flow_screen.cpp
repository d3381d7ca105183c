#include "features/match_flow/presentation/match_flow_screen.h"

#include "common/app_logger.h"
#include "common/error_description.h"

#include <QSet>

namespace tarlo {

namespace {

QStringList idsOf(const QList<MatchFlowEntry>& entries)
{
    QStringList ids;
    for (const MatchFlowEntry& entry : entries) {
        ids.append(entry.entry.songId);
    }
    return ids;
}

} // namespace

QString matchFlowFailureMessage(MatchFlowFailure failure)
{
    switch (failure) {
    case MatchFlowFailure::songAlreadyInFlow:
        return QStringLiteral("This song is already in the flow.");
    case MatchFlowFailure::flowMissing:
        return QStringLiteral("Match Flow no longer exists.");
    case MatchFlowFailure::masterInAnotherFlow:
        return QStringLiteral("This song is already the master song in another flow.");
    }
    return QString();
}

QCoro::Task<bool> saveMatchFlowGuarded(MatchFlowNotices notices, QCoro::Task<void> operation)
{
    std::optional<MatchFlowFailure> broken;
    bool failed = false;
    try {
        co_await std::move(operation);
        co_return true;
    } catch (const MatchFlowException& error) {
        broken = error.failure();
    } catch (...) {
        failed = true;
        AppLogger::debug(QStringLiteral("Match Flow: save failed: ") + errorText(std::current_exception()));
    }
    if (notices.mounted && notices.mounted()) {
        if (broken && notices.showInfo) {
            notices.showInfo(matchFlowFailureMessage(*broken));
        } else if (failed && notices.showError) {
            notices.showError(QLatin1String(kMatchFlowSaveFailedMessage));
        }
    }
    co_return false;
}

MatchFlowCardState::MatchFlowCardState(MatchFlowWithSongs flow)
    : flow_(std::move(flow))
{
}

const QList<MatchFlowEntry>& MatchFlowCardState::shownEntries() const
{
    return optimistic_ ? *optimistic_ : flow_.songs;
}

QStringList MatchFlowCardState::shownIds() const
{
    return idsOf(shownEntries());
}

std::optional<MatchFlowCardState::Reorder> MatchFlowCardState::beginReorder(int oldIndex, int newIndex)
{
    const QList<MatchFlowEntry> shown = shownEntries();
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= shown.size() || newIndex >= shown.size()) {
        return std::nullopt;
    }
    QList<MatchFlowEntry> moved = shown;
    moved.move(oldIndex, newIndex);
    Reorder reorder{shown[oldIndex].entry.songId, newIndex, shown, idsOf(moved)};
    optimistic_ = moved;
    expected_ = reorder.expected;
    return reorder;
}

void MatchFlowCardState::reorderFailed(const Reorder& reorder)
{
    if (expected_ == reorder.expected) {
        optimistic_ = reorder.kept;
        expected_.reset();
    }
}

void MatchFlowCardState::receive(MatchFlowWithSongs flow)
{
    const bool sameFlow = flow.flow.id == flow_.flow.id;
    flow_ = std::move(flow);
    if (!sameFlow) {
        optimistic_.reset();
        expected_.reset();
        return;
    }
    if (!expected_) {
        optimistic_.reset();
        return;
    }
    const QStringList stored = idsOf(flow_.songs);
    if (stored == *expected_) {
        optimistic_.reset();
        expected_.reset();
        return;
    }
    if (!optimistic_) {
        return;
    }
    const QStringList shown = idsOf(*optimistic_);
    const bool sameSongs = stored.size() == shown.size() &&
                           QSet<QString>(stored.cbegin(), stored.cend()) == QSet<QString>(shown.cbegin(), shown.cend());
    if (!sameSongs) {
        optimistic_.reset();
        expected_.reset();
    }
}

QCoro::Task<bool> reorderMatchFlow(MatchFlowCardState* card, MatchFlowDao* dao, MatchFlowNotices notices, int oldIndex,
                                   int newIndex)
{
    const std::optional<MatchFlowCardState::Reorder> reorder = card->beginReorder(oldIndex, newIndex);
    if (!reorder) {
        co_return false;
    }
    const QString flowId = card->flow().flow.id;
    QCoro::Task<void> move = dao->moveSong(flowId, reorder->songId, reorder->newIndex);
    const bool saved = co_await saveMatchFlowGuarded(notices, std::move(move));
    if (!saved && (!notices.mounted || notices.mounted())) {
        card->reorderFailed(*reorder);
    }
    co_return saved;
}

} // namespace tarlo
