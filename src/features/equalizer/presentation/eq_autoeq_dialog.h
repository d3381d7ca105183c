#pragma once

#include "common/cancellation_token.h"
#include "common/required_hook.h"
#include "features/equalizer/domain/autoeq_index.h"
#include "features/equalizer/domain/eq_presets.h"
#include "features/integrations/domain/integration_policy.h"

#include <QObject>
#include <QList>

#include <functional>
#include <optional>

namespace tarlo {

class AutoEqCatalogue;

// One search result: the headphone's name and where its profile comes from.
struct EqAutoEqResult {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT FINAL)

public:
    QString name;
    QString detail;
    bool operator==(const EqAutoEqResult&) const = default;
};

// "Find Headphones in AutoEQ": the catalogue's index searched offline, a
// refresh and one profile's download while the policy allows them. Closes
// once, with the downloaded preset or with none; a download still running
// then is aborted, not only ignored.
class EqAutoEqDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool recommendedOnly READ recommendedOnly WRITE setRecommendedOnly NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // In index order.
    Q_PROPERTY(QList<tarlo::EqAutoEqResult> results READ results NOTIFY changed)
    Q_PROPERTY(bool countShown READ countShown NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY changed)
    Q_PROPERTY(bool downloadsAllowed READ downloadsAllowed NOTIFY changed)
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY changed)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)
    Q_PROPERTY(QString policyText READ policyText NOTIFY changed)
    Q_PROPERTY(QString revisionText READ revisionText NOTIFY changed)

public:
    struct Inputs {
        AutoEqCatalogue* catalogue = nullptr;
        // The current integration policy; policyChanged() rebuilds.
        RequiredHook<IntegrationPolicy()> policy;
        // Called once, when the dialog closes.
        RequiredHook<void(std::optional<EqPreset>)> done;
    };
    // The first load starts at once.
    explicit EqAutoEqDialogModel(Inputs inputs, QObject* parent = nullptr);
    ~EqAutoEqDialogModel() override;

    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool recommendedOnly() const { return recommendedOnly_; }
    void setRecommendedOnly(bool on);
    bool busy() const { return busy_; }
    QString errorText() const { return error_; }
    QList<EqAutoEqResult> results() const;
    bool countShown() const;
    QString countText() const;
    bool emptyShown() const;
    bool downloadsAllowed() const;
    bool rowsEnabled() const { return downloadsAllowed() && !busy_; }
    bool refreshEnabled() const { return downloadsAllowed() && !busy_; }
    QString policyText() const;
    QString revisionText() const;
    bool open() const { return open_; }

    Q_INVOKABLE QString title() const;
    Q_INVOKABLE QString emptyText() const;
    Q_INVOKABLE QString attributionText() const;

    Q_INVOKABLE void refresh();
    // Downloads the profile of the result at `row`; the dialog closes with it.
    Q_INVOKABLE void choose(int row);
    // Cancel or dismissed: closes with none.
    Q_INVOKABLE void cancel();
    // The policy cell changed.
    void policyChanged() { emit changed(); }

signals:
    void changed();
    void finished();

private:
    friend struct EqAutoEqDialogRuns;
    void load(bool refresh);
    void recompute();
    void close(std::optional<EqPreset> preset, bool notify = true);

    Inputs inputs_;
    std::optional<AutoEqIndex> index_;
    // The index is the application's own, not a refreshed copy.
    bool indexBuiltIn_ = false;
    QList<AutoEqEntryRef> results_;
    QString query_;
    bool recommendedOnly_ = true;
    bool busy_ = true;
    QString error_;
    int generation_ = 0;
    bool open_ = true;
    std::optional<CancellationToken> download_;
};

} // namespace tarlo
