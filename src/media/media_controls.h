#pragma once

#include "media/smart_volume.h"
#include "media/tab_bar.h"
#include "meeting/cv_client.h"
#include "meeting/party_configuration.h"
#include "meeting/programme_sound.h"
#include "platform/observable_object.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace wp {

/// "decreased" when the previous level is strictly greater than the new one, otherwise "increased".
QString volumeDirection(float previousLevel, float newLevel);

/// The local user's controls in a party: microphone, camera and camera switch, the party and media-player
/// volumes with the programme lowered under a friend's voice (smart volume), and reactions (the picker,
/// the own reaction and the one received). The controls only ask the meeting client; the microphone and
/// camera flags follow the client's status events.
class MediaControls : public ObservableObject
{
    Q_OBJECT
    /// The local microphone is off; follows the meeting client's status events.
    Q_PROPERTY(bool isLocalUserMicMuted READ isLocalUserMicMuted NOTIFY isLocalUserMicMutedChanged)
    /// The local camera is off; follows the meeting client's status events.
    Q_PROPERTY(bool isLocalUserVideoMuted READ isLocalUserVideoMuted NOTIFY isLocalUserVideoMutedChanged)
    /// The media-player slider's level, 0 to 1 (1 before and after a party): the ceiling of the level asked
    /// of the host's player, which smart volume lowers while a friend speaks.
    Q_PROPERTY(float currentMediaPlayerVolume READ currentMediaPlayerVolume NOTIFY currentMediaPlayerVolumeChanged)
    /// The party-volume slider's level, 0 to 1 (0.25 before and after a party): the friends' voices.
    Q_PROPERTY(float currentPartyVolume READ currentPartyVolume NOTIFY currentPartyVolumeChanged)
    /// The reaction picker is open.
    Q_PROPERTY(bool isReactionsClicked READ isReactionsClicked NOTIFY isReactionsClickedChanged)
    /// The user's own reaction is shown (for 1.5 s after sendReaction()).
    Q_PROPERTY(bool isReactionSend READ isReactionSend NOTIFY isReactionSendChanged)
    /// Who sent the received reaction being shown (for 2 s); null while none is.
    Q_PROPERTY(wp::CVMeetingUser *reactionReceivedUser READ reactionReceivedUserObject NOTIFY reactionReceivedUserChanged)
    /// Where the reaction animations are fetched from (configuration).
    Q_PROPERTY(QString reactionsbaseurl READ reactionsbaseurl NOTIFY reactionsbaseurlChanged)
    /// How many reactions the picker offers (configuration).
    Q_PROPERTY(int reactionsCount READ reactionsCount NOTIFY reactionsCountChanged)
    /// The number of the user's own reaction being shown; -1 for none.
    Q_PROPERTY(int selectedReactionType READ selectedReactionType NOTIFY selectedReactionTypeChanged)
    /// The received reaction being shown, as its sender's text; empty for none.
    Q_PROPERTY(QString receivedReactionType READ receivedReactionType NOTIFY receivedReactionTypeChanged)
    /// The bottom bar's buttons for the current microphone and camera state.
    Q_PROPERTY(QList<wp::TabBarItem> tabBarItems READ tabBarItems NOTIFY tabBarItemsChanged)
    /// The reaction numbers the picker offers, in order.
    Q_PROPERTY(QList<int> reactionNumbers READ reactionNumbers NOTIFY reactionsCountChanged)
    /// Where the host's player writes its programme's sound during a party (see ProgrammeSound).
    Q_PROPERTY(wp::ProgrammeSound *programmeSound READ programmeSound CONSTANT)

public:
    /// Controls without a meeting client until listenTo() gives them one.
    explicit MediaControls(QObject *parent = nullptr);

