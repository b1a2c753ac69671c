// The Qt application the fuzz targets need for fonts and images: made once
// per fuzzing process, on the offscreen platform.
#pragma once
#include <QGuiApplication>
#include <cstdlib>

namespace halvix {

inline void StartOffscreenApp()
{
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "halvix-fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

} // namespace halvix
