#pragma once

#include "features/equalizer/presentation/eq_graph_editor_model.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>

#include <memory>
#include <optional>

namespace tarlo {

// The equalizer's response graph: paints what EqGraphEditorModel decides and
// feeds it pointer, wheel and key events. It never changes the
// configuration it shows; the host gets every edit through the callbacks.
class EqGraphItem : public QQuickPaintedItem {
    Q_OBJECT
    // The page (or card) whose configuration it shows and edits.
    Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY optionsChanged)
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY optionsChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY optionsChanged)
    Q_PROPERTY(double minimumRangeDb READ minimumRangeDb WRITE setMinimumRangeDb NOTIFY optionsChanged)
    Q_PROPERTY(double textScale MEMBER textScale_ NOTIFY colorsChanged)
    Q_PROPERTY(QFont labelFont MEMBER labelFont_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryColor MEMBER primary_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryColor MEMBER onPrimary_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor errorColor MEMBER error_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceColor MEMBER onSurface_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariantColor MEMBER onSurfaceVariant_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineColor MEMBER outline_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariantColor MEMBER outlineVariant_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceColor MEMBER surface_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighColor MEMBER surfaceContainerHigh_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighestColor MEMBER surfaceContainerHighest_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseSurfaceColor MEMBER inverseSurface_ NOTIFY colorsChanged)
    Q_PROPERTY(QColor onInverseSurfaceColor MEMBER onInverseSurface_ NOTIFY colorsChanged)

public:
    // Laid-out label texts shared by every graph of the process.
    static constexpr qsizetype kLabelCacheCapacity = 256;

    explicit EqGraphItem(QQuickItem* parent = nullptr);
    ~EqGraphItem() override;

    QObject* host() const { return host_; }
    void setHost(QObject* host);
    bool preview() const { return options_.preview; }
    void setPreview(bool preview);
    bool interactive() const { return options_.interactive; }
    void setInteractive(bool interactive);
    double minimumRangeDb() const { return options_.minimumRangeDb; }
    void setMinimumRangeDb(double range);

    // The host's side: what to show and where edits go.
    void setCallbacks(EqGraphEditorModel::Callbacks callbacks);
    void setInputs(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate);
    EqGraphEditorModel& model() { return *model_; }

    void paint(QPainter* painter) override;

    // How many label layouts the shared cache holds (for tests).
    static qsizetype cachedLabelCount();

signals:
    void optionsChanged();
    void colorsChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildModel();
    void paintLabel(QPainter* painter, const QString& text, QPointF topLeft, const QColor& color, double size,
                    bool bold, bool scaled);
    QSizeF labelSize(const QString& text, double size, bool bold, bool scaled) const;
    QFont fontFor(double size, bool bold, bool scaled) const;

    EqGraphEditorModel::Options options_;
    EqGraphEditorModel::Callbacks callbacks_;
    std::unique_ptr<EqGraphEditorModel> model_;
    EqConfiguration configuration_;
    std::optional<int> selected_;
    double sampleRate_ = 48000;
    std::optional<QPointF> pressAt_;
    bool pressDragging_ = false;
    QPointer<EqGraphHost> host_;
    QMetaObject::Connection hostInputs_;

    double textScale_ = 1;
    QFont labelFont_;
    QColor primary_{0x67, 0x50, 0xa4};
    QColor onPrimary_{Qt::white};
    QColor error_{0xb3, 0x26, 0x1e};
    QColor onSurface_{0x1d, 0x1b, 0x20};
    QColor onSurfaceVariant_{0x49, 0x45, 0x4f};
    QColor outline_{0x79, 0x74, 0x7e};
    QColor outlineVariant_{0xca, 0xc4, 0xd0};
    QColor surface_{0xfe, 0xf7, 0xff};
    QColor surfaceContainerHigh_{0xec, 0xe6, 0xf0};
    QColor surfaceContainerHighest_{0xe6, 0xe0, 0xe9};
    QColor inverseSurface_{0x32, 0x2f, 0x35};
    QColor onInverseSurface_{0xf5, 0xef, 0xf7};
};

} // namespace tarlo
