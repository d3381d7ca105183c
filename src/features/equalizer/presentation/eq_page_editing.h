#pragma once

#include "common/required_hook.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/equalizer/presentation/eq_number_labels.h"

#include <functional>
#include <optional>

namespace tarlo {

inline constexpr char kEqNumberRangeError[] = "Enter a finite number in the supported range.";

// The equalizer page's side of editing: which band is selected, the exact
// number entry with its live preview, band changes from the inspector and
// graph edits, all turned into controller operations.
class EqPageEditing {
public:
    // The graph's side: none until the graph that shows the page is there.
    struct Hooks {
        // Finishes a pending wheel edit of the graph.
        RequiredHook<void()> endWheel;
        // Turns the graph's output response on.
        RequiredHook<void()> revealOutput;
    };

    explicit EqPageEditing(EqController& controller, std::optional<Hooks> hooks = std::nullopt);
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // None without bands; otherwise the chosen band under the current
    // history key, or the first band.
    std::optional<int> selectedBand() const;
    void selectBand(int band);

    // What the graph shows: the typed value while an entry is open.
    EqConfiguration shownConfiguration() const;

    bool numberOpen() const { return field_.has_value(); }
    std::optional<EqParameter> editingField() const { return field_; }
    std::optional<int> numberBand() const { return numberBand_; }
    // The open entry's edit session.
    std::optional<int> numberSession() const { return field_ ? std::optional<int>(numberSession_) : std::nullopt; }
    const QString& numberText() const { return numberText_; }
    const std::optional<QString>& numberError() const { return numberError_; }
    // False when the field does not apply (a fixed frequency, a band without
    // gain, no band) or an entry is already open.
    bool editNumber(EqParameter field);
    // The preview's outcome, or false when nothing could be read.
    QCoro::Task<bool> typeNumber(QString text);
    QCoro::Task<bool> nudgeNumber(int direction);
    // Done: false and the entry stays open when the text cannot be read.
    QCoro::Task<bool> commitNumber();
    QCoro::Task<void> cancelNumber();

    QCoro::Task<bool> updateBand(int band, EqFilter filter);
    QCoro::Task<bool> addBand();
    QCoro::Task<bool> deleteBand();

    void beginGraph();
    void updateGraph(const EqConfiguration& configuration);
    QCoro::Task<bool> endGraph(bool cancel = false);
    // The Q control's change during its drag.
    void changeQ(double q);

    // Back, page close or quit: the entry is cancelled and the queued work
    // lands before the page goes.
    QCoro::Task<void> leave();
    // The application went inactive: an open entry is cancelled and the
    // queued work lands.
    QCoro::Task<void> applicationInactive();

    // The configuration an entry's text gives, or none when it cannot be read
    // or lies outside the field's range. Untyped: the start unchanged.
    static std::optional<EqConfiguration> readNumber(EqParameter field, const QString& text, bool typed,
                                                     const EqConfiguration& start, std::optional<int> band);
    static double fieldValue(EqParameter field, const EqConfiguration& configuration, std::optional<int> band);
    // "1001.0": the shortest text of the value, whole values with ".0".
    static QString steppedText(double value);

private:
    EqController& controller_;
    std::optional<Hooks> hooks_;
    int selectedBand_ = 0;
    std::optional<QString> selectionKey_;
    std::optional<int> graphSession_;
    std::optional<EqParameter> field_;
    EqConfiguration numberStart_;
    EqConfiguration numberPreview_;
    int numberSession_ = 0;
    std::optional<int> numberBand_;
    bool numberTyped_ = false;
    std::optional<QString> numberError_;
    QString numberText_;
};

} // namespace tarlo
