/*
 * Simulates the camera and microphone permission with one remembered answer per media type. A
 * timed request sets that answer, status() reads it back, and a refusal overrides both.
 */
#include "demo_camera.h"

#include <QTimer>

using namespace wp;

DemoCameraAuthorization::DemoCameraAuthorization(QObject *context, int promptMs)
    : m_context(context), m_promptMs(promptMs)
{
}

PlatformAuthorizationStatus DemoCameraAuthorization::status(CaptureMediaType type)
{
    // Refusal hides earlier answers without erasing them, so lifting it brings back authorized for
    // a type already granted.
    if (m_refused)
        return PlatformAuthorizationStatus::denied;
    const bool answered = type == CaptureMediaType::video ? m_videoAnswered.load() : m_audioAnswered.load();
    return answered ? PlatformAuthorizationStatus::authorized : PlatformAuthorizationStatus::notDetermined;
}

void DemoCameraAuthorization::requestAccess(CaptureMediaType type, std::function<void(bool)> granted)
{
    // The user takes a moment to answer the prompt.
    QTimer::singleShot(m_promptMs, m_context.data(), [this, type, granted = std::move(granted)] {
        const bool allowed = !m_refused;
        if (allowed)
            (type == CaptureMediaType::video ? m_videoAnswered : m_audioAnswered) = true;
        if (granted)
            granted(allowed);
    });
}
