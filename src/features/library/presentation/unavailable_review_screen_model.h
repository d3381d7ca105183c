#pragma once

#include "common/required_hook.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/unavailable_review.h"
#include "features/library/presentation/list_body_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConfigNotifier;

// The relink preview: the unavailable item, the chosen replacement and the
// references that move, one line each. Empty while no preview is open.
struct RelinkPreview {
    Q_GADGET
    Q_PROPERTY(QString oldTitle MEMBER oldTitle CONSTANT FINAL)
    Q_PROPERTY(QString oldSubtitle MEMBER oldSubtitle CONSTANT FINAL)
    Q_PROPERTY(QString newTitle MEMBER newTitle CONSTANT FINAL)
    Q_PROPERTY(QString newSubtitle MEMBER newSubtitle CONSTANT FINAL)
    Q_PROPERTY(QStringList lines MEMBER lines CONSTANT FINAL)

public:
    QString oldTitle;
    QString oldSubtitle;
    QString newTitle;
    QString newSubtitle;
    QStringList lines;
    bool operator==(const RelinkPreview&) const = default;
};

// One entry of the review list as QML reads it; rowId is -1 but on cards.
struct ReviewEntryView {
    Q_GADGET
    Q_PROPERTY(tarlo::unavailable_review_enums::ReviewEntryKind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(qint64 rowId MEMBER rowId CONSTANT FINAL)
    Q_PROPERTY(QString reason MEMBER reason CONSTANT FINAL)
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)
    Q_PROPERTY(bool hasCandidates MEMBER hasCandidates CONSTANT FINAL)
    Q_PROPERTY(bool offersRemoveAll MEMBER offersRemoveAll CONSTANT FINAL)

public:
    ReviewEntryKind kind = ReviewEntryKind::card;
    QString title;
    QString subtitle;
    qint64 rowId = -1;
    QString reason;
    bool liked = false;
    bool hasCandidates = false;
    bool offersRemoveAll = false;
    bool operator==(const ReviewEntryView&) const = default;
};

// One replacement the picker offers.
struct ReviewPickerEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)

public:
    QString id;
    QString title;
    QString subtitle;
    bool operator==(const ReviewPickerEntry&) const = default;
};

// View-model of the review of unavailable items ("/settings/unavailable-items"):
// the pending rows of the signed-in server as entries, keep and remove from
// liked (after a question), and the relink flow: pick a replacement, see
// what moves, relink.
class UnavailableReviewScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState status READ status NOTIFY changed)
    Q_PROPERTY(QList<tarlo::ReviewEntryView> entries READ entries NOTIFY changed)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY dialogsChanged)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QList<tarlo::ReviewPickerEntry> pickerEntries READ pickerEntries NOTIFY dialogsChanged)
    Q_PROPERTY(bool previewOpen READ previewOpen NOTIFY dialogsChanged)
    Q_PROPERTY(tarlo::RelinkPreview preview READ preview NOTIFY dialogsChanged)
public:
    struct Deps {
        TarloDatabase& database;
        ServerConfigNotifier& serverConfig;
        // The custom download folder as the settings hold it now.
        RequiredHook<std::optional<QString>()> customDownloadFolder;
    };
    struct Hooks {
        RequiredHook<void(const QString& message)> notifyInfo;
        RequiredHook<void(const QString& message)> notifyError;
    };

    UnavailableReviewScreenModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~UnavailableReviewScreenModel() override;

    ListBodyState status() const;
    QList<ReviewEntryView> entries() const;
    const UnavailableReviewData& data() const { return data_; }
    bool confirmOpen() const { return !pendingRemoval_.isEmpty(); }
    QString confirmMessage() const { return confirmMessage_; }
    bool pickerOpen() const { return pickerRow_.has_value(); }
    QList<ReviewPickerEntry> pickerEntries() const { return pickerEntries_; }
    bool previewOpen() const { return previewRow_.has_value(); }
    RelinkPreview preview() const { return preview_; }

    Q_INVOKABLE void keep(qint64 rowId);
    Q_INVOKABLE void keepAll();
    Q_INVOKABLE void askRemove(qint64 rowId);
    Q_INVOKABLE void askRemoveAll();
    Q_INVOKABLE void answerRemove(bool confirmed);
    Q_INVOKABLE void possibleReplacements(qint64 rowId);
    Q_INVOKABLE void findMatch(qint64 rowId);
    // The picker's choice; an empty id dismisses it.
    Q_INVOKABLE void pick(const QString& id);
    Q_INVOKABLE void answerPreview(bool confirmed);

signals:
    void changed();
    void dialogsChanged();

private:
    // Where cached and downloaded audio may lie: a relink deletes nothing else.
    QStringList cachedFileRoots() const;
    void followServer();
    void received();
    std::optional<ReviewRow> rowById(qint64 id) const;
    void openPicker(const ReviewRow& row, QList<ReviewPickerEntry> entries);
    void notify(const QString& message, bool error);

    Deps deps_;
    Hooks hooks_;
    std::optional<qint64> serverId_;
    std::unique_ptr<Watch<QList<ReviewRow>>> watch_;
    bool loaded_ = false;
    bool failed_ = false;
    quint64 generation_ = 0;
    UnavailableReviewData data_;
    QList<ReviewRow> pendingRemoval_;
    QString confirmMessage_;
    std::optional<ReviewRow> pickerRow_;
    QList<ReviewPickerEntry> pickerEntries_;
    std::optional<ReviewRow> previewRow_;
    QString previewNewId_;
    RelinkPreview preview_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
