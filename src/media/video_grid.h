#pragma once

#include "meeting/cv_meeting.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QVariantList>

#include <algorithm>

namespace wp {

/// Splits `list` into consecutive pieces of `into` elements, the last piece holding the remainder.
/// An empty list, or a piece size below 1, gives no pieces.
template <typename T>
QList<QList<T>> chunked(const QList<T> &list, qsizetype into)
{
    QList<QList<T>> pieces;
    if (into < 1)
        return pieces;
    pieces.reserve((list.size() + into - 1) / into);
    for (qsizetype start = 0; start < list.size(); start += into)
        pieces.append(list.mid(start, std::min(into, list.size() - start)));
    return pieces;
}

/// The grid's row lengths for one screen size, in points. The grid scales with the whole screen
/// (the root view), not with the area left for it.
struct VideoGridMetrics {
    double rowWidth = 0;
    double largeHeight = 0;
    double mediumHeight = 0;
    double smallHeight = 0;

    static VideoGridMetrics forScreen(const QSizeF &screen);
};

/// One tile of the video grid.
struct PartyUser {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(wp::CVMeetingUser *participant READ participantObject)

public:
    QString id; ///< the participant's id; unique within a row
    CVMeetingUserRef participant;

    CVMeetingUser *participantObject() const { return participant.data(); }
    bool operator==(const PartyUser &) const = default;
};

/// One row of the video grid, with a fresh identifier per computation so that views rebuild it.
struct UsersVideoRow {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QVariantList users READ usersVariant)
    Q_PROPERTY(QSizeF rowSize MEMBER rowSize)
    Q_PROPERTY(double rowHeight READ rowHeight)
    Q_PROPERTY(bool expandSingleItem MEMBER expandSingleItem)
    Q_PROPERTY(double frameWidth READ frameWidth)

public:
    UsersVideoRow() = default;
    explicit UsersVideoRow(QList<PartyUser> users, QSizeF rowSize = QSizeF(0, 0), bool expandSingleItem = true);

    QUuid id = QUuid::createUuid();
    QList<PartyUser> users; ///< left to right
    QSizeF rowSize{0, 0};
    bool expandSingleItem = true; ///< false: the row is drawn at half its width, on the leading side

    double rowHeight() const { return rowSize.height(); }
    /// The width the row is drawn at.
    double frameWidth() const { return expandSingleItem ? rowSize.width() : rowSize.width() / 2; }
    QVariantList usersVariant() const;
};

/// The grid's layout for one roster: an item per participant in roster order, cut into rows by count.
/// Built once per grid view and never updated in place.
class MultiUsersViewModel
{
    Q_GADGET
    Q_PROPERTY(QVariantList allUsers READ allUsersVariant)
    Q_PROPERTY(QVariantList usersItems READ usersItemsVariant)

public:
    MultiUsersViewModel() = default;
    /// `screenSize` is the root view's size, read at each computation.
    MultiUsersViewModel(const QList<CVMeetingUserRef> &users, const QSizeF &screenSize);

    QList<PartyUser> allUsers;
    QList<UsersVideoRow> usersItems; ///< top to bottom

    QVariantList allUsersVariant() const;
    QVariantList usersItemsVariant() const;

private:
    QList<UsersVideoRow> createGridsForItems(const QSizeF &screenSize) const;
};

/// Where the grid draws each tile, in the grid's own coordinates, and how tall the grid is. The grid is as
/// wide as the screen; its rows stack from the top, 10 points apart with 10 above the first and 2.5 below
/// the last; the stack is centred and each row starts at its leading edge; a row's tiles share its drawn
/// width, 8 points apart.
struct VideoGridLayout {
    Q_GADGET
    Q_PROPERTY(QList<QRectF> tileFrames MEMBER tileFrames)
    Q_PROPERTY(double height MEMBER height)

public:
    static constexpr double kTopPadding = 10;
    static constexpr double kRowSpacing = 10;
    static constexpr double kBottomPadding = 2.5;
    static constexpr double kTileSpacing = 8;

    QList<QRectF> tileFrames; ///< one per grid item, in roster order
    double height = 0;

    /// The frame of tile `index`; an empty rectangle for an index the layout does not hold (a tile that
    /// is going away).
    Q_INVOKABLE QRectF frameAt(int index) const { return tileFrames.value(index); }

    bool operator==(const VideoGridLayout &) const = default;
};

/// Draws `grid` at `screenWidth`: the frames of its tiles and its height.
VideoGridLayout layOutVideoGrid(const MultiUsersViewModel &grid, double screenWidth);

} // namespace wp
