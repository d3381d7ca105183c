#pragma once

#include "features/equalizer/presentation/eq_graph_editor_model.h"
#include "features/equalizer/presentation/eq_page_editing.h"

#include <QObject>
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

signals:
    void graphInputsChanged();
};

// The equalizer page: its texts, states and actions over the controller.
// QML lays it out and decides nothing.
class EqualizerScreenModel : public EqGraphHost {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString unsupportedText READ unsupportedText CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusError READ statusError NOTIFY changed)
    Q_PROPERTY(bool equalizerOn READ equalizerOn NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QVariantList modes READ modes NOTIFY changed)
    Q_PROPERTY(QVariantList notices READ notices NOTIFY changed)
    Q_PROPERTY(QVariantList bands READ bands NOTIFY changed)
    Q_PROPERTY(int selectedBand READ selectedBandIndex NOTIFY changed)
    Q_PROPERTY(QString selectedSummary READ selectedSummary NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(bool discardShown READ discardShown NOTIFY changed)
    Q_PROPERTY(bool legacyNotice READ legacyNotice NOTIFY changed)
    Q_PROPERTY(QString legacyNoticeText READ legacyNoticeText CONSTANT)

public:
    struct Inputs {
        EqController* controller = nullptr;
        EqCapabilities capabilities{true, std::nullopt};
        // The page's back action (the shell's closeEqualizerScreen).
        std::function<void()> close;
    };
    explicit EqualizerScreenModel(Inputs inputs, QObject* parent = nullptr);
    ~EqualizerScreenModel() override;

    bool supported() const { return inputs_.capabilities.supported; }
    bool loaded() const;
    QString unsupportedText() const;
    QString title() const;
    QString statusText() const;
    bool statusError() const;
    bool equalizerOn() const;
    bool pending() const;
    QVariantList modes() const;
    QVariantList notices() const;
    QVariantList bands() const;
    int selectedBandIndex() const;
    QString selectedSummary() const;
    bool canUndo() const;
    bool canRedo() const;
    QString saveLabel() const;
    bool saveEnabled() const;
    bool discardShown() const;
    bool legacyNotice() const;
    QString legacyNoticeText() const;

    Q_INVOKABLE void setEqualizerOn(bool on);
    Q_INVOKABLE void setMode(int mode);
    Q_INVOKABLE void selectBand(int band);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void saveChanges();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissLegacyNotice();
    // Back: the queued work lands, then the page closes.
    Q_INVOKABLE void back();
    // The window lost focus: the work lands; nothing typed is lost.
    Q_INVOKABLE void applicationInactive();

    EqPageEditing& editing() { return *editing_; }

    EqConfiguration graphConfiguration() const override;
    std::optional<int> graphSelection() const override;
    double graphSampleRate() const override;
    bool graphInteractive() const override;
    EqGraphEditorModel::Callbacks graphCallbacks() override;

signals:
    void changed();
    void closed();

private:
    const EqState* state() const;
    void launch(QCoro::Task<bool> task, const QString& what);

    Inputs inputs_;
    std::unique_ptr<EqPageEditing> editing_;
};

} // namespace tarlo
