/*
 * Checks how a list of meeting participants becomes a grid of video rows and then a set of tile
 * rectangles. Data passes through three stages: VideoGridMetrics::forScreen() turns a screen size
 * into a row width and three heights, MultiUsersViewModel groups the participants into
 * UsersVideoRow entries of those sizes, and layOutVideoGrid() places a rectangle for each
 * participant. A test function with a _data partner runs once per row of that table. The expected
 * numbers are written out for two screens, 375 x 667 and 390 x 844, so a changed size rule has to
 * be carried through several tables.
 */
#include "media/video_grid.h"
#include "recording_client.h"
#include "test_support.h"

#include <QSet>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

// Ids count from 1, so roster(7) ends with "u7", which the property test relies on; roster(0)
// gives an empty list.
QList<CVMeetingUserRef> roster(int count)
{
    QList<CVMeetingUserRef> users;
    for (int i = 1; i <= count; ++i)
        users << makeUser(QStringLiteral("u%1").arg(i));
    return users;
}

// Reads a property by name from a gadget, which has no virtual metaObject(), so the caller passes
// the static one. The pointer is untyped: meta and gadget must describe the same type. An unknown
// name gives an invalid QVariant, whose toList() is empty, so a size check fails before an element
// is touched.
QVariant gadgetProperty(const QMetaObject &meta, const void *gadget, const char *name)
{
    const int index = meta.indexOfProperty(name);
    return index < 0 ? QVariant() : meta.property(index).readOnGadget(gadget);
}

} // namespace

