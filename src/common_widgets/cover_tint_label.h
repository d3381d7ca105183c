/*
 * Carries the data flow of an album card's colour caption between QML bindings and C++. Inputs
 * arrive through the writable properties: the item, the cover's id and revision, the readiness
 * values and the list's movement. Results leave through read-only properties, which are grouped so
 * that one tintChanged covers the colours and the animation flag together, while stateChanged
 * covers the progress of the work. The object is a QML parser-status type, so the engine tells it
 * when its first bindings are in place.
 */
#pragma once

#include "common_widgets/album_card_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarlo {

class AlbumCardHub;
class ThemeAttached;

// The state of an album card's colour caption: when to sample the cover,
// which tint to show and whether to show it without animation. QML draws.
class CoverTintLabelController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The item whose window and theme the caption follows.
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString coverArtId READ coverArtId WRITE setCoverArtId NOTIFY coverChanged)
    Q_PROPERTY(qint64 revision READ revision WRITE setRevision NOTIFY coverChanged)
    // The card's readiness notifier: whether there is one, its value and its instant flag.
    Q_PROPERTY(bool hasReadiness READ hasReadiness WRITE setHasReadiness NOTIFY readinessChanged)
    Q_PROPERTY(bool coverReady READ coverReady WRITE setCoverReady NOTIFY readinessChanged)
    Q_PROPERTY(bool coverInstant READ coverInstant WRITE setCoverInstant NOTIFY readinessChanged)
    // The enclosing list moves (Flickable.moving), or flicks fast.
    Q_PROPERTY(bool scrolling READ scrolling WRITE setScrolling NOTIFY scrollingChanged)
    Q_PROPERTY(bool fastFling READ fastFling WRITE setFastFling NOTIFY scrollingChanged)

    Q_PROPERTY(bool hasTint READ hasTint NOTIFY tintChanged)
    Q_PROPERTY(QColor background READ background NOTIFY tintChanged)
    Q_PROPERTY(QColor text READ text NOTIFY tintChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY tintChanged)
    Q_PROPERTY(bool applyInstantly READ applyInstantly NOTIFY tintChanged)
    Q_PROPERTY(bool settlePending READ settlePending NOTIFY stateChanged)
    Q_PROPERTY(bool fieldRequested READ fieldRequested NOTIFY stateChanged)

public:
    explicit CoverTintLabelController(QObject* parent = nullptr);
    ~CoverTintLabelController() override;

    // The item is held by QPointer, so this turns null by itself once the item is destroyed,
    // without an itemChanged from that alone.
    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    QString coverArtId() const { return coverArtId_; }
    void setCoverArtId(const QString& id);
    qint64 revision() const { return revision_; }
    void setRevision(qint64 revision);
    bool hasReadiness() const { return hasReadiness_; }
    void setHasReadiness(bool has);
    bool coverReady() const { return coverReady_; }
    void setCoverReady(bool ready);
    // Returns the input flag coverInstantFlag_ and not the similarly named instantCover_, which no
    // accessor here exposes.
    bool coverInstant() const { return coverInstantFlag_; }
    void setCoverInstant(bool instant);
    bool scrolling() const { return scrolling_; }
    void setScrolling(bool scrolling);
    bool fastFling() const { return fastFling_; }
    void setFastFling(bool fast);

    bool hasTint() const { return tint_.has_value(); }
    QColor background() const;
    QColor text() const;
    QColor secondaryText() const;
    bool applyInstantly() const { return applyInstantly_; }
    // There is no separate flag: the caption counts as settling for as long as settleTimer_ holds
    // something. Code that ends the wait must therefore also reset that pointer.
    bool settlePending() const { return static_cast<bool>(settleTimer_); }
    bool fieldRequested() const { return sampleRequested_; }
    // Neither a property nor invokable, so only C++ can read it. No key (nullopt) stays distinct
    // from an empty key.
    std::optional<QString> pendingKey() const { return pendingKey_; }

    void classBegin() override {}
    // The QML engine calls this after the initial property values are set. An instance made
    // directly in C++ gets no such call unless its creator makes it.
    void componentComplete() override;

signals:
    void itemChanged();
    // Shared by the id and the revision, so a handler cannot tell from the signal which of them
    // changed.
    void coverChanged();
    void readinessChanged();
    void scrollingChanged();
    void tintChanged();
    void stateChanged();

private:
    AlbumCardHub* hub();
    TarloColorStyleData styleData() const;
    void coverIdentityChanged(bool idChanged);
    void scheduleSettle();
    void settled();
    void refreshTint();
    void requestTint(const QString& key, Argb colour, const TarloColorStyleData& style);
    void applyTint(const CaptionTint& tint, bool instantly);
    void cancelTimer();

    QPointer<QQuickItem> item_;
    QPointer<ThemeAttached> theme_;
    // A connection handle does not disconnect when it is overwritten or destroyed, so it has to be
    // disconnected explicitly before another theme's connection takes its place.
    QMetaObject::Connection themeChanged_;
    QPointer<AlbumCardHub> hub_;
    bool complete_ = false;

    QString coverArtId_;
    qint64 revision_ = 0;
    bool hasReadiness_ = false;
    bool coverReady_ = false;
    bool coverInstantFlag_ = false;
    bool scrolling_ = false;
    bool fastFling_ = false;

    // Type-erased ownership: the deleter is fixed where the pointer is made, so this header needs
    // no timer type.
    std::shared_ptr<void> settleTimer_;
    bool sampleRequested_ = false;
    bool instantCover_ = false;
    std::optional<CoverColourSamples> field_;
    std::optional<CaptionTint> tint_;
    std::optional<QString> pendingKey_;
    bool applyInstantly_ = false;
    // Bumped when the field subscription ends: late answers then drop.
    quint64 subscription_ = 0;
};

} // namespace tarlo
