#pragma once

#include "common/required_hook.h"
#include "features/equalizer/presentation/eq_graph_editor_model.h"
#include "features/equalizer/presentation/eq_page_editing.h"
#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "features/equalizer/presentation/eq_band_inspector.h"
#include "features/equalizer/presentation/eq_page_layout.h"
#include "features/equalizer/presentation/eq_preset_actions.h"
#include "features/equalizer/presentation/eq_presets_panel.h"

#include <QObject>
#include <QList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tarlo {

// What a graph item needs from the page that hosts it: the configuration to
// show, the selection, the rate, and where its edits go.
class EqGraphHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual EqConfiguration graphConfiguration() const = 0;
    virtual std::optional<int> graphSelection() const = 0;
    virtual double graphSampleRate() const = 0;
    virtual bool graphInteractive() const = 0;
    virtual EqGraphEditorModel::Callbacks graphCallbacks() = 0;
    // The graph that shows it: how the host ends its wheel edit and turns
    // its output response on.
    virtual void attachGraph(std::function<void()> endWheel, std::function<void()> revealOutput)
    {
        Q_UNUSED(endWheel);
        Q_UNUSED(revealOutput);
    }

signals:
    void graphInputsChanged();
};

// The equalizer page: its texts, states and actions over the controller.
// QML lays it out and decides nothing.
class EqDialogRequests;

// One mode the selector offers.
struct EqModeOption {
    Q_GADGET
    Q_PROPERTY(tarlo::EqEnums::EqMode mode MEMBER mode CONSTANT FINAL)
    Q_PROPERTY(QString shortLabel MEMBER shortLabel CONSTANT FINAL)
    Q_PROPERTY(QString longLabel MEMBER longLabel CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    EqMode mode = EqMode::simple;
    QString shortLabel;
    QString longLabel;
    bool selected = false;
    bool operator==(const EqModeOption&) const = default;
};

// One notice above the graph.
struct EqNoticeRow {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(bool error MEMBER error CONSTANT FINAL)
    Q_PROPERTY(bool retry MEMBER retry CONSTANT FINAL)

public:
    QString text;
    bool error = false;
    bool retry = false;
    bool operator==(const EqNoticeRow&) const = default;
};

// One chip of the band strip.
struct EqBandChip {
    Q_GADGET
    Q_PROPERTY(int index MEMBER index CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString frequencyLabel MEMBER frequencyLabel CONSTANT FINAL)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)

public:
    int index = 0;
    QString label;
    QString frequencyLabel;
    QString accessibleLabel;
    bool enabled = false;
    bool operator==(const EqBandChip&) const = default;
};

// One action of a preset's menu; name is its word, for object names.
struct EqPresetMenuAction {
    Q_GADGET
    Q_PROPERTY(tarlo::eq_preset_action_enums::EqPresetAction value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)

public:
    EqPresetAction value{};
    QString name;
    QString label;
    bool operator==(const EqPresetMenuAction&) const = default;
};

// One entry of the presets list.
struct EqPresetRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString section MEMBER section CONSTANT FINAL)
    // The first entry of its section, which shows the section's title.
    Q_PROPERTY(bool sectionStart MEMBER sectionStart CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)
    Q_PROPERTY(bool builtIn MEMBER builtIn CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::EqPresetMenuAction> actions MEMBER actions CONSTANT FINAL)

public:
    QString key;
    QString section;
    bool sectionStart = false;
    QString title;
    QString subtitle;
    QString icon;
    bool selected = false;
    bool builtIn = false;
    QList<EqPresetMenuAction> actions;
    bool operator==(const EqPresetRow&) const = default;
};

// One entry of the filter type menu.
struct EqFilterTypeOption {
    Q_GADGET
    Q_PROPERTY(tarlo::EqEnums::EqFilterType type MEMBER type CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)

public:
    EqFilterType type = EqFilterType::peaking;
    QString label;
    bool operator==(const EqFilterTypeOption&) const = default;
};

