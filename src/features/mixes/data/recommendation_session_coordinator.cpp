/*
 * Hands out recommendation sessions, one current at a time, and decides when one has ended.
 * begin() cancels the running session before it publishes a new generation, and report() changes
 * the status only for a session that isCurrent() still accepts. The observe functions remember the
 * last value they saw and call stop() when it changes in a way that ends the mix. Status changes
 * go through publish(), which stores the status before it signals, so a listener reads the new
 * one.
 */
#include "features/mixes/data/recommendation_session_coordinator.h"

#include "features/player/domain/playback_types.h"

#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

namespace {

const QString kReplaced = QStringLiteral("recommendation session replaced");
const QString kStopped = QStringLiteral("recommendation session stopped");
const QString kDisposed = QStringLiteral("recommendation session disposed");

} // namespace

QString recommendationModeText(RecommendationMode mode)
{
    const QMetaEnum meta = QMetaEnum::fromType<RecommendationMode>();
    return QString::fromLatin1(meta.enumName()) + u'.' + QString::fromLatin1(meta.valueToKey(int(mode)));
}

void RecommendationSession::cancel(const QString& reason)
{
    if (!cancelReason_) {
        cancelReason_ = reason;
    }
    // A cancelled request may end its work at once and release its token.
    const std::vector<CancellationToken> tokens = tokens_;
    for (const CancellationToken& token : tokens) {
        token.cancel(*cancelReason_);
    }
}

CancellationToken RecommendationSession::enlist()
{
    CancellationToken token;
    if (cancelReason_) {
        token.cancel(*cancelReason_);
    }
    tokens_.push_back(token);
    return token;
}

void RecommendationSession::release(const CancellationToken& token)
{
    const auto found = std::find(tokens_.begin(), tokens_.end(), token);
    if (found != tokens_.end()) {
        tokens_.erase(found);
    }
}

RecommendationSessionCoordinator::RecommendationSessionCoordinator(QObject* parent)
    : QObject(parent)
{
}

RecommendationSessionCoordinator::~RecommendationSessionCoordinator()
{
    if (current_) {
        current_->cancel(kDisposed);
    }
}

std::shared_ptr<RecommendationSession> RecommendationSessionCoordinator::begin(RecommendationMode mode,
                                                                               std::optional<QString> seedId)
{
    if (current_) {
        current_->cancel(kReplaced);
    }
    // The generation grows with begin() and with each stop() that goes through, so a handle of
    // generation 4 fails isCurrent() once 5 is published.
    const qint64 generation = status_.generation + 1;
    current_ = std::make_shared<RecommendationSession>(generation, mode);
    publish(RecommendationSessionStatus{
        .generation = generation, .mode = mode, .seedId = std::move(seedId), .phase = RecommendationPhase::preparing});
    return current_;
}

void RecommendationSessionCoordinator::stop(const std::shared_ptr<RecommendationSession>& session)
{
    // A mix that was replaced may still call stop() with its old handle; it must not end its
    // successor.
    if (session && !isCurrent(session)) {
        return;
    }
    if (current_) {
        current_->cancel(kStopped);
        current_.reset();
    }
    // All but the generation falls back to the defaults: phase idle, no mode, counts at zero.
    publish(RecommendationSessionStatus{.generation = status_.generation + 1});
}

void RecommendationSessionCoordinator::report(const std::shared_ptr<RecommendationSession>& session,
                                              RecommendationPhase phase, const RecommendationReport& fields)
{
    if (!isCurrent(session)) {
        return;
    }
    RecommendationSessionStatus next = status_;
    next.phase = phase;
    next.candidateCount = fields.candidateCount.value_or(next.candidateCount);
    next.insertedCount = fields.insertedCount.value_or(next.insertedCount);
    next.retryCount = fields.retryCount.value_or(next.retryCount);
    // An absent category keeps the old one, so a report cannot clear an error; the fresh status of
    // begin() or stop() does that.
    if (fields.errorCategory) {
        next.errorCategory = fields.errorCategory;
    }
    if (fields.source) {
        next.source = fields.source;
    }
    publish(std::move(next));
}

bool RecommendationSessionCoordinator::isCurrent(const std::shared_ptr<RecommendationSession>& session) const
{
    // The cancel reason is tested as well, because begin() and stop() cancel the session before
    // the status with the next generation is out.
    return session && status_.generation == session->generation() && status_.mode == session->mode()
           && !session->cancelReason();
}

void RecommendationSessionCoordinator::observeQueueReplacementEpoch(qint64 epoch)
{
    // The first epoch has nothing to compare with and ends nothing; 7 followed by 8 does.
    const bool changed = queueEpoch_ && *queueEpoch_ != epoch;
    queueEpoch_ = epoch;
    if (changed) {
        stop();
    }
}

void RecommendationSessionCoordinator::observePlayback(const PlaybackSnapshot& snapshot)
{
    const bool empty = snapshot.queueSongIds.isEmpty();
    // queueWasEmpty_ starts unset, which is not equal to false, so an empty queue in the first
    // snapshot does not count as having run empty.
    const bool ranEmpty = empty && queueWasEmpty_ == false;
    queueWasEmpty_ = empty;
    if (snapshot.radioStation || ranEmpty) {
        stop();
    }
}

void RecommendationSessionCoordinator::observeClientIdentity(const std::optional<QString>& identityKey)
{
    // The outer optional tells whether an identity was observed yet, the inner one whether there
    // was a client. Going from a client to none is therefore a change, while the first observation
    // is not.
    const bool changed = clientIdentity_ && *clientIdentity_ != identityKey;
    clientIdentity_ = identityKey;
    if (changed) {
        stop();
    }
}

void RecommendationSessionCoordinator::publish(RecommendationSessionStatus status)
{
    status_ = std::move(status);
    emit statusChanged();
}

} // namespace tarlo
