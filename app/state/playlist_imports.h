#pragma once

#include "data/models/playlist_source.h"
#include "services/ingestion/playlist_downloader.h"
#include "state/import_progress.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvik {

class AppCore;

using ImportProgressHandler = std::function<void(const PlaylistImportProgress&)>;

struct XtreamAccountInput {
    QString name;
    QString serverUrl;
    QString username;
    QString password;
    QString output;
};

// Adds playlist sources (a file's bytes, a URL, an Xtream account), reports import
// progress, fetches the new source's guide, and selects or deletes sources.
//
// Playlist imports run one at a time: beginning a staged import clears every other
// staged import, so a second one would wreck the first.
class PlaylistImports {
public:
    static constexpr qint64 kMaxFileBytes = 10485760;
    static inline const QString tooLargeMessage = QStringLiteral("O arquivo ultrapassa o limite de 10 MB.");
    static inline const QString nameTooShortMessage =
        QStringLiteral("Informe um nome para identificar a origem Xtream.");
    static inline const QString busyMessage =
        QStringLiteral("Já existe uma importação em andamento. Aguarde ela terminar para importar outra playlist.");
    static inline const QString guideAfterImportMessage =
        QStringLiteral("A playlist foi importada, mas não foi possível atualizar a programação.");
    static inline const QString reloadAfterImportMessage =
        QStringLiteral("A playlist foi importada, mas não foi possível atualizar a biblioteca.");

    explicit PlaylistImports(AppCore& core) : m_core(core) {}

    QCoro::Task<ImportSummary> importBytes(QByteArray bytes, QString name);
    QCoro::Task<ImportSummary> importUrl(QString name, QString url, ImportProgressHandler onProgress = {});
    QCoro::Task<> importXtream(XtreamAccountInput input);
    QCoro::Task<> selectSource(std::optional<QString> id);
    QCoro::Task<> deleteSource(PlaylistSource source);

    static qint64 itemCountForSource(const PlaylistSource& source) { return source.channelCount; }
    static bool sourceLoadsOnDemand(const PlaylistSource& source);
    // "remote:" followed by a random version-4 UUID.
    static QString newXtreamSourceId();

    // Drops a report closer than the throttle to the previous one, unless forced or
    // complete.
    void reportProgress(const PlaylistImportProgress& progress, const ImportProgressHandler& onProgress,
                        bool force = false);

private:
    QCoro::Task<ImportSummary> importDownloadedFile(DownloadedPlaylistFile file, QString id, QString name,
                                                    ImportProgressHandler onProgress);
    // After the commit the source exists whatever happens next: a later failure is
    // handed back in the summary instead of failing the import.
    QCoro::Task<std::optional<QString>> finishImport(QString id, QStringList guideCandidates);
    void showImportedSource(const QString& id);
    void clearProgress();
    QString manualSourceId() const;

    AppCore& m_core;
};

} // namespace orvik
