/*
 * Runs the choices of the subtitle dialog as coroutines against a shared SubtitlePlayback and
 * keeps the state that its properties show. A choice passes through begin(), which refuses it
 * while another one runs, and then through a detached task that ends in finish(), in fail() or by
 * clearing m_busy itself. After an await a task checks that the selector still exists before
 * touching it, and an answer that arrives after dismissal leaves m_external alone. Fetching the
 * provider's offers runs outside this lock, with a loading flag of its own.
 */
#include "track_selector_model.h"

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/ui/app_notice.h"
#include "core/ui/playlist_file_picker.h"
#include "services/subtitles/external_subtitle_service.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QLoggingCategory>

namespace orvik::player {

namespace {

Q_LOGGING_CATEGORY(lcTracks, "orvik.player.tracks")

const QString kGeneralFailure = QStringLiteral("Não foi possível usar esta legenda.");
const QString kPickedForAGoneVideo =
    QStringLiteral("A legenda escolhida não foi usada: o vídeo para o qual ela foi escolhida já foi fechado.");

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OrvikError& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("falha desconhecida");
    }
}

// What the dialog shows for a failure: a format error's own sentence, else the
// general one.
QString sentenceFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FormatError& format) {
        return format.message();
    } catch (...) {
        return kGeneralFailure;
    }
}

} // namespace

// Rounds to the nearest tenth of a second on the absolute value, so both signs round alike: 1500
// gives 15 tenths and "+1,5 s", -1250 gives 13 tenths and "−1,3 s". Exactly zero is answered first
// because it carries no sign.
QString offsetLabel(qint64 milliseconds)
{
    if (milliseconds == 0)
        return QStringLiteral("0,0 s");
    const qint64 tenths = (std::abs(milliseconds) + 50) / 100;
    const QString sign = milliseconds > 0 ? QStringLiteral("+") : QString(QChar(0x2212));
    return sign + QString::number(tenths / 10) + u',' + QString::number(tenths % 10) + QStringLiteral(" s");
}

TrackSelectorModel::TrackSelectorModel(std::shared_ptr<SubtitlePlayback> playback,
                                       std::optional<ExternalSubtitleAttachment> attachment,
                                       std::shared_ptr<import::PlaylistFilePicker> picker, QObject* parent)
    : QObject(parent), m_playback(std::move(playback)), m_external(std::move(attachment)), m_picker(std::move(picker))
{
}

QString TrackSelectorModel::externalLabel() const
{
    return m_external ? QStringLiteral("Externa · ") + m_external->label : QString();
}

QString TrackSelectorModel::offsetText() const
{
    return QStringLiteral("Ajuste: ") + offsetLabel(m_external ? m_external->offsetMilliseconds : 0);
}

QStringList TrackSelectorModel::providerLabels() const
{
    QStringList labels;
    for (const ExternalSubtitleSource& offer : m_providers)
        labels.append(QStringLiteral("Fonte · ") + offer.label);
    return labels;
}

// Nobody awaits the detached task, so a failure that escapes the task's own handling reaches the
// log and not m_errorText.
void TrackSelectorModel::run(QCoro::Task<> task)
{
    detach(std::move(task), [](std::exception_ptr error) {
        qCWarning(lcTracks).noquote() << "Falha no diálogo de legendas:" << describe(error);
    });
}

void TrackSelectorModel::start()
{
    run(loadProviders());
}

// A failed request counts as no offers and shows no error sentence. The loading flag is cleared
// whenever the selector still exists, also when the app controller is gone and nothing was asked.
QCoro::Task<> TrackSelectorModel::loadProviders()
{
    QPointer<TrackSelectorModel> self = this;
    // The local copy keeps the playback alive across the await even if the selector is destroyed
    // meanwhile.
    const auto playback = m_playback;
    QList<ExternalSubtitleSource> offers;
    try {
        if (const QPointer<AppController> app = playback->app()) {
            auto asking = app->externalSubtitleSourcesFor(playback->item());
            offers = co_await std::move(asking);
        }
    } catch (...) {
        offers.clear();
    }
    if (!self)
        co_return;
    if (m_shown)
        m_providers = offers;
    m_loadingProviders = false;
    emit changed();
}

// Takes the single operation slot, or answers false when it is taken, and then the caller must not
// start its task. Callers test their own preconditions first, since a slot taken without a task to
// free it would leave the dialog busy. Passing false keeps the error sentence now shown.
bool TrackSelectorModel::begin(bool clearError)
{
    if (m_busy)
        return false;
    m_busy = true;
    if (clearError)
        m_errorText.reset();
    emit changed();
    return true;
}

// Ends a successful choice by freeing the slot and dropping the error; listeners learn of it
// through changed() alone.
void TrackSelectorModel::finish()
{
    m_busy = false;
    m_errorText.reset();
    emit changed();
}

// Logs in either case, but frees the slot and sets a sentence only while the dialog is shown. It
// uses members, so a coroutine must check that the selector still exists before calling it.
void TrackSelectorModel::fail(std::exception_ptr error)
{
    qCWarning(lcTracks).noquote() << "Não foi possível usar a legenda externa:" << describe(error);
    if (!m_shown)
        return;
    m_busy = false;
    m_errorText = sentenceFor(error);
    emit changed();
}

void TrackSelectorModel::selectDisabled()
{
    if (begin(false))
        run(selectDisabledTask());
}

