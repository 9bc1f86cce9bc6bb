#include "session/party_session.h"

#include "platform/log.h"
#include "session/name_rules.h"

namespace wp
{

bool PartySession::validateUserDisplayName()
{
    // The stored name is never rewritten here: its trimmed form is kept by the create request.
    const NameRule rule = checkDisplayName(m_currentUserName);
    if (rule == NameRule::none) {
        setNameInputErrorMessage(QString());
        setIsErrorInCurrentUserName(false);
        return true;
    }
    // Read at this moment so a configured override of the message applies.
    setNameInputErrorMessage(nameRuleMessage(rule, m_configuration->sdkUIStrings()));
    setIsErrorInCurrentUserName(true);
    const bool isCreatingParty = m_joiningCase == PartyJoinCase::startParty;
    const QString code = nameRuleErrorCode(rule, isCreatingParty);
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Display name not accepted: ") + code);
    report(isCreatingParty ? PartyAnalyticEvent::startNameError : PartyAnalyticEvent::joinNameError,
           {{QStringLiteral("propertyName"), code}});
    return false;
}

} // namespace wp
