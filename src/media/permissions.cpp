#include "session/kt_watch_party_view_model.h"

#include "media/authorization.h"
#include "media/tab_bar.h"

#include <QPointer>

namespace wp {

namespace {

using VideoResult = std::function<void(bool authorized, bool promptAnswered)>;
using AudioResult = std::function<void(bool authorized)>;

bool isAuthorized(AuthorizationStatus status)
{
    return status == AuthorizationStatus::justAuthorized || status == AuthorizationStatus::alreadyAuthorized;
}

bool wasPrompted(AuthorizationStatus status)
{
    return status == AuthorizationStatus::justAuthorized || status == AuthorizationStatus::justDenied;
}

// Free functions so that a prompt answered after the view model is gone never touches it.
void videoAuthorization(VideoResult completion)
{
    CaptureDevice::authorizeVideo([completion = std::move(completion)](AuthorizationStatus status) {
        if (completion)
            completion(isAuthorized(status), wasPrompted(status));
    });
}

void audioAuthorization(AudioResult completion)
{
    CaptureDevice::authorizeAudio([completion = std::move(completion)](AuthorizationStatus status) {
        if (completion)
            completion(isAuthorized(status));
    });
}

void audioVideoAuthorization(std::function<void(bool, bool, bool)> completion)
{
    // Camera first; the microphone is asked whatever the camera's answer.
    videoAuthorization([completion = std::move(completion)](bool cameraAuthorized, bool cameraPromptAnswered) {
        audioAuthorization([completion, cameraAuthorized, cameraPromptAnswered](bool micAuthorized) {
            if (completion)
                completion(cameraAuthorized, micAuthorized, cameraPromptAnswered);
        });
    });
}

} // namespace

void KTWatchPartyViewModel::checkMicCameraPermission(std::function<void(bool)> completion)
{
    setCurrentOverlayScreen(OverlayScreen::micCameraPermissionInfo);
    QPointer<KTWatchPartyViewModel> weak(this);
    audioVideoAuthorization([weak, completion = std::move(completion)](bool camera, bool mic, bool cameraPrompted) {
        const bool granted = camera && mic;
        if (cameraPrompted && weak)
            weak->sendMicCameraPermissionAnalyticEvent(granted);
        if (completion)
            completion(granted);
    });
}

void KTWatchPartyViewModel::getAudioVideoAuthorization(std::function<void(bool, bool, bool)> completion)
{
    audioVideoAuthorization(std::move(completion));
}

void KTWatchPartyViewModel::getVideoAuthorization(std::function<void(bool, bool)> completion)
{
    videoAuthorization(std::move(completion));
}

void KTWatchPartyViewModel::getAudioAuthorization(std::function<void(bool)> completion)
{
    audioAuthorization(std::move(completion));
}

// The toggles only ask: the flags follow the meeting client's status events.
void KTWatchPartyViewModel::muteUnmuteLocalMic()
{
    if (m_corvaneClient)
        m_corvaneClient->muteLocalAudio(!m_isLocalUserMicMuted);
}

void KTWatchPartyViewModel::muteUnmuteLocalVideo()
{
    if (m_corvaneClient)
        m_corvaneClient->muteLocalVideo(!m_isLocalUserVideoMuted);
}

void KTWatchPartyViewModel::switchCamera()
{
    if (m_corvaneClient)
        m_corvaneClient->switchCamera();
}

void KTWatchPartyViewModel::didPressTabBarItem(int id)
{
    const auto type = tabBarItemType(id);
    if (!type)
        return;
    switch (*type) {
    case TabBarItemType::exitParty:
        openLeavePartyConfirmView();
        break;
    case TabBarItemType::toggleVideo:
        muteUnmuteLocalVideo();
        break;
    case TabBarItemType::toggleMic:
        muteUnmuteLocalMic();
        break;
    case TabBarItemType::menu:
        openPartyMenuView();
        break;
    case TabBarItemType::reaction:
        setIsReactionsClicked(true);
        break;
    case TabBarItemType::chat:
    case TabBarItemType::unknown:
        break;
    }
}

} // namespace wp
