#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "app/TForm1.h"

int main(int argc, char** argv)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform && std::string(platform) == "offscreen";
    if (!offscreen && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "Halvix64 needs an X display: DISPLAY is not set.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvix64"));

    halvix::SteadyClock clock;
    halvix::TForm1 form(clock);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&form](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            form.ApplicationPropertiesActivate();
        else
            form.ApplicationPropertiesDeactivate();
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [&form] { form.ApplicationPropertiesIdle(); });
    form.show();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive || offscreen)
        form.ApplicationPropertiesActivate();
    return app.exec();
}
