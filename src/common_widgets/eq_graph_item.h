/*
 * Declares the QML item for the equalizer graph and the value type that describes one band to
 * assistive technology. The item owns an EqGraphEditorModel, and its read-only properties and most
 * invokables forward straight to it. Data comes from a host object, or from the configuration and
 * sampleRate properties when there is none. Options, inputs and callbacks are also kept here,
 * since several setters replace the model and the new one has to be filled again.
 */
#pragma once

#include "features/equalizer/presentation/eq_graph_editor_model.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarlo {

// One band's node for assistive technology: a 48 × 48 item over its
// handle, kept inside the graph.
struct EqGraphBandNode {
    // Handed to QML by value as a snapshot. The properties are constant because a node is not
    // updated in place: after nodesChanged, QML reads a whole new list.
    Q_GADGET
    QML_VALUE_TYPE(eqGraphBandNode)
    Q_PROPERTY(int band MEMBER band CONSTANT FINAL)
    Q_PROPERTY(double x MEMBER x CONSTANT FINAL)
    Q_PROPERTY(double y MEMBER y CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString increasedValue MEMBER increasedValue CONSTANT FINAL)
    Q_PROPERTY(QString decreasedValue MEMBER decreasedValue CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)
    Q_PROPERTY(bool hasGain MEMBER hasGain CONSTANT FINAL)

public:
    // Zero-based index into the configuration's filters; the number painted on the handle is one
    // higher.
    int band = 0;
    // Top left corner of the 48 px box in the graph's coordinates, not the centre of the handle.
    // Near an edge the box is shifted inwards, so the handle is then off its centre.
    double x = 0;
    double y = 0;
    QString label;
    QString value;
    // The texts for a step of 0.1 up and down, worked out ahead without changing the
    // configuration.
    QString increasedValue;
    QString decreasedValue;
    bool selected = false;
    // Follows from the filter type alone, not from the current gain.
    bool hasGain = false;
    bool operator==(const EqGraphBandNode&) const = default;
};

