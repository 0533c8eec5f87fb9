#pragma once

#include "data/models/channel_item.h"
#include "core/ui/state_binding.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::downloads {

// The download button of one movie or episode: its label follows the item's
// download at every notification; pressing it starts, pauses or continues.
class DownloadActionButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    // The item as the JSON of its map form (as favourites store it); the screens that
    // place the button hand it over, or call setChannelItem from C++.
    Q_PROPERTY(QString itemJson READ itemJson WRITE setItemJson NOTIFY changed)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString longLabel READ longLabel NOTIFY changed)
    Q_PROPERTY(QString shortLabel READ shortLabel NOTIFY changed)
    Q_PROPERTY(QStringList compactLabels READ compactLabels CONSTANT)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool completed READ completed NOTIFY changed)
    Q_PROPERTY(QString stableKey READ stableKey NOTIFY changed)
    // A failed copy's status line as the downloads screen shows it; empty otherwise.
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
public:
    static inline const QString startFailedMessage = QStringLiteral("Não foi possível iniciar o download.");

    explicit DownloadActionButtonModel(QObject* parent = nullptr);

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);
    QString itemJson() const { return m_itemJson; }
    void setItemJson(const QString& json);
    void setChannelItem(const ChannelItem& item);
    static QString jsonOf(const ChannelItem& item);

    // A live channel has no button at all.
    bool available() const { return m_item && m_item->kind != ContentKind::live; }
    QString longLabel() const;
    QString shortLabel() const;
    static QStringList compactLabels();
    QString icon() const;
    bool enabled() const;
    bool completed() const;
    QString failureText() const;
    QString stableKey() const { return m_item ? m_item->stableKey : QString(); }

    Q_INVOKABLE void activate();

signals:
    void changed();

private:
    QCoro::Task<> activateTask(ChannelItem item);

    ui::StateBinding m_state{this, [this](const AppSnapshot&, const AppSnapshot&) { emit changed(); }};
    QPointer<QQuickItem> m_view;
    QString m_itemJson;
    std::optional<ChannelItem> m_item;
};

} // namespace orvik::downloads
