/*
 * Connects the settings page's QML to the controller's state. Getters read the current state on
 * each call and use a default while no controller is bound; setters start a controller task
 * through run and return without waiting for its result. New values reach QML through the changed
 * signal, raised by the state binding or by the update host's scopeChanged. Flows that need an
 * answer are coroutines waiting for a dialog on m_view. The page can close during such a wait, so
 * a QPointer to the model is tested before its members are used again.
 */
#include "settings_page.h"

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/async_helpers.h"
#include "state/preferences_and_parental.h"

#include <QLocale>
#include <QQmlEngine>

namespace orvik::settings {
namespace {

// Last stop for exceptions that a detached task lets escape: they are logged, not shown on the
// page. The text goes through "%s" so that a percent sign in it is not read as a format.
void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma preferência não pôde ser aplicada."))));
}

// The order here is the order in the dialog. Live channels get four choices, without newestFirst;
// movies and series share the five of titleChoices.
const QList<CatalogSortPreference> liveChoices{CatalogSortPreference::automatic,
                                               CatalogSortPreference::alphabeticalAscending,
                                               CatalogSortPreference::alphabeticalDescending,
                                               CatalogSortPreference::playlistOrder};
const QList<CatalogSortPreference> titleChoices{
    CatalogSortPreference::automatic, CatalogSortPreference::alphabeticalAscending,
    CatalogSortPreference::alphabeticalDescending, CatalogSortPreference::newestFirst,
    CatalogSortPreference::playlistOrder};
const QList<PlaybackLanguagePreference> languages{
    PlaybackLanguagePreference::portugueseBrazil, PlaybackLanguagePreference::portuguese,
    PlaybackLanguagePreference::english, PlaybackLanguagePreference::spanish, PlaybackLanguagePreference::original};

// Matches the exact lower-case words QML passes, so "movies" gives a kind and "Movies" gives none.
// Callers treat none as a request to ignore.
std::optional<ContentKind> kindOf(const QString& word)
{
    if (word == u"live")
        return ContentKind::live;
    if (word == u"movies")
        return ContentKind::movies;
    if (word == u"series")
        return ContentKind::series;
    return std::nullopt;
}

QString sortTitle(ContentKind kind)
{
    switch (kind) {
    case ContentKind::live: return QStringLiteral("Ordenação de TV ao vivo");
    case ContentKind::movies: return QStringLiteral("Ordenação de Filmes");
    case ContentKind::series: return QStringLiteral("Ordenação de Séries");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new kind is added without a title.
    return {};
}

} // namespace

// Keeps the latest epgUpdatedAt and skips sources without one. With none, 5 January 09:05 and 3
// January 18:00, the 5 January update is the one shown.
QString guideUpdateLine(const QList<PlaylistSource>& sources)
{
    std::optional<Instant> newest;
    for (const PlaylistSource& source : sources) {
        if (source.epgUpdatedAt && (!newest || *source.epgUpdatedAt > *newest))
            newest = source.epgUpdatedAt;
    }
    if (!newest)
        return QStringLiteral("Nenhuma programação foi carregada.");
    // Instants are compared as they are and converted to local time only for display. The month
    // name is fixed to US English whatever the system language, while the time is in 24-hour form.
    const QDateTime local = newest->toLocal();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Atualizada em ") + english.toString(local.date(), QStringLiteral("MMM d, yyyy"))
           + QStringLiteral(", às ") + local.time().toString(QStringLiteral("HH:mm")) + u'.';
}

QString sortChoiceLabel(CatalogSortPreference preference)
{
    switch (preference) {
    case CatalogSortPreference::automatic: return QStringLiteral("Automática");
    case CatalogSortPreference::alphabeticalAscending: return QStringLiteral("Nome (A–Z)");
    case CatalogSortPreference::alphabeticalDescending: return QStringLiteral("Nome (Z–A)");
    case CatalogSortPreference::playlistOrder: return QStringLiteral("Ordem da playlist");
    case CatalogSortPreference::newestFirst: return QStringLiteral("Ano mais recente");
    }
    return {};
}

QString languageChoiceLabel(PlaybackLanguagePreference preference)
{
    switch (preference) {
    case PlaybackLanguagePreference::portugueseBrazil: return QStringLiteral("Português (Brasil)");
    case PlaybackLanguagePreference::portuguese: return QStringLiteral("Português");
    case PlaybackLanguagePreference::english: return QStringLiteral("Inglês");
    case PlaybackLanguagePreference::spanish: return QStringLiteral("Espanhol");
    case PlaybackLanguagePreference::original: return QStringLiteral("Original / não alterar");
    }
    return {};
}

SettingsPageModel::SettingsPageModel(QObject* parent) : QObject(parent) {}

// Emits only when bind returns true, so that QML rereads its properties for a real switch of
// controller. Later state changes arrive through the callback given to m_state in the header.
void SettingsPageModel::setControllerObject(QObject* controller)
{
    if (m_state.bind(controller))
        emit changed();
}

void SettingsPageModel::setUpdateScope(shell::UpdateScope scope)
{
    // Drops the link to the previous host first; otherwise that host would keep raising changed
    // after being replaced, and setting the same host twice would raise it twice per change. On
    // the first call the connection is empty and this does nothing.
    disconnect(m_hostConnection);
    m_scope = std::move(scope);
    // Reads m_scope because scope has just been moved from. The connection goes by signal name,
    // resolved at run time, so this code needs no knowledge of the host's class.
    if (m_scope.host)
        m_hostConnection = connect(m_scope.host.data(), SIGNAL(scopeChanged()), this, SIGNAL(changed()));
    emit changed();
}

// Values ------------------------------------------------------------------------

QString SettingsPageModel::videoDisplayMode() const
{
    return m_state.controller() ? videoDisplayModeName(m_state.controller()->state().videoDisplayMode) : QString();
}
// The fallback of 4 seconds is shown only while no controller is bound; it is not written
// anywhere.
int SettingsPageModel::controlsTimeout() const { return m_state.controller() ? m_state.controller()->state().controlsTimeoutSeconds : 4; }
QString SettingsPageModel::preferredLanguage() const
{
    return m_state.controller() ? playbackLanguagePreferenceName(m_state.controller()->state().preferredPlaybackLanguage) : QString();
}
QString SettingsPageModel::preferredLanguageLabel() const
{
    return m_state.controller() ? languageChoiceLabel(m_state.controller()->state().preferredPlaybackLanguage) : QString();
}
QString SettingsPageModel::liveSort() const
{
    return m_state.controller() ? catalogSortPreferenceName(m_state.controller()->state().liveSortPreference) : QString();
}
QString SettingsPageModel::movieSort() const
{
    return m_state.controller() ? catalogSortPreferenceName(m_state.controller()->state().movieSortPreference) : QString();
}
QString SettingsPageModel::seriesSort() const
{
    return m_state.controller() ? catalogSortPreferenceName(m_state.controller()->state().seriesSortPreference) : QString();
}
bool SettingsPageModel::parentalEnabled() const { return m_state.controller() && m_state.controller()->state().parentalControlEnabled; }
bool SettingsPageModel::parentalUnlocked() const { return m_state.controller() && m_state.controller()->state().parentalSessionUnlocked; }
bool SettingsPageModel::adultContentLocked() const
{
    return m_state.controller() && m_state.controller()->state().parentalAdultContentLocked;
}
// The enabled state is tested first, so an unlocked session has no effect on the text while
// parental control is off.
QString SettingsPageModel::parentalSubtitle() const
{
    if (!parentalEnabled())
        return QStringLiteral("Proteja categorias e conteúdos adultos neste aparelho.");
    return parentalUnlocked() ? QStringLiteral("Conteúdo protegido desbloqueado nesta sessão.")
                              : QStringLiteral("Conteúdo adulto protegido por um PIN de quatro números.");
}
double SettingsPageModel::interfaceScale() const { return m_state.controller() ? m_state.controller()->state().interfaceScale : 1.0; }
// The state's value is fractional but the property is whole: 23.4 is shown as 23 and 23.5 as 24.
// Only the display is rounded; the state keeps its fraction.
int SettingsPageModel::safeAreaPadding() const
{
    return m_state.controller() ? qRound(m_state.controller()->state().safeAreaPadding) : 0;
}
bool SettingsPageModel::reduceMotion() const { return m_state.controller() && m_state.controller()->state().reduceMotion; }
bool SettingsPageModel::openLastSection() const { return m_state.controller() && m_state.controller()->state().openLastSection; }
bool SettingsPageModel::confirmExit() const { return m_state.controller() && m_state.controller()->state().confirmExit; }
bool SettingsPageModel::epgEnabled() const { return m_state.controller() && m_state.controller()->state().epgEnabled; }
bool SettingsPageModel::epgSyncing() const { return m_state.controller() && m_state.controller()->state().epgSyncing; }
QString SettingsPageModel::epgStatus() const
{
    return m_state.controller() ? m_state.controller()->state().epgStatus.value_or(QString()) : QString();
}
// Without a controller the empty list leads to the same sentence as sources that never loaded a
// guide.
QString SettingsPageModel::guideLine() const
{
    return guideUpdateLine(m_state.controller() ? m_state.controller()->state().sources : QList<PlaylistSource>());
}
// One source with an update time is enough. The result is true exactly when guideLine shows a
// date, and clearGuide relies on it to do nothing when there is no guide to clear.
bool SettingsPageModel::hasGuide() const
{
    if (!m_state.controller())
        return false;
    for (const PlaylistSource& source : m_state.controller()->state().sources) {
        if (source.epgUpdatedAt)
            return true;
    }
    return false;
}

// While a host is set, its property is read afresh each time and decides alone: an empty version
// there means none, and the copy in m_scope is not consulted. That copy serves only a scope
// without a host.
std::optional<QString> SettingsPageModel::installedVersion() const
{
    if (m_scope.host) {
        const QString version = m_scope.host->property("installedVersion").toString();
        return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
    }
    return m_scope.installedVersion;
}

QString SettingsPageModel::versionTitle() const
{
    const auto version = installedVersion();
    return version ? QStringLiteral("Versão instalada: ") + *version : QStringLiteral("Versão instalada");
}

QString SettingsPageModel::aboutSubtitle() const
{
    const auto version = installedVersion();
    return version ? QStringLiteral("Orvik Player ") + *version : QStringLiteral("Orvik Player");
}

// Every word other than "live" gets the longer list, unknown words included; chooseSort rejects
// those before it calls this. The value is the preference's name, which setSort later parses, so
// the label can be reworded freely.
QVariantList SettingsPageModel::sortChoices(const QString& kind) const
{
    QVariantList list;
    for (CatalogSortPreference choice : kind == u"live" ? liveChoices : titleChoices)
        list.append(QVariantMap{{QStringLiteral("label"), sortChoiceLabel(choice)},
                                {QStringLiteral("value"), catalogSortPreferenceName(choice)}});
    return list;
}

QVariantList SettingsPageModel::languageChoices() const
{
    QVariantList list;
    for (PlaybackLanguagePreference choice : languages)
        list.append(QVariantMap{{QStringLiteral("label"), languageChoiceLabel(choice)},
                                {QStringLiteral("value"), playbackLanguagePreferenceName(choice)}});
    return list;
}

// Takes a preference name, not a label. A name that cannot be parsed gives an empty string.
QString SettingsPageModel::sortLabel(const QString& value) const
{
    const auto preference = catalogSortPreferenceFromName(value);
    return preference ? sortChoiceLabel(*preference) : QString();
}

// Setters -----------------------------------------------------------------------

void SettingsPageModel::run(QCoro::Task<> task)
{
    detach(std::move(task), &reportFailure);
}

// The message is dropped silently when the view is gone or does not belong to a QML engine.
// Callers may therefore use it without checking m_view, but must still know that the model itself
// is alive.
void SettingsPageModel::notice(const QString& message, bool error)
{
    if (m_view)
        if (QQmlEngine* engine = qmlEngine(m_view))
            ui::AppNotice::forEngine(engine)->show(m_view, message, error);
}

void SettingsPageModel::setVideoDisplayMode(const QString& mode)
{
    if (m_state.controller())
        run(m_state.controller()->setVideoDisplayMode(videoDisplayModeFromName(mode)));
}
void SettingsPageModel::setControlsTimeout(int seconds)
{
    if (m_state.controller())
        run(m_state.controller()->setControlsTimeout(seconds));
}
// Unlike setSort, this does not test the parsed result: whatever preference the name maps to goes
// straight to the controller.
void SettingsPageModel::setPreferredLanguage(const QString& name)
{
    if (m_state.controller())
        run(m_state.controller()->setPreferredPlaybackLanguage(playbackLanguagePreferenceFromStorage(QStringView(name))));
}
// Runs only when both words are understood. For example "movies" with an unknown choice changes
// nothing and shows no notice.
void SettingsPageModel::setSort(const QString& kind, const QString& choice)
{
    const auto section = kindOf(kind);
    const auto preference = catalogSortPreferenceFromName(choice);
    if (m_state.controller() && section && preference)
        run(m_state.controller()->setCatalogSortPreference(*section, *preference));
}
void SettingsPageModel::setInterfaceScale(double scale)
{
    if (m_state.controller())
        run(m_state.controller()->setInterfaceScale(scale));
}
void SettingsPageModel::setSafeAreaPadding(int padding)
{
    if (m_state.controller())
        run(m_state.controller()->setSafeAreaPadding(padding));
}
void SettingsPageModel::setReduceMotion(bool on)
{
    if (m_state.controller())
        run(m_state.controller()->setReduceMotion(on));
}
void SettingsPageModel::setOpenLastSection(bool on)
{
    if (m_state.controller())
        run(m_state.controller()->setOpenLastSection(on));
}
void SettingsPageModel::setConfirmExit(bool on)
{
    if (m_state.controller())
        run(m_state.controller()->setConfirmExit(on));
}
void SettingsPageModel::setEpgEnabled(bool on)
{
    if (m_state.controller())
        run(m_state.controller()->setEpgEnabled(on));
}
// The view is required as well as the controller, because unlocking may have to ask for the PIN in
// a dialog on it.
void SettingsPageModel::setAdultContentLocked(bool on)
{
    if (m_state.controller() && m_view)
        run(adultLockTask(on));
}

// An unknown kind is refused before a dialog opens. No controller is needed here: without one,
// current is empty and setSort ignores the answer.
void SettingsPageModel::chooseSort(const QString& kind)
{
    const auto section = kindOf(kind);
    if (!section || !m_view)
        return;
    // The last branch can only mean series, since kindOf has already turned away every other word.
    const QString current = kind == u"live" ? liveSort() : kind == u"movies" ? movieSort() : seriesSort();
    // The dialog can outlive the model, so the callback holds a QPointer in place of a bare this.
    // It also copies kind, whose reference is valid only until this method returns.
    QPointer<SettingsPageModel> self = this;
    run(chooseTask(sortTitle(*section), sortChoices(kind), current, [self, kind](QString value) {
        if (self)
            self->setSort(kind, value);
    }));
}

void SettingsPageModel::chooseLanguage()
{
    if (!m_view)
        return;
    QPointer<SettingsPageModel> self = this;
    run(chooseTask(QStringLiteral("Idioma preferido para áudio e legendas"), languageChoices(), preferredLanguage(),
                   [self](QString value) {
                       if (self)
                           self->setPreferredLanguage(value);
                   }));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references would dangle at the wait. After the wait only the answer and apply are used, no
// members, and that is why there is no QPointer here: apply brings its own check.
QCoro::Task<> SettingsPageModel::chooseTask(QString title, QVariantList choices, QString current,
                                            std::function<void(QString)> apply)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("choices"), choices);
    properties.insert(QStringLiteral("current"), current);
    auto showing = ui::showDialogAndWait(m_view, QStringLiteral("features/settings/SettingsChoiceDialog.qml"), properties);
    const QVariant answer = co_await std::move(showing);
    // A dialog closed without a choice leaves an invalid or empty answer, and the preference then
    // stays as it was.
    if (answer.isValid() && !answer.toString().isEmpty())
        apply(answer.toString());
}

