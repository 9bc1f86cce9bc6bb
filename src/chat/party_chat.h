#pragma once

#include "chat/chat_message_model.h"
#include "chat/tenor_gif_model.h"
#include "meeting/cv_client.h"
#include "platform/observable_object.h"

#include <QPointer>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace wp {

/// The party's chat: its messages (stored in a ChatMessageModel), the unread count, sending text and GIF
/// messages, and the GIF lists of the picker and the search (each stored in a TenorGifModel) with the GIF
/// chosen for the next message.
class PartyChat : public ObservableObject
{
    Q_OBJECT
    /// The chat's entries as a list model (see ChatMessageModel for the roles).
    Q_PROPERTY(wp::ChatMessageModel *messages READ messages CONSTANT)
    /// The picker's GIFs: the party's list, the chosen GIF first once a search result was chosen.
    Q_PROPERTY(wp::TenorGifModel *gifs READ gifs CONSTANT)
    /// The results of the last search.
    Q_PROPERTY(wp::TenorGifModel *searchedGifs READ searchedGifs CONSTANT)
    /// Messages that arrived while the chat was not shown.
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)
    /// A GIF search is under way.
    Q_PROPERTY(bool isSearchingGIFs READ isSearchingGIFs NOTIFY isSearchingGIFsChanged)
    /// GIF messages are offered (configuration).
    Q_PROPERTY(bool isGifEnabled READ isGifEnabled NOTIFY isGifEnabledChanged)
    /// A GIF is chosen for the next message.
    Q_PROPERTY(bool hasSelectedGIF READ hasSelectedGIF NOTIFY currentlySelectedGIFChanged)
    /// What the search screen says when the last search failed; empty otherwise.
    Q_PROPERTY(QString gifSearchError READ gifSearchError NOTIFY gifSearchErrorChanged)

public:
    /// A chat without a meeting client until listenTo() gives it one.
    explicit PartyChat(QObject *parent = nullptr);

    /// The chat's entries as a list model (see ChatMessageModel for the roles).
    ChatMessageModel *messages() const { return m_messages; }
    /// The picker's GIFs: the party's list, the chosen GIF first once a search result was chosen.
    TenorGifModel *gifs() const { return m_gifs; }
    /// The results of the last search.
    TenorGifModel *searchedGifs() const { return m_searchedGifs; }

    // Observable.
    /// The rows of messages().
    const QList<WatchPartyChatMessage> &chatMessages() const { return m_messages->entries(); }
    /// The rows of gifs().
    const QList<TenorGIF> &tenorGIFs() const { return m_gifs->gifs(); }
    /// The rows of searchedGifs().
    const QList<TenorGIF> &currentSearchedGifs() const { return m_searchedGifs->gifs(); }
    /// A GIF search is under way.
    bool isSearchingGIFs() const { return m_isSearchingGIFs; }
    /// The GIF chosen for the next message, if any.
    const std::optional<TenorGIF> &currentlySelectedGIF() const { return m_currentlySelectedGIF; }
    /// Whether a GIF is chosen for the next message.
    bool hasSelectedGIF() const { return m_currentlySelectedGIF.has_value(); }
    /// Messages that arrived while the chat was not shown.
    int unreadMessageCount() const { return m_unreadMessageCount; }
    /// What the search screen says when the last search failed; empty otherwise.
    const QString &gifSearchError() const { return m_gifSearchError; }
    /// Stores it: objectWillChange() before the store, gifSearchErrorChanged() after it.
    void setGifSearchError(const QString &value) { assignObservable(m_gifSearchError, value, &PartyChat::gifSearchErrorChanged); }
    /// Replaces every entry (one reset of messages()).
    void setChatMessages(const QList<WatchPartyChatMessage> &value);
    /// Replaces the picker's list.
    void setTenorGIFs(const QList<TenorGIF> &value);
    /// Replaces the search results.
    void setCurrentSearchedGifs(const QList<TenorGIF> &value);
    /// Marks a GIF search as under way or not.
    void setIsSearchingGIFs(bool value) { assignObservable(m_isSearchingGIFs, value, &PartyChat::isSearchingGIFsChanged); }
    /// Chooses a GIF for the next message (or none); both lists mark it as selected.
    void setCurrentlySelectedGIF(const std::optional<TenorGIF> &value);
    /// Sets the unread count (the live screen clears it when its switch is used).
    void setUnreadMessageCount(int value) { assignObservable(m_unreadMessageCount, value, &PartyChat::unreadMessageCountChanged); }

    // Plain.
    /// GIF messages are offered (configuration).
    bool isGifEnabled() const { return m_isGifEnabled; }
    /// Every guest id the local user has had (one per party joined).
    const QStringList &currentUserGuestIDS() const { return m_currentUserGuestIDS; }
    /// The picker's list as last fetched; the picker returns to it when a chosen GIF is dropped or sent.
    const QList<TenorGIF> &tenorGifsBackup() const { return m_tenorGifsBackup; }
    /// Turns GIF messages on or off.
    void setIsGifEnabled(bool value) { assignPlain(m_isGifEnabled, value, &PartyChat::isGifEnabledChanged); }
    /// Replaces the local user's guest ids; joined/left lines about them read "You".
    void setCurrentUserGuestIDS(const QStringList &value);
    /// Replaces the list the picker returns to.
    void setTenorGifsBackup(const QList<TenorGIF> &value) { assignPlain(m_tenorGifsBackup, value, &PartyChat::tenorGifsBackupChanged); }

    // What the chat is told by the party around it.
    /// The host's parameter dictionaries, oldest first (GIF search settings).
    void setHostParameters(const QList<QVariantMap> &parameters) { m_hostParameters = parameters; }
    /// Whether the chat is on screen: messages that arrive meanwhile are not unread.
    void setChatShown(bool shown) { m_isChatShown = shown; }
    /// The configured texts the chat shows itself (joined/left lines, a failed search).
    void setTexts(const ChatTexts &texts);

    // Messages.
    /// Loads the history of the main thread; a non-empty one replaces the list.
    Q_INVOKABLE void getChatMessages();
    /// The send button: the chosen GIF with `text` as its caption, or else `text` alone.
    Q_INVOKABLE void sendChatMessage(const QString &text);
    /// Sends `text` as a message; a blank text is not sent.
    Q_INVOKABLE void sendChatTextMessage(const QString &text);
    /// Sends `gif` with `caption` as an attachment message.
    void sendGIFMessage(const QString &caption, const TenorGIF &gif);
    /// A message from the meeting: appended unless already there, and counted as unread while the chat is hidden.
    void didRecieveNewChatMessage(const CVChatMessage &message);
    /// Sends through `client` from now on and follows its chat messages.
    void listenTo(CVClient *client);

    // GIFs.
    /// Fetches the picker's GIF list (also kept as tenorGifsBackup()).
    Q_INVOKABLE void getPartyGIFs();
    /// Searches GIFs; each answer replaces the results as it arrives, and a failure of the latest search
    /// ends the wait with gifSearchError().
    Q_INVOKABLE void searchGIFs(const QString &query);
    /// Chooses `gif` for the next message; `rearrangePosition` also puts it first in the picker.
    void setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition);
    /// Gives the picker back its list as last fetched (tenorGifsBackup()).
    Q_INVOKABLE void resetTenorGIFsData();
    /// A tap on the picker's cell `row`: that GIF is chosen where it stands.
    Q_INVOKABLE void selectPickerGIF(int row);
    /// A tap on the search's cell `row`: that GIF is chosen and put first in the picker.
    Q_INVOKABLE void selectSearchedGIF(int row);
    /// A tap on the search screen's cell `row` of the picker's own list: that GIF is chosen and put first.
    Q_INVOKABLE void selectPickerGIFFirst(int row);
    /// The picker closed without sending (a tap outside the controls, Escape): the chosen GIF is dropped
    /// and the picker's list restored.
    Q_INVOKABLE void closeGifPicker();
    /// The search screen cancelled: the chosen GIF is dropped, the picker's list restored, and no search counts as
    /// in progress any more.
    Q_INVOKABLE void cancelGifSearch();

