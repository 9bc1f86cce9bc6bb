/*
 * Loads the chat history, sends text and GIF messages, and takes in live messages for the watch
 * party view model. Each path builds a complete list, oldest first, and hands it to
 * setChatMessages; a history load replaces the list, while sends and live events extend a copy of
 * it. The same message can arrive by more than one path, so ids are checked before an entry is
 * added. Service callbacks hold a QPointer to the view model and do nothing once it is gone.
 */
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace wp {

namespace {

// Scans the whole list, which suits a check for one message; the history load uses a set instead.
bool containsEntry(const QList<WatchPartyChatMessage> &entries, const QString &id)
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&id](const WatchPartyChatMessage &entry) { return entry.id == id; });
}

} // namespace

void KTWatchPartyViewModel::getChatMessages()
{
    if (!m_corvaneClient)
        return;
    QPointer<KTWatchPartyViewModel> self(this);
    m_corvaneClient->getMainChatThread([self](std::optional<CVChatThread> thread,
                                              std::optional<CVApiRequestError> error) {
        // The client is tested again because it may have been cleared between the request and this
        // answer.
        if (!self || error || !thread || thread->id.isEmpty() || !self->m_corvaneClient)
            return;
        self->m_corvaneClient->getChatThreadMessages(
            thread->id, [self](std::optional<CVThreadChatMessages> history, std::optional<CVApiRequestError> error) {
                // An empty history leaves the current list as it is instead of clearing it.
                if (!self || error || !history || !history->messages || history->messages->isEmpty())
                    return;
                self->replaceChatHistory(*history->messages);
            });
    });
}

void KTWatchPartyViewModel::replaceChatHistory(const QList<CVChatMessage> &messages)
{
    // Newest service element first: collect in service order, then reverse once. A set of seen
    // ids keeps the whole load linear in the number of messages.
    QList<WatchPartyChatMessage> entries;
    entries.reserve(messages.size());
    QSet<QString> seen;
    seen.reserve(messages.size());
    for (const CVChatMessage &message : messages) {
        // The first occurrence in service order is kept: ids c, b, b, a are collected as c, b, a
        // and end up as a, b, c after the reversal.
        if (seen.contains(message.id))
            continue;
        seen.insert(message.id);
        WatchPartyChatMessage entry(message);
        // The creator is looked up in a list of the user's ids, not compared with a single one, so
        // messages sent under any id in that list count as outgoing.
        entry.setIncomingOutgoing(!m_currentUserGuestIDS.contains(message.creatorId));
        entries.append(std::move(entry));
    }
    std::reverse(entries.begin(), entries.end());
    setChatMessages(entries);
}

void KTWatchPartyViewModel::sendChatMessage(const QString &text)
{
    // The selected GIF alone decides the kind of message. With one selected, the text becomes its
    // caption and may be blank, because the blank check applies only to plain text messages.
    if (!m_currentlySelectedGIF) {
        sendChatTextMessage(text);
        return;
    }
    // A copy, so the GIF being sent does not depend on the selection, which is cleared below
    // without waiting for the service's answer.
    const TenorGIF gif = *m_currentlySelectedGIF;
    sendGIFMessage(text, gif);
    setCurrentlySelectedGIF(std::nullopt);
    resetTenorGIFsData();
}

void KTWatchPartyViewModel::sendChatTextMessage(const QString &text)
{
    // Trimming serves only this test; the text is sent with its outer spaces intact.
    if (text.trimmed().isEmpty() || !m_corvaneClient)
        return;
    QPointer<KTWatchPartyViewModel> self(this);
    m_corvaneClient->sendChatTextMessage(
        text, [self](std::optional<CVChatMessage> message, std::optional<CVApiRequestError> error) {
            if (self)
                self->completeChatSend(message, error, false);
        });
}

void KTWatchPartyViewModel::sendGIFMessage(const QString &caption, const TenorGIF &gif)
{
    const std::optional<QUrl> url = webUrlFromText(gif.tinyGifURLString);
    if (!url && !gif.tinyGifURLString.isEmpty())
        logLine(QStringLiteral("Chat"), QStringLiteral("GIF %1 has no http(s) address; sent without one").arg(gif.id));
    const QString urlText = url ? url->toString(QUrl::FullyEncoded) : QString();
    logLine(QStringLiteral("Chat"), QStringLiteral("Send Tenor Gif Message with url ") + urlText);

    QStringList dimensions;
    for (int side : gif.tinyGifDimensions)
        dimensions.append(QString::number(side));
    // Builds the form that gifDimensions reads back: id "abc" with sides 220 and 124 becomes
    // "abc_220x124", which is displayed at 240 x 144 including the margin.
    const QString fileID = gif.id + QLatin1Char('_') + dimensions.join(QLatin1Char('x'));
    const QString fileSize = QString::number(gif.tinyGifSize);

    if (!m_corvaneClient)
        return;
    QPointer<KTWatchPartyViewModel> self(this);
    m_corvaneClient->sendAttachmentMessage(
        caption, fileID, gif.id, fileSize, urlText,
        [self](std::optional<CVChatMessage> message, std::optional<CVApiRequestError> error) {
            if (self)
                self->completeChatSend(message, error, true);
        });
}

void KTWatchPartyViewModel::completeChatSend(const std::optional<CVChatMessage> &message,
                                             const std::optional<CVApiRequestError> &error, bool isGif)
{
    // On an error the list stays unchanged, since an entry is added only from the message the
    // service returns.
    if (error) {
        logPlain(error->getMessageString());
        isGif ? sendGifMessageAnalyticEvent(false) : sendChatMessageSendAnalyticEvent(false);
        return;
    }
    // Recorded before the duplicate check, so a successful send counts even when its echo has
    // already added the entry.
    isGif ? sendGifMessageAnalyticEvent(true) : sendChatMessageSendAnalyticEvent(true);
    // The echo event may have delivered this message already.
    if (!message || containsEntry(m_chatMessages, message->id))
        return;
    WatchPartyChatMessage entry(*message);
    entry.setIncomingOutgoing(message->creatorId != (m_localUser ? m_localUser->getUserGuestID() : QString()));
    QList<WatchPartyChatMessage> entries = m_chatMessages;
    entries.append(entry);
    setChatMessages(entries);
    logLine(QStringLiteral("Chat"), QStringLiteral("Chat Message Sent Successfully"));
}

void KTWatchPartyViewModel::didRecieveNewChatMessage(const CVChatMessage &message)
{
    // Also absorbs the echo of the user's own message, whichever of echo and completion comes first.
    if (containsEntry(m_chatMessages, message.id))
        return;
    WatchPartyChatMessage entry(message);
    entry.setIncomingOutgoing(!m_currentUserGuestIDS.contains(message.creatorId));
    QList<WatchPartyChatMessage> entries = m_chatMessages;
    entries.append(entry);
    setChatMessages(entries);
    // Reached only for a message that was not in the list, so a repeated delivery does not raise
    // the count. With 2 unread, a new message makes it 3 on another screen and 0 while the chat is
    // open.
    setUnreadMessageCount(m_currentOverlayScreen == OverlayScreen::chat ? 0 : m_unreadMessageCount + 1);
}

} // namespace wp