// Parental flows ------------------------------------------------------------------

bool SettingsPageModel::refuseUnreadablePin()
{
    if (!m_state.controller() || !m_state.controller()->state().parentalStateUnreadable)
        return false;
    // No PIN can match one that could not be read: asking for it would only end in
    // "PIN incorreto." and blame the user.
    notice(kUnreadableParentalPinMessage, true);
    return true;
}

// Asks for the PIN only to remove the lock while parental control is on. Setting the lock, or
// removing it with the control off, goes on without a prompt.
QCoro::Task<> SettingsPageModel::adultLockTask(bool locked)
{
    QPointer<SettingsPageModel> self = this;
    QString pin;
    if (!locked && parentalEnabled()) {
        if (refuseUnreadablePin())
            co_return;
        auto asking = parental::showParentalPinEntry(m_view, QStringLiteral("Desbloquear conteúdo adulto"),
                                                     QStringLiteral("Digite o PIN atual para deixar de bloquear o conteúdo adulto."),
                                                     QStringLiteral("Desbloquear"));
        const std::optional<QString> entered = co_await std::move(asking);
        // The model must be tested first, since m_state is one of its members and dies with it. A
        // cancelled prompt ends the flow without a notice, and the controller is tested again
        // because it may have been unbound during the wait.
        if (!self || !entered || !m_state.controller())
            co_return;
        pin = *entered;
    }
    bool done = false;
    try {
        auto changing = m_state.controller()->setParentalAdultContentLocked(locked, pin);
        done = co_await std::move(changing);
    } catch (const OrvikError& error) {
        if (self)
            notice(error.message(), true);
        co_return;
    }
    // A false result, as opposed to an exception, is reported as a wrong PIN.
    if (self && !done)
        notice(parental::kWrongPinMessage, true);
}

