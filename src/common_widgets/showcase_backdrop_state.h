#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tarlo {

// The cover the showcase centres: a cover-art id (or none) and its revision.
struct ShowcaseBackdropCover {
    std::optional<QString> coverArtId;
    qint64 revision = 0;
    bool operator==(const ShowcaseBackdropCover&) const = default;
};

// _ShowcaseBackdropState's cover notifier, handed to the views under the
// backdrop. The carousel and the pager publish their centred cover; an
// equal cover is never stored twice, and a different one is stored on the
// next turn only while its publisher still exists and no equal one came
// meanwhile, so a rebuild that publishes again changes nothing.
class ShowcaseBackdropState : public QObject {
    Q_OBJECT
public:
    explicit ShowcaseBackdropState(QObject* parent = nullptr);

    const std::optional<ShowcaseBackdropCover>& cover() const { return cover_; }
    // publishShowcaseBackdrop; without a backdrop the caller has no state
    // to publish to, which does nothing.
    void publish(const std::optional<QString>& coverArtId, qint64 revision, QObject* publisher);

signals:
    void coverChanged();

private:
    std::optional<ShowcaseBackdropCover> cover_;
};

} // namespace tarlo
