#pragma once

#include "core/ui/stable_list_model.h"
#include "data/models/offline_download.h"
#include "core/ui/state_binding.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik::downloads {

// The downloads screen's cards, rebuilt on every notification of the state object,
// and what their buttons do. Each card is keyed by its download key, so a card whose
// progress moves keeps its delegate and its focus.
//
// The state object lists the most recently changed first, and a running copy changes
// at every progress report: the cards keep their places while copies only progress,
// and take the state object's order when a copy starts, ends or goes.
class DownloadsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(orvik::ui::StableListModel* rows READ rows CONSTANT)
public:
    enum Roles {
        KeyRole = Qt::UserRole,
        NameRole,
        SeriesRole,
        StatusRole,
        FailedRole,
        ShowProgressRole,
        ProgressRole,
        BadgesRole,
        ActionLabelRole,
        ActionIconRole,
        ActionKindRole,
    };

    explicit DownloadsPageModel(QObject* parent = nullptr);

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);
    bool empty() const;
    ui::StableListModel* rows() { return &m_rows; }

    // The card's action button: plays a finished copy, pauses a running one,
    // continues a paused or failed one.
    Q_INVOKABLE void activate(const QString& key);
    // Asks "Excluir download?" and deletes only on "Excluir".
    Q_INVOKABLE void confirmDelete(const QString& key);

signals:
    void changed();

private:
    void rebuild();
    // The keys in the order the cards show them.
    QStringList shownOrder(const QList<OfflineDownload>& downloads);
    QVariantList badgesFor(const ChannelItem& item) const;
    std::optional<OfflineDownload> downloadFor(const QString& key) const;
    void run(QCoro::Task<> task);
    QCoro::Task<> playTask(OfflineDownload download);
    QCoro::Task<> resumeTask(OfflineDownload download);
    QCoro::Task<> deleteTask(OfflineDownload download);
    void showError(std::exception_ptr error);

    ui::StateBinding m_state{this, [this](const AppSnapshot&, const AppSnapshot&) { rebuild(); }};
    QPointer<QQuickItem> m_view;
    ui::StableListModel m_rows;
    QStringList m_order;
    QHash<QString, int> m_phases; // by key: what the card last showed the copy doing
};

} // namespace orvik::downloads