// Needs no task or prompt: the controller call is a plain one, so the notice follows it directly.
void SettingsPageModel::lockNow()
{
    if (!m_state.controller())
        return;
    m_state.controller()->lockParentalSession();
    notice(QStringLiteral("Conteúdo protegido bloqueado novamente."));
}

void SettingsPageModel::enableParental()
{
    if (m_state.controller() && m_view)
        run(enableTask());
}

// Two prompts, then one controller call. Nothing is stored before both entries match, so leaving
// at either prompt keeps the state unchanged.
QCoro::Task<> SettingsPageModel::enableTask()
{
    QPointer<SettingsPageModel> self = this;
    auto first = parental::showParentalPinEntry(m_view, QStringLiteral("Criar PIN parental"),
                                                QStringLiteral("Escolha quatro números que sejam fáceis de lembrar."),
                                                QStringLiteral("Continuar"));
    const std::optional<QString> pin = co_await std::move(first);
    // Tests the view because the next prompt opens on it; the check after the second prompt tests
    // the controller instead, because that is what the next step uses.
    if (!self || !pin || !m_view)
        co_return;
    auto second = parental::showParentalPinEntry(m_view, QStringLiteral("Confirmar PIN"),
                                                 QStringLiteral("Digite os mesmos quatro números novamente."),
                                                 QStringLiteral("Ativar"));
    const std::optional<QString> again = co_await std::move(second);
    if (!self || !again || !m_state.controller())
        co_return;
    // Entering 1234 and then 1243 stops here with a notice. The user has to start again from the
    // first prompt.
    if (*pin != *again) {
        notice(QStringLiteral("Os PINs não são iguais."), true);
        co_return;
    }
    // An exception from this call skips the success notice and goes to reportFailure.
    auto enabling = m_state.controller()->enableParentalControl(*pin);
    co_await std::move(enabling);
    if (self)
        notice(QStringLiteral("Controle parental ativado."));
}