    // Observable.
    /// The values of the observable properties of the same name (see above).
    ///@{
    bool isLocalUserMicMuted() const { return m_isLocalUserMicMuted; }
    bool isLocalUserVideoMuted() const { return m_isLocalUserVideoMuted; }
    float currentMediaPlayerVolume() const { return m_currentMediaPlayerVolume; }
    float currentPartyVolume() const { return m_currentPartyVolume; }
    bool isReactionsClicked() const { return m_isReactionsClicked; }
    bool isReactionSend() const { return m_isReactionSend; }
    ///@}
    /// Who sent the received reaction being shown; null while none is.
    const CVMeetingUserRef &reactionReceivedUser() const { return m_reactionReceivedUser; }
    /// The same for QML (the reactionReceivedUser property).
    CVMeetingUser *reactionReceivedUserObject() const { return m_reactionReceivedUser.data(); }
    /// Store a new value of the property of the same name: objectWillChange() before the store, the
    /// property's changed signal after it, also for an equal value; the microphone and camera also
    /// announce tabBarItemsChanged().
    ///@{
    void setIsLocalUserMicMuted(bool value);
    void setIsLocalUserVideoMuted(bool value);
    void setCurrentMediaPlayerVolume(float value) { assignObservable(m_currentMediaPlayerVolume, value, &MediaControls::currentMediaPlayerVolumeChanged); }
    void setCurrentPartyVolume(float value) { assignObservable(m_currentPartyVolume, value, &MediaControls::currentPartyVolumeChanged); }
    void setIsReactionsClicked(bool value) { assignObservable(m_isReactionsClicked, value, &MediaControls::isReactionsClickedChanged); }
    void setIsReactionSend(bool value) { assignObservable(m_isReactionSend, value, &MediaControls::isReactionSendChanged); }
    void setReactionReceivedUser(const CVMeetingUserRef &value) { assignObservable(m_reactionReceivedUser, value, &MediaControls::reactionReceivedUserChanged); }
    ///@}

    // Plain.
    /// Reserved: the module neither sets nor reads it.
    const QVariant &outputVolumeObserve() const { return m_outputVolumeObserve; }
    /// The values of the plain properties of the same name (see above).
    ///@{
    const QString &reactionsbaseurl() const { return m_reactionsbaseurl; }
    int reactionsCount() const { return m_reactionsCount; }
    int selectedReactionType() const { return m_selectedReactionType; }
    const QString &receivedReactionType() const { return m_receivedReactionType; }
    ///@}
    /// Store a new value of the plain property of the same name and emit its changed signal (never
    /// objectWillChange()), also for an equal value.
    ///@{
    void setOutputVolumeObserve(const QVariant &value) { assignPlain(m_outputVolumeObserve, value, &MediaControls::outputVolumeObserveChanged); }
    void setReactionsbaseurl(const QString &value) { assignPlain(m_reactionsbaseurl, value, &MediaControls::reactionsbaseurlChanged); }
    void setReactionsCount(int value) { assignPlain(m_reactionsCount, value, &MediaControls::reactionsCountChanged); }
    void setSelectedReactionType(int value) { assignPlain(m_selectedReactionType, value, &MediaControls::selectedReactionTypeChanged); }
    void setReceivedReactionType(const QString &value) { assignPlain(m_receivedReactionType, value, &MediaControls::receivedReactionTypeChanged); }
    ///@}

    /// Where the host's player writes its programme's sound during a party; owned by the controls.
    ProgrammeSound *programmeSound() const { return m_programmeSound; }
    /// The bottom bar's buttons for the current microphone and camera state.
    QList<TabBarItem> tabBarItems() const { return createTabBarItems(m_isLocalUserVideoMuted, m_isLocalUserMicMuted); }
    /// The reaction numbers the picker offers, 1 to reactionsCount().
    QList<int> reactionNumbers() const;
    /// Address of the animation of reaction `type` (a number or a peer's type text); empty when unusable.
    Q_INVOKABLE QString reactionAddress(const QString &type) const;

    /// Sends through `client` from now on, follows its answers about the local microphone and camera and
    /// the reactions it receives, and hands it the programme's sound.
    void listenTo(CVClient *client);
    /// The live screen's camera, microphone and reaction buttons (the session takes the bar's exit and
    /// menu buttons); other ids do nothing.
    Q_INVOKABLE void didPressTabBarItem(int id);

    // Microphone and camera.
    /// Camera first, then the microphone whatever the camera's answer; `cameraPromptAnswered` tells whether
    /// the camera question was put to the user during this call.
    static void getAudioVideoAuthorization(std::function<void(bool cameraAuthorized, bool micAuthorized,
                                                              bool cameraPromptAnswered)> completion);
    /// Turns the microphone off or on; the flag follows the meeting client's answer.
    Q_INVOKABLE void muteUnmuteLocalMic();
    /// Turns the camera off or on; the flag follows the meeting client's answer.
    Q_INVOKABLE void muteUnmuteLocalVideo();
    /// Changes to the other camera.
    Q_INVOKABLE void switchCamera();

