/*
 * Turns data usage totals, the update state, the package version and the integration policy into
 * the rows and texts of the About page. A change in a followed cell is passed on as the one
 * changed() signal, and the getters then work out their result afresh from the cells. The total
 * for today differs: followToday() replaces its cell after local midnight and arms the timer for
 * the next one. The start-up details copy and the usage reset run as free coroutines that hold a
 * QPointer to the page, so they can outlast it. Outcomes reach the page through noticeRequested().
 */
#include "features/settings/presentation/about_view_model.h"

#include "features/settings/presentation/playback_trace.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/network_usage_dao.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/async_value.h"
#include "providers/package_info.h"
#include "providers/cover_art_cells.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"
#include "providers/watched_stream_cell.h"
#include "common/desktop_links.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/data/update_installer.h"
#include "features/settings/data/update_service.h"
#include "features/settings/presentation/update_check_actions.h"
#include "features/settings/presentation/update_check_wiring.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "utils/format_bytes.h"

#include "common/credential_redaction.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/server/data/server_config_notifier.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>

namespace tarlo {

// Keys match exactly, case included; an unknown or empty key is shown as "Other API", so a new
// category still gets a row before it has a label here.
QString usageCategoryLabel(const QString& key)
{
    // Built once, on the first call, and shared by later ones.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("audio_stream"), QStringLiteral("Audio Streaming")},
        {QStringLiteral("download"), QStringLiteral("Downloads")},
        {QStringLiteral("cover_art"), QStringLiteral("Cover Art")},
        {QStringLiteral("library_sync"), QStringLiteral("Library Sync")},
        {QStringLiteral("lyrics"), QStringLiteral("Lyrics")},
        {QStringLiteral("scrobble"), QStringLiteral("Scrobbling")},
        {QStringLiteral("recommendations"), QStringLiteral("Recommendations")},
        {QStringLiteral("updates"), QStringLiteral("Updates")},
    };
    return labels.value(key, QStringLiteral("Other API"));
}

QString networkTypeLabel(const QString& key)
{
    if (key == QLatin1String("wifi")) {
        return QStringLiteral("Wi-Fi");
    }
    if (key == QLatin1String("cellular")) {
        return QStringLiteral("Mobile");
    }
    if (key == QLatin1String("offline")) {
        return QStringLiteral("Offline");
    }
    // Also the answer for an empty key.
    return QStringLiteral("Other Network");
}

QString requestCountText(qint64 count)
{
    if (count == 0) {
        return QStringLiteral("No requests");
    }
    if (count == 1) {
        return QStringLiteral("1 request");
    }
    // Digits are not grouped: 12345 gives "12345 requests".
    return QString::number(count) + QStringLiteral(" requests");
}

QString aboutDisplayVersion(const QString& version, const QString& build, bool devChannel)
{
    // The condition is the whole "devChannel && !build.isEmpty()". Version "1.4.0" with build "57"
    // gives "1.4.0-dev.57" on the development channel; with an empty build it stays "1.4.0", so no
    // dangling "-dev." appears.
    return devChannel && !build.isEmpty() ? version + QStringLiteral("-dev.") + build : version;
}

bool aboutUsesTwoColumns(bool desktop, double availableWidth)
{
    // The bound is inclusive: 1100 gives two columns, 1099.5 gives one. Without the desktop flag
    // the width is not looked at.
    return desktop && availableWidth >= 1100;
}

QString updateInstallLabel(UpdateDelivery delivery)
{
    // No default branch, so a compiler can warn when a new delivery kind is not handled. Both
    // self-updating kinds leave the switch for the shared "Install" below.
    switch (delivery) {
    case UpdateDelivery::storeRedirect:
        return QStringLiteral("Open in Play Store");
    case UpdateDelivery::releasePage:
        return QStringLiteral("Download");
    case UpdateDelivery::desktopSelfUpdate:
    case UpdateDelivery::selfUpdate:
        break;
    }
    return QStringLiteral("Install");
}

