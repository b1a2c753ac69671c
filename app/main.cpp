#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/MainWindow.h"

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
    halvix::MainWindow window(clock);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &window, [&window](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            window.ApplicationActivated();
        else
            window.ApplicationDeactivated();
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window,
                     [&window] { window.ApplicationIdle(); });
    window.show();
    window.activateWindow();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive || offscreen)
        window.ApplicationActivated();
    return app.exec();
}
