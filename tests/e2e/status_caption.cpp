// Pictures of the status row's modem-lines label showing given captions, as
// the real window paints them, for the window test of network ports: a
// screenshot of the label compared with them tells what the label shows.
// The window is built as the program builds it and never shown; the label
// is painted with the window's background behind it.
//
// Usage: halvix-status-caption DIR CAPTION...
// Writes DIR/0.png, DIR/1.png, ... (one per caption, in order) and prints
// the label's place in the window: "X Y WIDTH HEIGHT".
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "app/MainWindow.h"
#include "platform/Clock.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR CAPTION...\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    halvix::SteadyClock clock;
    halvix::MainWindow::Options options;
    options.startThreads = false;
    halvix::MainWindow window(clock, options);
    QWidget* label = window.modemLinesLabel;
    label->show();
    for (int i = 2; i < argc; ++i) {
        window.modemLinesLabel->setText(QString::fromUtf8(argv[i]));
        const std::string path = std::string(argv[1]) + "/" + std::to_string(i - 2) + ".png";
        if (!window.grab(label->geometry()).save(QString::fromStdString(path))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    const QRect r = label->geometry();
    std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    return 0;
}
