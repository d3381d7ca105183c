#pragma once

#include "features/settings/domain/settings_enums.h"
#include "theme/color_style_data.h"
#include "theme/theme_object.h"
#include "utils/bounded_lru_map.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// "id:<cover>|b:<light|dark>", else "url:<art url>|b:…", else none.
std::optional<QString> nowPlayingTintKey(const QString& artUrl, bool dark, const QString& coverArtId);
// The blurred-artwork cache key; `sourceKey` stands for the image source
// (equal sources, equal keys).
QString nowPlayingArtworkKey(const QString& artUrl, const QString& coverArtId, qint64 revision,
                             const QString& sourceKey);
// What the blurred layer loads for what plays and its cache key: a library
// cover's image source at size 600 (what coverArtImageSourceProvider gives,
// `coverSource`; "id:<cover>@600" without one), else the artwork address
// ("url:<art>"); none with neither. The shell's prewarm reads the same, so
// it fills the entry the backdrops look up.
struct NowPlayingArtworkSource {
    QString sourceKey;
    QString key;
    bool operator==(const NowPlayingArtworkSource&) const = default;
};
std::optional<NowPlayingArtworkSource> nowPlayingArtworkSourceOf(const QString& artUrl, const QString& coverArtId,
                                                                 qint64 revision,
                                                                 const std::optional<QString>& coverSource = {});
// A station's or an outside item's artwork address may be loaded: http(s)
// with a host, and allowed by the integration policy for the feature.
bool isLoadableNowPlayingArtUrl(const QString& artUrl, const std::function<bool(const QUrl&)>& policyAllows);
// The tint of an artwork: the primary of the tonal-spot scheme its dominant
// colour seeds, for the brightness; none for an image too thin to sample.
std::optional<QColor> tintFromArtwork(const QImage& image, bool dark);
// Over a panel on the now-playing artwork: the dark base (dark theme) or
// the surface at 45 %, unless no artwork is painted or the area is flat.
QColor surfaceOverArtwork(bool artworkVisible, const TarloColorStyleData& style, const QColor& surface,
                          const QColor& color);

// The process's memory of artwork tints. Bounded: a station's artwork
// changes with every song, so an unbounded map would grow all day. One
// warm-up per key runs at a time; later callers wait for it.
class NowPlayingTintMemory {
public:
    static constexpr int kCapacity = 64;
    using Resolve = std::function<QCoro::Task<std::optional<QColor>>()>;

    NowPlayingTintMemory();
    static NowPlayingTintMemory& shared();

    std::optional<QColor> lookup(const QString& key);
    void store(const QString& key, const QColor& colour);
    int size() const;
    int warmUps() const { return warmUps_; }
    // Stores what `resolve` gives under the key, unless it is known already.
    QCoro::Task<void> prewarm(QString key, Resolve resolve);

private:
    struct Inflight;
    BoundedLruMap<QString, QColor> tints_{kCapacity};
    QHash<QString, std::shared_ptr<Inflight>> inflight_;
    int warmUps_ = 0;
};

// The artwork key whose blurred image failed in one backdrop, shared by the
// backdrops of a shell so the others do not try it again.
class NowPlayingArtworkFailure : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<QString> key() const { return key_; }
    void setKey(const QString& key)
    {
        if (key_ != key) {
            key_ = key;
            emit changed();
        }
    }

signals:
    void changed();

private:
    std::optional<QString> key_;
};

struct NowPlayingBackdropInputs {
    NowPlayingBackground setting = NowPlayingBackground::tinted;
    bool hasPlayback = false;
    QString coverArtId;
    qint64 revision = 0;
    QString artUrl;
    bool dark = false;
    // Flat surfaces on with the now-playing area among the flat areas.
    bool flatNowPlaying = false;
    // A blurred image is on offer for this artwork key.
    std::optional<QString> artworkKey;
};

// What one build of the backdrop paints.
struct NowPlayingBackdropFrame {
    bool useTint = false;
    bool artworkShown = false;
    std::optional<QColor> paintedTint;
    // A tint to resolve after the frame (none known for the key).
    std::optional<QString> tintKeyToResolve;
    bool operator==(const NowPlayingBackdropFrame&) const = default;
};

// The backdrop's state across builds: the failed artwork keys, the tint
// asked for and the one last painted (kept while the next resolves).
class NowPlayingBackdropState {
public:
    explicit NowPlayingBackdropState(NowPlayingTintMemory& memory)
        : memory_(memory)
    {
    }

