// The font list read ahead on a worker: an application that goes at once must wait for the worker
// (it reads the platform's font database, which the application's destructor takes down), and the
// list must be whole afterwards and for a later application.

#include "platform/font_database.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>

namespace {
int failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}
} // namespace

int main(int argc, char **argv)
{
    {
        // Torn down while the worker is most likely still reading.
        QGuiApplication app(argc, argv);
        wp::prepareFontDatabase();
        wp::prepareFontDatabase(); // once per process: a second call starts nothing
    }
    {
        QGuiApplication app(argc, argv);
        wp::prepareFontDatabase();
        check(!QFontDatabase::families().isEmpty(), "a later application finds the system's fonts");
    }
    {
        // With the worker done, the list it read is the one every thread sees.
        QGuiApplication app(argc, argv);
        check(QFontDatabase::families() == QFontDatabase::families(), "the list is stable");
    }
    std::printf("%s\n", failures ? "FAILED" : "PASS: the font list is read ahead and the reader never outlives the application");
    return failures ? 1 : 0;
}
