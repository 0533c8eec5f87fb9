/*
 * Runs the exchange that receives a playlist through a one-time code. createTask() asks for a
 * session, pollTask() queries it on each timer tick, and the first payload goes to importTask(),
 * which imports it through the controller and then acknowledges the session. The coroutines share
 * the stage, session, payload and generation number. After each wait they check that the model
 * still exists before touching it, and the create and poll steps also drop answers that belong to
 * an older generation.
 */
#include "free_pairing_dialog.h"
#include "core/base/text.h"

#include "core/ui/app_notice.h"
#include "core/ui/ui_clock.h"
#include "state/async_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QQmlEngine>

namespace orvik::sources {
namespace {

const QString expiredText = QStringLiteral("O código expirou. Gere um novo código para continuar.");
const QString createFailedText = QStringLiteral("Não foi possível gerar um código agora. Tente novamente.");
const QString importFailedText =
    QStringLiteral("Não foi possível importar a lista. Revise o arquivo ou endereço e tente novamente.");

// Receives what escapes a detached task. It only logs; failures the user should see are turned
// into the Error stage inside the tasks.
void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("O recebimento pela web falhou."))));
}

// Skipped entries are mentioned only when there are some: 3 imported and 1 skipped give "3 itens
// importados; 1 entrada inválida foi ignorada."
QString summaryText(const ImportSummary& summary)
{
    QString text = summary.skipped == 0
                       ? text::countText(summary.imported, u"item importado com sucesso.", u"itens importados com sucesso.")
                       : text::countText(summary.imported, u"item importado; ", u"itens importados; ")
                             + text::countText(summary.skipped, u"entrada inválida foi ignorada.",
                                               u"entradas inválidas foram ignoradas.");
    // The source is stored; a step after storing it failed.
    if (summary.followUpFailure)
        text += u' ' + *summary.followUpFailure;
    return text;
}

} // namespace

FreePairingDialogModel::FreePairingDialogModel(QObject* parent) : QObject(parent) {}

FreePairingDialogModel::~FreePairingDialogModel()
{
    dispose();
}

void FreePairingDialogModel::setControllerObject(QObject* controller)
{
    m_state.bind(controller);
    emit controllerChanged();
    // The first code is asked as soon as the dialog has its controller.
    if (m_state.controller() && !m_started) {
        // Set once and never cleared, so binding another controller later does not throw away the
        // code on screen; a new one then needs an explicit create().
        m_started = true;
        create();
    }
}

QString FreePairingDialogModel::stageName() const
{
    // The text comes from the enumerator's own name, Waiting giving "waiting", so renaming a Stage
    // value changes what callers receive.
    return QString::fromLatin1(QMetaEnum::fromType<Stage>().valueToKey(m_stage)).toLower();
}

QString FreePairingDialogModel::resultText() const
{
    // A text stored by a task wins; the sentences below are defaults for a stage that has none.
    if (m_resultText)
        return *m_resultText;
    if (m_stage == Completed)
        return QStringLiteral("A lista foi importada.");
    return m_stage == Error ? QStringLiteral("Tente novamente.") : QString();
}

QString FreePairingDialogModel::progressMessage() const
{
    return m_progress ? m_progress->message() : QStringLiteral("Preparando a importação…");
}

double FreePairingDialogModel::progressFraction() const
{
    const auto fraction = m_progress ? m_progress->fraction() : std::nullopt;
    return fraction ? *fraction : -1;
}

QString FreePairingDialogModel::friendly(std::exception_ptr failure)
{
    // Rethrowing is the way to sort an exception_ptr by type. The two known types carry a message
    // fit for the user; anything else gets the general import sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError& e) {
        return e.message();
    } catch (const FreePairingException& e) {
        return e.message();
    } catch (...) {
    }
    return importFailedText;
}

void FreePairingDialogModel::dispose()
{
    m_disposed = true;
    cancelPoll();
}

void FreePairingDialogModel::cancelPoll()
{
    // Zero means that no timer is pending, which is also what pollScheduled() reports, so a second
    // call does nothing.
    if (!m_pollTimer)
        return;
    if (QQmlEngine* engine = qmlEngine(this))
        ui::UiClock::forEngine(engine)->cancel(m_pollTimer);
    else if (m_view && qmlEngine(m_view))
        ui::UiClock::forEngine(qmlEngine(m_view))->cancel(m_pollTimer);
    m_pollTimer = 0;
}

