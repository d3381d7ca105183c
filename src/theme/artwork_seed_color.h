#pragma once

#include "theme/dynamic_accent_cells.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarlo {

// The seed of one cover at one size, for a view that tints itself after it:
// a cached seed of the cover at once (under its plain key or this size),
// none while cover colours may not be fetched, else the shared load of
// "id:<cover>@<size>". Fetching allowed again, or a new client or cover
// cache, asks once more.
class ArtworkSeedColor : public QObject {
    Q_OBJECT

public:
    ArtworkSeedColor(DynamicAccentCells& accent, QString coverArtId, int size, QObject* parent = nullptr);
    ~ArtworkSeedColor() override;

    bool loading() const { return loading_; }
    std::optional<Argb> seed() const { return seed_; }

signals:
    void changed();

private:
    void recompute();
    QCoro::Task<void> load(QString key, quint64 generation);
    void settle(std::optional<Argb> seed);

    QPointer<DynamicAccentCells> accent_;
    std::shared_ptr<DynamicAccentColorCache> cache_;
    QString coverArtId_;
    int size_;
    bool loading_ = false;
    std::optional<Argb> seed_;
    quint64 generation_ = 0;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
