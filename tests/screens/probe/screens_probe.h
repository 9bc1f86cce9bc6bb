#pragma once

#include "meeting/video_frame_source.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace wp::test {

/// What the screen tests need beyond the view model's QML surface: the analytics events posted,
/// the plain settings QML cannot write, notifications as the host or the platform would post them,
/// and the camera and microphone answer.
class ScreensProbe : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ScreensProbe(QObject *parent = nullptr);
    ~ScreensProbe() override;

    /// Names of the analytics events posted since the last clear(), oldest first.
    Q_INVOKABLE QStringList analyticsEventNames() const;
    Q_INVOKABLE void clear();
    /// The module's log lines since the last clear().
    Q_INVOKABLE QStringList logLines() const;

    /// Sets a view-model property through its C++ setter, as the flow or the host would; QML itself only reads them.
    Q_INVOKABLE void assign(wp::KTWatchPartyViewModel *viewModel, const QString &property, const QVariant &value);

    /// What the view model's current meeting client was asked, in order (a recording client records it).
    Q_INVOKABLE QStringList clientCalls(wp::KTWatchPartyViewModel *viewModel) const;

    /// The configured terms address; an empty text means none.
    Q_INVOKABLE void setTermsConditionURL(wp::KTWatchPartyViewModel *viewModel, const QString &url);
    /// The texts as a configuration with these "appstrings" overrides would set them.
    Q_INVOKABLE void setTexts(wp::KTWatchPartyViewModel *viewModel, const QVariantMap &overrides);

    Q_INVOKABLE void post(const QString &name, const QVariant &userInfo = {});
    /// The media-volume request with its level as a 32-bit float.
    Q_INVOKABLE void postMediaVolume(double level);

    /// Camera and microphone: granted, or refused (the flow then shows its error overlay).
    Q_INVOKABLE void setMediaAccess(bool granted);

    // A party as the meeting reports it. A person is a map {id, name, audioMuted, videoMuted}; a camera
    // that is on films a picture. The first person of joinParty is the local user.
    Q_INVOKABLE void joinParty(wp::KTWatchPartyViewModel *viewModel, const QVariantList &people);
    Q_INVOKABLE void remoteJoins(wp::KTWatchPartyViewModel *viewModel, const QVariantMap &person);
    Q_INVOKABLE void remoteLeaves(wp::KTWatchPartyViewModel *viewModel, const QString &id);
    /// The meeting reports that participant `id` turned the microphone ("audio") or the camera ("video")
    /// off or on.
    Q_INVOKABLE void setMuted(wp::KTWatchPartyViewModel *viewModel, const QString &id, const QString &track, bool muted);
    Q_INVOKABLE void setLoudest(wp::KTWatchPartyViewModel *viewModel, const QString &id);
    /// The meeting reports that the local user has left.
    Q_INVOKABLE void localLeaves(wp::KTWatchPartyViewModel *viewModel);
    Q_INVOKABLE void receiveReaction(wp::KTWatchPartyViewModel *viewModel, const QString &id, const QString &type);
    // The chat. A message is a map: "id"; "kind" "text", "gif" or "system"; "creatorId" (the sender,
    // or the user who joined/left); "name"; "text"; for GIFs "fileID" and "url" (absent: no attachment);
    // for system lines "left" (bool).
    /// The chat list replaced as a history load would.
    Q_INVOKABLE void setChatMessages(wp::KTWatchPartyViewModel *viewModel, const QVariantList &messages);
    /// One message arriving from the meeting.
    Q_INVOKABLE void receiveChatMessage(wp::KTWatchPartyViewModel *viewModel, const QVariantMap &message);
    /// The picker's list (and its backup) and the search results, as GIFs with these ids whose
    /// previews are served from `previewBaseUrl` + id (no address when it is empty).
    Q_INVOKABLE void setTenorGIFs(wp::KTWatchPartyViewModel *viewModel, const QStringList &ids,
                                  const QString &previewBaseUrl = {});
    Q_INVOKABLE void setCurrentSearchedGifs(wp::KTWatchPartyViewModel *viewModel, const QStringList &ids,
                                            const QString &previewBaseUrl = {});
    /// The ids of the picker's list, in order.
    Q_INVOKABLE QStringList tenorGIFIds(wp::KTWatchPartyViewModel *viewModel) const;
    /// The chosen GIF's id; empty for none.
    Q_INVOKABLE QString selectedGIFId(wp::KTWatchPartyViewModel *viewModel) const;
    /// Texts the meeting client was asked to send, in order.
    Q_INVOKABLE QStringList sentChatTexts(wp::KTWatchPartyViewModel *viewModel) const;
    /// GIF messages the meeting client was asked to send, each as [caption, fileID], in order.
    Q_INVOKABLE QVariantList sentGifMessages(wp::KTWatchPartyViewModel *viewModel) const;
    /// Stores a small looping GIF of `frames` frames in the GIF cache under `fileID`.
    Q_INVOKABLE bool cacheGif(const QString &fileID, int side = 48, int frames = 4);

private:
    CVMeeting meeting() const;
    CVMeetingUserRef person(const QVariantMap &person);
    CVMeetingUserRef participant(const QString &id) const;

    QList<CVMeetingUserRef> m_party;
    std::vector<std::unique_ptr<VideoFrameSource>> m_cameras;
    std::unique_ptr<NotificationRecorder> m_analytics;
    std::unique_ptr<LogRecorder> m_log;
};

} // namespace wp::test
