/*
 * Loads Qt's catalogue from the first folder that has it and installs it on the application. The
 * translator becomes a named child of the application, which owns it, and finding that name tells
 * later calls the work is done.
 */
#include "widgets/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace quorrin {

namespace {
const QString kCatalogue = QStringLiteral("qtbase_zh_CN");
const QString kTranslatorName = QStringLiteral("quorrinQtTranslations");
}  // namespace

bool installQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (app->findChild<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly))
        return true;
    const QStringList folders = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(app);
        if (translator->load(kCatalogue, folder)) {
            // Named only after a successful load, so a failed call can be repeated later.
            translator->setObjectName(kTranslatorName);
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

}  // namespace quorrin
