#include "meeting/e2ee/epoch_change.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using namespace wp;

namespace {

// Ada, Bea, Cal and Dan in epoch 1, each with a key pair and everyone's announcements. Dan leaves;
// Ada, the lowest remaining id, starts the next epoch for Bea and Cal.
struct Party {
    EpochSecret current = *EpochSecret::fromDistributedSecret(1, QByteArray(32, '\x11'));
    QMap<QString, MemberKeyPair> keys;
    KeyDirectory directory{current};

    Party()
    {
        for (const char *name : {"ada", "bea", "cal", "dan"}) {
            const QString id = QString::fromLatin1(name);
            keys.insert(id, MemberKeyPair::generate());
            directory.add(KeyAnnouncement::make(current, id, key(id).publicKey()));
        }
    }
    const MemberKeyPair &key(const QString &id) const { return *keys.constFind(id); }
    StartedEpochChange start() const
    {
        return std::get<StartedEpochChange>(startEpochChange(
            directory, QStringLiteral("ada"), key(QStringLiteral("ada")), {QStringLiteral("bea"), QStringLiteral("cal")}));
    }
    std::variant<EpochSecret, EpochChangeError> open(const EpochChange &change, const QString &member) const
    {
        return openEpochChange(change, directory, member, key(member));
    }
};

EpochChangeError errorOf(const std::variant<EpochSecret, EpochChangeError> &opened)
{
    return std::holds_alternative<EpochChangeError>(opened) ? std::get<EpochChangeError>(opened)
                                                           : EpochChangeError::noRandom;
}

QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 1);
    return bytes;
}

QByteArray withField(const QByteArray &json, const QString &key, const QJsonValue &value)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

Q_DECLARE_METATYPE(std::function<void(EpochChange &)>)
Q_DECLARE_METATYPE(std::function<void(KeyAnnouncement &)>)

