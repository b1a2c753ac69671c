#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/TForm1.h"

int main(int argc, char** argv)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform && std::string(platform) == "offscreen";
    const char* display = std::getenv("DISPLAY");
    if (!offscreen && (!display || !*display)) {
        std::fprintf(stderr, "Halvix64 needs an X display, and DISPLAY is not set.\n");
        return 1;
    }
    QApplication app(argc, argv);

    halvix::SteadyClock clock;
    halvix::TForm1 form(clock);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &form, [&form](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            form.ApplicationPropertiesActivate();
        else
            form.ApplicationPropertiesDeactivate();
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &form,
                     [&form] { form.ApplicationPropertiesIdle(); });
    form.show();
    form.activateWindow();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive || offscreen)
        form.ApplicationPropertiesActivate();
    return app.exec();
}
