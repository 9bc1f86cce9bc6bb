// Every notification a host posts to the module, with any user info, through the root view's handlers.
#include "fuzz_support.h"
#include "platform/notification_center.h"
#include "session/analytics.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_enums.h"
#include "platform/user_info.h"

#include <QJsonDocument>

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static KTWatchPartyViewModel *viewModel = [] {
        auto *vm = new KTWatchPartyViewModel;
        fuzz::processEvents();
        return vm;
    }();
    static KTWatchPartyView *view = [] {
        auto *v = new KTWatchPartyView([] {}, [](std::optional<QUrl>) {}, [](QString, QString, QString) {},
                                       [](float) {}, [] {},
                                       [](const WatchPartyAnalyticEvent &) {});
        v->setViewModel(viewModel);
        return v;
    }();
    Q_UNUSED(view);
    if (size < 1)
        return 0;
    const QByteArray json(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QVariant userInfo = QJsonDocument::fromJson(json).toVariant();
    // JSON has no 32-bit floats; let some numbers arrive as the type a volume level has.
    if ((data[0] & 0x80) && userInfo.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = userInfo.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->typeId() == QMetaType::Double)
                *it = QVariant::fromValue(float(it->toDouble()));
        }
        userInfo = map;
    }

    const auto name = KTWatchPartyNotificationName(data[0] % 7);
    if (name == KTWatchPartyNotificationName::jwtTokenToCreateParty) {
        // The handler starts a network request with it; the token's extraction is the part that reads input.
        (void)jwtTokenFromUserInfo(userInfo);
        return 0;
    }
    NotificationCenter::defaultCenter().post(rawValue(name), nullptr, userInfo);
    // The analytics event a host would receive, built from the same user info.
    (void)WatchPartyAnalyticEvent(textKeyedDictionary(userInfo).value_or(QVariantMap()));
    fuzz::processEvents();
    return 0;
}
