#include "janus_text_room_channel.h"

#include "janus_client_support.h"

#include <QJsonDocument>
#include <QTimer>

namespace wp {

using namespace janus_client;

namespace {

QJsonObject madeHere(const QString &why)
{
    return {{QStringLiteral("textroom"), QStringLiteral("error")}, {QStringLiteral("error_code"), 0}, {QStringLiteral("error"), why}};
}

} // namespace

JanusTextRoomChannel::JanusTextRoomChannel(QString room, Send send, QObject *parent)
    : QObject(parent), m_room(std::move(room)), m_send(std::move(send))
{
}

bool JanusTextRoomChannel::request(const QString &kind, QJsonObject fields, Reply reply)
{
    const QString transaction = QString::number(m_nextTransaction++);
    fields.insert(QStringLiteral("textroom"), kind);
    fields.insert(QStringLiteral("transaction"), transaction);
    fields.insert(QStringLiteral("room"), m_room);
    if (reply) {
        m_replies.insert(transaction, std::move(reply));
        // A reply that never comes is answered here, so nothing waits for ever.
        QTimer::singleShot(m_replyTimeout, this, [this, transaction] {
            answer(transaction, madeHere(QStringLiteral("No answer in time")));
        });
    }
    if (m_send && m_send(compact(fields)))
        return true;
    // Answered later, like any reply: the caller may still be setting up around the request.
    QMetaObject::invokeMethod(
        this, [this, transaction] { answer(transaction, madeHere(QStringLiteral("The text channel takes nothing"))); },
        Qt::QueuedConnection);
    return false;
}

void JanusTextRoomChannel::giveUp(const QString &why)
{
    const QHash<QString, Reply> waiting = std::exchange(m_replies, {});
    for (const Reply &reply : waiting)
        reply(madeHere(why));
}

bool JanusTextRoomChannel::message(const QString &text, QJsonObject addressing, Reply reply)
{
    addressing.insert(QStringLiteral("text"), text);
    addressing.insert(QStringLiteral("ack"), bool(reply));
    return request(QStringLiteral("message"), std::move(addressing), std::move(reply));
}

void JanusTextRoomChannel::receive(const QString &received)
{
    const QJsonDocument document = QJsonDocument::fromJson(received.toUtf8());
    if (!document.isObject()) {
        // A broken server or link can send these endlessly: counted, and only the size written.
        static RepeatedLine unreadable(kArea, QStringLiteral("Unreadable text from the text room was dropped"));
        unreadable.log(QStringLiteral("%1 characters").arg(received.size()));
        return;
    }
    const QJsonObject message = document.object();
    const QString transaction = text(message, "transaction");
    if (!transaction.isEmpty() && m_replies.contains(transaction)) {
        answer(transaction, message);
        return;
    }
    emit event(message);
}

bool JanusTextRoomChannel::isSuccess(const QJsonObject &reply)
{
    return text(reply, "textroom") == QLatin1String("success");
}

bool JanusTextRoomChannel::isMadeHere(const QJsonObject &reply)
{
    return text(reply, "textroom") == QLatin1String("error") && reply.value(QStringLiteral("error_code")).toInt(-1) == 0;
}

void JanusTextRoomChannel::answer(const QString &transaction, const QJsonObject &reply)
{
    // Taken out first: the reply may end this channel.
    if (Reply waiting = m_replies.take(transaction))
        waiting(reply);
}

} // namespace wp