    NowPlayingBackdropFrame build(const NowPlayingBackdropInputs& inputs);
    // The blurred artwork of the key could not be made: the tint shows.
    // True when the key was new.
    bool artworkFailed(const QString& key);
    bool hasFailed(const QString& key) const { return failed_.contains(key); }
    // A key another backdrop found failing. True when it was new.
    bool adoptFailure(const QString& key) { return artworkFailed(key); }
    std::optional<QColor> committedTint() const { return committed_; }
    // A resolved tint arrived for the key asked last.
    void tintResolved(const QString& key, const QColor& colour);

private:
    NowPlayingTintMemory& memory_;
    QSet<QString> failed_;
    std::optional<QString> tintKey_;
    std::optional<QColor> resolved_;
    std::optional<QColor> committed_;
};


// The backdrop of a now-playing view over the shared tint memory: what it
// paints for the setting, the current artwork and the theme. The tint of a
// key it has no colour for is asked of `resolveTint` once, after the build.
class NowPlayingBackdropModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    // NowPlayingBackground as a number: 0 tinted, 1 artwork, 2 plain.
    Q_PROPERTY(int setting READ setting WRITE setSetting NOTIFY inputsChanged)
    Q_PROPERTY(bool hasPlayback READ hasPlayback WRITE setHasPlayback NOTIFY inputsChanged)
    Q_PROPERTY(QString coverArtId READ coverArtId WRITE setCoverArtId NOTIFY inputsChanged)
    Q_PROPERTY(QString artUrl READ artUrl WRITE setArtUrl NOTIFY inputsChanged)
    // The cover's revision on its library row (0 when it has none): a new
    // revision is new artwork for the blurred layer.
    Q_PROPERTY(int coverArtRevision READ coverArtRevision WRITE setCoverArtRevision NOTIFY inputsChanged)
    // Raises the floor of the artwork scrim (the lyrics page over the artwork).
    Q_PROPERTY(bool dimArtwork READ dimArtwork WRITE setDimArtwork NOTIFY inputsChanged)
    Q_PROPERTY(tarlo::NowPlayingArtworkFailure* sharedArtworkFailure READ sharedArtworkFailure WRITE
                   setSharedArtworkFailure NOTIFY inputsChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY inputsChanged)
    // The built theme: its brightness and colour style (flat areas, tint alpha).
    Q_PROPERTY(tarlo::ThemeData* theme READ theme WRITE setTheme NOTIFY inputsChanged)
    Q_PROPERTY(bool hasTint READ hasTint NOTIFY frameChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY frameChanged)
    // The tint as the surface's decoration: the gradient's top at its style's
    // alpha (into the surface at 70 % of the height), or, with flat surfaces
    // and a flat now-playing area, one colour blended over the surface; none
    // when flat with OLED.
    Q_PROPERTY(QColor tintDecoration READ tintDecoration NOTIFY frameChanged)
    Q_PROPERTY(bool tintPainted READ tintPainted NOTIFY frameChanged)
    Q_PROPERTY(bool tintGradient READ tintGradient NOTIFY frameChanged)
    Q_PROPERTY(bool artworkShown READ artworkShown NOTIFY frameChanged)
    // The artwork the blurred layer loads: "id:<cover>@600" or "url:<art>".
    Q_PROPERTY(QString artworkSourceKey READ artworkSourceKey NOTIFY frameChanged)
    // The blurred-artwork cache key of that source, with the cover's revision.
    Q_PROPERTY(QString artworkKey READ artworkKey NOTIFY frameChanged)
    Q_PROPERTY(bool hasAccent READ hasAccent NOTIFY frameChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY frameChanged)