void FreePairingDialogModel::armPoll()
{
    QQmlEngine* engine = qmlEngine(this);
    // Without a QML engine there is no clock and no repeated polling; only the poll that
    // createTask() starts itself takes place.
    if (!engine || m_disposed)
        return;
    // The clock's timers fire once; each tick arms the next.
    m_pollTimer = ui::UiClock::forEngine(engine)->start(kPollIntervalMs, this, [this] {
        m_pollTimer = 0;
        // The next tick is armed before the poll starts. pollTask() may find the code expired
        // without ever suspending, and its cancelPoll() must then find the new timer; armed
        // afterwards, the timer would outlive the code.
        armPoll();
        detach(pollTask(), &reportFailure);
    });
}

void FreePairingDialogModel::fail(const QString& text)
{
    if (m_disposed)
        return;
    // Session and payload stay as they are. A failed create or poll has no payload yet, so
    // hasPayload() tells such an error from a failed import that can be retried.
    m_stage = Error;
    m_resultText = text;
    emit changed();
}

void FreePairingDialogModel::create()
{
    // Refused while importing, because createTask() would reset the session and payload under a
    // running import. In the other stages it simply starts over.
    if (!m_state.controller() || m_disposed || m_stage == Importing)
        return;
    detach(createTask(), &reportFailure);
}

QCoro::Task<> FreePairingDialogModel::createTask()
{
    QPointer<FreePairingDialogModel> self = this;
    FreePairingService* service = m_state.controller() ? m_state.controller()->freePairingService() : nullptr;
    cancelPoll();
    // From here on, answers to requests made for an earlier code no longer match and are dropped
    // when they arrive.
    const int generation = ++m_generation;
    m_stage = Creating;
    m_session.reset();
    m_payload.reset();
    m_resultText.reset();
    m_progress.reset();
    emit changed();
    if (!service) {
        fail(createFailedText);
        co_return;
    }
    // Handlers only record the sentence. It is shown after the try block, once the model is known
    // to exist and the generation to be current, so a late failure cannot overwrite a newer code.
    std::optional<QString> failure;
    try {
        auto creating = service->createSession();
        FreePairingSession session = co_await std::move(creating);
        if (!self || m_disposed || generation != m_generation)
            co_return;
        m_session = std::move(session);
        m_stage = Waiting;
        emit changed();
        // Timer first, then an immediate poll, for the same reason as in armPoll(): the poll may
        // need to cancel the timer.
        armPoll();
        detach(pollTask(), &reportFailure);
    } catch (const FreePairingException& e) {
        failure = e.message();
    } catch (...) {
        // Every expected failure is a pairing one; anything else must not leave the
        // dialog spinning on "creating".
        failure = createFailedText;
    }
    if (failure && self && generation == m_generation)
        fail(*failure);
}

QCoro::Task<> FreePairingDialogModel::pollTask()
{
    // One request runs at a time. If a poll for an older code is still open, the immediate poll
    // for the new code ends here and a later tick takes over.
    if (m_pollInFlight || !m_session || m_stage != Waiting || m_disposed)
        co_return;
    // Expiry is judged by this device's clock, before the request is sent; at exactly expiresAt
    // one more poll is still made.
    if (QDateTime::currentDateTime() > m_session->expiresAt) {
        cancelPoll();
        fail(expiredText);
        co_return;
    }
    QPointer<FreePairingDialogModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    FreePairingService* service = controller ? controller->freePairingService() : nullptr;
    if (!service)
        co_return;
    const int generation = m_generation;
    // Copied because createTask() may reset m_session while the request is pending.
    const FreePairingSession session = *m_session;
    m_pollInFlight = true;
    std::optional<FreePairingPayload> payload;
    std::optional<QString> failure;
    try {
        auto polling = service->poll(session);
        payload = co_await std::move(polling);
    } catch (const FreePairingException& e) {
        failure = e.message();
    } catch (...) {
        // Anything else is passed over; the next tick polls again.
    }
    if (!self)
        co_return;
    // Cleared before the generation check, so that even an outdated answer frees the slot;
    // otherwise polling for the new code would stay blocked.
    m_pollInFlight = false;
    if (m_disposed || generation != m_generation || m_stage != Waiting)
        co_return;
    if (failure) {
        fail(*failure);
        co_return;
    }
    // No payload means nothing has been sent yet, or the error was passed over. The stage remains
    // Waiting.
    if (!payload)
        co_return;
    cancelPoll();
    // Kept in the model as well as handed to the import, so that retryImport() can use it without
    // a new code.
    m_payload = *payload;
    auto importing = importTask(*payload);
    co_await std::move(importing);
}

