#include "media_controls.h"

#include "media/authorization.h"
#include "media/reaction_rules.h"
#include "platform/log.h"
#include "platform/main_thread.h"

#include <cmath>

namespace wp {

namespace {

bool isAuthorized(AuthorizationStatus status)
{
    return status == AuthorizationStatus::justAuthorized || status == AuthorizationStatus::alreadyAuthorized;
}

bool wasPrompted(AuthorizationStatus status)
{
    return status == AuthorizationStatus::justAuthorized || status == AuthorizationStatus::justDenied;
}

const QString kSmartVolumeArea = QStringLiteral("SmartVolume");

void logProgrammeBack()
{
    logLine(kSmartVolumeArea, QStringLiteral("Programme back to the slider's level"));
}

} // namespace

QString volumeDirection(float previousLevel, float newLevel)
{
    return previousLevel > newLevel ? QStringLiteral("decreased") : QStringLiteral("increased");
}

MediaControls::MediaControls(QObject *parent)
    : ObservableObject(parent)
{
    m_smartVolumeTimer.setInterval(PartyConfiguration::kSmartVolumeTick);
    connect(&m_smartVolumeTimer, &QTimer::timeout, this,
            [this] { stepSmartVolume(std::chrono::milliseconds(m_smartVolumeClock.restart())); });
}

void MediaControls::setIsLocalUserMicMuted(bool value)
{
    assignObservable(m_isLocalUserMicMuted, value, &MediaControls::isLocalUserMicMutedChanged);
    emit tabBarItemsChanged();
}

void MediaControls::setIsLocalUserVideoMuted(bool value)
{
    assignObservable(m_isLocalUserVideoMuted, value, &MediaControls::isLocalUserVideoMutedChanged);
    emit tabBarItemsChanged();
}

QList<int> MediaControls::reactionNumbers() const
{
    return reactionPickerNumbers(m_reactionsCount);
}

QString MediaControls::reactionAddress(const QString &type) const
{
    return reactionAnimationUrl(m_reactionsbaseurl, type).toString(QUrl::FullyEncoded);
}

// --- microphone and camera -----------------------------------------------------------------------

void MediaControls::getAudioVideoAuthorization(std::function<void(bool, bool, bool)> completion)
{
    // Free of any object: a prompt answered after the party panel is gone touches nothing.
    CaptureDevice::authorizeVideo([completion = std::move(completion)](AuthorizationStatus video) {
        const bool cameraAuthorized = isAuthorized(video);
        const bool cameraPromptAnswered = wasPrompted(video);
        CaptureDevice::authorizeAudio([completion, cameraAuthorized, cameraPromptAnswered](AuthorizationStatus audio) {
            if (completion)
                completion(cameraAuthorized, isAuthorized(audio), cameraPromptAnswered);
        });
    });
}

void MediaControls::muteUnmuteLocalMic()
{
    if (CVClient *client = m_client)
        client->muteLocalAudio(!m_isLocalUserMicMuted);
}

void MediaControls::muteUnmuteLocalVideo()
{
    if (CVClient *client = m_client)
        client->muteLocalVideo(!m_isLocalUserVideoMuted);
}

void MediaControls::switchCamera()
{
    if (CVClient *client = m_client)
        client->switchCamera();
}

// --- volumes -------------------------------------------------------------------------------------

void MediaControls::setPartyVolumeLevel(float newLevel, float replacedLevel)
{
    if (CVClient *client = m_client)
        client->setRemoteUsersPlaybackVolumeLevel(newLevel);
    emit partyVolumeMoved(volumeDirection(replacedLevel, newLevel));
}

void MediaControls::sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel)
{
    requestMediaPlayerVolume(requestedMediaPlayerLevel(newLevel, m_smartVolume.gain()));
    if (sendEvent)
        emit mediaPlayerVolumeMoved(volumeDirection(replacedLevel, newLevel));
}

void MediaControls::changePartyVolume(float level)
{
    const float replaced = m_currentPartyVolume;
    setCurrentPartyVolume(level);
    setPartyVolumeLevel(level, replaced);
}

void MediaControls::changeMediaPlayerVolume(float level)
{
    const float replaced = m_currentMediaPlayerVolume;
    setCurrentMediaPlayerVolume(level);
    sendMediaPlayerVolumeNotification(level, true, replaced);
}

