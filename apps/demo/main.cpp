#include "session/kt_watch_party_view_model.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    wp::KTWatchPartyViewModel viewModel;
    return 0;
}
