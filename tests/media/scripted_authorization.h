#pragma once

#include "platform/media_authorization.h"

#include <QList>

#include <memory>
#include <thread>
#include <vector>

namespace wp::test {

/// A permission platform for tests: fixed statuses per device, and prompts answered on another
/// thread the way a phone answers them. A prompt's answer is remembered like the platform does.
class ScriptedAuthorization : public MediaAuthorizationProvider
{
public:
    struct Device {
        PlatformAuthorizationStatus status = PlatformAuthorizationStatus::authorized;
        bool answer = true; ///< what the user answers when prompted
    };

    Device video, audio;
    QList<CaptureMediaType> prompts; ///< prompts shown, in order

    ~ScriptedAuthorization() override
    {
        for (auto &thread : m_threads)
            thread.join();
    }

    /// Installs a fresh provider until `uninstall()`.
    static std::shared_ptr<ScriptedAuthorization> install()
    {
        auto provider = std::make_shared<ScriptedAuthorization>();
        MediaAuthorizationProvider::setCurrent(provider);
        return provider;
    }
    static void uninstall() { MediaAuthorizationProvider::setCurrent(nullptr); }

    PlatformAuthorizationStatus status(CaptureMediaType type) override { return device(type).status; }

    void requestAccess(CaptureMediaType type, std::function<void(bool)> granted) override
    {
        prompts << type;
        Device &d = device(type);
        const bool answer = d.answer;
        d.status = answer ? PlatformAuthorizationStatus::authorized : PlatformAuthorizationStatus::denied;
        m_threads.emplace_back([granted = std::move(granted), answer] {
            if (granted)
                granted(answer);
        });
    }

private:
    Device &device(CaptureMediaType type) { return type == CaptureMediaType::video ? video : audio; }
    std::vector<std::thread> m_threads;
};

} // namespace wp::test