// The unreadable-PIN check comes last, so its notice appears only when the flow could otherwise
// have started, and no prompt opens after it.
void SettingsPageModel::disableParental()
{
    if (m_state.controller() && m_view && !refuseUnreadablePin())
        run(disableTask());
}

QCoro::Task<> SettingsPageModel::disableTask()
{
    QPointer<SettingsPageModel> self = this;
    auto asking = parental::showParentalPinEntry(m_view, QStringLiteral("Desativar controle parental"),
                                                 QStringLiteral("Digite o PIN atual para remover a proteção."),
                                                 QStringLiteral("Desativar"));
    const std::optional<QString> pin = co_await std::move(asking);
    if (!self || !pin || !m_state.controller())
        co_return;
    auto disabling = m_state.controller()->disableParentalControl(*pin);
    // The controller compares the PIN; this flow only passes it on and reads false as a wrong one.
    // The state may already have changed when the model is gone, in which case only the notice is
    // lost.
    const bool done = co_await std::move(disabling);
    if (!self)
        co_return;
    if (done)
        notice(QStringLiteral("Controle parental desativado."));
    else
        notice(parental::kWrongPinMessage, true);
}

void SettingsPageModel::changePin()
{
    if (m_state.controller() && m_view && !refuseUnreadablePin())
        run(changePinTask());
}

