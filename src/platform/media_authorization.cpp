#include "media_authorization.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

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

PlatformAuthorizationStatus DesktopMediaAuthorizationProvider::status(CaptureMediaType type)
{
    const bool available = type == CaptureMediaType::video ? !QMediaDevices::videoInputs().isEmpty()
                                                           : !QMediaDevices::audioInputs().isEmpty();
    return available ? PlatformAuthorizationStatus::authorized : PlatformAuthorizationStatus::restricted;
}

void DesktopMediaAuthorizationProvider::requestAccess(CaptureMediaType type, std::function<void(bool)> granted)
{
    if (granted)
        granted(status(type) == PlatformAuthorizationStatus::authorized);
}

} // namespace wp
