#pragma once

#include "features/equalizer/presentation/eq_graph_plan.h"

#include <QSizeF>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// What the graph asks the haptics service for (sliders-and-rulers category).
enum class EqGraphHaptic { contextClick, firm, tick };

// The response graph's editing, with no window: it never changes the
// configuration it shows; every edit goes to the host as a start, updates
// and exactly one end or cancel, and the host passes the result back.
class EqGraphEditorModel {
public:
    struct Callbacks {
        std::function<void(int band)> select;
        std::function<void()> editStart;
        std::function<void(const EqConfiguration&)> editUpdate;
        std::function<void()> editEnd;
        std::function<void()> editCancel;
        std::function<void()> preampTap;
        std::function<void(EqGraphHaptic)> haptic;
        // "Select Band" over the candidates; `done` gets the choice, or none
        // when the dialog was dismissed.
        std::function<void(const QList<int>& candidates, std::function<void(std::optional<int>)> done)> chooseBand;
        // Something the picture shows changed.
        std::function<void()> changed;
    };
    struct Options {
        double minimumRangeDb = 24;
        bool compact = false;
        bool interactive = true;
        bool preview = false;
        std::chrono::milliseconds wheelEndDelay{450};
        std::chrono::milliseconds outputDelay{120};
    };
    enum class Key { up, down, left, right, escape };

    static constexpr double kEditRangeDb = 24;

    EqGraphEditorModel(Options options, Callbacks callbacks);
    ~EqGraphEditorModel();
    EqGraphEditorModel(const EqGraphEditorModel&) = delete;
    EqGraphEditorModel& operator=(const EqGraphEditorModel&) = delete;

    // The host's inputs; the samples are made again only when the
    // configuration (by value), the selection or the rate changed.
    void setInputs(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate);
    void setInteractive(bool interactive);
    void setCompact(bool compact) { options_.compact = compact; }
    // The graph area the plot is laid out in.
    void setGraphSize(QSizeF size) { graphSize_ = size; }

    const EqConfiguration& configuration() const { return configuration_; }
    std::optional<int> selected() const { return selected_; }
    const Options& options() const { return options_; }
    const EqGraphSamples& samples() const { return samples_; }
    double rangeDb() const { return rangeDb_; }
    EqGraphGeometry geometry() const { return EqGraphGeometry::forSize(graphSize_, rangeDb_); }
    bool dragging() const { return drag_.has_value(); }
    bool wheelEditing() const { return wheel_.has_value(); }
    quint64 generation() const { return generation_; }

    // Layout of the editor of the given size.
    bool toolbarShown(double editorHeight) const;
    // Wide from 620 at text scale 1, 220 more per extra unit of scale.
    static bool toolbarWide(double editorWidth, double textScale);
    bool readoutShown(double editorHeight) const;

    // Pointer gestures on the plot.
    void pointerDown(QPointF position);
    void tap(QPointF position);
    void dragStart(QPointF position);
    void dragUpdate(QPointF position, bool shift);
    void dragEnd();
    void cancel();
    // True when the graph claims the scroll; false leaves it to the page.
    bool wheel(QPointF position, double dy, bool shift);
    // Ends a pending wheel edit: an end when it changed something, else a cancel.
    void endWheel();
    // True when handled.
    bool key(Key key, bool shift);
    void nudge(int band, double gainStep, double octaveStep);

    // Toolbar.
    bool fitEnabled() const;
    bool rangeWidened() const { return rangeDb_ > kEditRangeDb; }
    void fit();
    bool outputShown() const { return outputShown_; }
    void toggleOutput();
    void revealOutput();
    bool calculating() const { return calculating_; }
    // Preamp plus attenuation while a current result is known.
    std::optional<double> outputOffsetDb() const;
    QString readoutText() const;
    QString preampText() const;
    void preampTap();
    void preampSlideStart();
    void preampSlideChange(double preampDb);
    void preampSlideEnd();
    void preampSlideCancel();
    void preampDragStart();
    void preampDragUpdate(double dy);
    void preampDragEnd();
    void preampDragCancel();
    void nudgePreamp(double stepDb);

    // Band accessibility nodes and the chooser's lines.
    QString bandAccessibleLabel(int band) const;
    QString bandAccessibleValue(int band, double gainDelta = 0) const;
    QString chooserTitle(int band) const;

    // The automatic attenuation the chain will apply: 0 when the
    // configuration cannot be heard at the rate.
    static double calculateOutputGain(const EqConfiguration& configuration, double sampleRate);
    static double qForWheel(double q, double dy, bool shift);
    // Firm when the move from `last` to `next` reaches or crosses 0 dB, a
    // tick for another whole dB, else none.
    static std::optional<EqGraphHaptic> dragHaptic(double last, double next);

private:
    struct Drag {
        EqConfiguration start;
        EqGraphGeometry geometry;
        QPointF down;
        int band = 0;
        double lastGain = 0;
    };
    struct Wheel {
        int band = 0;
        EqConfiguration start;
    };
    void recompute();
    void selectCandidates(const QList<int>& candidates);
    void play(EqGraphHaptic haptic);
    void scheduleHeadroom();
    void calculateHeadroom();
    void notify();
    EqConfiguration withPreamp(double preampDb) const;

    Options options_;
    Callbacks callbacks_;
    EqConfiguration configuration_;
    std::optional<int> selected_;
    double sampleRate_ = 48000;
    QSizeF graphSize_;
    EqGraphSamples samples_;
    double rangeDb_ = kEditRangeDb;
    quint64 generation_ = 0;
    std::optional<QPointF> pointerDown_;
    std::optional<Drag> drag_;
    std::optional<Wheel> wheel_;
    QTimer wheelTimer_;
    double preampDragStart_ = 0;
    double preampDragMovement_ = 0;
    bool outputShown_ = false;
    bool calculating_ = false;
    bool running_ = false;
    qint64 resultGeneration_ = -1;
    double attenuationDb_ = 0;
    QTimer outputTimer_;
    // Results of background work look at this before touching the model.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
