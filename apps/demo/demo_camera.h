#pragma once

#include "platform/media_authorization.h"

#include <QObject>
#include <QPointer>

#include <atomic>

/// The demo's camera and microphone: a simulated pair, so a party works on any machine.
/// Access is asked once through a short prompt and then granted, unless the demo refuses it.
class DemoCameraAuthorization : public wp::MediaAuthorizationProvider
{
public:
    explicit DemoCameraAuthorization(QObject *context, int promptMs = 600);

    wp::PlatformAuthorizationStatus status(wp::CaptureMediaType type) override;
    void requestAccess(wp::CaptureMediaType type, std::function<void(bool granted)> granted) override;

    /// Refused: the user said no in the system settings (until allowed again).
    void setRefused(bool refused) { m_refused = refused; }

private:
    QPointer<QObject> m_context;
    int m_promptMs;
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_videoAnswered{false};
    std::atomic<bool> m_audioAnswered{false};
};
