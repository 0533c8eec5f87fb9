#pragma once

#include "core/ui/stable_list_model.h"
#include "core/ui/state_binding.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::sources {

// "Todas as playlists" subtitle: "Reunir o conteúdo de 1 lista" / "... de 3 listas".
QString allSourcesSubtitle(int sourceCount);
// A source row's subtitle.
QString sourceSubtitle(const AppController& controller, const PlaylistSource& source);

// The sources dialog's rows and operations; it follows every notification of the
// state object, so a deletion or a finished import shows at once.
class SourcesDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)
    Q_PROPERTY(QString allSubtitle READ allSubtitle NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(orvik::ui::StableListModel* rows READ rows CONSTANT)
public:
    enum Roles { IdRole = Qt::UserRole, NameRole, XtreamRole, SubtitleRole, SelectedRole };

    explicit SourcesDialogModel(QObject* parent = nullptr);

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);
    QString allSubtitle() const;
    bool allSelected() const;
    bool empty() const;
    ui::StableListModel* rows() { return &m_rows; }

    // An empty id selects every source.
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void confirmDelete(const QString& id);

signals:
    void changed();
    // The dialog closes with this answer for the shell: "selected".
    void closeWith(const QString& answer);

private:
    void rebuild();
    QCoro::Task<> selectTask(std::optional<PlaylistSource> source);
    QCoro::Task<> deleteTask(PlaylistSource source);

    ui::StateBinding m_state{this, [this](const AppSnapshot&, const AppSnapshot&) { rebuild(); }};
    QPointer<QQuickItem> m_view;
    ui::StableListModel m_rows;
};

} // namespace orvik::sources