// Holds the current PIN through two more prompts and hands it to the controller together with the
// new one. A wrong current PIN is therefore reported only after all three entries, and cancelling
// any prompt changes nothing.
QCoro::Task<> SettingsPageModel::changePinTask()
{
    QPointer<SettingsPageModel> self = this;
    auto asking = parental::showParentalPinEntry(m_view, QStringLiteral("PIN atual"),
                                                 QStringLiteral("Confirme o PIN atual antes de criar outro."),
                                                 QStringLiteral("Confirmar"));
    const std::optional<QString> current = co_await std::move(asking);
    if (!self || !current || !m_view)
        co_return;
    auto choosing = parental::showParentalPinEntry(m_view, QStringLiteral("Novo PIN"),
                                                   QStringLiteral("Escolha os novos quatro números."),
                                                   QStringLiteral("Continuar"));
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen || !m_view)
        co_return;
    auto confirming = parental::showParentalPinEntry(m_view, QStringLiteral("Confirmar novo PIN"),
                                                     QStringLiteral("Digite o novo PIN novamente."),
                                                     QStringLiteral("Alterar"));
    const std::optional<QString> confirmed = co_await std::move(confirming);
    if (!self || !confirmed || !m_state.controller())
        co_return;
    // Two different new PINs end here, before the current PIN is tested.
    if (*chosen != *confirmed) {
        notice(QStringLiteral("Os novos PINs não são iguais."), true);
        co_return;
    }
    auto changing = m_state.controller()->changeParentalPin(*current, *chosen);
    const bool changed = co_await std::move(changing);
    if (!self)
        co_return;
    if (changed)
        notice(QStringLiteral("PIN alterado."));
    else
        notice(QStringLiteral("O PIN atual está incorreto."), true);
}

