/*
 * Follows the stream title of the file that mpv plays and reports its changes through a callback.
 * start() registers one property watch, whose notifications lead to refresh(); that method reads
 * the title, name and address itself and ignores the text of the notification. reset() names the
 * file whose metadata is wanted, and without such a path refresh() does nothing. Both raise
 * generation_, which marks older refreshes as stale, as dispose() does too.
 */
#include "audio/mpv_backend/src/icy_metadata.h"

#include "audio/mpv_backend/libmpv_player.h"

namespace tarlo {

NativeIcyPropertySource::NativeIcyPropertySource(LibmpvPlayer* player)
    : player_(player)
{
}

QString NativeIcyPropertySource::get(const QString& name) const
{
    if (!player_ || !player_->hasNative()) {
        return QString();
    }
    return player_->getPropertyString(name).value_or(QString());
}

void NativeIcyPropertySource::observe(const QString& name, std::function<void(QString)> listener)
{
    if (player_ && player_->hasNative()) {
        player_->observe(MpvWatch::metadata, name, std::move(listener));
    }
}

// The name is not needed, because the watch is registered under the single id MpvWatch::metadata.
void NativeIcyPropertySource::unobserve(const QString&)
{
    if (player_ && player_->hasNative()) {
        player_->unobserve(MpvWatch::metadata);
    }
}

IcyMetadataObserver::IcyMetadataObserver(NativeIcyPropertySource source, OnChange onChange)
    : source_(std::move(source))
    , onChange_(std::move(onChange))
{
}

QCoro::Task<void> IcyMetadataObserver::start()
{
    // The shared result lets later callers wait for the first start instead of registering a
    // second watch.
    if (!started_) {
        started_ = share(runStart());
    }
    auto started = *started_;
    co_await started.wait();
}

QCoro::Task<void> IcyMetadataObserver::runStart()
{
    if (disposed_) {
        co_return;
    }
    const QString name = QStringLiteral("metadata");
    source_.observe(name, [this](const QString&) { refresh(); });
    observed_ << name;
    co_await refresh();
}

void IcyMetadataObserver::reset(const std::optional<QString>& path)
{
    ++generation_;
    expectedPath_ = path;
    // Listeners hear of the reset only if a title was current; otherwise there is nothing to take
    // back.
    if (current_) {
        current_.reset();
        onChange_(std::nullopt);
    }
}

QCoro::Task<void> IcyMetadataObserver::refresh()
{
    if (disposed_ || !expectedPath_) {
        co_return;
    }
    const quint64 g = ++generation_;
    auto stale = [&] { return disposed_ || generation_ != g; };
    const QString expected = LibmpvPlayer::normaliseUri(*expectedPath_);
    // mpv may still hold the previous file or already the next one, whose title must not be
    // credited to the expected path.
    if (stale() || source_.get(QStringLiteral("path")) != expected) {
        co_return;
    }
    QString title = source_.get(QStringLiteral("metadata/by-key/icy-title")).trimmed();
    QString name = source_.get(QStringLiteral("metadata/by-key/icy-name")).trimmed();
    QString url = source_.get(QStringLiteral("metadata/by-key/icy-url")).trimmed();
    // The path is compared again after the reads, since mpv can change files between two of them
    // and mix the values of both.
    if (stale() || source_.get(QStringLiteral("path")) != expected) {
        co_return;
    }
    auto orNone = [](const QString& s) { return s.isEmpty() ? std::optional<QString>{} : std::optional<QString>{s}; };
    const auto newTitle = orNone(title);
    const std::optional<QString> oldTitle = current_ && current_->info ? current_->info->title : std::nullopt;
    if (newTitle != oldTitle) {
        // A title that became empty clears the whole entry, so the callback gets no name or
        // address either.
        if (!newTitle) {
            current_.reset();
        } else {
            IcyMetadataMessage meta;
            meta.info = IcyInfoMessage{newTitle, orNone(url)};
            IcyHeadersMessage headers;
            headers.name = orNone(name);
            headers.url = orNone(url);
            meta.headers = headers;
            current_ = meta;
        }
        onChange_(current_);
    }
}

QCoro::Task<void> IcyMetadataObserver::dispose()
{
    if (disposed_) {
        co_return;
    }
    disposed_ = true;
    ++generation_;
    if (started_) {
        // A start under way is awaited, so that a watch it registers is in observed_ before the
        // loop below removes the entries. Its error does not matter here.
        auto started = *started_;
        try {
            co_await started.wait();
        } catch (...) {
        }
    }
    for (const QString& name : observed_) {
        source_.unobserve(name);
    }
    observed_.clear();
}

} // namespace tarlo