QCoro::Task<> TrackSelectorModel::selectDisabledTask()
{
    QPointer<TrackSelectorModel> self = this;
    const auto playback = m_playback;
    std::exception_ptr failure;
    try {
        auto disabling = playback->disable();
        co_await std::move(disabling);
    } catch (...) {
        // The captions are off on the video all the same; only keeping the choice
        // failed. Nothing the user could do about it would read well under the
        // options, so it goes to the developer log alone.
        failure = std::current_exception();
        qCWarning(lcTracks).noquote() << "Não foi possível selecionar a faixa de legenda:" << describe(failure);
    }
    if (!self || !m_shown)
        co_return;
    // Done after a failure too, so that the dialog agrees with the video, where the captions are
    // off. The attachment itself stays set and can be chosen again.
    if (m_external)
        m_external = m_external->copyWith(Instant::now(), false);
    if (!failure) {
        finish();
        co_return;
    }
    // The error shown before stays as it was.
    m_busy = false;
    emit changed();
}

void TrackSelectorModel::selectExternal()
{
    if (!m_external || !begin())
        return;
    run(answerWith(m_playback->activate(*m_external), OnAnswer::finish));
}

// The index counts in the order of providerLabels(), which follows m_providers; one outside the
// list is ignored.
void TrackSelectorModel::selectProvider(int index)
{
    if (index < 0 || index >= m_providers.size() || !begin())
        return;
    run(answerWith(m_playback->download(m_providers[index]), OnAnswer::finish));
}

// Awaits one playback action and turns its answer into dialog state. An empty answer leaves
// m_external as it was. With finishUnlessNone such an answer only frees the slot, as stay does for
// any answer; the other cases go through finish().
QCoro::Task<> TrackSelectorModel::answerWith(QCoro::Task<std::optional<ExternalSubtitleAttachment>> action,
                                             OnAnswer then)
{
    QPointer<TrackSelectorModel> self = this;
    // The playback outlives the selector while its answer is awaited.
    const auto playback = m_playback;
    std::optional<ExternalSubtitleAttachment> answer;
    try {
        answer = co_await std::move(action);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self || !m_shown)
        co_return;
    if (answer)
        m_external = answer;
    if (then == OnAnswer::stay || (!answer && then == OnAnswer::finishUnlessNone)) {
        m_busy = false;
        emit changed();
        co_return;
    }
    finish();
}

void TrackSelectorModel::importFile()
{
    if (begin())
        run(importTask());
}

// Picking, reading and storing follow one another under the slot taken by importFile(). The
// selector can be destroyed or dismissed during each wait, so the checks are repeated after each.
QCoro::Task<> TrackSelectorModel::importTask()
{
    QPointer<TrackSelectorModel> self = this;
    const auto playback = m_playback;
    const auto picker = m_picker;
    // A file chosen once the video it was chosen for has closed is not stored for
    // it unseen: the user is told, on whatever screen is showing then.
    QPointer<QQmlEngine> engine = m_anchor ? qmlEngine(m_anchor) : nullptr;
    // Captures the engine and not the selector, so it can still run once the selector is
    // destroyed.
    const auto refuse = [engine] {
        if (engine)
            ui::AppNotice::showIn(engine, kPickedForAGoneVideo, true);
    };
    std::optional<QString> path;
    try {
        if (picker) {
            QStringList extensions;
            extensions << QStringLiteral("srt") << QStringLiteral("vtt");
            auto choosing = picker->choose(m_anchor, extensions);
            path = co_await std::move(choosing);
        }
    } catch (...) {
        // A picker that fails is treated like one left without a choice.
        path.reset();
    }
    // Tested before the plain existence check below, so that a chosen file is answered with the
    // notice even when the selector is gone.
    if (path && (!self || !m_shown)) {
        refuse();
        co_return;
    }
    if (!self)
        co_return;
    if (!path) {
        m_busy = false;
        emit changed();
        co_return;
    }
    std::optional<QByteArray> bytes;
    try {
        auto reading = ExternalSubtitleService::readPickedFile(*path);
        bytes = co_await std::move(reading);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self || !m_shown) {
        refuse();
        co_return;
    }
    // A read that ends with neither bytes nor an exception is turned into an error here, so that
    // it is logged and shown like the others.
    if (!bytes) {
        fail(std::make_exception_ptr(OrvikError(kGeneralFailure)));
        co_return;
    }
    auto importing =
        answerWith(playback->importBytes(std::move(*bytes), QFileInfo(*path).fileName()), OnAnswer::finishUnlessNone);
    co_await std::move(importing);
}

// The playback takes an absolute offset, so the delta is added to the last known one: 1000 with a
// delta of -500 sends 500. As begin() refuses presses while one is running, two of them cannot
// start from the same old value.
void TrackSelectorModel::adjustOffset(int deltaMilliseconds)
{
    if (!m_external || !begin())
        return;
    run(answerWith(m_playback->setOffset(std::chrono::milliseconds(m_external->offsetMilliseconds + deltaMilliseconds)),
                   OnAnswer::stay));
}

void TrackSelectorModel::resetOffset()
{
    if (!m_external || !begin())
        return;
    run(answerWith(m_playback->setOffset(std::chrono::milliseconds(0)), OnAnswer::stay));
}

void TrackSelectorModel::removeExternal()
{
    if (!m_external || !begin())
        return;
    run(removeTask());
}

// The attachment is dropped from the dialog only after the playback has removed it; on failure it
// stays, with the error under it, and removal can be tried again.
QCoro::Task<> TrackSelectorModel::removeTask()
{
    QPointer<TrackSelectorModel> self = this;
    const auto playback = m_playback;
    try {
        auto removing = playback->remove();
        co_await std::move(removing);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self || !m_shown)
        co_return;
    m_external.reset();
    m_busy = false;
    emit changed();
}

} // namespace orvik::player
