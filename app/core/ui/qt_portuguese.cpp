#include "qt_portuguese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace orvik::ui {
namespace {

// The texts of Qt's drawn file dialog that the system's Portuguese catalogue lacks.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static constexpr struct {
            const char* context;
            const char* source;
            const char* text;
        } texts[] = {
            {"FileDialog", "Filter", "Filtro"},
            {"FileDialog", "File name", "Nome do arquivo"},
        };
        if (!context || !source)
            return {};
        for (const auto& entry : texts) {
            if (std::strcmp(entry.context, context) == 0 && std::strcmp(entry.source, source) == 0)
                return QString::fromUtf8(entry.text);
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

void QtPortuguese::install()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);
    QCoreApplication* app = QCoreApplication::instance();
    // qt_pt_BR names the catalogues of every Qt module; a machine without them keeps
    // Qt's English texts and still works.
    auto* qt = new QTranslator(app);
    if (qt->load(brazil, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // Installed last, so asked first; it answers only its own few texts.
    QCoreApplication::installTranslator(new MissingQtTexts(app));
}

} // namespace orvik::ui