// Defined here so that the header needs none of the cell types. The shared pointers keep the cells
// they name alive as long as the page, while today belongs to the page alone and is replaced by
// followToday().
struct AboutViewModel::Cells {
    // The page's own: the shared one keeps the window it was made with.
    std::unique_ptr<CoverArtCells::TotalCell> today;
    std::shared_ptr<CoverArtCells::TotalCell> week;
    std::shared_ptr<CoverArtCells::TotalCell> month;
    std::shared_ptr<CoverArtCells::CategoryTotalsCell> byFeature;
    std::shared_ptr<UpdateCells::UpdateCell> update;
};

// Passes empty Inputs, whose missing timer source the main constructor replaces with the system's.
AboutViewModel::AboutViewModel(Deps deps, QObject* parent)
    : AboutViewModel(std::move(deps), Inputs{}, parent)
{
}

AboutViewModel::AboutViewModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , cells_(std::make_unique<Cells>())
{
    // Has to happen before followToday(), which uses the timer source without a null check.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    CoverArtCells& usage = deps_.coverArt;
    cells_->week = usage.networkUsageTotal(7);
    cells_->month = usage.networkUsageTotal(30);
    cells_->byFeature = usage.networkUsageCategoryTotals(7);
    cells_->update = deps_.updates.update();
    // These cells stay the same for the life of the page, so one connection each is enough. The
    // cell for today is left out because followToday() connects every new one itself.
    for (StateCell* cell : std::initializer_list<StateCell*>{cells_->week.get(), cells_->month.get(),
                                                             cells_->byFeature.get(), cells_->update.get(),
                                                             &deps_.integrations.policy(), &deps_.packageInfo}) {
        connect(cell, &StateCell::changed, this, &AboutViewModel::changed);
    }
    // Creates the cell for today, which usageRows() reads without a null check, so it must run
    // before the page is shown.
    followToday();

    UpdateCheckStore* store = deps_.updates.checkStore();
    if (!store) {
        // No check built in: the user check only needs the ports.
        ownStore_ = std::make_unique<UpdateCheckStore>();
        // ownStore_ is declared before checks_, and members are destroyed in reverse order, so the
        // store is still there while checks_ is being destroyed.
        store = ownStore_.get();
    }
    // The two callbacks below may be called after the page has gone; the QPointer is null by then
    // and they do nothing.
    QPointer<AboutViewModel> self(this);
    UpdateCheckActionPorts ports = updateCheckPortsOf(
        deps_.updates, deps_.integrations,
        [self](QString message, QString level, int, QString, std::function<void()>) {
            if (self) {
                emit self->noticeRequested(message, level);
            }
        },
        [self](UpdateInfo update) {
            if (self) {
                self->showUpdate(update);
            }
        });
    // The check asks the same question as updateSubtitle(), so both follow one policy. It must be
    // set before the ports are moved away on the next line.
    ports.updatesAllowed = [this] { return updatesAllowed(); };
    checks_ = std::make_unique<UpdateCheckActions>(*store, std::move(ports));
}

// Defaulted here and not in the header, because the unique_ptr members can only be destroyed where
// Cells and the other forward-declared types are complete.
AboutViewModel::~AboutViewModel() = default;

QString AboutViewModel::recentLogsFileName() const
{
    // Local time to the second, in 24-hour form and without colons, which some file systems refuse
    // in names. Two calls within the same second give the same name.
    return QStringLiteral("tarlo-recent-logs-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".txt");
}

QString AboutViewModel::diagnosticsFailedText()
{
    // fromLatin1 reads one byte as one character, so the shared text has to stay within Latin-1.
    return QString::fromLatin1(PlaybackRecoverySheetModel::kFailed);
}

void AboutViewModel::saveRecentLogs(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    const std::optional<ServerConfigModel>& server = deps_.serverConfig.model();
    // Without a configured server the report is given no address at all, not an empty one.
    const QString text = AppLogger::recentLogsReport(server ? std::optional<QString>(server->url) : std::nullopt,
                                                     plainVersion());
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a file already at
    // the path keeps its old content when a step fails.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The steps run from left to right and stop at the first failure. A short write counts as one
    // too; the comparison is in UTF-8 bytes, as "é" is one character but two bytes. Returning
    // without a commit drops the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        AppLogger::warning(QStringLiteral("Saving the recent logs failed: ") + file.errorString());
        emit noticeRequested(diagnosticsFailedText(), QStringLiteral("error"));
        return;
    }
    emit noticeRequested(QStringLiteral("Recent logs saved"), QStringLiteral("info"));
}

