#include "BrisoltApp.h"

#include "app/Log.h"
#include "app/PreferencesService.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_ShellPlugin)

namespace brisolt {

int BrisoltApp::run(int argc, char *argv[])
{
    Log::installMessageHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisolt"));
    QApplication::setOrganizationDomain(QStringLiteral("brisolt.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.brisolt.Brisolt"));

    PreferencesService::shared();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Brisolt/Shell/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QApplication::exec();
}

} // namespace brisolt
