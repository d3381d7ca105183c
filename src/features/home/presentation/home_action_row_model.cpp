/*
 * Turns two shared filter settings and the personal radio's state into the values of the home
 * action row, and a press into a start, a retry or a stop. The filters choose an availability
 * query, which is remade when their pair changes. Filters, query and radio all report through the
 * one changed signal, and the button is computed afresh from current state when it is read. A
 * start runs as a detached coroutine, and its result becomes an error notice, an opened player, or
 * both.
 */
#include "features/home/presentation/home_action_row_model.h"

#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/mixes/data/personal_radio_notifier.h"
#include "providers/preference_cells.h"

#include <QPointer>

namespace tarlo {

// Reaching the retry limit outranks enabled for label and icon, while busy outranks both but for
// the icon alone: busy and enabled below the limit gives the spinner with the label "Stop Radio".
HomeRadioButton homeRadioButton(bool busy, bool enabled, int retryCount, bool available)
{
    HomeRadioButton b;
    const bool exhausted = retryCount >= PersonalRadioNotifier::kRetriesBeforeExhaustion;
    b.label = exhausted ? QStringLiteral("Retry Radio") : enabled ? QStringLiteral("Stop Radio")
                                                                  : QStringLiteral("Instant Radio");
    b.icon = busy ? HomeRadioIcon::busy : exhausted ? HomeRadioIcon::refresh
                                    : enabled ? HomeRadioIcon::stop
                                              : HomeRadioIcon::radio;
    // An enabled radio must stay pressable so it can be stopped, even when the library has nothing
    // available for these filters.
    b.enabled = !busy && (available || enabled);
    return b;
}

HomeRadioStartOutcome homeRadioStartOutcome(int insertedCount, RecommendationIssue issue,
                                            RecommendationIssue secondaryIssue)
{
    HomeRadioStartOutcome o;
    if (insertedCount <= 0) {
        o.errorNotice = issue == RecommendationIssue::empty
            ? QStringLiteral("No playable songs match these filters.")
            : QString::fromUtf8("Couldn\u2019t start radio. Check your connection or try again.");
        return o;
    }
    o.expandPlayer = true;
    // The second issue does not undo the start: songs were inserted, so the player still opens and
    // the notice comes on top.
    if (secondaryIssue == RecommendationIssue::invalidKey) {
        o.errorNotice = QStringLiteral("Last.fm rejected the API key. Update it in Settings and retry.");
    }
    return o;
}

HomeActionRowModel::HomeActionRowModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , hooks_(std::move(hooks))
    , library_(&deps.database.libraryDao())
{
    PreferenceCells& prefs = deps_.preferences;
    // The query is renewed before the signal, so a listener that reads radioAvailable() gets the
    // answer for the new filter pair.
    auto filtersChanged = [this] {
        watchAvailability();
        emit changed();
    };
    connect(&prefs.homeLikedOnlyFilter(), &StateCell::changed, this, filtersChanged);
    connect(&prefs.downloadedOnlyFilter(), &StateCell::changed, this, filtersChanged);
    connect(&deps_.personalRadio, &PersonalRadioNotifier::stateChanged, this, &HomeActionRowModel::changed);
    watchAvailability();
}

HomeActionRowModel::~HomeActionRowModel() = default;

bool HomeActionRowModel::likedOnly() const { return deps_.preferences.homeLikedOnlyFilter().value(); }
bool HomeActionRowModel::downloadedOnly() const { return deps_.preferences.downloadedOnlyFilter().value(); }

bool HomeActionRowModel::radioAvailable() const
{
    // Unknown or failed counts as unavailable: a failed run keeps the last
    // value, which no longer says anything.
    return available_ && available_->errorText().isEmpty() && available_->value().value_or(false);
}

void HomeActionRowModel::watchAvailability()
{
    const std::pair<bool, bool> key{downloadedOnly(), likedOnly()};
    if (available_ && key == availableKey_) {
        return;
    }
    availableKey_ = key;
    // Replacing the pointer destroys the previous query together with its connections, so a late
    // result for the old filters cannot reach this row.
    available_ = library_->watchHomeRadioAvailable(key.first, key.second);
    connect(available_.get(), &WatchQuery::updated, this, &HomeActionRowModel::changed);
    connect(available_.get(), &WatchQuery::failed, this, &HomeActionRowModel::changed);
}

HomeRadioButton HomeActionRowModel::button() const
{
    const PersonalRadioState& radio = deps_.personalRadio.state();
    return homeRadioButton(radio.busy, radio.enabled, radio.failureCount, radioAvailable());
}

void HomeActionRowModel::toggleLikedOnly() { deps_.preferences.homeLikedOnlyFilter().setValue(!likedOnly()); }

void HomeActionRowModel::toggleDownloadedOnly()
{
    deps_.preferences.downloadedOnlyFilter().setValue(!downloadedOnly());
}

void HomeActionRowModel::pressRadio()
{
    PersonalRadioNotifier& radio = deps_.personalRadio;
    const PersonalRadioState& state = radio.state();
    // The state is checked again here, as it can have moved on since the view last drew the
    // button.
    if (state.busy || !button().enabled) {
        return;
    }
    // At the retry limit a press retries even if the radio counts as enabled, in line with the
    // "Retry Radio" label.
    const bool retry = state.failureCount >= PersonalRadioNotifier::kRetriesBeforeExhaustion;
    if (!retry && state.enabled) {
        radio.stop();
        return;
    }
    const RadioFilters filters{.likedOnly = likedOnly(), .downloadedOnly = downloadedOnly()};
    launchDetached(runStart(QPointer<HomeActionRowModel>(this), &deps_.personalRadio, retry, filters),
                   QStringLiteral("Instant radio"));
}

QCoro::Task<void> HomeActionRowModel::runStart(QPointer<HomeActionRowModel> row, PersonalRadioNotifier* notifier,
                                               bool retry, RadioFilters filters)
{
    PersonalRadioNotifier& radio = *notifier;
    // The filters go to a fresh start alone; a retry takes none.
    QCoro::Task<RadioStartResult> started = retry ? radio.retry() : radio.start(filters);
    const RadioStartResult result = co_await std::move(started);
    // The row can be destroyed during the wait, and its hooks with it, so the outcome is then
    // dropped.
    if (!row) {
        co_return;
    }
    const HomeRadioStartOutcome outcome =
        homeRadioStartOutcome(result.insertedCount, result.issue, result.secondaryIssue);
    // A failed retry is silent.
    if (retry && result.insertedCount <= 0) {
        co_return;
    }
    if (outcome.expandPlayer) {
        row->hooks_.expandPlayer();
    }
    // A key notice belongs to a start; a good retry only opens the player.
    if (retry) {
        co_return;
    }
    if (!outcome.errorNotice.isEmpty()) {
        row->hooks_.showError(outcome.errorNotice);
    }
}

} // namespace tarlo
