#include "import_playlist_dialog.h"

#include "core/base/regex.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "core/ui/app_notice.h"
#include "core/ui/playlist_file_picker.h"
#include "state/async_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

namespace orvik::import {
namespace {

// The same lenient reading the imports themselves make (a space, '|' or '{' in a
// playlist's address is encoded, not refused), so the dialog refuses only what
// could not be imported.
std::optional<Url> parsedWithScheme(const QString& text)
{
    std::optional<Url> url = Url::parse(text);
    if (!url || !url->hasScheme())
        return std::nullopt;
    return url;
}

// A format error's or a server's own sentence; never a database's own words.
QString sentenceOf(std::exception_ptr error)
{
    return failureSentence(error, QStringLiteral("Não foi possível importar a lista."));
}

} // namespace

ImportValidation validateImport(ImportMode mode, const ImportFields& fields)
{
    ImportValidation result;
    if (text::trim(fields.name).size() < 2)
        result.name = QStringLiteral("Informe um nome para identificar a lista.");
    if (mode == ImportMode::url) {
        const auto url = parsedWithScheme(text::trim(fields.url));
        if (!url || !url->isHttp())
            result.url = QStringLiteral("Informe uma URL completa.");
    }
    if (mode == ImportMode::xtream) {
        const auto server = parsedWithScheme(text::trim(fields.server));
        if (!server || server->host().isEmpty() || !server->isHttp())
            result.server = QStringLiteral("Informe o endereço completo do servidor.");
        if (text::trim(fields.username).isEmpty())
            result.username = QStringLiteral("Informe o usuário.");
        if (fields.password.isEmpty())
            result.password = QStringLiteral("Informe a senha.");
    }
    return result;
}

QString suggestedName(const QString& fileName)
{
    static const Regex extension(QStringLiteral("\\.(m3u8|m3u|txt)$"), true);
    const QRegularExpressionMatch match = extension.firstMatch(fileName);
    return match.hasMatch() ? fileName.left(match.capturedStart()) : fileName;
}

QString fileSizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString importNotice(const ImportSummary& summary)
{
    QString text = text::countText(summary.imported, u"item importado", u"itens importados");
    if (summary.skipped >= 1)
        text += QStringLiteral(" · ") + text::countText(summary.skipped, u"ignorado", u"ignorados");
    return text + u'.';
}

void ImportPlaylistDialogModel::setControllerObject(QObject* controller)
{
    m_state.bind(controller);
    emit changed();
}

void ImportPlaylistDialogModel::setMode(int mode)
{
    if (m_busy || mode < 0 || mode > 2)
        return;
    m_mode = ImportMode(mode);
    m_errorText.reset();
    emit changed();
}

double ImportPlaylistDialogModel::progressFraction() const
{
    const auto fraction = m_progress ? m_progress->fraction() : std::nullopt;
    return fraction ? *fraction : -1;
}

QString ImportPlaylistDialogModel::progressPercent() const
{
    const double fraction = progressFraction();
    return fraction < 0 ? QString() : QString::number(qRound(fraction * 100)) + u'%';
}

void ImportPlaylistDialogModel::showError(const QString& sentence)
{
    // One error at a time: the error line replaces the fields' sentences.
    m_validation = {};
    m_errorText = sentence;
    emit changed();
}

void ImportPlaylistDialogModel::chooseFile()
{
    if (!m_busy)
        detach(chooseFileTask(), {});
}

QCoro::Task<> ImportPlaylistDialogModel::chooseFileTask()
{
    QPointer<ImportPlaylistDialogModel> self = this;
    auto picker = filePickerFor(qmlEngine(this));
    QStringList extensions;
    extensions << QStringLiteral("m3u") << QStringLiteral("m3u8") << QStringLiteral("txt");
    std::optional<QString> path;
    std::optional<QString> failure;
    try {
        auto choosing = picker->choose(m_view, extensions);
        path = co_await std::move(choosing);
    } catch (...) {
        failure = failureSentence(std::current_exception(), QStringLiteral("Não foi possível abrir a escolha de arquivos."));
    }
    if (!self)
        co_return;
    if (failure) {
        showError(*failure);
        co_return;
    }
    if (!path)
        co_return;
    const QFileInfo info(*path);
    // A length that cannot be asked reads the file all the same.
    if (info.exists() && info.size() > kMaxFileBytes) {
        showError(PlaylistImports::tooLargeMessage);
        co_return;
    }
    QFile file(*path);
    // Gone since it was listed, a folder, or not ours to read: said, never silent;
    // a file chosen before stays chosen.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("Não foi possível abrir o arquivo escolhido."));
        co_return;
    }
    // Read at most one byte past the limit, so a file that grew is still refused.
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        showError(PlaylistImports::tooLargeMessage);
        co_return;
    }
    m_fileBytes = std::move(bytes);
    m_fileName = info.fileName();
    m_errorText.reset();
    // A name the dialog filled in follows the chosen file; one the user typed stays.
    if (text::trim(m_name).isEmpty() || (m_filledName && m_name == *m_filledName)) {
        m_name = suggestedName(m_fileName);
        m_filledName = m_name;
        // The name's old sentence was about the text just replaced.
        m_validation.name.reset();
    }
    emit changed();
}

void ImportPlaylistDialogModel::submit()
{
    if (m_busy || !m_state.controller())
        return;
    m_validation = validateImport(m_mode, {m_name, m_url, m_server, m_username, m_password});
    if (!m_validation.passes()) {
        // The fields' sentences are the latest word; an earlier failure's line goes.
        m_errorText.reset();
        emit changed();
        return;
    }
    if (m_mode == ImportMode::file && !m_fileBytes) {
        showError(QStringLiteral("Escolha um arquivo M3U ou M3U8."));
        return;
    }
    m_busy = true;
    m_errorText.reset();
    m_progress.reset();
    emit changed();
    detach(submitTask(), {});
}

QCoro::Task<> ImportPlaylistDialogModel::submitTask()
{
    QPointer<ImportPlaylistDialogModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QQmlEngine* engine = qmlEngine(this);
    const QString name = text::trim(m_name);
    QString notice;
    std::optional<QString> followUp;
    std::optional<QString> failure;
    try {
        if (m_mode == ImportMode::xtream) {
            auto importing = controller->importXtream(
                {name, text::trim(m_server), text::trim(m_username), m_password, m_liveOutput});
            co_await std::move(importing);
            notice = QStringLiteral("Origem Xtream adicionada com sucesso.");
        } else {
            ImportSummary summary;
            if (m_mode == ImportMode::file) {
                auto importing = controller->importBytes(*m_fileBytes, name);
                summary = co_await std::move(importing);
            } else {
                auto importing = controller->importUrl(name, text::trim(m_url), [self](const PlaylistImportProgress& p) {
                    if (!self)
                        return;
                    self->m_progress = p;
                    emit self->changed();
                });
                summary = co_await std::move(importing);
            }
            notice = importNotice(summary);
            followUp = summary.followUpFailure;
        }
    } catch (...) {
        failure = sentenceOf(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        showError(*failure);
        co_return;
    }
    emit changed();
    emit finished();
    // The source is stored either way; a step after storing it that failed is told
    // in the same notice.
    if (engine) {
        if (followUp)
            ui::AppNotice::forEngine(engine)->show(nullptr, notice + u' ' + *followUp, true);
        else
            ui::AppNotice::forEngine(engine)->show(nullptr, notice);
    }
}

} // namespace orvik::import