public:
    using ResolveTint = std::function<QCoro::Task<std::optional<QColor>>(QString coverArtId, QString artUrl, bool dark)>;
    // Watches the colour field of a cover: calls back with the field's
    // colour (or none) now and on every change while the handle is held.
    using WatchFieldColour = std::function<std::shared_ptr<void>(
        QString coverArtId, qint64 revision, std::function<void(std::optional<QColor>)> onColour)>;
    // Watches coverArtImageSourceProvider of (cover, size, revision): calls
    // back with whether it is still loading and its source, now and on
    // every change while the handle is held.
    using WatchImageSource = std::function<std::shared_ptr<void>(
        QString coverArtId, int size, qint64 revision, std::function<void(bool loading, std::optional<QString>)>)>;

    explicit NowPlayingBackdropModel(ResolveTint resolveTint = {}, NowPlayingTintMemory* memory = nullptr,
                                     QObject* parent = nullptr);

    int setting() const { return int(inputs_.setting); }
    void setSetting(int setting);
    bool hasPlayback() const { return inputs_.hasPlayback; }
    void setHasPlayback(bool value);
    QString coverArtId() const { return inputs_.coverArtId; }
    void setCoverArtId(const QString& value);
    QString artUrl() const { return inputs_.artUrl; }
    void setArtUrl(const QString& value);
    int coverArtRevision() const { return int(inputs_.revision); }
    void setCoverArtRevision(int value);
    bool dimArtwork() const { return dimArtwork_; }
    void setDimArtwork(bool value);
    NowPlayingArtworkFailure* sharedArtworkFailure() const { return sharedFailure_; }
    void setSharedArtworkFailure(NowPlayingArtworkFailure* notifier);
    // The lowest scrim alpha: raised with `dimArtwork`, else none.
    std::optional<double> scrimFloor() const;
    bool dark() const { return inputs_.dark; }
    void setDark(bool value);
    void setStyle(const TarloColorStyleData& style);
    ThemeData* theme() const { return theme_; }
    void setTheme(ThemeData* theme);

    bool hasTint() const { return frame_.paintedTint.has_value(); }
    QColor tint() const { return frame_.paintedTint.value_or(QColor()); }
    QColor tintDecoration() const;
    bool tintPainted() const;
    bool tintGradient() const { return tintBackdrop().gradient; }
    bool artworkShown() const { return frame_.artworkShown; }
    // An accent over the shown artwork, from the cover's colour field.
    bool hasAccent() const { return frame_.artworkShown && fieldColour_.has_value(); }
    QColor accent() const;
    // Primary, or the first mix of it toward on-surface that reads at 3:1
    // over the scrimmed field colour; invalid without an accent.
    Q_INVOKABLE QColor accentFor(const QColor& primary, const QColor& onSurface, const QColor& surface) const;
    // What the scrim is tuned against: the cover's field colour for a
    // library cover (none until it is known), else the artwork's mean colour.
    Q_INVOKABLE QColor scrimBase(const QColor& meanColour) const
    {
        return inputs_.coverArtId.isEmpty() ? meanColour : fieldColour_.value_or(QColor());
    }
    void setWatchFieldColour(WatchFieldColour watch);
    // A library cover's blurred artwork is drawn from its image source;
    // while the source is computed the previous artwork stays.
    void setWatchImageSource(WatchImageSource watch);
    std::optional<QColor> fieldColour() const { return frame_.artworkShown ? fieldColour_ : std::nullopt; }
    const NowPlayingBackdropFrame& frame() const { return frame_; }
    QString artworkSourceKey() const { return artworkSource_; }
    QString artworkKey() const { return inputs_.artworkKey.value_or(QString()); }
    // The blurred layer's report: a key that failed shows the tint from now on.
    Q_INVOKABLE void artworkAvailable(const QString& key, bool available);
    // A panel's fill over this backdrop: `color`, or the dark base (the
    // surface in a light theme) at 45 % while the artwork shows.
    Q_INVOKABLE QColor surfaceOver(const QColor& surface, const QColor& color) const
    {
        return surfaceOverArtwork(frame_.artworkShown, style_, surface, color);
    }
    // The style's dark base in a dark theme, else the surface.
    Q_INVOKABLE QColor darkBaseOr(const QColor& surface) const
    {
        return QColor::fromRgba(style_.darkBaseOr(surface.rgba()));
    }
    // The scrim over the blurred artwork for the artwork's mean colour.
    Q_INVOKABLE QColor scrimFor(const QColor& base, const QColor& primary, const QColor& onSurface,
                                const QColor& surface, const QColor& onSurfaceVariant) const;

signals:
    void inputsChanged();
    void frameChanged();

private:
    void rebuild();
    void adoptSharedFailure(bool rebuildAfter);
    void followFieldColour();
    void followImageSource(bool wanted);
    QCoro::Task<void> resolve(QString key, NowPlayingBackdropInputs inputs);

    ResolveTint resolveTint_;
    NowPlayingTintMemory& memory_;
    NowPlayingBackdropState state_;
    NowPlayingBackdropInputs inputs_;
    ArtworkBackdrop tintBackdrop() const;
    TarloColorStyleData style_;
    NowPlayingBackdropFrame frame_;
    QString lastSourceKey_;
    QString artworkSource_;
    bool dimArtwork_ = false;
    WatchFieldColour watchField_;
    std::shared_ptr<void> fieldWatch_;
    QString fieldKey_;
    std::optional<QColor> fieldColour_;
    WatchImageSource watchSource_;
    std::shared_ptr<void> sourceWatch_;
    QString sourceWatchKey_;
    bool sourceLoading_ = false;
    std::optional<QString> coverSource_;
    bool sourceWatchStarting_ = false;
    QPointer<NowPlayingArtworkFailure> sharedFailure_;
    QMetaObject::Connection sharedFailureLink_;
    QPointer<ThemeData> theme_;
};

} // namespace tarlo
