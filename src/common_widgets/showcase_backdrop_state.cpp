#include "common_widgets/showcase_backdrop_state.h"

#include <QTimer>

namespace tarlo {

ShowcaseBackdropState::ShowcaseBackdropState(QObject* parent)
    : QObject(parent)
{
}

void ShowcaseBackdropState::publish(const std::optional<QString>& coverArtId, qint64 revision, QObject* publisher)
{
    const ShowcaseBackdropCover next{coverArtId, revision};
    if (cover_ == next) {
        return;
    }
    // After the frame being built: a publisher gone by then changes nothing.
    QPointer<QObject> alive(publisher);
    QTimer::singleShot(0, this, [this, next, alive] {
        if (!alive || cover_ == next) {
            return;
        }
        cover_ = next;
        emit coverChanged();
    });
}

} // namespace tarlo