    // Volumes. Neither operation stores the level: the slider did, and the host or the meeting
    // client applies it. The direction is measured against the level in force before the move.
    // The media level asked of the host is the slider's times the smart volume's gain.
    /// Applies the party volume to the meeting client and reports the move, measured against
    /// `replacedLevel` (default: the current level).
    ///@{
    void setPartyVolumeLevel(float newLevel) { setPartyVolumeLevel(newLevel, m_currentPartyVolume); }
    void setPartyVolumeLevel(float newLevel, float replacedLevel);
    ///@}
    /// Asks the host to play at `newLevel` (lowered while a friend speaks); with `sendEvent` the move is
    /// reported too, measured against `replacedLevel` (default: the current level).
    ///@{
    void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent)
    {
        sendMediaPlayerVolumeNotification(newLevel, sendEvent, m_currentMediaPlayerVolume);
    }
    void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel);
    ///@}
    /// A slider move: stores the level, then reports it with the level it replaced.
    ///@{
    Q_INVOKABLE void changePartyVolume(float level);
    Q_INVOKABLE void changeMediaPlayerVolume(float level);
    ///@}
    /// After a party: smart volume stopped and the media player back to full volume, asked of the host
    /// without an event.
    void restoreMediaPlayerVolume();

    // Smart volume. The slider stays the ceiling: lowering never stores a level nor counts as a move.
    /// How the programme is lowered under a friend's voice (from the configuration).
    const SmartVolume::Settings &smartVolumeSettings() const { return m_smartVolume.settings(); }
    /// Replaces those settings; a lowering under way goes on with them.
    void setSmartVolumeSettings(const SmartVolume::Settings &settings);
    /// Whether a friend (never the local user) is speaking now.
    void setRemoteSpeaking(bool speaking);
    /// Moves the programme's level on by `elapsed`; a timer calls it while a ramp runs or a friend speaks.
    void stepSmartVolume(std::chrono::milliseconds elapsed);

    // Reactions.
    /// Opens or closes the reaction picker.
    ///@{
    Q_INVOKABLE void openReactions() { setIsReactionsClicked(true); }
    Q_INVOKABLE void closeReactions() { setIsReactionsClicked(false); }
    ///@}
    /// Sends reaction number `type` and shows it on the user's tile for 1.5 s; closes the picker.
    Q_INVOKABLE void sendReaction(int type);
    /// Shows or hides the user's own reaction (isReactionSend()).
    void setReactionState(bool state) { setIsReactionSend(state); }
    /// A friend's reaction arrived: shown with its sender for 2 s (one without a sender is ignored).
    void didRecieveReaction(const CVMeetingUserRef &user, const QString &reactionsType);

signals:
    /// Emitted after the property of the same name is assigned, also to an equal value.
    ///@{
    void isLocalUserMicMutedChanged();
    void isLocalUserVideoMutedChanged();
    void currentMediaPlayerVolumeChanged();
    void currentPartyVolumeChanged();
    void isReactionsClickedChanged();
    void isReactionSendChanged();
    void reactionReceivedUserChanged();
    void outputVolumeObserveChanged();
    void reactionsbaseurlChanged();
    void reactionsCountChanged();
    void selectedReactionTypeChanged();
    void receivedReactionTypeChanged();
    ///@}
    /// The microphone or camera state changed, so the bottom bar's buttons may have.
    void tabBarItemsChanged();

    /// The host's media player should play at `level` (the host bridge passes this on).
    void mediaPlayerVolumeRequested(float level);
    /// A volume was moved by the user, in `direction` ("increased" or "decreased").
    ///@{
    void partyVolumeMoved(const QString &direction);
    void mediaPlayerVolumeMoved(const QString &direction);
    ///@}

private:
    /// Asks the host for `level` and remembers it as the level the player is at.
    void requestMediaPlayerVolume(float level);
    /// Runs the timer exactly while the gain can still move.
    void updateSmartVolumeTimer();

    QPointer<CVClient> m_client;
    ProgrammeSound *m_programmeSound = new ProgrammeSound(this);
    bool m_isLocalUserMicMuted = false;
    bool m_isLocalUserVideoMuted = false;
    float m_currentMediaPlayerVolume = PartyConfiguration::kDefaultMediaPlayerVolume;
    float m_currentPartyVolume = PartyConfiguration::kDefaultPartyVolume;
    bool m_isReactionsClicked = false;
    bool m_isReactionSend = false;
    CVMeetingUserRef m_reactionReceivedUser;
    QVariant m_outputVolumeObserve;
    QString m_reactionsbaseurl;
    int m_reactionsCount = 0;
    int m_selectedReactionType = -1;
    QString m_receivedReactionType;
    SmartVolume m_smartVolume;
    bool m_remoteSpeaking = false;
    float m_requestedMediaPlayerVolume = PartyConfiguration::kDefaultMediaPlayerVolume;
    QTimer m_smartVolumeTimer;
    QElapsedTimer m_smartVolumeClock;
};

} // namespace wp
