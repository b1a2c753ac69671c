#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <fontconfig/fontconfig.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "link/PortDiscovery.h"

int main(int argc, char** argv)
{
    // A write to a pipe whose reader has gone (a log file that is a FIFO,
    // a standard output piped into a program that exited) fails with EPIPE
    // and takes the write's own failure path, instead of ending the program
    // before its settings and buffered log are saved.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const halvix::CommandLine cl = halvix::ParseCommandLine(args);
    switch (cl.action) {
    case halvix::CommandLine::Action::Error:
        std::fprintf(stderr, "%s\n", cl.text.c_str());
        return halvix::kUsageExitStatus;
    case halvix::CommandLine::Action::Help:
    case halvix::CommandLine::Action::Version:
        std::fputs(cl.text.c_str(), stdout);
        return 0;
    case halvix::CommandLine::Action::ListPorts: {
        std::vector<std::string> ports;
        halvix::ListSerialPorts(ports, halvix::PortRootsFromEnvironment());
        for (const std::string& p : ports)
            if (p != halvix::kNoPortsFound)
                std::printf("%s\n", p.c_str());
        return 0;
    }
    case halvix::CommandLine::Action::Run:
        break;
    }

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform && std::string(platform) == "offscreen";
    const char* display = std::getenv("DISPLAY");
    if (!offscreen && (!display || !*display)) {
        std::fprintf(stderr, "Halvix64 needs an X display, and DISPLAY is not set.\n");
        return 1;
    }
    // The window's pictures go to the X server in the request itself rather
    // than through shared memory. Its repaints are small (a status label, the
    // cursor's cell), and for those the shared-memory path costs a round
    // trip to the server before each repaint and a completion event after
    // it, which on a quiet line was most of the program's and the server's
    // CPU. A user's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // With no session bus and nothing that could start one, the first
    // widget change asks for one anyway (the accessibility bridge), and
    // libdbus's attempt to autolaunch a bus forks and tries every directory
    // of the PATH for dbus-launch while the window waits to be shown. Say
    // at once that there is none. A bus that is there, announced or at its
    // usual place, is left to be found.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")) &&
        QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // Fontconfig reads its configuration and caches when the first font is
    // looked up, which is when the window is built. Begun now, that work
    // overlaps the loading of the window system and the X connection.
    std::thread fonts([] { FcInit(); });
    QApplication app(argc, argv);
    fonts.join();

    halvix::SteadyClock clock;
    halvix::MainWindow::Options options;
    options.settingsPath = halvix::SettingsPathFromEnvironment("Halvix64");
    options.paletteFilePath = halvix::PaletteFileFor(QCoreApplication::applicationFilePath().toStdString());
    halvix::MainWindow window(clock, options);
    if (!cl.device.empty())
        window.ConnectAtStart(cl.device, cl.baud);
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
