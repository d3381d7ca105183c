#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarlo {

class ReachabilityTimerSource;
class ScheduledTimer;

namespace virtual_playlist_artwork_enums {
Q_NAMESPACE
// What the "This Is" artwork shows.
enum class VirtualPlaylistArtworkKind { cover, slideshow, fallback, placeholder };
Q_ENUM_NS(VirtualPlaylistArtworkKind)
} // namespace virtual_playlist_artwork_enums
using virtual_playlist_artwork_enums::VirtualPlaylistArtworkKind;

// The covers a "This Is" artwork shows: trimmed, blanks dropped, each id
// once, the first six in order.
QStringList virtualPlaylistArtworkIds(const QStringList& coverArtIds);
// The artwork's corner radius for the cover-art shape setting.
double virtualPlaylistCornerRadius(const QString& shape, double size);

// The "This Is" artwork's state: one cover, a slideshow through up to six
// every 7 s, else the outside image, else the placeholder. The timer comes
// from the caller so that the rhythm can be driven.
class ArtistVirtualPlaylistArtwork : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList coverArtIds READ coverArtIds WRITE setCoverArtIds NOTIFY changed)
    Q_PROPERTY(QString fallbackImageUrl READ fallbackImageUrl WRITE setFallbackImageUrl NOTIFY changed)
    Q_PROPERTY(tarlo::virtual_playlist_artwork_enums::VirtualPlaylistArtworkKind kind READ kind NOTIFY changed)
    Q_PROPERTY(QString currentCoverArtId READ currentCoverArtId NOTIFY changed)
    Q_PROPERTY(int rotationIndex READ rotationIndex NOTIFY changed)

public:
    static constexpr int kRotationMs = 7000;
    static constexpr int kCrossFadeMs = 1400;

    explicit ArtistVirtualPlaylistArtwork(std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent = nullptr);
    ~ArtistVirtualPlaylistArtwork() override;

    const QStringList& coverArtIds() const { return coverArtIds_; }
    // A new list starts again at the first cover; a running timer keeps its
    // rhythm.
    void setCoverArtIds(const QStringList& ids);
    const QString& fallbackImageUrl() const { return fallbackImageUrl_; }
    void setFallbackImageUrl(const QString& url);

    VirtualPlaylistArtworkKind kind() const;
    QString currentCoverArtId() const;
    int rotationIndex() const { return rotationIndex_; }
    // The corner radius the artwork takes at a size under a cover-art shape.
    Q_INVOKABLE double cornerRadiusFor(const QString& shape, double size) const
    {
        return virtualPlaylistCornerRadius(shape, size);
    }
    bool timerRunning() const { return timer_ != nullptr; }

signals:
    void changed();

private:
    void syncRotationTimer();
    void tick();

    std::shared_ptr<ReachabilityTimerSource> timers_;
    QStringList coverArtIds_;
    QString fallbackImageUrl_;
    int rotationIndex_ = 0;
    std::unique_ptr<ScheduledTimer> timer_;
};

} // namespace tarlo