class TestVideoGrid : public QObject
{
    Q_OBJECT

private slots:
    void chunkedSplitsIntoConsecutivePieces_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("into");
        // The list under test holds 0 to count - 1. Five items in pieces of 2 give {0, 1}, {2, 3}
        // and a short last piece {4}, without padding.
        QTest::addColumn<QList<QList<int>>>("expected");
        QTest::newRow("empty list") << 0 << 2 << QList<QList<int>>{};
        QTest::newRow("even") << 4 << 2 << QList<QList<int>>{{0, 1}, {2, 3}};
        QTest::newRow("remainder last") << 5 << 2 << QList<QList<int>>{{0, 1}, {2, 3}, {4}};
        QTest::newRow("one each") << 3 << 1 << QList<QList<int>>{{0}, {1}, {2}};
        QTest::newRow("piece larger than list") << 2 << 5 << QList<QList<int>>{{0, 1}};
        QTest::newRow("piece size 0: no pieces, no endless loop") << 3 << 0 << QList<QList<int>>{};
    }

    void chunkedSplitsIntoConsecutivePieces()
    {
        QFETCH(int, count);
        QFETCH(int, into);
        QFETCH(QList<QList<int>>, expected);
        QList<int> list;
        for (int i = 0; i < count; ++i)
            list << i;
        QCOMPARE(chunked(list, into), expected);
    }

    // Both rows fit the same rules: the row width is 0.775 of the screen width, the large height
    // 0.19625 and the small one 0.125 of the screen height. The medium height is no plain
    // fraction: it fits 0.235 of the height less 25, so 844 gives 198.34 - 25 = 173.34.
    void metricsFollowTheScreen_data()
    {
        QTest::addColumn<QSizeF>("screen");
        QTest::addColumn<double>("rowWidth");
        QTest::addColumn<double>("large");
        QTest::addColumn<double>("medium");
        QTest::addColumn<double>("small");
        QTest::newRow("375 x 667") << QSizeF(375, 667) << 290.625 << 130.89875 << 131.745 << 83.375;
        QTest::newRow("390 x 844") << QSizeF(390, 844) << 302.25 << 165.635 << 173.34 << 105.5;
    }

    void metricsFollowTheScreen()
    {
        QFETCH(QSizeF, screen);
        QFETCH(double, rowWidth);
        QFETCH(double, large);
        QFETCH(double, medium);
        QFETCH(double, small);
        const auto m = VideoGridMetrics::forScreen(screen);
        // QCOMPARE compares doubles with a tolerance, so rounding in the last digits of a computed
        // size does not fail the row.
        QCOMPARE(m.rowWidth, rowWidth);
        QCOMPARE(m.largeHeight, large);
        QCOMPARE(m.mediumHeight, medium);
        QCOMPARE(m.smallHeight, small);
    }

    // Rows written as "<items><height>", height L(arge), M(edium) or S(mall); lower case marks a row
    // drawn at half width.
    void layoutTable_data()
    {
        QTest::addColumn<QSizeF>("screen");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("rows");
        // Pairs are not simply filled from the top: with 3 or 5 participants the first one gets a
        // large row alone, while with 7 or 9 the odd one comes last at half width. The fifth row
        // is marked as half width for 9 and also for 10, where it holds two participants.
        const QList<std::pair<int, QString>> table{
            {0, ""},
            {1, "1L"},
            {2, "1L 1L"},
            {3, "1L 2M"},
            {4, "2M 2M"},
            {5, "1L 2S 2S"},
            {6, "2S 2S 2S"},
            {7, "2S 2S 2S 1s"},
            {8, "2S 2S 2S 2S"},
            {9, "2S 2S 2S 2S 1s"},
            {10, "2S 2S 2S 2S 2s"},
        };
        // The row pattern is the same on both screens and just the sizes differ. Two screens times
        // eleven counts make 22 runs, with tags such as "375x667, 7".
        for (const QSizeF screen : {QSizeF(375, 667), QSizeF(390, 844)}) {
            for (const auto &[count, rows] : table) {
                QTest::addRow("%gx%g, %d", screen.width(), screen.height(), count) << screen << count << rows;
            }
        }
    }

    void layoutTable()
    {
        QFETCH(QSizeF, screen);
        QFETCH(int, count);
        QFETCH(QString, rows);

        const auto users = roster(count);
        const MultiUsersViewModel grid(users, screen);
        const auto m = VideoGridMetrics::forScreen(screen);
        const QStringList expected = rows.split(' ', Qt::SkipEmptyParts);

        QCOMPARE(grid.allUsers.size(), count);
        // A failed QCOMPARE returns from the function, so past this line usersItems.at(i) is in
        // range for each expected row.
        QCOMPARE(grid.usersItems.size(), expected.size());
        QStringList idsInRows;
        for (int i = 0; i < expected.size(); ++i) {
            const auto &row = grid.usersItems.at(i);
            // "2M" is read as the digit 2 and the letter M. One digit is taken, which limits the
            // notation to nine items per row.
            const QString spec = expected.at(i);
            const QChar height = spec.at(1);
            QCOMPARE(row.users.size(), spec.left(1).toInt());
            // The stored width stays the full row width even for a half-width row; the halving
            // shows up in frameWidth(). With 302.25, a "1s" row reports 151.125.
            QCOMPARE(row.rowSize.width(), m.rowWidth);
            const double h = height.toUpper() == 'L' ? m.largeHeight
                                                     : (height.toUpper() == 'M' ? m.mediumHeight : m.smallHeight);
            QCOMPARE(row.rowSize.height(), h);
            QCOMPARE(row.expandSingleItem, height.isUpper());
            QCOMPARE(row.frameWidth(), height.isUpper() ? m.rowWidth : m.rowWidth / 2);
            for (const auto &item : row.users) {
                QCOMPARE(item.participant->id(), item.id);
                idsInRows << item.id;
            }
        }
        // Roster order is kept: the rows read left to right, top to bottom, give the roster.
        QStringList rosterIds;
        for (const auto &user : users)
            rosterIds << user->id();
        QCOMPARE(idsInRows, rosterIds);
    }

    // Two view models built from the same input agree on users and sizes but not on row ids. Five
    // participants make 3 rows, so the set must reach 6 entries; a reused id would collapse in the
    // QSet and leave fewer. The null id is ruled out separately, because a single one would still
    // count as distinct.
    void recomputingGivesFreshRowIdentifiers()
    {
        const auto users = roster(5);
        const MultiUsersViewModel first(users, QSizeF(390, 844));
        const MultiUsersViewModel second(users, QSizeF(390, 844));
        QCOMPARE(first.allUsers, second.allUsers);
        QCOMPARE(first.usersItems.size(), second.usersItems.size());
        QSet<QUuid> ids;
        for (int i = 0; i < first.usersItems.size(); ++i) {
            QCOMPARE(first.usersItems[i].users, second.usersItems[i].users);
            QCOMPARE(first.usersItems[i].rowSize, second.usersItems[i].rowSize);
            ids << first.usersItems[i].id << second.usersItems[i].id;
        }
        QCOMPARE(ids.size(), 2 * first.usersItems.size());
        QVERIFY(!ids.contains(QUuid()));
    }

    // A row built from users alone expands its single item, so a half-width row has to switch that
    // off explicitly.
    void rowDefaults()
    {
        const UsersVideoRow row(QList<PartyUser>{});
        QCOMPARE(row.rowSize, QSizeF(0, 0));
        QVERIFY(row.expandSingleItem);
    }

    void emptyParticipantEntriesAreLeftOut()
    {
        // Must exist before the grid is built, since the one line expected below is logged during
        // construction.
        LogRecorder log;
        const MultiUsersViewModel grid({makeUser("a"), CVMeetingUserRef(), makeUser("b")}, QSizeF(390, 844));
        QCOMPARE(grid.allUsers.size(), 2);
        QCOMPARE(grid.usersItems.size(), 2); // laid out as two participants
        QCOMPARE(log.lines().size(), 1);
    }

    // 390 points wide: rows of 302.25 centred (43.875 on the left); large 165.635, medium 173.34, small 105.5.
    void tileFramesFollowTheRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<QRectF>>("frames");
        QTest::addColumn<double>("height");
        // A tile in a pair gives up its share of the gap of 8: (302.25 - 8) / 2 = 147.125. The
        // second tile then starts at 43.875 + 147.125 + 8 = 199.
        const double x = 43.875, w = 302.25, half = (302.25 - 8) / 2, right = 43.875 + half + 8;
        QTest::newRow("nobody") << 0 << QList<QRectF>{} << 0.0;
        QTest::newRow("alone: one large tile") << 1 << QList<QRectF>{{x, 10, w, 165.635}} << 178.135;
        // Rows start 10 down and lie 10 apart, with 2.5 below the last. The second row begins at
        // 10 + 165.635 + 10 = 185.635, and the total is 185.635 + 165.635 + 2.5 = 353.77.
        QTest::newRow("two: one above the other")
            << 2 << QList<QRectF>{{x, 10, w, 165.635}, {x, 185.635, w, 165.635}} << 353.77;
        QTest::newRow("three: first alone, then a pair")
            << 3 << QList<QRectF>{{x, 10, w, 165.635}, {x, 185.635, half, 173.34}, {right, 185.635, half, 173.34}}
            << 361.475;
        // The lone seventh tile is w / 2 = 151.125 wide, 4 more than a paired one, because no gap
        // is taken out of it. Small rows begin 115.5 apart: 10, 125.5, 241, 356.5.
        QTest::newRow("seven: the last at half width on the leading side")
            << 7
            << QList<QRectF>{{x, 10, half, 105.5},      {right, 10, half, 105.5},    {x, 125.5, half, 105.5},
                             {right, 125.5, half, 105.5}, {x, 241, half, 105.5},     {right, 241, half, 105.5},
                             {x, 356.5, w / 2, 105.5}}
            << 464.5;
    }

    void tileFramesFollowTheRows()
    {
        QFETCH(int, count);
        QFETCH(QList<QRectF>, frames);
        QFETCH(double, height);
        const VideoGridLayout layout = layOutVideoGrid(MultiUsersViewModel(roster(count), QSizeF(390, 844)), 390);
        QCOMPARE(layout.tileFrames, frames);
        QCOMPARE(layout.height, height);
        // A tile that is going away reads an empty frame rather than another tile's.
        QCOMPARE(layout.frameAt(count), QRectF());
    }

    // Walks from grid to row to entry to participant by property name alone. Seven participants on
    // this screen end in a lone half-width row, hence 290.625 / 2. Sizes are compared before
    // last() and first() are called, as both need a non-empty list.
    void screensReadTheLayoutThroughProperties()
    {
        const MultiUsersViewModel grid(roster(7), QSizeF(375, 667));
        const QVariantList rows =
            gadgetProperty(MultiUsersViewModel::staticMetaObject, &grid, "usersItems").toList();
        QCOMPARE(rows.size(), 4);
        const auto last = rows.last().value<UsersVideoRow>();
        QCOMPARE(gadgetProperty(UsersVideoRow::staticMetaObject, &last, "frameWidth").toDouble(), 290.625 / 2);
        QCOMPARE(gadgetProperty(UsersVideoRow::staticMetaObject, &last, "rowHeight").toDouble(), 83.375);
        QCOMPARE(gadgetProperty(UsersVideoRow::staticMetaObject, &last, "expandSingleItem").toBool(), false);
        const QVariantList users = gadgetProperty(UsersVideoRow::staticMetaObject, &last, "users").toList();
        QCOMPARE(users.size(), 1);
        const auto item = users.first().value<PartyUser>();
        QCOMPARE(gadgetProperty(PartyUser::staticMetaObject, &item, "id").toString(), QStringLiteral("u7"));
        auto *participant =
            gadgetProperty(PartyUser::staticMetaObject, &item, "participant").value<CVMeetingUser *>();
        QVERIFY(participant);
        QCOMPARE(participant->id(), QStringLiteral("u7"));
    }
};

// Q_OBJECT in a .cpp file needs the .moc include below, placed after the class it describes;
// without it the meta-object code is missing at link time.
QTEST_MAIN(TestVideoGrid)
#include "tst_video_grid.moc"
