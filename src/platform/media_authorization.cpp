#include "media_authorization.h"

#include <QDir>

#include <mutex>

namespace wp {
namespace {
std::mutex providerMutex;
std::shared_ptr<MediaAuthorizationProvider> &slot()
{
    static std::shared_ptr<MediaAuthorizationProvider> provider;
    return provider;
}
} // namespace

MediaAuthorizationProvider &MediaAuthorizationProvider::current()
{
    std::lock_guard lock(providerMutex);
    auto &provider = slot();
    if (!provider)
        provider = std::make_shared<DesktopMediaAuthorizationProvider>();
    return *provider;
}

void MediaAuthorizationProvider::setCurrent(std::shared_ptr<MediaAuthorizationProvider> provider)
{
    std::lock_guard lock(providerMutex);
    slot() = std::move(provider);
}

bool DesktopMediaAuthorizationProvider::hasCaptureDevice(CaptureMediaType type, const QString &deviceFolder)
{
    return !captureDevices(type, deviceFolder).isEmpty();
}

QStringList DesktopMediaAuthorizationProvider::captureDevices(CaptureMediaType type, const QString &deviceFolder)
{
    // Capture devices as the kernel lists them: video nodes for cameras, capture PCM nodes ("pcmC<card>D<n>c")
    // for microphones. Reading the device folder keeps the module free of a media framework.
    const QDir folder = type == CaptureMediaType::video ? QDir(deviceFolder)
                                                        : QDir(QDir(deviceFolder).filePath(QStringLiteral("snd")));
    const QString pattern = type == CaptureMediaType::video ? QStringLiteral("video*") : QStringLiteral("pcmC*D*c");
    QStringList paths;
    for (const QString &name : folder.entryList({pattern}, QDir::System | QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

PlatformAuthorizationStatus DesktopMediaAuthorizationProvider::status(CaptureMediaType type)
{
    return hasCaptureDevice(type, QStringLiteral("/dev")) ? PlatformAuthorizationStatus::authorized
                                                          : PlatformAuthorizationStatus::restricted;
}

void DesktopMediaAuthorizationProvider::requestAccess(CaptureMediaType type, std::function<void(bool)> granted)
{
    if (granted)
        granted(status(type) == PlatformAuthorizationStatus::authorized);
}

} // namespace wp
