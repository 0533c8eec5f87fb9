/*
 * Turns the controller's list of sources into rows for a list view and carries out selection and
 * deletion. rebuild() derives the rows from the current state whenever the bound state notifies,
 * so the operations never edit rows themselves: they ask the controller and let its notification
 * refresh the list. Both operations run as detached coroutines that hold copies of the source and
 * guarded pointers, since the dialog may be gone when they resume.
 */
#include "sources_dialog.h"
#include "core/base/text.h"

#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

namespace orvik::sources {

QString allSourcesSubtitle(int sourceCount)
{
    return QStringLiteral("Reunir o conteúdo de ") + text::countText(sourceCount, u"lista", u"listas");
}

QString sourceSubtitle(const AppController& controller, const PlaylistSource& source)
{
    // Such a source is described without a count; the number of items is asked for only when the
    // source does not load on demand.
    if (controller.sourceLoadsOnDemand(source))
        return QStringLiteral("Catálogo por demanda · Salva neste aparelho");
    return text::countText(controller.itemCountForSource(source), u"item", u"itens")
        + QStringLiteral(" · Importada neste aparelho");
}

SourcesDialogModel::SourcesDialogModel(QObject* parent)
    : QObject(parent),
      m_rows({{IdRole, "id"}, {NameRole, "name"}, {XtreamRole, "xtream"}, {SubtitleRole, "subtitle"},
              {SelectedRole, "selected"}},
             IdRole)
{
}

void SourcesDialogModel::setControllerObject(QObject* object)
{
    // rebuild() also emits changed(), the notification for the controller property, so no separate
    // signal is needed here.
    if (m_state.bind(object))
        rebuild();
}

// Builds the whole list anew each time. Without a controller the rows become empty, and changed()
// is still emitted so that the derived properties are read again.
void SourcesDialogModel::rebuild()
{
    QList<ui::StableListModel::Row> rows;
    if (m_state.controller()) {
        const AppSnapshot& state = m_state.controller()->state();
        for (const PlaylistSource& source : state.sources) {
            rows.append({{IdRole, source.id},
                         {NameRole, source.name},
                         {XtreamRole, source.originType == QLatin1String("xtream")},
                         {SubtitleRole, sourceSubtitle(*m_state.controller(), source)},
                         {SelectedRole, state.selectedSourceId == source.id}});
        }
    }
    m_rows.setRows(rows);
    emit changed();
}

QString SourcesDialogModel::allSubtitle() const
{
    return allSourcesSubtitle(m_state.controller() ? int(m_state.controller()->state().sources.size()) : 0);
}

bool SourcesDialogModel::allSelected() const
{
    // An unset selection stands for all sources. No row is marked selected in that case, so this
    // entry and the rows are never highlighted together.
    return m_state.controller() && !m_state.controller()->state().selectedSourceId;
}

bool SourcesDialogModel::empty() const
{
    return !m_state.controller() || m_state.controller()->state().sources.isEmpty();
}

void SourcesDialogModel::select(const QString& id)
{
    if (!m_state.controller())
        return;
    // Stays unset for an empty id, which selectTask() takes as a request for all sources. An
    // unknown id must return below, or a row that has just disappeared would select everything.
    std::optional<PlaylistSource> chosen;
    if (!id.isEmpty()) {
        for (const PlaylistSource& source : m_state.controller()->state().sources) {
            if (source.id == id)
                chosen = source;
        }
        if (!chosen)
            return;
    }
    detach(selectTask(chosen), {});
}

// Takes the source by value because its name is needed for the notice after the wait, when the
// controller's list may have changed.
QCoro::Task<> SourcesDialogModel::selectTask(std::optional<PlaylistSource> source)
{
    QPointer<SourcesDialogModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto selecting = controller->selectSource(source ? std::optional<QString>(source->id) : std::nullopt);
    co_await std::move(selecting);
    // The selection belongs to the controller and stands even if the dialog has gone; only the
    // notice and the closing are skipped.
    if (!self)
        co_return;
    ui::AppNotice::forEngine(qmlEngine(this))
        ->show(m_view, source ? QStringLiteral("Playlist “") + source->name + QStringLiteral("” selecionada.")
                              : QStringLiteral("Exibindo todas as playlists."));
    emit closeWith(QStringLiteral("selected"));
}

void SourcesDialogModel::confirmDelete(const QString& id)
{
    if (!m_state.controller())
        return;
    for (const PlaylistSource& source : m_state.controller()->state().sources) {
        if (source.id == id) {
            // The task receives a copy, and the loop ends at once, so nothing depends on this list
            // once the confirmation dialog is open.
            detach(deleteTask(source), {});
            return;
        }
    }
}

QCoro::Task<> SourcesDialogModel::deleteTask(PlaylistSource source)
{
    QPointer<SourcesDialogModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto asking = ui::showDialogAndWait(m_view, QStringLiteral("features/sources/DeleteSourceDialog.qml"),
                                        {{QStringLiteral("sourceName"), source.name}});
    const QVariant answer = co_await std::move(asking);
    // A dialog closed without an answer gives an invalid QVariant, which converts to false, so
    // only an explicit yes deletes. The controller is checked too, as it may have gone while the
    // question was open.
    if (!self || !controller || !answer.toBool())
        co_return;
    // Looked up once while the model is known to exist; both notices after the deletion use it.
    QQmlEngine* engine = qmlEngine(this);
    try {
        auto deleting = controller->deleteSource(source);
        co_await std::move(deleting);
    } catch (...) {
        // The notice reads the exception being handled, so it has to be made inside this handler.
        if (self)
            ui::AppNotice::forEngine(engine)->show(m_view, failureSentence(std::current_exception(),
                                                                           QStringLiteral("Não foi possível excluir a playlist.")),
                                                   true);
        co_return;
    }
    if (self)
        ui::AppNotice::forEngine(engine)->show(m_view, QStringLiteral("Playlist excluída."));
}

} // namespace orvik::sources
