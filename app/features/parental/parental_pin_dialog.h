#pragma once

#include "data/models/channel_item.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik {

class AppController;

namespace parental {

// The four-digit entry of the PIN dialog: digits come only from its keypad buttons.
class ParentalPinDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pin READ pin NOTIFY pinChanged)
    Q_PROPERTY(QString display READ display NOTIFY pinChanged)
    Q_PROPERTY(QString displayLabel READ displayLabel NOTIFY pinChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY pinChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY pinChanged)
public:
    static constexpr int kDigits = 4;
    using QObject::QObject;

    QString pin() const { return m_pin; }
    // "●  ●  ○  ○" for two digits entered.
    QString display() const;
    QString displayLabel() const;
    bool complete() const { return m_pin.size() == kDigits; }
    bool empty() const { return m_pin.isEmpty(); }

    Q_INVOKABLE void appendDigit(int digit);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void backspace();

signals:
    void pinChanged();

private:
    QString m_pin;
};

inline const QString kWrongPinMessage = QStringLiteral("PIN incorreto.");

// Asks for a four-digit PIN; none when the dialog is cancelled or closed otherwise.
QCoro::Task<std::optional<QString>> showParentalPinEntry(QPointer<QQuickItem> context, QString title, QString message,
                                                         QString confirmLabel = QStringLiteral("Confirmar"));

// The one check before opening or playing what may be restricted: true at once when
// nothing is locked; otherwise the PIN is asked, and a wrong one reports
// "PIN incorreto." and gives false. `context` is the calling screen's item: once it
// is gone the answer is false.
QCoro::Task<bool> ensureParentalAccess(QPointer<QQuickItem> context, QPointer<AppController> controller,
                                       std::optional<QString> group = std::nullopt,
                                       std::optional<ChannelItem> item = std::nullopt,
                                       std::optional<QString> title = std::nullopt);

} // namespace parental
} // namespace orvik
