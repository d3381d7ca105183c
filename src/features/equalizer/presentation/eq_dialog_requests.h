#pragma once

#include "common/completer.h"
#include "features/equalizer/presentation/eq_preset_actions.h"
#include "features/integrations/domain/integration_policy.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace tarlo {

// The presets' choice dialogs and their answers; the page shows the dialog
// of the kind asked and hands back the button pressed, none for Cancel. The
// buttons' objectNames end in the answer's word.
namespace eq_choice_enums {
Q_NAMESPACE
enum class EqChoiceDialog { deleteWithDrafts, editInAdvanced, discardChanges };
Q_ENUM_NS(EqChoiceDialog)
enum class EqChoiceAnswer { none, save, discard, resume, copy, confirm };
Q_ENUM_NS(EqChoiceAnswer)
} // namespace eq_choice_enums
using eq_choice_enums::EqChoiceAnswer;
using eq_choice_enums::EqChoiceDialog;

class AutoEqCatalogue;
class EqAutoEqDialogModel;
class StateCell;

// One filter row of the import preview, in words.
struct EqPreviewFilterRow {
    Q_GADGET
    Q_PROPERTY(QString number MEMBER number CONSTANT FINAL)
    Q_PROPERTY(QString type MEMBER type CONSTANT FINAL)
    Q_PROPERTY(QString frequency MEMBER frequency CONSTANT FINAL)
    Q_PROPERTY(QString gain MEMBER gain CONSTANT FINAL)
    Q_PROPERTY(QString q MEMBER q CONSTANT FINAL)
    Q_PROPERTY(QString state MEMBER state CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)

public:
    QString number;
    QString type;
    QString frequency;
    // An em dash for a filter type without gain.
    QString gain;
    QString q;
    // "On" or "Off".
    QString state;
    bool enabled = false;
    bool operator==(const EqPreviewFilterRow&) const = default;
};

// What the open import preview shows besides the name: the chips, the
// source line, its address and revision, the notes and the filter rows.
// Empty while no preview is open.
struct EqImportPreview {
    Q_GADGET
    Q_PROPERTY(QString modeLabel MEMBER modeLabel CONSTANT FINAL)
    Q_PROPERTY(QString filterCount MEMBER filterCount CONSTANT FINAL)
    Q_PROPERTY(QString preampChip MEMBER preampChip CONSTANT FINAL)
    Q_PROPERTY(QString sourceLine MEMBER sourceLine CONSTANT FINAL)
    Q_PROPERTY(QString url MEMBER url CONSTANT FINAL)
    Q_PROPERTY(QString revision MEMBER revision CONSTANT FINAL)
    Q_PROPERTY(QStringList notes MEMBER notes CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::EqPreviewFilterRow> filters MEMBER filters CONSTANT FINAL)
    Q_PROPERTY(QString responseValue MEMBER responseValue CONSTANT FINAL)

public:
    QString modeLabel;
    QString filterCount;
    QString preampChip;
    // The measurement source and target; empty without a source.
    QString sourceLine;
    QString url;
    QString revision;
    // One note per warning code.
    QStringList notes;
    QList<EqPreviewFilterRow> filters;
    // The response card's spoken value.
    QString responseValue;
    bool operator==(const EqImportPreview&) const = default;
};

// The file chooser and the presets dialogs as requests to QML: each request
// is a signal the page's dialogs answer through one of the slots. One
// request at a time; a new one, or the page going, answers the old with none.
class EqDialogRequests : public QObject, public EqFileChooser, public EqPresetDialogs {
    Q_OBJECT
    Q_PROPERTY(tarlo::EqImportPreview preview READ preview NOTIFY previewChanged)
    // The previewed configuration, for its response card.
    Q_PROPERTY(QVariant previewConfiguration READ previewConfiguration NOTIFY previewChanged)
public:
    using QObject::QObject;
    ~EqDialogRequests() override;

    // Where "Find Headphones in AutoEQ" searches; without one it answers none.
    struct HeadphoneCatalogue {
        AutoEqCatalogue* catalogue = nullptr;
        std::function<IntegrationPolicy()> policy;
        // Changes when the policy does (the open dialog rebuilds).
        StateCell* policyCell = nullptr;
    };
    void setHeadphoneCatalogue(HeadphoneCatalogue catalogue) { headphones_ = std::move(catalogue); }

    QCoro::Task<std::optional<QString>> openFile(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> askName(QString initialName) override;
    QCoro::Task<std::optional<PreviewAnswer>> previewImport(EqPreset preset, QString suggestedName,
                                                            QList<EqImportWarning> warnings) override;
    QCoro::Task<std::optional<EqImportResult>> paste() override;
    QCoro::Task<std::optional<EqPreset>> findHeadphones() override;
    QCoro::Task<std::optional<DeleteChoice>> deleteWithDrafts() override;
    QCoro::Task<std::optional<AdvancedChoice>> editInAdvanced() override;
    QCoro::Task<bool> confirmDiscard() override;

    EqImportPreview preview() const { return preview_ ? previewTexts_ : EqImportPreview(); }
    QVariant previewConfiguration() const;
    // The texts of a preview (tests read them without a window).
    static EqImportPreview previewTexts(const EqPreset& preset, const QList<EqImportWarning>& warnings);

    // The chooser's answers, as local file URLs.
    Q_INVOKABLE void fileChosen(const QUrl& file);
    // A name blank after trimming is refused: false, and the request stays
    // open so the dialog can keep showing its error.
    Q_INVOKABLE bool nameChosen(const QString& name);
    Q_INVOKABLE bool previewAnswered(const QString& name, bool enable);
    Q_INVOKABLE void cancelled();
    // The answer of a choice dialog: save or discard (delete with drafts),
    // resume or copy (Edit in Advanced), confirm (Discard Changes); none for
    // Cancel. An answer another dialog offers counts as none.
    Q_INVOKABLE void choiceAnswered(tarlo::eq_choice_enums::EqChoiceAnswer answer);
    // "Preview Preset" of the paste dialog: the error text to show, or empty
    // once the text was read and the request answered.
    Q_INVOKABLE QString pasteSubmitted(const QString& text, bool fixedBand);

signals:
    void openFileRequested(const QStringList& nameFilters);
    void saveFileRequested(const QString& suggestedName);
    void nameRequested(const QString& initialName);
    // Texts of the preview: the suggested name, the mode's label, the filter
    // count and the warnings in words.
    void previewRequested(const QString& suggestedName, const QString& modeLabel, const QString& filterCount,
                          const QStringList& warnings);
    void pasteRequested();
    // "delete", "advanced" or "discard": the dialog to show.
    void choiceRequested(tarlo::eq_choice_enums::EqChoiceDialog kind);
    void previewChanged();
    // The catalogue dialog over its own model; it answers by itself.
    void headphonesRequested(tarlo::EqAutoEqDialogModel* dialog);

private:
    void answerOpenWithNone();
    // Answers the open request with none and makes the new one.
    template <typename T>
    Completer<T> newRequest(std::optional<Completer<T>>& slot);

    std::optional<Completer<std::optional<QString>>> file_;
    std::optional<Completer<std::optional<QString>>> name_;
    std::optional<Completer<std::optional<PreviewAnswer>>> preview_;
    std::optional<Completer<std::optional<EqImportResult>>> paste_;
    std::optional<Completer<EqChoiceAnswer>> choice_;
    EqImportPreview previewTexts_;
    EqConfiguration previewConfiguration_;
    HeadphoneCatalogue headphones_;
    QPointer<EqAutoEqDialogModel> headphonesDialog_;
};

} // namespace tarlo
