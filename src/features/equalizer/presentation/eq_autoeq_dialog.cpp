/*
 * Drives the headphone catalogue dialog: it loads an index, filters it by the query and the
 * recommended switch, and downloads the chosen profile as a preset. load and choose set busy_ and
 * launch a detached coroutine, which writes its answer back into the model. After its co_await the
 * coroutine must test self and open_ before touching the model, because the dialog may have closed
 * or been destroyed meanwhile. Whatever ends the dialog goes through close, which hands the
 * preset, or nothing, to inputs_.done once.
 */
#include "features/equalizer/presentation/eq_autoeq_dialog.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/equalizer/data/autoeq_catalogue.h"

#include <QPointer>
#include <QVariantMap>

namespace tarlo {

namespace {

const QString kRefreshFailed = QStringLiteral("Could not refresh. The existing catalogue is still available.");
// With no index loaded there is no existing catalogue to fall back on.
const QString kRefreshFailedWithoutIndex = QStringLiteral("Could not refresh. Check your connection and try again.");
const QString kDownloadFailed = QStringLiteral("Could not download this profile. Check your connection and try again.");

} // namespace

// The dialog's work as free coroutines: the dialog may go while they wait.
struct EqAutoEqDialogRuns {
    // The arguments are held by value, since the coroutine can outlive the call that launched it;
    // catalogue is a bare pointer and must stay alive until its call ends.
    static QCoro::Task<void> load(QPointer<EqAutoEqDialogModel> self, AutoEqCatalogue* catalogue, bool refresh,
                                  int generation)
    {
        std::optional<AutoEqIndex> index;
        bool builtIn = false;
        bool failed = false;
        try {
            if (refresh) {
                index = co_await catalogue->refresh();
            } else {
                LoadedAutoEqIndex loaded = co_await catalogue->loadWithOrigin();
                builtIn = loaded.origin == AutoEqIndexOrigin::builtIn;
                index = std::move(loaded.index);
            }
        } catch (const std::exception&) {
            failed = true;
        }
        // If a newer load has raised generation_, this late answer must not replace its result or
        // clear the busy_ it still needs.
        if (!self || !self->open_ || self->generation_ != generation) {
            co_return;
        }
        // A build without the built-in index and no cached copy loads an
        // empty one: that is no catalogue, not one of revision "".
        if (index && index->entries.isEmpty()) {
            index.reset();
        }
        // A failure leaves index_ and indexBuiltIn_ as they were, so search goes on with the old
        // entries.
        if (failed) {
            self->error_ = self->index_ ? kRefreshFailed : kRefreshFailedWithoutIndex;
        } else {
            self->index_ = std::move(index);
            self->indexBuiltIn_ = builtIn;
            self->error_.clear();
        }
        self->busy_ = false;
        self->recompute();
    }

    static QCoro::Task<void> download(QPointer<EqAutoEqDialogModel> self, AutoEqCatalogue* catalogue, AutoEqIndex index,
                                      AutoEqEntryRef entry, CancellationToken token)
    {
        // Stays empty if the download throws, which is how a failure is told apart below.
        std::optional<EqPreset> preset;
        try {
            preset = co_await catalogue->downloadProfile(std::move(index), std::move(entry), token);
        } catch (const std::exception&) {
        }
        if (!self || !self->open_ || token.isCancelled()) {
            co_return;
        }
        // Cleared before close, which would otherwise cancel the token of a finished download.
        self->download_.reset();
        if (preset) {
            self->close(std::move(preset));
            co_return;
        }
        self->busy_ = false;
        self->error_ = kDownloadFailed;
        emit self->changed();
    }
};

EqAutoEqDialogModel::EqAutoEqDialogModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
    load(false);
}

// Destroying an open dialog still runs done, with no preset, but doesn't emit finished. After an
// earlier close this does nothing.
EqAutoEqDialogModel::~EqAutoEqDialogModel() { close(std::nullopt, false); }

// An earlier error is kept until a load succeeds. With no catalogue the call ends at once with an
// error and launches nothing.
void EqAutoEqDialogModel::load(bool refresh)
{
    const int generation = ++generation_;
    busy_ = true;
    emit changed();
    if (!inputs_.catalogue) {
        busy_ = false;
        error_ = index_ ? kRefreshFailed : kRefreshFailedWithoutIndex;
        emit changed();
        return;
    }
    launchDetached(EqAutoEqDialogRuns::load(QPointer<EqAutoEqDialogModel>(this), inputs_.catalogue, refresh, generation),
                   QStringLiteral("Loading the headphone catalogue"));
}

void EqAutoEqDialogModel::recompute()
{
    results_ = index_ ? index_->search(query_, recommendedOnly_) : QList<AutoEqEntryRef>();
    emit changed();
}

