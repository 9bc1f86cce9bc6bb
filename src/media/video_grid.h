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
    /// Width of every row: 279/360 of the screen's width.
    double rowWidth = 0;
    /// Height of each row of a party of one or two, and of the first row of a party of three or five:
    /// 157/800 of the screen's height.
    double largeHeight = 0;
    /// Height of the rows of a party of four and of the pair under the first row of a party of three:
    /// 188/800 of the screen's height, less 25.
    double mediumHeight = 0;
    /// Height of the pairs of a party of five or more: 100/800 of the screen's height.
    double smallHeight = 0;

    /// The lengths for the root view's size `screen`.
    static VideoGridMetrics forScreen(const QSizeF &screen);
};

/// One tile of the video grid.
struct PartyUser {
    Q_GADGET
    /// The participant's id; unique within a row.
    Q_PROPERTY(QString id MEMBER id)
    /// The participant the tile shows.
    Q_PROPERTY(wp::CVMeetingUser *participant READ participantObject)

public:
    QString id; ///< the participant's id; unique within a row
    /// The participant the tile shows.
    CVMeetingUserRef participant;

    /// The same for QML (the participant property).
    CVMeetingUser *participantObject() const { return participant.data(); }
    /// Field by field.
    bool operator==(const PartyUser &) const = default;
};

/// One row of the video grid, with a fresh identifier per computation so that views rebuild it.
struct UsersVideoRow {
    Q_GADGET
    /// A fresh identifier per computation, so that views rebuild the row.
    Q_PROPERTY(QUuid id MEMBER id)
    /// The row's tiles (PartyUser), left to right.
    Q_PROPERTY(QVariantList users READ usersVariant)
    /// The row's full size in points.
    Q_PROPERTY(QSizeF rowSize MEMBER rowSize)
    /// The row's height.
    Q_PROPERTY(double rowHeight READ rowHeight)
    /// False: the row is drawn at half its width, on the leading side.
    Q_PROPERTY(bool expandSingleItem MEMBER expandSingleItem)
    /// The width the row is drawn at.
    Q_PROPERTY(double frameWidth READ frameWidth)

public:
    /// An empty row, or a row of `users` of `rowSize`, drawn at full width unless `expandSingleItem` is false.
    ///@{
    UsersVideoRow() = default;
    explicit UsersVideoRow(QList<PartyUser> users, QSizeF rowSize = QSizeF(0, 0), bool expandSingleItem = true);
    ///@}

    /// A fresh identifier per computation, so that views rebuild the row.
    QUuid id = QUuid::createUuid();
    QList<PartyUser> users; ///< left to right
    /// The row's full size in points.
    QSizeF rowSize{0, 0};
    bool expandSingleItem = true; ///< false: the row is drawn at half its width, on the leading side

    /// The row's height.
    double rowHeight() const { return rowSize.height(); }
    /// The width the row is drawn at.
    double frameWidth() const { return expandSingleItem ? rowSize.width() : rowSize.width() / 2; }
    /// The tiles for QML (the users property).
    QVariantList usersVariant() const;
};

/// The grid's layout for one roster: an item per participant in roster order, cut into rows by count.
/// Built once per grid view and never updated in place.
class MultiUsersViewModel
{
    Q_GADGET
    /// One tile (PartyUser) per participant, in roster order.
    Q_PROPERTY(QVariantList allUsers READ allUsersVariant)
    /// The rows (UsersVideoRow), top to bottom.
    Q_PROPERTY(QVariantList usersItems READ usersItemsVariant)

public:
    /// No participants, no rows.
    MultiUsersViewModel() = default;
    /// `screenSize` is the root view's size, read at each computation.
    MultiUsersViewModel(const QList<CVMeetingUserRef> &users, const QSizeF &screenSize);

    /// One tile per participant, in roster order.
    QList<PartyUser> allUsers;
    QList<UsersVideoRow> usersItems; ///< top to bottom

    /// The tiles and the rows for QML (the allUsers and usersItems properties).
    ///@{
    QVariantList allUsersVariant() const;
    QVariantList usersItemsVariant() const;
    ///@}

private:
    QList<UsersVideoRow> createGridsForItems(const QSizeF &screenSize) const;
};

/// Where the grid draws each tile, in the grid's own coordinates, and how tall the grid is. The grid is as
/// wide as the screen; its rows stack from the top, 10 points apart with 10 above the first and 2.5 below
/// the last; the stack is centred and each row starts at its leading edge; a row's tiles share its drawn
/// width, 8 points apart.
struct VideoGridLayout {
    Q_GADGET
    /// One frame per grid item, in roster order.
    Q_PROPERTY(QList<QRectF> tileFrames MEMBER tileFrames)
    /// The grid's height.
    Q_PROPERTY(double height MEMBER height)

public:
    /// Points above the first row, between rows, below the last row and between a row's tiles.
    ///@{
    static constexpr double kTopPadding = 10;
    static constexpr double kRowSpacing = 10;
    static constexpr double kBottomPadding = 2.5;
    static constexpr double kTileSpacing = 8;
    ///@}

    QList<QRectF> tileFrames; ///< one per grid item, in roster order
    /// The grid's height.
    double height = 0;

    /// The frame of tile `index`; an empty rectangle for an index the layout does not hold (a tile that
    /// is going away).
    Q_INVOKABLE QRectF frameAt(int index) const { return tileFrames.value(index); }

    /// Field by field.
    bool operator==(const VideoGridLayout &) const = default;
};

/// Draws `grid` at `screenWidth`: the frames of its tiles and its height.
VideoGridLayout layOutVideoGrid(const MultiUsersViewModel &grid, double screenWidth);

} // namespace wp
