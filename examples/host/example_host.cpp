#include "example_host.h"

#include <cstdio>

void say(const QString &text)
{
    std::printf("LOGS ::: Example ::: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void ExampleHost::setPlayerVolume(double level)
{
    m_playerVolume = level;
    emit playerVolumeChanged();
}

void ExampleHost::fetchToken()
{
    say(QStringLiteral("a new party needs a token from the host's back end, which this example does not have; "
                       "it joins the party it was invited to instead"));
}

void ExampleHost::share(const QString &meetingID, const QString &, const QString &userName)
{
    // The PIN opens the party: it goes to the sharing sheet, never to the log.
    say(QStringLiteral("share the invitation to party %1 from %2").arg(meetingID, userName));
}

void ExampleHost::showLogin()
{
    say(QStringLiteral("the party asks the user to log in"));
}

void ExampleHost::track(const QVariantMap &event)
{
    const QVariantMap data = event.value(QStringLiteral("meta")).toMap().value(QStringLiteral("data")).toMap();
    say(QStringLiteral("analytics event ") + data.value(QStringLiteral("eventName")).toString());
}
