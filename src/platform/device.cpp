#include "device.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

namespace wp {

std::optional<QUuid> identifierForVendor()
{
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        return std::nullopt;
    // Name-based UUID: stable for this machine and vendor, without exposing the machine id itself.
    static const QUuid vendorNamespace(QStringLiteral("{6f1c1e52-3d7b-4d0e-9a53-8f2a4c7b9e10}"));
    return QUuid::createUuidV5(vendorNamespace, machine);
}

QString documentsDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/Documents");
    QDir().mkpath(path);
    return path;
}

bool canOpenAppSettings()
{
    // Desktop platforms have no per-application settings page.
    return false;
}

} // namespace wp