signals:
    /// Emitted after every assignment or change of the property of the same name, equal values included.
    ///@{
    void chatMessagesChanged();
    void tenorGIFsChanged();
    void currentSearchedGifsChanged();
    void isSearchingGIFsChanged();
    void currentlySelectedGIFChanged();
    void unreadMessageCountChanged();
    void isGifEnabledChanged();
    void currentUserGuestIDSChanged();
    void tenorGifsBackupChanged();
    void gifSearchErrorChanged();
    ///@}
    /// A text or GIF send ended, well or not.
    void messageSendFinished(bool isGif, bool isSuccess);

private:
    /// Replaces the chat list with a non-empty history, newest service element first.
    void replaceChatHistory(const QList<CVChatMessage> &messages);
    /// The end of a text or GIF send: event, log line, and the entry unless the echo came first.
    void completeChatSend(const std::optional<CVChatMessage> &message, const std::optional<CVApiRequestError> &error,
                          bool isGif);
    void appendMessage(const WatchPartyChatMessage &entry);
    /// The network manager of GIF searches, started afresh whenever the trusted authorities changed.
    QNetworkAccessManager *gifSearchNetwork();
    /// One GIF search; `onValue` runs on success, `onFailure` after a failure is logged.
    void fetchTenorGIFs(const QString &query, std::function<void(const QList<TenorGIF> &)> onValue,
                        std::function<void()> onFailure = {});

    QPointer<CVClient> m_client;
    ChatMessageModel *m_messages;
    TenorGifModel *m_gifs;
    TenorGifModel *m_searchedGifs;
    bool m_isSearchingGIFs = false;
    std::optional<TenorGIF> m_currentlySelectedGIF;
    int m_unreadMessageCount = 0;
    bool m_isGifEnabled = false;
    QStringList m_currentUserGuestIDS;
    QList<TenorGIF> m_tenorGifsBackup;

    QList<QVariantMap> m_hostParameters;
    bool m_isChatShown = false;
    QString m_gifSearchError;
    QString m_gifSearchFailedText;
    int m_lastSearch = 0;
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_gifSearchTrustDigest;
    /// Searches in flight, kept for the chat's life.
    std::vector<QPointer<QObject>> m_searches;
};

} // namespace wp