void AboutViewModel::saveRecentLogsTo(const QUrl& file)
{
    // An empty URL is a cancelled dialog and passes silently, whereas a non-local one was really
    // chosen and gets the failure notice.
    if (file.isEmpty()) {
        return;
    }
    if (!file.isLocalFile()) {
        emit noticeRequested(diagnosticsFailedText(), QStringLiteral("error"));
        return;
    }
    saveRecentLogs(file.toLocalFile());
}

bool AboutViewModel::devChannel() const
{
    return deps_.updates.devChannelBuild();
}

QString AboutViewModel::playbackTraceFileName() const
{
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // argument.
    return tarlo::playbackTraceFileName(QDateTime::currentDateTime());
}

void AboutViewModel::copyPlaybackTrace()
{
    const QString text = playbackTraceText(playbackTraceInputsOf(deps_.playbackTrace, plainVersion()));
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
    emit noticeRequested(QStringLiteral("Playback trace copied"), QStringLiteral("info"));
}

void AboutViewModel::savePlaybackTraceTo(const QUrl& file)
{
    if (file.isEmpty()) {
        return;
    }
    if (!file.isLocalFile()) {
        emit noticeRequested(diagnosticsFailedText(), QStringLiteral("error"));
        return;
    }
    // The same pattern as in saveRecentLogs(): nothing replaces the target until commit()
    // succeeds.
    QSaveFile out(file.toLocalFile());
    const QByteArray bytes = playbackTraceText(playbackTraceInputsOf(deps_.playbackTrace, plainVersion())).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        AppLogger::warning(QStringLiteral("Saving the playback trace failed: ") + out.errorString());
        emit noticeRequested(diagnosticsFailedText(), QStringLiteral("error"));
        return;
    }
    emit noticeRequested(QStringLiteral("Playback trace saved"), QStringLiteral("info"));
}

void AboutViewModel::copyVersion()
{
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(displayVersion());
    }
    emit noticeRequested(QStringLiteral("Copied to clipboard"), QStringLiteral("info"));
}

namespace {

// A free coroutine whose parameters are taken by value: they are copied into its frame and stay
// valid after the caller has returned. A reference would dangle after the first suspension.
QCoro::Task<void> copyStartupDetailsText(QPointer<AboutViewModel> page, std::optional<QString> serverHost)
{
    // Stays unset when reading fails, which keeps a failure apart from a text that is merely
    // empty.
    std::optional<QString> text;
    try {
        text = co_await AppLogger::startupDetailsText();
    } catch (...) {
        // Logged before the page is checked, so a failure leaves a trace even if the page has
        // closed meanwhile.
        AppLogger::warning(QStringLiteral("Reading the startup details failed: ") + errorText(std::current_exception()));
    }
    // The page can go during the co_await above. Nothing suspends after this point, so one check
    // is enough.
    if (!page) {
        co_return;
    }
    if (!text) {
        emit page->noticeRequested(AboutViewModel::diagnosticsFailedText(), QStringLiteral("error"));
        co_return;
    }
    // Start-up lines can name the server and paths: as redacted as the logs.
    QStringList lines = text->split(QLatin1Char('\n'));
    // Taken by reference so that each line is replaced in place. Without a server the host is an
    // empty string, and the lines still go through the redaction.
    for (QString& line : lines) {
        line = redactForExport(line, serverHost.value_or(QString()));
    }
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(lines.join(QLatin1Char('\n')));
    }
    emit page->noticeRequested(QStringLiteral("Startup details copied"), QStringLiteral("info"));
}

} // namespace

void AboutViewModel::copyStartupDetails()
{
    const std::optional<ServerConfigModel>& server = deps_.serverConfig.model();
    std::optional<QString> host;
    if (server) {
        // Only the host is kept, without scheme, port or path, and in lower case: "Music.Local"
        // becomes "music.local".
        host = QUrl(server->url).host().toLower();
    }
    launchDetached(copyStartupDetailsText(QPointer<AboutViewModel>(this), host), QStringLiteral("Startup details"));
}