// What the band inspector shows of the selected band.
struct EqInspectorView {
    Q_GADGET
    Q_PROPERTY(bool hasBand MEMBER hasBand CONSTANT FINAL)
    Q_PROPERTY(bool advanced MEMBER advanced CONSTANT FINAL)
    Q_PROPERTY(QString noBandText MEMBER noBandText CONSTANT FINAL)
    Q_PROPERTY(QString note MEMBER note CONSTANT FINAL)
    Q_PROPERTY(bool addEnabled MEMBER addEnabled CONSTANT FINAL)
    Q_PROPERTY(bool deleteShown MEMBER deleteShown CONSTANT FINAL)
    Q_PROPERTY(tarlo::EqParameterTile preampTile MEMBER preampTile CONSTANT FINAL)
    // The selected band's frequency, gain and Q tiles; empty without a band.
    Q_PROPERTY(QList<tarlo::EqParameterTile> tiles MEMBER tiles CONSTANT FINAL)
    // The filter types, the type menu's model.
    Q_PROPERTY(QList<tarlo::EqFilterTypeOption> types MEMBER types CONSTANT FINAL)
    // The selected band, its type and its bandwidth slider; -1 without a band.
    Q_PROPERTY(int band MEMBER band CONSTANT FINAL)
    Q_PROPERTY(int typeIndex MEMBER typeIndex CONSTANT FINAL)
    Q_PROPERTY(bool bandEnabled MEMBER bandEnabled CONSTANT FINAL)
    Q_PROPERTY(double qPosition MEMBER qPosition CONSTANT FINAL)
    Q_PROPERTY(QString qLabel MEMBER qLabel CONSTANT FINAL)
    Q_PROPERTY(QString qAccessibleValue MEMBER qAccessibleValue CONSTANT FINAL)

public:
    bool hasBand = false;
    bool advanced = false;
    QString noBandText;
    QString note;
    bool addEnabled = false;
    bool deleteShown = false;
    EqParameterTile preampTile;
    // The selected band's frequency, gain and Q tiles; empty without a band.
    QList<EqParameterTile> tiles;
    // The filter types, the type menu's model.
    QList<EqFilterTypeOption> types;
    // The selected band, its type and its bandwidth slider; -1 without a band.
    int band = -1;
    int typeIndex = -1;
    bool bandEnabled = false;
    double qPosition = 0;
    QString qLabel;
    QString qAccessibleValue;

    bool operator==(const EqInspectorView&) const = default;
};

class EqualizerScreenModel : public EqGraphHost {
    Q_OBJECT
    // The chooser and dialog requests the page's QML answers.
    Q_PROPERTY(tarlo::EqDialogRequests* dialogs READ dialogs CONSTANT)
    Q_PROPERTY(bool importBusy READ importBusy NOTIFY changed)
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // Loading the stored state failed: the page offers "Retry".
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString unsupportedText READ unsupportedText CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusError READ statusError NOTIFY changed)
    Q_PROPERTY(bool statusDotFilled READ statusDotFilled NOTIFY changed)
    // The selected preset's id ("" for none) and its menu's actions.
    Q_PROPERTY(QString selectedPresetKey READ selectedPresetKey NOTIFY changed)
    Q_PROPERTY(QList<tarlo::EqPresetMenuAction> selectedPresetActions READ selectedPresetActions NOTIFY changed)
    Q_PROPERTY(bool equalizerOn READ equalizerOn NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QList<tarlo::EqModeOption> modes READ modes NOTIFY changed)
    Q_PROPERTY(QList<tarlo::EqNoticeRow> notices READ notices NOTIFY changed)
    Q_PROPERTY(QList<tarlo::EqBandChip> bands READ bands NOTIFY changed)
    Q_PROPERTY(int selectedBand READ selectedBandIndex NOTIFY changed)
    Q_PROPERTY(QString selectedSummary READ selectedSummary NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(bool discardShown READ discardShown NOTIFY changed)
    Q_PROPERTY(bool legacyNotice READ legacyNotice NOTIFY changed)
    Q_PROPERTY(QString legacyNoticeText READ legacyNoticeText CONSTANT)
    // View state: the presets side panel is open (wide desktop form only).
    Q_PROPERTY(bool presetsPanelOpen READ presetsPanelOpen WRITE setPresetsPanelOpen NOTIFY changed)
    // The presets list.
    Q_PROPERTY(QList<tarlo::EqPresetRow> presetEntries READ presetEntries NOTIFY changed)
    // Output Settings.
    Q_PROPERTY(bool autoHeadroom READ autoHeadroom NOTIFY changed)
    Q_PROPERTY(tarlo::EqOutputRows outputRows READ outputRows NOTIFY changed)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY changed)
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY changed)
    Q_PROPERTY(bool undoDeleteShown READ undoDeleteShown NOTIFY changed)
    // {source, target, revision, url}, empty without a source.
    Q_PROPERTY(tarlo::EqSourceAttributionView sourceAttribution READ sourceAttribution NOTIFY changed)
    // The band inspector of the selected band.
    Q_PROPERTY(tarlo::EqInspectorView inspector READ inspector NOTIFY changed)
    // The exact-number entry.
    Q_PROPERTY(bool numberOpen READ numberOpen NOTIFY changed)
    Q_PROPERTY(QString numberField READ numberField NOTIFY changed)
    Q_PROPERTY(QString numberLabel READ numberLabel NOTIFY changed)
    Q_PROPERTY(QString numberRange READ numberRange NOTIFY changed)
    Q_PROPERTY(QString numberUnit READ numberUnit NOTIFY changed)
    Q_PROPERTY(QString numberText READ numberText NOTIFY changed)
    Q_PROPERTY(QString numberError READ numberError NOTIFY changed)

