#pragma once

#include "media/participant_model.h"
#include "media/video_grid.h"
#include "meeting/cv_client.h"
#include "platform/observable_object.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace wp {

/// Who is in the party and how they are doing: the participants (stored in a ParticipantModel), the
/// local user, the loudest speaker, the speaking-on-mute hint and the network flag. It follows the
/// meeting's roster events and subscribes to every remote participant's audio and video.
class PartyRoster : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(wp::ParticipantModel *participants READ participants CONSTANT)
    Q_PROPERTY(wp::CVMeetingUser *localUser READ localUserObject NOTIFY localUserChanged)
    Q_PROPERTY(QString loudestUserUid READ loudestUserUid NOTIFY loudestUserUidChanged)
    Q_PROPERTY(bool isUserSpeakingOnMute READ isUserSpeakingOnMute NOTIFY isUserSpeakingOnMuteChanged)
    Q_PROPERTY(bool isConnectedToNetwork READ isConnectedToNetwork NOTIFY isConnectedToNetworkChanged)
    /// Where the live screen draws each participant's tile (by row of `participants`) and the grid's height.
    /// It changes with the number of participants and the screen size, not with a mute or a name.
    Q_PROPERTY(wp::VideoGridLayout videoGrid READ videoGrid NOTIFY videoGridChanged)

public:
    /// `client` gives the current meeting client (none before start-up or between clients).
    explicit PartyRoster(std::function<CVClient *()> client, QObject *parent = nullptr);

    ParticipantModel *participants() const { return m_participants; }

    // Observable.
    const CVMeetingUserRef &localUser() const { return m_localUser; }
    CVMeetingUser *localUserObject() const { return m_localUser.data(); }
    const QList<CVMeetingUserRef> &allUsers() const { return m_participants->participants(); }
    const QString &loudestUserUid() const { return m_loudestUserUid; }
    bool isUserSpeakingOnMute() const { return m_isUserSpeakingOnMute; }
    bool isConnectedToNetwork() const { return m_isConnectedToNetwork; }
    void setLocalUser(const CVMeetingUserRef &value);
    void setAllUsers(const QList<CVMeetingUserRef> &value);
    void setLoudestUserUid(const QString &value) { assignObservable(m_loudestUserUid, value, &PartyRoster::loudestUserUidChanged); }
    void setIsUserSpeakingOnMute(bool value) { assignObservable(m_isUserSpeakingOnMute, value, &PartyRoster::isUserSpeakingOnMuteChanged); }
    void setIsConnectedToNetwork(bool value) { assignObservable(m_isConnectedToNetwork, value, &PartyRoster::isConnectedToNetworkChanged); }

    // Plain: configuration switches.
    bool showNoInternetView() const { return m_showNoInternetView; }
    bool showSpeakingOnMuteView() const { return m_showSpeakingOnMuteView; }
    bool showActiveSpeaker() const { return m_showActiveSpeaker; }
    void setShowNoInternetView(bool value) { assignPlain(m_showNoInternetView, value, &PartyRoster::showNoInternetViewChanged); }
    void setShowSpeakingOnMuteView(bool value) { assignPlain(m_showSpeakingOnMuteView, value, &PartyRoster::showSpeakingOnMuteViewChanged); }
    void setShowActiveSpeaker(bool value) { assignPlain(m_showActiveSpeaker, value, &PartyRoster::showActiveSpeakerChanged); }

    /// The screen the grid is laid out for (the root view's size).
    void setScreenSize(const QSizeF &size);
    VideoGridLayout videoGrid() const;
    /// The name under a tile: "You" for the local user, else the first word of the display name.
    Q_INVOKABLE QString tileNameLabel(const QString &displayName, bool isLocal) const;

    /// The close button of the speaking-on-mute banner.
    Q_INVOKABLE void closeSpeakingOnMuteHint() { setIsUserSpeakingOnMute(false); }

    /// Follows `client`'s roster events: participants arriving, leaving and changing, the loudest speaker,
    /// the microphone level, the network, and the local participant after a status change of its own.
    void listenTo(CVClient *client);

    // Meeting events.
    void didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user);
    void didRemoteUserLeftMeeting(const CVMeeting &meeting);
    void didParticipantStatusUpdated(const CVMeeting &meeting);
    void didLoudestSpeakerUpdated(const CVMeeting &meeting);
    void didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume);
    void didNetworkConnectedStateUpdated(bool connected);
    /// The local microphone's new state: unmuting ends the speaking-on-mute hint.
    void localMicrophoneChanged(bool muted);
    /// The local participant's microphone or camera changed: the participant and the list as the meeting
    /// has them now.
    void didLocalUserStatusUpdated(const CVMeeting &meeting, const QString &what);

signals:
    void localUserChanged();
    void allUsersChanged();
    void loudestUserUidChanged();
    void isUserSpeakingOnMuteChanged();
    void isConnectedToNetworkChanged();
    void showNoInternetViewChanged();
    void showSpeakingOnMuteViewChanged();
    void showActiveSpeakerChanged();
    void videoGridChanged();

private:
    std::function<CVClient *()> m_client;
    ParticipantModel *m_participants;
    CVMeetingUserRef m_localUser{CVMeetingUserRef::create()};
    QString m_loudestUserUid;
    bool m_isUserSpeakingOnMute = false;
    bool m_isConnectedToNetwork = true;
    bool m_showNoInternetView = true;
    bool m_showSpeakingOnMuteView = true;
    bool m_showActiveSpeaker = false;
    QSizeF m_screenSize;
};

} // namespace wp
