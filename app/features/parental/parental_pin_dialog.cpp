/*
 * Collects the digits of a PIN and asks for it before restricted content opens. The model's edits
 * emit pinChanged only when the digits really change, and its properties all follow that signal.
 * ensureParentalAccess first asks the controller whether a lock applies, then waits for the dialog
 * and leaves the judgement of the PIN to the controller.
 */
#include "parental_pin_dialog.h"

#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "state/app_controller.h"
#include "state/preferences_and_parental.h"

#include <QQmlEngine>
#include <QStringList>

namespace orvik::parental {

QString ParentalPinDialogModel::display() const
{
    QStringList places;
    // Runs over all the places, not just the digits entered, so the row keeps its length while the
    // viewer types.
    for (int i = 0; i < kDigits; ++i)
        places.append(i < m_pin.size() ? QStringLiteral("●") : QStringLiteral("○"));
    return places.join(QStringLiteral("  "));
}

QString ParentalPinDialogModel::displayLabel() const
{
    return QString::number(m_pin.size()) + QStringLiteral(" de 4 números informados");
}

void ParentalPinDialogModel::appendDigit(int digit)
{
    // A fifth digit is dropped without a signal, so the size stays within 0 to 4 and complete can
    // test for equality.
    if (digit < 0 || digit > 9 || m_pin.size() >= kDigits)
        return;
    m_pin += QChar(u'0' + digit);
    emit pinChanged();
}

void ParentalPinDialogModel::clear()
{
    if (m_pin.isEmpty())
        return;
    m_pin.clear();
    emit pinChanged();
}

void ParentalPinDialogModel::backspace()
{
    if (m_pin.isEmpty())
        return;
    m_pin.chop(1);
    emit pinChanged();
}

QCoro::Task<std::optional<QString>> showParentalPinEntry(QPointer<QQuickItem> context, QString title, QString message,
                                                         QString confirmLabel)
{
    auto waiting = ui::showDialogAndWait(context, QStringLiteral("features/parental/ParentalPinDialog.qml"),
                                         {{QStringLiteral("heading"), title},
                                          {QStringLiteral("message"), message},
                                          {QStringLiteral("confirmLabel"), confirmLabel}});
    const QVariant answer = co_await std::move(waiting);
    const QString pin = answer.toString();
    // An invalid answer means the dialog gave none; a text of any length but four is treated the
    // same way.
    if (!answer.isValid() || pin.size() != ParentalPinDialogModel::kDigits)
        co_return std::nullopt;
    co_return pin;
}

QCoro::Task<bool> ensureParentalAccess(QPointer<QQuickItem> context, QPointer<AppController> controller,
                                       std::optional<QString> group, std::optional<ChannelItem> item,
                                       std::optional<QString> title)
{
    if (!controller)
        co_return false;
    // The pointer goes to the item in this coroutine's own parameter, so it stays valid during the
    // call.
    if (!controller->requiresParentalUnlock(group, item ? &*item : nullptr, title))
        co_return true;
    auto asking = showParentalPinEntry(context, QStringLiteral("Conteúdo protegido"),
                                       QStringLiteral("Digite o PIN de quatro números para continuar."),
                                       QStringLiteral("Desbloquear"));
    const std::optional<QString> pin = co_await std::move(asking);
    // The screen and the controller may both have gone while the dialog was open, so they are
    // tested again before use.
    if (!pin || !context || !controller)
        co_return false;
    const bool unlocked = controller->unlockParentalSession(*pin);
    if (!unlocked) {
        // No PIN opens a lock whose stored PIN could not be read; "wrong" would mislead.
        const QString refusal =
            controller->state().parentalStateUnreadable ? kUnreadableParentalPinMessage : kWrongPinMessage;
        ui::AppNotice::forEngine(qmlEngine(context))->show(context, refusal, true);
    }
    co_return unlocked;
}

} // namespace orvik::parental
