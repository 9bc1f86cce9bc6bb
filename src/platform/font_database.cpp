#include "font_database.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

namespace wp {

namespace {
QThread *reader = nullptr;

// Runs first in the GUI application's destructor, while the platform's font database still exists.
void joinReader()
{
    if (!reader)
        return;
    reader->wait();
    delete reader;
    reader = nullptr;
}
} // namespace

void prepareFontDatabase()
{
    static std::atomic_bool started{false};
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || started.exchange(true))
        return;
    // The list is process-wide (behind the font database's own lock); the faces a thread opens later
    // are its own, so nothing but the list is read here.
    reader = QThread::create([] { QFontDatabase::families(); });
    reader->setObjectName(QStringLiteral("wp-fonts"));
    qAddPostRoutine(joinReader);
    reader->start();
}

} // namespace wp