// The equalizer's response graph: paints what EqGraphEditorModel decides and
// feeds it pointer, wheel and key events. It never changes the
// configuration it shows; the host gets every edit through the callbacks.
class EqGraphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The page (or card) whose configuration it shows and edits.
    Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY optionsChanged)
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY optionsChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY optionsChanged)
    Q_PROPERTY(double minimumRangeDb READ minimumRangeDb WRITE setMinimumRangeDb NOTIFY optionsChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY optionsChanged)
    // Without a host (the read-only cards): the configuration shown and its rate.
    Q_PROPERTY(QVariant configuration READ configurationValue WRITE setConfigurationValue NOTIFY optionsChanged)
    Q_PROPERTY(double sampleRate READ sampleRate WRITE setSampleRate NOTIFY optionsChanged)
    // The toolbar, the readout and the band nodes, from the editor's state.
    Q_PROPERTY(bool fitEnabled READ fitEnabled NOTIFY modelChanged)
    Q_PROPERTY(bool rangeWidened READ rangeWidened NOTIFY modelChanged)
    Q_PROPERTY(bool outputShown READ outputShown NOTIFY modelChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY modelChanged)
    Q_PROPERTY(QString readoutText READ readoutText NOTIFY modelChanged)
    Q_PROPERTY(QString preampText READ preampText NOTIFY modelChanged)
    Q_PROPERTY(double preampDb READ preampDb NOTIFY modelChanged)
    Q_PROPERTY(QList<tarlo::EqGraphBandNode> bandNodes READ bandNodes NOTIFY nodesChanged)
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

    // Builds the first model at once, so the inline accessors below can use model_ without a
    // check.
    explicit EqGraphItem(QQuickItem* parent = nullptr);
    ~EqGraphItem() override;

    QObject* host() const { return host_; }
    // Takes over the host's callbacks and current inputs at once and follows its changes from then
    // on. The host is not owned.
    void setHost(QObject* host);
    bool preview() const { return options_.preview; }
    // Replaces the model, as does setMinimumRangeDb. setInteractive and setCompact change the
    // existing one instead.
    void setPreview(bool preview);
    bool interactive() const { return options_.interactive; }
    void setInteractive(bool interactive);
    double minimumRangeDb() const { return options_.minimumRangeDb; }
    void setMinimumRangeDb(double range);
    bool compact() const { return options_.compact; }
    void setCompact(bool compact);
    // Returns the stored copy, which with a host is the configuration last pulled from it.
    QVariant configurationValue() const { return QVariant::fromValue(configuration_); }
    // Has no effect while a host is attached, and the same holds for setSampleRate.
    void setConfigurationValue(const QVariant& configuration);
    double sampleRate() const { return sampleRate_; }
    void setSampleRate(double rate);

    // Read live from the model, so QML sees a new value only once modelChanged has been emitted.
    bool fitEnabled() const { return model_->fitEnabled(); }
    bool rangeWidened() const { return model_->rangeWidened(); }
    bool outputShown() const { return model_->outputShown(); }
    bool dragging() const { return model_->dragging(); }
    QString readoutText() const { return model_->readoutText(); }
    QString preampText() const { return model_->preampText(); }
    double preampDb() const { return model_->configuration().preampDb; }
    QList<EqGraphBandNode> bandNodes() const;

    // The editor's layout for its own size.
    Q_INVOKABLE bool toolbarShown(double editorHeight) const { return model_->toolbarShown(editorHeight); }
    // Depends on its arguments only: the text scale is the one passed in, not the textScale
    // property.
    Q_INVOKABLE bool toolbarWide(double editorWidth, double textScale) const
    {
        return EqGraphEditorModel::toolbarWide(editorWidth, textScale);
    }
    Q_INVOKABLE bool readoutShown(double editorHeight) const { return model_->readoutShown(editorHeight); }
    Q_INVOKABLE void fit() { model_->fit(); }
    Q_INVOKABLE void toggleOutput() { model_->toggleOutput(); }
    // The preamp gestures go straight to the model, and the item tracks no state for them. This
    // differs from drags on the graph itself, where pressAt_ and pressDragging_ decide what the
    // model is told.
    Q_INVOKABLE void preampTap() { model_->preampTap(); }
    Q_INVOKABLE void preampSlideStart() { model_->preampSlideStart(); }
    Q_INVOKABLE void preampSlideChange(double preampDb) { model_->preampSlideChange(preampDb); }
    Q_INVOKABLE void preampSlideEnd() { model_->preampSlideEnd(); }
    Q_INVOKABLE void preampSlideCancel() { model_->preampSlideCancel(); }
    Q_INVOKABLE void preampDragStart() { model_->preampDragStart(); }
    Q_INVOKABLE void preampDragUpdate(double dy) { model_->preampDragUpdate(dy); }
    Q_INVOKABLE void preampDragEnd() { model_->preampDragEnd(); }
    Q_INVOKABLE void preampDragCancel() { model_->preampDragCancel(); }
    Q_INVOKABLE void nudgePreamp(double stepDb) { model_->nudgePreamp(stepDb); }
    // "Preamp 1.5 dB" (the slider) and "+1.5 dB" moved by `delta` (the narrow control).
    Q_INVOKABLE QString preampSliderValue(double preampDb) const;
    // The sum is limited to -60 to 24 dB before formatting, so a step past the end reads as the
    // limit.
    Q_INVOKABLE QString preampNodeValue(double delta) const;
    // A band node's actions.
    Q_INVOKABLE void selectBandNode(int band);
    // Goes directly to the model, whereas selectBandNode asks the host through its callback,
    // because the selection belongs to the host.
    Q_INVOKABLE void nudgeBandNode(int band, double gainStep) { model_->nudge(band, gainStep, 0); }

    // The host's side: what to show and where edits go.
    void setCallbacks(EqGraphEditorModel::Callbacks callbacks);
    // Stores copies, so the caller need not keep the configuration alive. It repaints and emits
    // modelChanged even if nothing differs.
    void setInputs(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate);
    // Do not keep the reference: changing the host, the callbacks, the preview flag or the minimum
    // range destroys this model.
    EqGraphEditorModel& model() { return *model_; }

    void paint(QPainter* painter) override;

    // How many label layouts the shared cache holds (for tests).
    static qsizetype cachedLabelCount();

signals:
    // Shared by the host and all options, so one change makes QML read every property bound to it
    // again.
    void optionsChanged();
    void colorsChanged();
    // Also triggers nodesChanged, through a connection made in the constructor.
    void modelChanged();
    // The band nodes moved or changed.
    void nodesChanged();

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
    // Width and height of a label as paintLabel draws it with the same arguments.
    QSizeF labelSize(const QString& text, double size, bool bold, bool scaled) const;
    // The single place where text scale, its cap and the weight are applied, so measuring and
    // painting agree.
    QFont fontFor(double size, bool bold, bool scaled) const;

    // Passed to every new model; the setters change it first and then rebuild or update the model.
    EqGraphEditorModel::Options options_;
    // Held as the host gave them. The version that also repaints and signals exists only inside
    // the model.
    EqGraphEditorModel::Callbacks callbacks_;
    // Set from the constructor on, but replaced by each rebuildModel.
    std::unique_ptr<EqGraphEditorModel> model_;
    // The last inputs, together with the two fields below, kept for feeding a new model.
    EqConfiguration configuration_;
    std::optional<int> selected_;
    double sampleRate_ = 48000;
    // Where the button went down; empty when no press is being followed, in which case moves and
    // releases are ignored.
    std::optional<QPointF> pressAt_;
    // True only while pressAt_ is set and the pointer has moved past the drag distance.
    bool pressDragging_ = false;
    // Turns null by itself when the host is destroyed, after which the configuration and
    // sampleRate properties take effect again.
    QPointer<EqGraphHost> host_;
    // Kept so that setHost can cut the link to the old host before it connects the new one.
    QMetaObject::Connection hostInputs_;

    // The value as set; fontFor caps it when it picks a pixel size.
    double textScale_ = 1;
    QFont labelFont_;
    // The colours here and below are defaults that hold until QML sets the matching properties.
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