class TestEpochChange : public QObject
{
    Q_OBJECT

private slots:
    void x25519MatchesRfc7748()
    {
        const auto alice = *MemberKeyPair::fromPrivateKey(
            QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        const auto bob = *MemberKeyPair::fromPrivateKey(
            QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
        QCOMPARE(alice.publicKey().toHex(), QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob.publicKey().toHex(), QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QCOMPARE(alice.agree(bob.publicKey())->toHex(), shared);
        QCOMPARE(bob.agree(alice.publicKey())->toHex(), shared);
        // A small-order point would give everyone the all-zero secret.
        QVERIFY(!alice.agree(QByteArray(32, '\0')));
    }

    void theRemainingMembersOpenTheirCopies()
    {
        const Party party;
        const StartedEpochChange started = party.start();
        QCOMPARE(started.next.epoch(), quint64(2));
        QCOMPARE(started.change.members(), (QStringList{"ada", "bea", "cal"}));
        // What they read is what travelled.
        const EpochChange received = *EpochChange::fromJson(started.change.toJson());
        QVERIFY(received == started.change);
        for (const QString &member : {QStringLiteral("bea"), QStringLiteral("cal")}) {
            const auto opened = party.open(received, member);
            QVERIFY2(std::holds_alternative<EpochSecret>(opened), qPrintable(member));
            QVERIFY(std::get<EpochSecret>(opened) == started.next);
        }
        QVERIFY(!(started.next == party.current));
    }

    void theMemberWhoLeftOpensNoCopy()
    {
        const Party party;
        const EpochChange change = party.start().change;
        const MemberKeyPair &dan = party.key(QStringLiteral("dan"));
        QCOMPARE(errorOf(party.open(change, QStringLiteral("dan"))), EpochChangeError::notARecipient);
        // With the current epoch's secret and its own key it still opens none of the others' copies,
        // nor one relabelled as its own.
        for (const SealedEpochSecret &copy : change.copies) {
            QCOMPARE(errorOf(openEpochChange(change, party.directory, copy.memberId, dan)), EpochChangeError::badCopy);
            EpochChange relabelled = change;
            relabelled.copies.first().memberId = QStringLiteral("dan");
            QCOMPARE(errorOf(openEpochChange(relabelled, party.directory, QStringLiteral("dan"), dan)),
                     EpochChangeError::badCopy);
        }
    }

    void aChangedChangeIsRefused_data()
    {
        QTest::addColumn<std::function<void(EpochChange &)>>("change");
        QTest::addColumn<EpochChangeError>("error");
        const MemberKeyPair other = MemberKeyPair::generate();
        QTest::newRow("sealed byte") << std::function([](EpochChange &c) { c.copies[0].sealed = flipped(c.copies[0].sealed, 3); })
                                     << EpochChangeError::badCopy;
        QTest::newRow("tag byte") << std::function([](EpochChange &c) { c.copies[0].sealed = flipped(c.copies[0].sealed, 47); })
                                  << EpochChangeError::badCopy;
        QTest::newRow("nonce") << std::function([](EpochChange &c) { c.copies[0].nonce = flipped(c.copies[0].nonce, 0); })
                               << EpochChangeError::badCopy;
        QTest::newRow("ephemeral key") << std::function([other](EpochChange &c) { c.ephemeralKey = other.publicKey(); })
                                       << EpochChangeError::badCopy;
        QTest::newRow("another starter") << std::function([](EpochChange &c) { c.starterId = QStringLiteral("cal"); })
                                         << EpochChangeError::badCopy;
        QTest::newRow("a member added") << std::function([](EpochChange &c) { c.copies.append({QStringLiteral("dan"), c.copies[1].nonce, c.copies[1].sealed}); })
                                        << EpochChangeError::badCopy;
        QTest::newRow("a member dropped") << std::function([](EpochChange &c) { c.copies.removeLast(); })
                                          << EpochChangeError::badCopy;
        QTest::newRow("copies swapped") << std::function([](EpochChange &c) { std::swap(c.copies[0].sealed, c.copies[1].sealed); })
                                        << EpochChangeError::badCopy;
        QTest::newRow("later epochs written in") << std::function([](EpochChange &c) { ++c.fromEpoch; ++c.toEpoch; })
                                                 << EpochChangeError::wrongEpoch;
        QTest::newRow("a later target") << std::function([](EpochChange &c) { ++c.toEpoch; })
                                        << EpochChangeError::wrongEpoch;
    }
    void aChangedChangeIsRefused()
    {
        QFETCH(std::function<void(EpochChange &)>, change);
        QFETCH(EpochChangeError, error);
        const Party party;
        EpochChange changed = party.start().change;
        change(changed);
        QCOMPARE(changed.copies[0].memberId, QStringLiteral("bea"));
        QCOMPARE(errorOf(party.open(changed, QStringLiteral("bea"))), error);
    }

    void aChangeReplayedInAnotherEpochIsRefused()
    {
        Party party;
        const EpochChange first = party.start().change;
        // Everyone has moved to epoch 2 (and announced again); the old change comes once more.
        const EpochSecret next = std::get<EpochSecret>(party.open(first, QStringLiteral("bea")));
        KeyDirectory nextDirectory(next);
        for (const QString &member : {QStringLiteral("ada"), QStringLiteral("bea"), QStringLiteral("cal")})
            nextDirectory.add(KeyAnnouncement::make(next, member, party.key(member).publicKey()));
        const MemberKeyPair &bea = party.key(QStringLiteral("bea"));
        QCOMPARE(errorOf(openEpochChange(first, nextDirectory, QStringLiteral("bea"), bea)), EpochChangeError::wrongEpoch);
        // Rewritten to look like a change from epoch 2, its copies no longer open.
        EpochChange moved = first;
        moved.fromEpoch = 2;
        moved.toEpoch = 3;
        QCOMPARE(errorOf(openEpochChange(moved, nextDirectory, QStringLiteral("bea"), bea)), EpochChangeError::badCopy);
    }

    void onlyTheAnnouncedStarterCanStartAnEpoch()
    {
        const Party party;
        const MemberKeyPair &dan = party.key(QStringLiteral("dan"));
        // Dan cannot make a change in Ada's name with his own key…
        QCOMPARE(std::get<EpochChangeError>(startEpochChange(party.directory, QStringLiteral("ada"), dan,
                                                             {QStringLiteral("bea")})),
                 EpochChangeError::missingKey);
        // …and one made in his own name and relabelled does not open under Ada's key.
        EpochChange forged = std::get<StartedEpochChange>(startEpochChange(party.directory, QStringLiteral("dan"), dan,
                                                                           {QStringLiteral("bea"), QStringLiteral("cal")}))
                                 .change;
        forged.starterId = QStringLiteral("ada");
        QCOMPARE(errorOf(party.open(forged, QStringLiteral("bea"))), EpochChangeError::badCopy);
    }

    void memberListsAreChecked_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<EpochChangeError>("error");
        QTest::newRow("nobody") << QStringList() << EpochChangeError::badMemberList;
        QTest::newRow("twice") << QStringList{"bea", "bea"} << EpochChangeError::badMemberList;
        QTest::newRow("the starter") << QStringList{"ada", "bea"} << EpochChangeError::badMemberList;
        QTest::newRow("an empty id") << QStringList{""} << EpochChangeError::badMemberList;
        QTest::newRow("without a key") << QStringList{"bea", "eve"} << EpochChangeError::missingKey;
    }
    void memberListsAreChecked()
    {
        QFETCH(QStringList, members);
        QFETCH(EpochChangeError, error);
        const Party party;
        const auto started = startEpochChange(party.directory, QStringLiteral("ada"), party.key(QStringLiteral("ada")), members);
        QVERIFY(std::holds_alternative<EpochChangeError>(started));
        QCOMPARE(std::get<EpochChangeError>(started), error);
    }

    void announcementsVerifyOnlyUnchanged_data()
    {
        QTest::addColumn<std::function<void(KeyAnnouncement &)>>("change");
        const QByteArray otherKey = MemberKeyPair::generate().publicKey();
        QTest::newRow("epoch") << std::function([](KeyAnnouncement &a) { a.epoch = 2; });
        QTest::newRow("member") << std::function([](KeyAnnouncement &a) { a.memberId = QStringLiteral("ada"); });
        QTest::newRow("key") << std::function([otherKey](KeyAnnouncement &a) { a.publicKey = otherKey; });
        QTest::newRow("tag") << std::function([](KeyAnnouncement &a) { a.tag = flipped(a.tag, 31); });
        QTest::newRow("the server's own") << std::function([otherKey](KeyAnnouncement &a) { a.publicKey = otherKey; a.tag = QByteArray(32, '\x33'); });
    }
    void announcementsVerifyOnlyUnchanged()
    {
        QFETCH(std::function<void(KeyAnnouncement &)>, change);
        const Party party;
        const KeyAnnouncement genuine = KeyAnnouncement::make(party.current, QStringLiteral("eve"), MemberKeyPair::generate().publicKey());
        QVERIFY(genuine.verify(party.current));
        QVERIFY(*KeyAnnouncement::fromJson(genuine.toJson()) == genuine);
        KeyAnnouncement changed = genuine;
        change(changed);
        QVERIFY(!changed.verify(party.current));
        KeyDirectory directory(party.current);
        QCOMPARE(directory.add(changed), KeyDirectory::Outcome::refused);
        QVERIFY(!directory.publicKey(changed.memberId));
    }

    void anAnnouncementOfAnotherEpochIsRefused()
    {
        const Party party;
        const EpochSecret previous = EpochSecret::fromPartySecret(*PartySecret::fromBytes(QByteArray(32, 'p')));
        const KeyAnnouncement old = KeyAnnouncement::make(previous, QStringLiteral("eve"), MemberKeyPair::generate().publicKey());
        KeyDirectory directory(party.current);
        QCOMPARE(directory.add(old), KeyDirectory::Outcome::refused);
    }

    void theFirstKeyOfAMemberStays()
    {
        Party party;
        const QByteArray beaKey = party.key(QStringLiteral("bea")).publicKey();
        QCOMPARE(party.directory.add(KeyAnnouncement::make(party.current, QStringLiteral("bea"), beaKey)),
                 KeyDirectory::Outcome::repeated);
        // Dan, who left, still holds this epoch's secret: his announcement for Bea verifies, and is refused.
        const KeyAnnouncement forged =
            KeyAnnouncement::make(party.current, QStringLiteral("bea"), party.key(QStringLiteral("dan")).publicKey());
        QVERIFY(forged.verify(party.current));
        QCOMPARE(party.directory.add(forged), KeyDirectory::Outcome::conflict);
        QCOMPARE(*party.directory.publicKey(QStringLiteral("bea")), beaKey);
        QCOMPARE(party.directory.members(), (QStringList{"ada", "bea", "cal", "dan"}));
    }

    void malformedMessagesAreRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const Party party;
        const QByteArray change = party.start().change.toJson();
        const QByteArray key = KeyAnnouncement::make(party.current, QStringLiteral("ada"), party.key(QStringLiteral("ada")).publicKey()).toJson();
        const QJsonArray copies = QJsonDocument::fromJson(change).object().value(QStringLiteral("copies")).toArray();
        QJsonObject copy = copies.first().toObject();
        QTest::newRow("not JSON") << QByteArray("{\"kind\":");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("key: extra field") << withField(key, QStringLiteral("x"), 1);
        QTest::newRow("key: no tag") << withField(key, QStringLiteral("tag"), QJsonValue::Undefined);
        QTest::newRow("key: other kind") << withField(key, QStringLiteral("kind"), QStringLiteral("e2eeEpoch"));
        QTest::newRow("key: negative epoch") << withField(key, QStringLiteral("epoch"), -1);
        QTest::newRow("key: fractional epoch") << withField(key, QStringLiteral("epoch"), 1.5);
        QTest::newRow("key: epoch too large") << withField(key, QStringLiteral("epoch"), double(PartyKeyId::kMaxEpoch) + 1);
        QTest::newRow("key: epoch as text") << withField(key, QStringLiteral("epoch"), QStringLiteral("1"));
        QTest::newRow("key: empty member") << withField(key, QStringLiteral("member"), QString());
        QTest::newRow("key: member too long") << withField(key, QStringLiteral("member"), QString(65, QLatin1Char('a')));
        QTest::newRow("key: short key") << withField(key, QStringLiteral("publicKey"), QStringLiteral("AAAA"));
        QTest::newRow("key: padded tag") << withField(key, QStringLiteral("tag"),
                                                      QJsonDocument::fromJson(key).object().value(QStringLiteral("tag")).toString() + QLatin1Char('='));
        QTest::newRow("change: no copies") << withField(change, QStringLiteral("copies"), QJsonArray());
        QTest::newRow("change: skips an epoch") << withField(change, QStringLiteral("toEpoch"), 3);
        QTest::newRow("change: copies not an array") << withField(change, QStringLiteral("copies"), copy);
        QTest::newRow("change: a copy twice") << withField(change, QStringLiteral("copies"), QJsonArray{copy, copy});
        QJsonObject toStarter = copy;
        toStarter.insert(QStringLiteral("member"), QStringLiteral("ada"));
        QTest::newRow("change: a copy for the starter") << withField(change, QStringLiteral("copies"), QJsonArray{toStarter});
        QJsonObject shortSealed = copy;
        shortSealed.insert(QStringLiteral("sealed"), QStringLiteral("AAAA"));
        QTest::newRow("change: short copy") << withField(change, QStringLiteral("copies"), QJsonArray{shortSealed});
        QJsonObject extra = copy;
        extra.insert(QStringLiteral("x"), 1);
        QTest::newRow("change: extra field in a copy") << withField(change, QStringLiteral("copies"), QJsonArray{extra});
        QTest::newRow("change: no ephemeral key") << withField(change, QStringLiteral("ephemeralKey"), QJsonValue::Undefined);
        QJsonArray tooMany;
        for (int i = 0; i <= EpochMessageLimits::kMaxCopies; ++i) {
            QJsonObject numbered = copy;
            numbered.insert(QStringLiteral("member"), QStringLiteral("m%1").arg(i));
            tooMany.append(numbered);
        }
        QTest::newRow("change: too many copies") << withField(change, QStringLiteral("copies"), tooMany);
    }
    void malformedMessagesAreRefusedWhole()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!KeyAnnouncement::fromJson(bytes));
        QVERIFY(!EpochChange::fromJson(bytes));
    }
};

QTEST_GUILESS_MAIN(TestEpochChange)
#include "tst_epoch_change.moc"