// Works during a load too: the text is kept and recompute applies it once the index arrives. The
// recommended switch, in contrast, is ignored while busy_ is set.
void EqAutoEqDialogModel::setQuery(const QString& query)
{
    if (query == query_) {
        return;
    }
    query_ = query;
    recompute();
}

void EqAutoEqDialogModel::setRecommendedOnly(bool on)
{
    if (on == recommendedOnly_ || busy_) {
        return;
    }
    recommendedOnly_ = on;
    recompute();
}

QList<EqAutoEqResult> EqAutoEqDialogModel::results() const
{
    QList<EqAutoEqResult> rows;
    for (const AutoEqEntryRef& entry : results_) {
        QString detail = entry->source;
        if (entry->recommended) {
            detail += QStringLiteral(" · Recommended");
        }
        rows.append({entry->name, detail});
    }
    return rows;
}

// With an index but no matches, the count shows only while busy; once idle, emptyShown takes over.
bool EqAutoEqDialogModel::countShown() const { return index_ && (!results_.isEmpty() || busy_); }

QString EqAutoEqDialogModel::countText() const { return appLocalizationsEn().resultCount(results_.size()); }

bool EqAutoEqDialogModel::emptyShown() const { return results_.isEmpty() && !busy_; }

// The policy is asked on each call and its answer not kept, so a settings change can take effect
// while the dialog is open.
bool EqAutoEqDialogModel::downloadsAllowed() const
{
    return inputs_.policy().allowsFeature(IntegrationFeature::autoEqCatalogue);
}

QString EqAutoEqDialogModel::policyText() const
{
    // Each line speaks only of the catalogue there is: none yet, the copy of
    // the last refresh, or the built-in one.
    if (downloadsAllowed()) {
        return index_ ? QStringLiteral("Search is available offline. Downloading a new profile requires a connection. "
                                       "Saved presets always work offline.")
                      : QStringLiteral("No catalogue is available yet. Refreshing the catalogue requires a connection. "
                                       "Saved presets always work offline.");
    }
    if (!index_) {
        return QStringLiteral("Refreshing and downloading are turned off in Integrations settings.");
    }
    return indexBuiltIn_ ? QStringLiteral("Refreshing and downloading are turned off in Integrations settings. Search "
                                          "still works from the built-in catalogue.")
                         : QStringLiteral("Refreshing and downloading are turned off in Integrations settings. Search "
                                          "still works from the last refreshed catalogue.");
}

QString EqAutoEqDialogModel::revisionText() const
{
    return index_ ? appLocalizationsEn().catalogueRevision(index_->revision.left(12)) : QString();
}

QString EqAutoEqDialogModel::title() const { return QStringLiteral("Find Headphones in AutoEQ"); }

QString EqAutoEqDialogModel::emptyText() const
{
    return QStringLiteral("No matching headphones. Try the full index or import a profile.");
}

QString EqAutoEqDialogModel::attributionText() const
{
    return QStringLiteral("Headphone corrections from AutoEq by Jaakko Pasanen and its contributors, under the MIT "
                          "licence.");
}

void EqAutoEqDialogModel::refresh()
{
    if (open_ && refreshEnabled()) {
        load(true);
    }
}

void EqAutoEqDialogModel::choose(int row)
{
    if (!open_ || !rowsEnabled() || !index_ || row < 0 || row >= results_.size() || !inputs_.catalogue) {
        return;
    }
    busy_ = true;
    error_.clear();
    emit changed();
    const CancellationToken token;
    download_ = token;
    // The coroutine gets its own index and entry, so a later search or refresh doesn't change
    // which profile was chosen. Its token is a copy of the one in download_, through which close
    // cancels it.
    launchDetached(EqAutoEqDialogRuns::download(QPointer<EqAutoEqDialogModel>(this), inputs_.catalogue, *index_,
                                                results_[row], token),
                   QStringLiteral("Downloading a headphone profile"));
}

void EqAutoEqDialogModel::cancel() { close(std::nullopt); }

void EqAutoEqDialogModel::close(std::optional<EqPreset> preset, bool notify)
{
    if (!open_) {
        return;
    }
    // Set before cancelling and before done, so a coroutine resumed by either, or a second close,
    // finds the dialog closed and stops.
    open_ = false;
    if (download_) {
        std::exchange(download_, std::nullopt)->cancel(QStringLiteral("The catalogue dialog closed"));
    }
    // done must leave this model alive, because finished is emitted from it afterwards.
    inputs_.done(std::move(preset));
    if (notify) {
        emit finished();
    }
}

} // namespace tarlo