bool AboutViewModel::checkingForUpdates() const
{
    return cells_->update->state().loading;
}

bool AboutViewModel::updateKnown() const
{
    // The value is an optional inside an optional. The outer one is set once a check has answered,
    // the inner one when that answer holds an update, so "checked, none found" gives false here.
    const auto& state = cells_->update->state();
    return state.value && *state.value;
}

void AboutViewModel::checkForUpdates()
{
    checks_->checkForUpdatesByUser(this);
}

QString AboutViewModel::installLabel() const
{
    const auto& state = cells_->update->state();
    // With no known update the fallback delivery makes the label "Install".
    return updateInstallLabel(state.value && *state.value ? (*state.value)->delivery : UpdateDelivery::desktopSelfUpdate);
}

void AboutViewModel::openUpdate()
{
    const auto& state = cells_->update->state();
    // Does nothing without a known update, for instance when the state changed before the tap
    // arrived.
    if (state.value && *state.value) {
        showUpdate(**state.value);
    }
}

// Reached both from openUpdate() and from the callback given to the check in the constructor. When
// no dialog can be made, no signal is sent.
void AboutViewModel::showUpdate(const UpdateInfo& update)
{
    if (UpdateDownloadDialogModel* dialog = makeUpdateDialog(deps_.updates, update, this)) {
        emit updateDialogRequested(dialog);
    }
}

namespace {

// Free so that the deletion finishes even when the page goes meanwhile.
QCoro::Task<void> resetUsageRecords(TarloDatabase* database, QPointer<AboutViewModel> page)
{
    // Carries the outcome past the try block, so that success and failure share the one notice
    // below.
    bool ok = true;
    try {
        NetworkUsageDao& dao = database->networkUsageDao();
        co_await dao.deleteAllUsage();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Usage reset failed: ") + errorText(std::current_exception()));
        ok = false;
    }
    // If the page has closed, the result is dropped but the deletion has still been carried out.
    if (page) {
        emit page->noticeRequested(ok ? QStringLiteral("Usage stats reset.") : QStringLiteral("Could not reset usage stats."),
                                   ok ? QStringLiteral("info") : QStringLiteral("error"));
    }
}

} // namespace

void AboutViewModel::resetUsage()
{
    // The database goes in as a plain pointer and is not kept alive by the task, so it must
    // outlive the deletion; the page need not.
    launchDetached(resetUsageRecords(&deps_.database, QPointer<AboutViewModel>(this)), QStringLiteral("Usage reset"));
}

// Gives the page a fresh cell for the current day and arms a timer for the next midnight, whose
// callback calls this method again. The constructor makes the first call.
void AboutViewModel::followToday()
{
    // "Today" counts from local midnight: at the next one its window moves.
    if (cells_->today) {
        // Cut off first, so that nothing the old cell emits on its way out reaches changed().
        disconnect(cells_->today.get(), nullptr, this, nullptr);
        cells_->today.reset();
    }
    // The clock may answer in another time zone; the day and its midnight below have to be local
    // ones.
    const QDateTime now = deps_.now().toLocalTime();
    NetworkUsageDao& dao = deps_.database.networkUsageDao();
    cells_->today = watchedStreamCell<NetworkUsageTotals>(
        QStringLiteral("aboutTodayUsage"), dao.watchTotal(networkUsagePeriodStart(1, now)),
        [](const NetworkUsageTotals& totals) { return totals; });
    connect(cells_->today.get(), &StateCell::changed, this, &AboutViewModel::changed);
    const QDateTime next = QDateTime(now.date().addDays(1), QTime(0, 0), Qt::LocalTime);
    // The extra second puts the wake-up past midnight, as waking early would work out the same day
    // again. At 23:59:30 the distance is 30000 ms and the wait 31000. The floor of 1000 keeps a
    // negative distance from making the timer fire at once, over and over. The distance is elapsed
    // time, so days with a clock change come out right.
    const qint64 wait = std::max<qint64>(1000, now.msecsTo(next) + 1000);
    midnight_ = inputs_.timers->start(std::chrono::milliseconds(wait), false, [this] {
        midnight_.reset();
        followToday();
        emit changed();
    });
    emit changed();
}