// Guide and updates -----------------------------------------------------------------

void SettingsPageModel::refreshGuides()
{
    if (m_state.controller() && epgEnabled() && !epgSyncing())
        run(m_state.controller()->refreshGuides());
}

void SettingsPageModel::clearGuide()
{
    if (m_state.controller() && m_view && hasGuide())
        run(clearGuideTask());
}

QCoro::Task<> SettingsPageModel::clearGuideTask()
{
    QPointer<SettingsPageModel> self = this;
    auto asking = ui::showDialogAndWait(m_view, QStringLiteral("features/settings/ClearGuideDialog.qml"));
    const QVariant answer = co_await std::move(asking);
    // Only an explicit yes continues: a dismissed dialog gives an invalid answer, which counts as
    // no. No member is used after the clearing, so the model is not tested again there.
    if (!self || !m_state.controller() || !(answer.isValid() && answer.toBool()))
        co_return;
    auto clearing = m_state.controller()->clearGuideCache();
    co_await std::move(clearing);
}

// canCheck is false without a callback and while a check runs. A QCoro task starts at once, so
// m_checking is already set when this returns and a second press is ignored.
void SettingsPageModel::checkForUpdates()
{
    if (canCheck())
        run(checkTask());
}

QCoro::Task<> SettingsPageModel::checkTask()
{
    QPointer<SettingsPageModel> self = this;
    // The copy lives in the coroutine's own frame. setUpdateScope may replace m_scope during the
    // check, or the model may be destroyed, and a lambda's captures must last as long as the
    // coroutine made from it.
    std::function<QCoro::Task<>()> check = m_scope.checkNow;
    m_checking = true;
    emit changed();
    std::exception_ptr failure;
    try {
        auto checking = check();
        co_await std::move(checking);
    } catch (...) {
        // The exception is kept so that success and failure share the reset below; leaving at once
        // would keep m_checking true and block later checks.
        failure = std::current_exception();
    }
    if (self) {
        m_checking = false;
        emit changed();
    }
    // Comes after the reset and uses only a local, so the failure is still passed to reportFailure
    // when the page has closed.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orvik::settings
