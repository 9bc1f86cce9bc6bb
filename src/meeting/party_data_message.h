#pragma once

#include <QDateTime>
#include <QList>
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

    /// A chat message's identifier, in UTF-16 units.
    static constexpr qsizetype kMaxIdLength = 64;
    static constexpr qsizetype kMaxTextLength = 4000;       ///< a chat message's text, in UTF-16 units
    static constexpr qsizetype kMaxFieldLength = 2048;      ///< an attachment's fields (the address included)
    /// A reaction's type, in UTF-16 units.
    static constexpr qsizetype kMaxReactionLength = 64;
    /// A whole message as it travels. Wrapped once more by the text room (which may double it), it
    /// stays below the 64 KiB a data channel message may have. Fields within their lengths can still
    /// encode larger (control characters take six bytes): such a message is not sent (`fits()`).
    static constexpr qsizetype kMaxEncodedBytes = 30'000;

    /// What the message is; each kind has its own fields below.
    Kind kind = Kind::text;
    QString id;          ///< stable identifier of a chat message (text, attachment); empty otherwise
    QString text;        ///< chat text or caption
    QString fileId;      ///< attachment
    /// attachment: the file's name, size and address
    ///@{
    QString fileName;
    QString fileSize;
    QString fileUrl;
    ///@}
    QString reaction;    ///< reaction type
    bool audioMuted = false; ///< state
    /// state: the sender's camera is off
    bool videoMuted = false;

    /// The message as it travels: one compact JSON object.
    QByteArray toJson() const;
    /// Whether the message can travel: its encoding is within kMaxEncodedBytes, so the others accept it.
    bool fits() const { return toJson().size() <= kMaxEncodedBytes; }
    /// The message `bytes` hold; nothing unless every field of its kind is there, of its type and length.
    static std::optional<PartyDataMessage> fromJson(const QByteArray &bytes);
};

/// What keeps the participants' players together, sent through the same text channel as a
/// PartyDataMessage: a JSON object with a "kind" of its own, so that each reader refuses the other's
/// kinds. Read as strictly: every field of its kind, of its exact type, whole numbers whole and
/// within the ranges below, or the message is refused whole.
struct PartyPlaybackMessage {
    /// `playback`: the state of the programme the party follows and who set it by which action.
    /// `clockProbe` / `clockAnswer`: one round trip to the party's clock (see ClockOffsetEstimate).
    enum class Kind { playback, clockProbe, clockAnswer };

    /// A participant key, in UTF-16 units.
    static constexpr qsizetype kMaxIdLength = PartyDataMessage::kMaxIdLength;
    /// A programme identifier is the host's own text (often an address).
    static constexpr qsizetype kMaxProgrammeIdLength = PartyDataMessage::kMaxFieldLength;
    /// A week: no programme is longer.
    static constexpr qint64 kMaxPositionMs = 7LL * 24 * 3600 * 1000;
    /// Clock readings and sequence numbers: whole numbers that a JSON number holds exactly.
    static constexpr qint64 kMaxWholeNumber = (1LL << 53) - 1;
    /// Playback rates a player may be set to.
    ///@{
    static constexpr double kMinRate = 0.25;
    static constexpr double kMaxRate = 4.0;
    ///@}
    /// A whole message as it travels (see PartyDataMessage::kMaxEncodedBytes).
    static constexpr qsizetype kMaxEncodedBytes = PartyDataMessage::kMaxEncodedBytes;

    /// What the message is; each field below names the kinds that carry it.
    Kind kind = Kind::playback;
    QString programmeId;          ///< playback: never empty
    qint64 positionMs = 0;        ///< playback: where the programme was at `atMs`
    bool isPlaying = false;       ///< playback
    double rate = 1.0;            ///< playback: the programme's rate, never a catching-up rate
    qint64 atMs = 0;              ///< playback: when the action took place, on the party's clock
    QString participantKey;       ///< playback: who acted; clockAnswer: who asked
    qint64 sequence = 0;          ///< playback: the actor's own count of actions
    qint64 probeSentAtMs = 0;     ///< clockProbe, clockAnswer: the asker's clock when it asked
    qint64 probeReceivedAtMs = 0; ///< clockAnswer: the party's clock when the probe arrived
    qint64 answerSentAtMs = 0;    ///< clockAnswer: the party's clock when the answer left

    /// The message as it travels: one compact JSON object.
    QByteArray toJson() const;
    /// Whether the message can travel (see PartyDataMessage::fits()).
    bool fits() const { return toJson().size() <= kMaxEncodedBytes; }
    /// The message `bytes` hold; nothing unless it is one of these kinds with every field of it exact.
    static std::optional<PartyPlaybackMessage> fromJson(const QByteArray &bytes);
};

/// The recent chat that the party's owner hands to the text room of the media server the party moved
/// to, as announcements (which the room takes only with the owner secret, so it vouches that the
/// owner sent them): each message with who sent it and when, as the old server's room said. A JSON
/// object {"kind": "handoff", "entries": [{"from", "name", "date", "message"}]}, read as strictly as
/// the others; `inPieces` cuts a history into handoffs that each travel.
struct PartyHistoryHandoff {
    /// Entries in one handoff at most.
    static constexpr qsizetype kMaxEntries = 100;
    /// A sender's name, in UTF-16 units.
    static constexpr qsizetype kMaxNameLength = 100;

    /// One chat message as it was said.
    struct Entry {
        QString from;    ///< the sender's participant id
        QString name;    ///< the sender's name then (they may have left since)
        QDateTime date;  ///< when the old server's room had it
        PartyDataMessage message; ///< a text or an attachment
        /// Field by field.
        bool operator==(const Entry &other) const;
    };
    /// Oldest first.
    QList<Entry> entries;

    /// The handoff as it travels.
    QByteArray toJson() const;
    /// The handoff `bytes` hold; nothing unless every entry is whole and a text or attachment.
    static std::optional<PartyHistoryHandoff> fromJson(const QByteArray &bytes);
    /// `entries` (oldest first) in handoffs that each travel, in order; an entry that cannot travel
    /// even alone is left out.
    static QList<PartyHistoryHandoff> inPieces(const QList<Entry> &entries);
};

} // namespace wp
