#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace wp {

/// What participants of a networked party tell each other through the room's text channel, as
/// one JSON object per message. Everything read from a peer is untrusted: a message is accepted
/// only with its kind's fields of the right types and within the lengths below; anything else is
/// refused whole (`fromJson` gives nothing), never half-read.
struct PartyDataMessage {
    /// `probe` carries nothing: it follows a message so that a loss of that message is noticed and
    /// repaired at once (see `JanusMeetingClient`); receivers drop it unseen.
    enum class Kind { text, attachment, reaction, state, probe };

    static constexpr qsizetype kMaxIdLength = 64;
    static constexpr qsizetype kMaxTextLength = 4000;       ///< a chat message's text, in UTF-16 units
    static constexpr qsizetype kMaxFieldLength = 2048;      ///< an attachment's fields (the address included)
    static constexpr qsizetype kMaxReactionLength = 64;
    /// A whole message as it travels. Wrapped once more by the text room (which may double it), it
    /// stays below the 64 KiB a data channel message may have. Fields within their lengths can still
    /// encode larger (control characters take six bytes): such a message is not sent (`fits()`).
    static constexpr qsizetype kMaxEncodedBytes = 30'000;

    Kind kind = Kind::text;
    QString id;          ///< stable identifier of a chat message (text, attachment); empty otherwise
    QString text;        ///< chat text or caption
    QString fileId;      ///< attachment
    QString fileName;
    QString fileSize;
    QString fileUrl;
    QString reaction;    ///< reaction type
    bool audioMuted = false; ///< state
    bool videoMuted = false;

    QByteArray toJson() const;
    /// Whether the message can travel: its encoding is within kMaxEncodedBytes, so the others accept it.
    bool fits() const { return toJson().size() <= kMaxEncodedBytes; }
    static std::optional<PartyDataMessage> fromJson(const QByteArray &bytes);
};

} // namespace wp