void MediaControls::restoreMediaPlayerVolume()
{
    if (m_smartVolume.gain() < 1.0f)
        logProgrammeBack();
    m_remoteSpeaking = false;
    m_smartVolume.reset();
    updateSmartVolumeTimer();
    setCurrentMediaPlayerVolume(PartyConfiguration::kDefaultMediaPlayerVolume);
    sendMediaPlayerVolumeNotification(PartyConfiguration::kDefaultMediaPlayerVolume, false);
}

void MediaControls::requestMediaPlayerVolume(float level)
{
    m_requestedMediaPlayerVolume = level;
    emit mediaPlayerVolumeRequested(level);
}

// --- smart volume --------------------------------------------------------------------------------

void MediaControls::setSmartVolumeSettings(const SmartVolume::Settings &settings)
{
    m_smartVolume.setSettings(settings);
    updateSmartVolumeTimer();
}

void MediaControls::setRemoteSpeaking(bool speaking)
{
    m_remoteSpeaking = speaking;
    updateSmartVolumeTimer();
}

void MediaControls::stepSmartVolume(std::chrono::milliseconds elapsed)
{
    const bool wasLowered = m_smartVolume.gain() < 1.0f;
    const float gain = m_smartVolume.step(m_remoteSpeaking, elapsed);
    const bool isLowered = gain < 1.0f;
    if (!wasLowered && isLowered)
        logLine(kSmartVolumeArea, QStringLiteral("Programme lowered under a friend's voice"));

    // Steps too small to hear are skipped, but a ramp always lands exactly on its end.
    const float level = requestedMediaPlayerLevel(m_currentMediaPlayerVolume, gain);
    const bool atEnd = m_smartVolume.isReleased() || m_smartVolume.isFullyLowered();
    const float change = std::abs(level - m_requestedMediaPlayerVolume);
    if (change >= PartyConfiguration::kSmartVolumeLevelStep || (atEnd && change > 0.0f))
        requestMediaPlayerVolume(level);

    if (wasLowered && !isLowered)
        logProgrammeBack();
    updateSmartVolumeTimer();
}

void MediaControls::updateSmartVolumeTimer()
{
    const bool needed = (m_remoteSpeaking && m_smartVolume.settings().enabled) || !m_smartVolume.isReleased();
    if (needed && !m_smartVolumeTimer.isActive()) {
        m_smartVolumeClock.start();
        m_smartVolumeTimer.start();
    } else if (!needed) {
        m_smartVolumeTimer.stop();
    }
}

// --- reactions -----------------------------------------------------------------------------------
// Reaction timers are never cancelled: a second reaction replaces what is shown at once, and the
// first one's timer still ends the display at its own deadline.

void MediaControls::sendReaction(int type)
{
    setIsReactionsClicked(false);
    setReactionState(true);
    setSelectedReactionType(type);
    runAfter(kOwnReactionWindow, this, [this] {
        setReactionState(false);
        setSelectedReactionType(-1);
    });
    if (CVClient *client = m_client)
        client->sendReactionType(QString::number(type));
}

void MediaControls::listenTo(CVClient *client)
{
    m_client = client;
    connect(client, &CVClient::didLocalUserMicStatusUpdated, this,
            [this](const CVMeeting &, bool muted) { setIsLocalUserMicMuted(muted); });
    connect(client, &CVClient::didLocalUserVideoStatusUpdated, this,
            [this](const CVMeeting &, bool muted) { setIsLocalUserVideoMuted(muted); });
    connect(client, &CVClient::didRecieveReaction, this,
            [this](const CVMeeting &, const CVMeetingUserRef &user, const QString &type) { didRecieveReaction(user, type); });
    client->setProgrammeSound(m_programmeSound);
}

void MediaControls::didPressTabBarItem(int id)
{
    const auto type = tabBarItemType(id);
    if (!type)
        return;
    switch (*type) {
    case TabBarItemType::toggleVideo:
        muteUnmuteLocalVideo();
        break;
    case TabBarItemType::toggleMic:
        muteUnmuteLocalMic();
        break;
    case TabBarItemType::reaction:
        openReactions();
        break;
    case TabBarItemType::exitParty:
    case TabBarItemType::menu:
    case TabBarItemType::chat:
    case TabBarItemType::unknown:
        break;
    }
}

void MediaControls::didRecieveReaction(const CVMeetingUserRef &user, const QString &reactionsType)
{
    if (!user) {
        logLine(QStringLiteral("Reactions"), QStringLiteral("Reaction without a sender; ignored"));
        return;
    }
    setReceivedReactionType(reactionsType);
    setReactionReceivedUser(user);
    runAfter(kReceivedReactionWindow, this, [this] {
        setReactionReceivedUser({});
        setReceivedReactionType({});
    });
}

} // namespace wp
