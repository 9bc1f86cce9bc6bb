#include "party_chat.h"

#include "chat/tenor_client.h"
#include "platform/log.h"
#include "platform/network_trust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSslCertificate>

#include <algorithm>

namespace wp {

namespace {

const QString kChatArea = QStringLiteral("Chat");
const QString kTenorArea = QStringLiteral("Tenor");

QString errorName(TenorRequestError error)
{
    switch (error) {
    case TenorRequestError::badURL:
        return QStringLiteral("bad URL");
    case TenorRequestError::badServerResponse:
        return QStringLiteral("bad server response");
    case TenorRequestError::network:
        return QStringLiteral("network error");
    case TenorRequestError::decoding:
        return QStringLiteral("undecodable response");
    case TenorRequestError::noApiKey:
        return QStringLiteral("no API key");
    }
    return {};
}

} // namespace

PartyChat::PartyChat(QObject *parent)
    : ObservableObject(parent),
      m_messages(new ChatMessageModel(this)),
      m_gifs(new TenorGifModel(this)),
      m_searchedGifs(new TenorGifModel(this))
{
}

// --- state ---------------------------------------------------------------------------------------

void PartyChat::setChatMessages(const QList<WatchPartyChatMessage> &value)
{
    emit objectWillChange();
    m_messages->replaceAll(value);
    emit chatMessagesChanged();
}

void PartyChat::appendMessage(const WatchPartyChatMessage &entry)
{
    emit objectWillChange();
    m_messages->append(entry);
    emit chatMessagesChanged();
}

void PartyChat::setTenorGIFs(const QList<TenorGIF> &value)
{
    emit objectWillChange();
    m_gifs->replaceAll(value);
    emit tenorGIFsChanged();
}

void PartyChat::setCurrentSearchedGifs(const QList<TenorGIF> &value)
{
    emit objectWillChange();
    m_searchedGifs->replaceAll(value);
    emit currentSearchedGifsChanged();
}

void PartyChat::setCurrentlySelectedGIF(const std::optional<TenorGIF> &value)
{
    emit objectWillChange();
    m_currentlySelectedGIF = value;
    const QString id = value ? value->id : QString();
    m_gifs->setSelectedId(id);
    m_searchedGifs->setSelectedId(id);
    emit currentlySelectedGIFChanged();
}

void PartyChat::setTexts(const ChatTexts &texts)
{
    m_gifSearchFailedText = texts.gifSearchFailedLabel;
    m_messages->setTexts(texts);
}

void PartyChat::setCurrentUserGuestIDS(const QStringList &value)
{
    m_currentUserGuestIDS = value;
    m_messages->setCurrentUserGuestIDS(value);
    emit currentUserGuestIDSChanged();
}

// --- messages ------------------------------------------------------------------------------------

void PartyChat::getChatMessages()
{
    CVClient *client = m_client;
    if (!client) {
        logLine(kChatArea, QStringLiteral("Chat history not loaded: no meeting client yet"));
        return;
    }
    QPointer<PartyChat> self(this);
    client->getMainChatThread([self](std::optional<CVChatThread> thread, std::optional<CVApiRequestError> error) {
        if (!self)
            return;
        if (error) {
            logLine(kChatArea, QStringLiteral("Chat history not loaded: the main thread failed: ")
                                   + error->getMessageString());
            return;
        }
        if (!thread || thread->id.isEmpty()) {
            logLine(kChatArea, QStringLiteral("Chat history not loaded: the meeting has no main thread"));
            return;
        }
        CVClient *client = self->m_client;
        if (!client)
            return;
        client->getChatThreadMessages(
            thread->id, [self](std::optional<CVThreadChatMessages> history, std::optional<CVApiRequestError> error) {
                if (!self)
                    return;
                if (error) {
                    logLine(kChatArea, QStringLiteral("Chat history not loaded: the messages failed: ")
                                           + error->getMessageString());
                    return;
                }
                if (!history || !history->messages || history->messages->isEmpty()) {
                    logLine(kChatArea, QStringLiteral("Chat history is empty; the list stays as it is"));
                    return;
                }
                self->replaceChatHistory(*history->messages);
            });
    });
}

void PartyChat::replaceChatHistory(const QList<CVChatMessage> &messages)
{
    // Newest service element first: collect in service order, then reverse once. A set of seen
    // ids keeps the whole load linear in the number of messages.
    QList<WatchPartyChatMessage> entries;
    entries.reserve(messages.size());
    QSet<QString> seen;
    seen.reserve(messages.size());
    for (const CVChatMessage &message : messages) {
        if (seen.contains(message.id))
            continue;
        seen.insert(message.id);
        entries.append(chatEntry(message, m_currentUserGuestIDS));
    }
    std::reverse(entries.begin(), entries.end());
    setChatMessages(entries);
}

void PartyChat::sendChatMessage(const QString &text)
{
    if (!m_currentlySelectedGIF) {
        sendChatTextMessage(text);
        return;
    }
    const TenorGIF gif = *m_currentlySelectedGIF;
    sendGIFMessage(text, gif);
    setCurrentlySelectedGIF(std::nullopt);
    resetTenorGIFsData();
}

void PartyChat::sendChatTextMessage(const QString &text)
{
    CVClient *client = m_client;
    if (text.trimmed().isEmpty() || !client)
        return;
    QPointer<PartyChat> self(this);
    client->sendChatTextMessage(text, [self](std::optional<CVChatMessage> message, std::optional<CVApiRequestError> error) {
        if (self)
            self->completeChatSend(message, error, false);
    });
}

void PartyChat::sendGIFMessage(const QString &caption, const TenorGIF &gif)
{
    const std::optional<QUrl> url = webUrlFromText(gif.tinyGifURLString);
    if (!url && !gif.tinyGifURLString.isEmpty())
        logLine(kChatArea, QStringLiteral("GIF %1 has no http(s) address; sent without one").arg(gif.id));
    const QString urlText = url ? url->toString(QUrl::FullyEncoded) : QString();
    logLine(kChatArea, QStringLiteral("Send Tenor Gif Message with url ") + urlText);

    QStringList dimensions;
    for (int side : gif.tinyGifDimensions)
        dimensions.append(QString::number(side));
    const QString fileID = gif.id + QLatin1Char('_') + dimensions.join(QLatin1Char('x'));
    const QString fileSize = QString::number(gif.tinyGifSize);

    CVClient *client = m_client;
    if (!client)
        return;
    QPointer<PartyChat> self(this);
    client->sendAttachmentMessage(caption, fileID, gif.id, fileSize, urlText,
                                  [self](std::optional<CVChatMessage> message, std::optional<CVApiRequestError> error) {
                                      if (self)
                                          self->completeChatSend(message, error, true);
                                  });
}

void PartyChat::completeChatSend(const std::optional<CVChatMessage> &message,
                                 const std::optional<CVApiRequestError> &error, bool isGif)
{
    if (error) {
        logPlain(error->getMessageString());
        emit messageSendFinished(isGif, false);
        return;
    }
    emit messageSendFinished(isGif, true);
    // The echo event may have delivered this message already.
    if (!message || m_messages->containsMessage(message->id))
        return;
    appendMessage(chatEntry(*message, m_currentUserGuestIDS));
    logLine(kChatArea, QStringLiteral("Chat Message Sent Successfully"));
}

void PartyChat::listenTo(CVClient *client)
{
    m_client = client;
    connect(client, &CVClient::didRecieveNewChatMessage, this, &PartyChat::didRecieveNewChatMessage);
}

void PartyChat::didRecieveNewChatMessage(const CVChatMessage &message)
{
    // Also absorbs the echo of the user's own message, whichever of echo and completion comes first.
    if (m_messages->containsMessage(message.id))
        return;
    appendMessage(chatEntry(message, m_currentUserGuestIDS));
    setUnreadMessageCount(m_isChatShown ? 0 : m_unreadMessageCount + 1);
}

// --- GIFs ----------------------------------------------------------------------------------------

QNetworkAccessManager *PartyChat::gifSearchNetwork()
{
    // A manager remembers a refused TLS connection, so a change of trust needs a fresh manager. Clearing the
    // old one's connection cache instead would silently drop the searches it is still carrying: the old
    // manager finishes them and then goes.
    QByteArray digest;
    for (const QSslCertificate &certificate : NetworkTrust::trustedCertificates())
        digest += certificate.digest(QCryptographicHash::Sha256);
    if (m_network && digest == m_gifSearchTrustDigest)
        return m_network;
    m_gifSearchTrustDigest = digest;
    if (QNetworkAccessManager *retired = m_network) {
        const auto pending = retired->findChildren<QNetworkReply *>();
        const auto retireWhenIdle = [retired] {
            const auto replies = retired->findChildren<QNetworkReply *>();
            if (std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }))
                retired->deleteLater();
        };
        for (QNetworkReply *reply : pending)
            connect(reply, &QNetworkReply::finished, retired, retireWhenIdle, Qt::QueuedConnection);
        retireWhenIdle();
    }
    m_network = new QNetworkAccessManager(this);
    return m_network;
}

