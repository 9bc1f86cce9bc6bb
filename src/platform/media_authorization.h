#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace wp {

/// Kind of capture device whose access is asked for.
enum class CaptureMediaType { video, audio };

/// What the platform says about access to one kind of capture device.
enum class PlatformAuthorizationStatus { notDetermined, restricted, denied, authorized, other };

/// The platform's camera and microphone authorisation. Hosts and tests may install their own.
class MediaAuthorizationProvider
{
public:
    virtual ~MediaAuthorizationProvider() = default;
    /// What the platform answers now for that kind, without asking the user.
    virtual PlatformAuthorizationStatus status(CaptureMediaType type) = 0;
    /// Asks the user; `granted` may be called on any thread.
    virtual void requestAccess(CaptureMediaType type, std::function<void(bool granted)> granted) = 0;

    /// The provider in force (the desktop one unless replaced).
    static MediaAuthorizationProvider &current();
    /// Replaces the provider in force; null restores the desktop provider.
    static void setCurrent(std::shared_ptr<MediaAuthorizationProvider> provider);
};

/// Desktop rule: a kind with at least one available device counts as authorised,
/// a kind without any as restricted. No prompt is ever shown.
class DesktopMediaAuthorizationProvider : public MediaAuthorizationProvider
{
public:
    PlatformAuthorizationStatus status(CaptureMediaType type) override;
    void requestAccess(CaptureMediaType type, std::function<void(bool granted)> granted) override;

    /// Whether `deviceFolder` (normally /dev) lists a capture device of that kind.
    static bool hasCaptureDevice(CaptureMediaType type, const QString &deviceFolder);
    /// The capture devices of that kind that `deviceFolder` lists, as paths, in name order.
    static QStringList captureDevices(CaptureMediaType type, const QString &deviceFolder);
};

} // namespace wp
