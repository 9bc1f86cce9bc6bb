#pragma once

#include <QString>

#include <optional>

/// An invitation as the demo host shares it: a link that opens the party on another machine
/// ("watchparty://join?party=<identifier>&pin=<PIN>&from=<name>", each value percent-encoded).
/// The party identifier and PIN are what the module hands to the share request; whoever holds the
/// link can join, so it goes to the screen, the clipboard and a file only the user can read, never
/// to the log.
struct DemoInvitation {
    QString party;
    QString pin;
    QString from; ///< who sent it, as the home screen names them

    /// The link of this invitation.
    QString link() const;
    /// The invitation in `text`, a link as copied or pasted (spaces and line breaks around it are
    /// dropped); nothing when it is no invitation link, or its party or PIN is missing or does not
    /// fit what a party service takes (an identifier of 1 to 64 characters, a PIN of 1 to 16 digits).
    static std::optional<DemoInvitation> fromLink(const QString &text);

    bool operator==(const DemoInvitation &) const = default;
};