QString AboutViewModel::plainVersion() const
{
    const AsyncValue<PackageInfo>& info = deps_.packageInfo.state();
    // Empty until the package information has a value, as is displayVersion().
    return info.value ? info.value->version : QString();
}

QString AboutViewModel::displayVersion() const
{
    const AsyncValue<PackageInfo>& info = deps_.packageInfo.state();
    if (!info.value) {
        return {};
    }
    return aboutDisplayVersion(info.value->version, info.value->buildNumber, deps_.updates.devChannelBuild());
}

QList<AboutUsageRow> AboutViewModel::usageRows() const
{
    QList<AboutUsageRow> rows;
    const std::pair<const char*, CoverArtCells::TotalCell*> windows[] = {
        {"Today", cells_->today.get()}, {"Last 7 Days", cells_->week.get()}, {"Last 30 Days", cells_->month.get()}};
    for (const auto& [title, cell] : windows) {
        const AsyncValue<NetworkUsageTotals>& state = cell->state();
        QString requests;
        QString size;
        // A value is looked for first, so a total already held is shown even if the state also
        // carries an error.
        if (state.hasValue()) {
            requests = requestCountText(state.value->totalRequests);
            size = formatBytes(state.value->totalBytes);
        } else if (state.hasError()) {
            requests = QStringLiteral("Usage stats unavailable.");
            size = QStringLiteral("--");
        } else {
            requests = QStringLiteral("Loading usage stats...");
            size = QStringLiteral("...");
        }
        rows.append({QString::fromLatin1(title), requests, size});
    }
    return rows;
}

QList<AboutFeatureRow> AboutViewModel::featureRows() const
{
    const AsyncValue<QList<NetworkUsageCategoryTotal>>& state = cells_->byFeature->state();
    // Builds the single row that stands for a message: its title is set and the other fields keep
    // their defaults.
    auto message = [](const QString& text) { return QList<AboutFeatureRow>{{.title = text}}; };
    if (!state.hasValue()) {
        if (state.hasError()) {
            return message(QStringLiteral("Usage stats unavailable."));
        }
        // Neither a value nor an error yet, so one busy row.
        return {{.loading = true}};
    }
    // An empty list is a real answer and gets its own text, unlike a state with no value.
    if (state.value->isEmpty()) {
        return message(QStringLiteral("No Usage Recorded Yet."));
    }
    QList<AboutFeatureRow> rows;
    for (const NetworkUsageCategoryTotal& group : *state.value) {
        // The cell's order is kept. Category "download" on "wifi" with 3 requests gives the title
        // "Downloads" and the subtitle "Wi-Fi - 3 requests".
        rows.append({
            .title = usageCategoryLabel(group.category),
            .subtitle = networkTypeLabel(group.networkType) + QStringLiteral(" - ") + requestCountText(group.totalRequests),
            .size = formatBytes(group.totalBytes),
        });
    }
    return rows;
}

bool AboutViewModel::updatesAllowed() const
{
    return deps_.integrations.policy().value().isGroupAllowed(IntegrationService::updates);
}

QString AboutViewModel::updateSubtitle() const
{
    // Comes first: with checks turned off, an earlier answer or error is not shown.
    if (!updatesAllowed()) {
        return QStringLiteral("Update checks are off in Integrations.");
    }
    const QString tapToCheck =
        QStringLiteral("Currently on ") + plainVersion() + QStringLiteral(". Tap to check now.");
    const AsyncValue<std::optional<UpdateInfo>>& state = cells_->update->state();
    // While a new check runs the last answer stays.
    if (state.loading && !state.value && !state.hasError()) {
        return tapToCheck;
    }
    // An error counts unless a new check is running and an older value is at hand. Error and value
    // while loading fall through to the value; the same pair once loading has ended reports the
    // failure, and so does an error without a value.
    if (state.hasError() && !(state.loading && state.value)) {
        return QStringLiteral("Update check failed. Tap to try again.");
    }
    if (state.value && *state.value) {
        return (*state.value)->tag + QStringLiteral(" is ready to download.");
    }
    // No offer is not the same as a check that found none.
    return deps_.updates.hasCheck() ? QStringLiteral("Tarlo is up to date.") : tapToCheck;
}

} // namespace tarlo