void FreePairingDialogModel::retryImport()
{
    // Only a failed import leaves all three in place: success clears the payload, and a new code
    // clears both payload and session.
    if (m_stage != Error || !m_payload || !m_session)
        return;
    detach(importTask(*m_payload), &reportFailure);
}

QCoro::Task<> FreePairingDialogModel::importTask(FreePairingPayload payload)
{
    if (!m_session || !m_state.controller())
        co_return;
    QPointer<FreePairingDialogModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    FreePairingService* service = controller->freePairingService();
    // The acknowledgement after the import needs the session, so a copy travels with the
    // coroutine.
    const FreePairingSession session = *m_session;
    m_stage = Importing;
    m_resultText.reset();
    m_progress.reset();
    emit changed();

    QString success;
    std::exception_ptr failure;
    try {
        if (const auto* url = std::get_if<FreePairingUrlPayload>(&payload)) {
            auto importing = controller->importUrl(url->name, url->url, [self](const PlaylistImportProgress& p) {
                // Progress can be reported after the dialog has closed or the model has been
                // destroyed, hence the check through the guarded pointer.
                if (!self || self->m_disposed)
                    return;
                self->m_progress = p;
                emit self->changed();
            });
            const ImportSummary summary = co_await std::move(importing);
            success = summaryText(summary);
        } else if (const auto* file = std::get_if<FreePairingFilePayload>(&payload)) {
            auto importing = controller->importBytes(file->bytes, file->name);
            const ImportSummary summary = co_await std::move(importing);
            success = summaryText(summary);
        } else {
            // The last alternative is taken by std::get, which throws if the variant holds
            // anything else; the handler below would turn that into an import failure.
            const auto& xtream = std::get<FreePairingXtreamPayload>(payload);
            XtreamAccountInput input;
            input.name = xtream.name;
            input.serverUrl = xtream.serverUrl;
            input.username = xtream.username;
            input.password = xtream.password;
            input.output = xtream.output;
            auto importing = controller->importXtream(std::move(input));
            co_await std::move(importing);
            success = QStringLiteral("Origem Xtream adicionada com sucesso.");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The payload is left in m_payload on this path, which is what makes a retry possible.
        if (self && !self->m_disposed) {
            m_stage = Error;
            m_resultText = friendly(failure);
            emit changed();
        }
        co_return;
    }
    // The playlist is stored from here on: whatever happens to the receipt, the
    // dialog completes and nothing imports it again.
    if (self)
        m_payload.reset();
    // The service is a plain pointer obtained from the controller, so the controller is checked
    // again after the import before it is used.
    if (service && controller && !controller->isDisposed()) {
        try {
            auto acknowledging = service->acknowledge(session);
            co_await std::move(acknowledging);
        } catch (...) {
            // A lost receipt only means the server lets the code expire by itself.
        }
    }
    // Reached only after the acknowledgement has ended, well or not. Until then the stage stays
    // Importing and create() is refused.
    if (self && !m_disposed) {
        m_stage = Completed;
        m_resultText = success;
        emit changed();
    }
}

void FreePairingDialogModel::copyCode()
{
    // The session outlives an error, so the code can still be copied then; before the first
    // session arrives there is nothing to copy.
    if (!m_session)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_session->code);
    if (QQmlEngine* engine = qmlEngine(this))
        ui::AppNotice::forEngine(engine)->show(m_view, QStringLiteral("Código copiado."), false, 4000);
}

} // namespace orvik::sources