void PartyChat::fetchTenorGIFs(const QString &query, std::function<void(const QList<TenorGIF> &)> onValue,
                               std::function<void()> onFailure)
{
    const TenorSettings settings = TenorSettings::resolve(m_hostParameters);
    QNetworkReply *reply = wp::fetchTenorGIFs(
        *gifSearchNetwork(), settings, query, this,
        [onValue = std::move(onValue), onFailure = std::move(onFailure)](const TenorFetchResult &result) {
            if (result.gifs) {
                onValue(*result.gifs);
                return;
            }
            if (result.error == TenorRequestError::noApiKey) // nothing was requested, so nothing failed
                logLine(kTenorArea, result.detail);
            else
                logLine(kTenorArea,
                        QStringLiteral("GIF request failed (%1): %2").arg(errorName(result.error), result.detail));
            if (onFailure)
                onFailure();
        });
    std::erase_if(m_searches, [](const QPointer<QObject> &p) { return p.isNull(); });
    if (reply)
        m_searches.push_back(reply);
}

void PartyChat::getPartyGIFs()
{
    // Nobody waits on the picker's list: a failure keeps the list as it was, and the log says why.
    fetchTenorGIFs(kTenorDefaultSearchTerm, [this](const QList<TenorGIF> &gifs) {
        setTenorGIFs(gifs);
        setTenorGifsBackup(gifs);
    });
}

