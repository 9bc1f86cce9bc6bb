#include "video_grid.h"

#include "platform/log.h"

namespace wp {

VideoGridMetrics VideoGridMetrics::forScreen(const QSizeF &screen)
{
    const double w = screen.width();
    const double h = screen.height();
    return {w * 279 / 360, h * 157 / 800, h * 188 / 800 - 25, h * 100 / 800};
}

UsersVideoRow::UsersVideoRow(QList<PartyUser> users, QSizeF rowSize, bool expandSingleItem)
    : users(std::move(users)), rowSize(rowSize), expandSingleItem(expandSingleItem)
{
}

QVariantList UsersVideoRow::usersVariant() const
{
    QVariantList out;
    out.reserve(users.size());
    for (const auto &user : users)
        out.append(QVariant::fromValue(user));
    return out;
}

MultiUsersViewModel::MultiUsersViewModel(const QList<CVMeetingUserRef> &users, const QSizeF &screenSize)
{
    allUsers.reserve(users.size());
    for (const auto &user : users) {
        if (!user) {
            logLine(QStringLiteral("VideoGrid"), QStringLiteral("Empty participant entry left out of the grid"));
            continue;
        }
        allUsers.append(PartyUser{user->id(), user});
    }
    usersItems = createGridsForItems(screenSize);
}

QList<UsersVideoRow> MultiUsersViewModel::createGridsForItems(const QSizeF &screenSize) const
{
    const auto m = VideoGridMetrics::forScreen(screenSize);
    const QSizeF large(m.rowWidth, m.largeHeight);
    const QSizeF medium(m.rowWidth, m.mediumHeight);
    const QSizeF small(m.rowWidth, m.smallHeight);

    QList<UsersVideoRow> rows;
    const auto rowsOf = [&rows](const QList<QList<PartyUser>> &pieces, QSizeF size) {
        for (const auto &piece : pieces)
            rows.append(UsersVideoRow(piece, size, true));
    };

    switch (allUsers.size()) {
    case 0:
        break;
    case 1:
        rows.append(UsersVideoRow(allUsers, large, true));
        break;
    case 2:
        rowsOf(chunked(allUsers, 1), large);
        break;
    case 3:
        rows.append(UsersVideoRow({allUsers.first()}, large, true));
        rowsOf(chunked(allUsers.mid(1), 2), medium);
        break;
    case 4:
        rowsOf(chunked(allUsers, 2), medium);
        break;
    case 5:
        rows.append(UsersVideoRow({allUsers.first()}, large, true));
        rowsOf(chunked(allUsers.mid(1), 2), small);
        break;
    case 6:
    case 8:
        rowsOf(chunked(allUsers, 2), small);
        break;
    default:
        // 7 and any count beyond the meeting's limit: pairs, the last row drawn at half width.
        rowsOf(chunked(allUsers, 2), small);
        rows.last().expandSingleItem = false;
        break;
    }
    return rows;
}

QVariantList MultiUsersViewModel::allUsersVariant() const
{
    QVariantList out;
    out.reserve(allUsers.size());
    for (const auto &user : allUsers)
        out.append(QVariant::fromValue(user));
    return out;
}

QVariantList MultiUsersViewModel::usersItemsVariant() const
{
    QVariantList out;
    out.reserve(usersItems.size());
    for (const auto &row : usersItems)
        out.append(QVariant::fromValue(row));
    return out;
}

VideoGridLayout layOutVideoGrid(const MultiUsersViewModel &grid, double screenWidth)
{
    VideoGridLayout layout;
    if (grid.usersItems.isEmpty())
        return layout;
    double stackWidth = 0;
    for (const auto &row : grid.usersItems)
        stackWidth = std::max(stackWidth, row.frameWidth());
    const double left = (screenWidth - stackWidth) / 2;
    double y = VideoGridLayout::kTopPadding;
    for (const auto &row : grid.usersItems) {
        const auto count = row.users.size();
        const double tileWidth =
            count > 0 ? (row.frameWidth() - VideoGridLayout::kTileSpacing * double(count - 1)) / double(count) : 0;
        for (qsizetype i = 0; i < count; ++i)
            layout.tileFrames.append(
                QRectF(left + double(i) * (tileWidth + VideoGridLayout::kTileSpacing), y, tileWidth, row.rowHeight()));
        y += row.rowHeight() + VideoGridLayout::kRowSpacing;
    }
    layout.height = y - VideoGridLayout::kRowSpacing + VideoGridLayout::kBottomPadding;
    return layout;
}

} // namespace wp