public:
    struct Inputs {
        EqController* controller = nullptr;
        EqCapabilities capabilities{true, std::nullopt};
        // The page's back action (the shell's closeEqualizerScreen).
        RequiredHook<void()> close;
        // An import or export failure, shown as the app's error notice.
        RequiredHook<void(QString)> showErrorNotice;
        // Tests give their own; by default the page's QML dialogs answer.
        EqFileChooser* files = nullptr;
        // Where "Find Headphones in AutoEQ" searches.
        EqDialogRequests::HeadphoneCatalogue headphones;
    };
    explicit EqualizerScreenModel(Inputs inputs, QObject* parent = nullptr);
    ~EqualizerScreenModel() override;

    bool supported() const { return inputs_.capabilities.supported; }
    bool loaded() const;
    bool loadFailed() const;
    // "Retry" after a failed load: the stored state is read again.
    Q_INVOKABLE void reload();
    QString unsupportedText() const;
    QString title() const;
    QString statusText() const;
    bool statusError() const;
    bool statusDotFilled() const;
    QString selectedPresetKey() const;
    QList<EqPresetMenuAction> selectedPresetActions() const;
    bool equalizerOn() const;
    bool pending() const;
    QList<EqModeOption> modes() const;
    QList<EqNoticeRow> notices() const;
    QList<EqBandChip> bands() const;
    int selectedBandIndex() const;
    QString selectedSummary() const;
    bool canUndo() const;
    bool canRedo() const;
    QString saveLabel() const;
    bool saveEnabled() const;
    bool discardShown() const;
    bool legacyNotice() const;
    QString legacyNoticeText() const;

    EqDialogRequests* dialogs() const;
    bool importBusy() const;
    // From File: chooser, preview, then the new preset.
    Q_INVOKABLE void importFromFile();
    // "Find Headphones in AutoEQ": the catalogue dialog, then the preview.
    Q_INVOKABLE void findHeadphones();
    // "Paste Settings": the paste dialog, then the preview.
    Q_INVOKABLE void pasteSettings();
    EqPresetActions& actions() { return *actions_; }

    Q_INVOKABLE void setEqualizerOn(bool on);
    Q_INVOKABLE void setMode(tarlo::EqEnums::EqMode mode);
    Q_INVOKABLE void selectBand(int band);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void saveChanges();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissLegacyNotice();
    // The answer of "Select Band": a band index, or -1 when dismissed.
    Q_INVOKABLE void bandChosen(int band);
    // Back: an open entry only closes; else the queued work lands, then the
    // page closes.
    Q_INVOKABLE void back();
    // A back step from outside the page (the shell's history): true when it
    // only closed an open entry and the step ends here.
    bool closeEntryForBack();
    // The application went inactive: an open entry is cancelled, the work lands.
    Q_INVOKABLE void applicationInactive();

    EqPageEditing& editing() { return *editing_; }

    bool presetsPanelOpen() const { return presetsPanelOpen_; }
    void setPresetsPanelOpen(bool open);
    QList<EqPresetRow> presetEntries() const;
    // A tap on "Custom*" or a preset entry.
    Q_INVOKABLE void choosePreset(const QString& key);
    // The per-preset menu: "duplicate", "export", "rename" or "delete".
    Q_INVOKABLE void presetAction(const QString& key, tarlo::eq_preset_action_enums::EqPresetAction action);
    // "Save as New" of the presets list: the current curve, selected.
    Q_INVOKABLE void saveAsNew();

    bool autoHeadroom() const;
    EqOutputRows outputRows() const;
    QString reasonText() const;
    QString storageNotice() const;
    bool undoDeleteShown() const;
    EqSourceAttributionView sourceAttribution() const;
    Q_INVOKABLE void setAutoHeadroom(bool on);
    Q_INVOKABLE void resetToFlat();
    Q_INVOKABLE void undoDelete();

    EqInspectorView inspector() const;
    // A tile's value line (from inspector.tiles) at its width.
    Q_INVOKABLE QString tileValueLine(const tarlo::EqParameterTile& tile, double width, double textScale) const;
    Q_INVOKABLE void editNumber(const QString& key);
    Q_INVOKABLE void setBandType(tarlo::EqEnums::EqFilterType type);
    Q_INVOKABLE void setBandEnabled(bool on);
    Q_INVOKABLE void addBand();
    Q_INVOKABLE void deleteBand();
    Q_INVOKABLE void editInAdvanced();
    Q_INVOKABLE void discard();
    // The bandwidth slider's drag, in slider positions (0 to 1).
    Q_INVOKABLE void qBegin();
    Q_INVOKABLE void qChange(double position);
    Q_INVOKABLE void qEnd();
    // A cancelled pointer: the Q from before the drag comes back.
    Q_INVOKABLE void qCancel();

    bool numberOpen() const { return editing_->numberOpen(); }
    QString numberField() const;
    QString numberLabel() const;
    QString numberRange() const;
    QString numberUnit() const;
    QString numberText() const { return editing_->numberText(); }
    QString numberError() const { return editing_->numberError().value_or(QString()); }
    Q_INVOKABLE void typeNumber(const QString& text);
    Q_INVOKABLE void nudgeNumber(int direction);
    Q_INVOKABLE void commitNumber();
    Q_INVOKABLE void cancelNumber();

    // The page's sizes (the QML lays them out).
    Q_INVOKABLE bool isWide(double width, double textScale) const { return eqPageIsWide(width, textScale); }
    Q_INVOKABLE bool presetsToggleShown(bool desktop, double windowWidth, bool wide) const
    {
        return eqPresetsToggleShown(desktop, windowWidth, wide);
    }
    Q_INVOKABLE bool sideBySide(bool wide, double width, double height, double textScale) const
    {
        return eqGraphSideBySide(wide, width, height, textScale);
    }
    Q_INVOKABLE bool headerInline(double width, double textScale) const { return eqHeaderInline(width, textScale); }
    Q_INVOKABLE bool modeSegmented(double width, int modes, double textScale) const
    {
        return eqModeSelectorSegmented(width, modes, textScale);
    }
    Q_INVOKABLE double stackedGraphHeight(double width, double height, double textScale, bool advanced) const
    {
        return eqStackedLayout(width, height, textScale, advanced).graphHeight;
    }
    Q_INVOKABLE bool stackedCompact(double width, double height, double textScale, bool advanced) const
    {
        return eqStackedLayout(width, height, textScale, advanced).compact;
    }
    Q_INVOKABLE double sideColumnWidth(double width) const { return eqSideColumnWidth(width); }
    Q_INVOKABLE bool actionBarRoomy(double width, double textScale) const { return eqActionBarRoomy(width, textScale); }
    Q_INVOKABLE bool tilesInRow(double width, double textScale) const { return eqTilesInRow(width, textScale); }
    Q_INVOKABLE bool bandStripWraps(bool wide, int bands, double height) const
    {
        return eqBandStripWraps(wide, bands, height);
    }

    EqConfiguration graphConfiguration() const override;
    std::optional<int> graphSelection() const override;
    double graphSampleRate() const override;
    bool graphInteractive() const override;
    EqGraphEditorModel::Callbacks graphCallbacks() override;
    void attachGraph(std::function<void()> endWheel, std::function<void()> revealOutput) override;

signals:
    void changed();
    void closed();
    // "Select Band" over overlapping handles: one {band, title, summary,
    // checked} per candidate, in band order.
    void bandChoiceRequested(const QVariantList& options);

private:
    const EqState* state() const;
    void launch(QCoro::Task<bool> task, const QString& what);

    Inputs inputs_;
    std::unique_ptr<EqPageEditing> editing_;
    EqDialogRequests* dialogs_ = nullptr;
    std::function<void(std::optional<int>)> bandChoice_;
    std::unique_ptr<EqPresetActions> actions_;
    bool presetsPanelOpen_ = false;
    bool reloading_ = false;
    bool qDragging_ = false;
};

} // namespace tarlo