void PartyChat::searchGIFs(const QString &query)
{
    setGifSearchError(QString());
    setIsSearchingGIFs(true);
    const int search = ++m_lastSearch;
    // Every result is applied as it arrives: the last one to arrive wins. A failure ends the wait only
    // for the latest search; an older one's failure would hide the results the user asked for last.
    fetchTenorGIFs(
        query,
        [this](const QList<TenorGIF> &gifs) {
            setCurrentSearchedGifs(gifs);
            setGifSearchError(QString());
            setIsSearchingGIFs(false);
        },
        [this, search] {
            if (search != m_lastSearch || !m_isSearchingGIFs)
                return;
            setGifSearchError(m_gifSearchFailedText);
            setIsSearchingGIFs(false);
        });
}

void PartyChat::setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition)
{
    setCurrentlySelectedGIF(gif);
    if (!rearrangePosition)
        return;
    emit objectWillChange();
    m_gifs->moveToFront(gif);
    emit tenorGIFsChanged();
}

void PartyChat::resetTenorGIFsData()
{
    setTenorGIFs(m_tenorGifsBackup);
}

void PartyChat::selectPickerGIF(int row)
{
    if (const auto gif = m_gifs->gifAt(row))
        setCurrentSelectedGIF(*gif, false);
}

void PartyChat::selectSearchedGIF(int row)
{
    if (const auto gif = m_searchedGifs->gifAt(row))
        setCurrentSelectedGIF(*gif, true);
}

void PartyChat::selectPickerGIFFirst(int row)
{
    if (const auto gif = m_gifs->gifAt(row))
        setCurrentSelectedGIF(*gif, true);
}

void PartyChat::closeGifPicker()
{
    setCurrentlySelectedGIF(std::nullopt);
    resetTenorGIFsData();
}

void PartyChat::cancelGifSearch()
{
    setCurrentlySelectedGIF(std::nullopt);
    setGifSearchError(QString());
    setIsSearchingGIFs(false);
    resetTenorGIFsData();
}

} // namespace wp
