/*
 * Shows a TAutoSaveSchedule as a table of kDays rows and kHours + 1 columns, with a delegate that
 * draws its cells. Row r and column c (c > 0) stand for the schedule's cell (r + 1, c - 1).
 * Loading and clearing replace the schedule inside a model reset, so views drop their indexes and
 * read every cell again. Toggle is the only change to a single cell, and it announces only the
 * tick's role.
 */
#include "ui/AutoSaveModel.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

TAutoSaveTable::TAutoSaveTable(QIcon tick, QObject* parent) : QAbstractTableModel(parent), m_tick(std::move(tick)) {}

bool TAutoSaveTable::LoadFromFile(const QString& path)
{
    // The reset brackets the load so that no view reads the schedule while it is half replaced.
    // The schedule's own return value is passed on unchanged.
    beginResetModel();
    const bool exists = m_schedule.LoadFromFile(path);
    endResetModel();
    return exists;
}

void TAutoSaveTable::Clear()
{
    beginResetModel();
    m_schedule.Clear();
    endResetModel();
}

bool TAutoSaveTable::Toggle(const QModelIndex& index)
{
    // An index from another model, such as a proxy, would name a different cell, so it is refused
    // along with the label column.
    if (!index.isValid() || index.model() != this || index.column() == kDayColumn)
        return false;
    // Row 0 is day 1 and column 1 is hour 0. For example, index (2, 5) toggles day 3, hour 4.
    m_schedule.Toggle(index.row() + 1, index.column() - 1);
    emit dataChanged(index, index, {Qt::DecorationRole});
    return true;
}

int TAutoSaveTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TAutoSaveSchedule::kDays; }

int TAutoSaveTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : TAutoSaveSchedule::kHours + 1;
}

QVariant TAutoSaveTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.column() == kDayColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return TAutoSaveSchedule::DayNames().at(index.row());
        case Qt::BackgroundRole:
            return QApplication::palette().button();
        case Qt::ForegroundRole:
            return QApplication::palette().buttonText();
        default:
            return {};
        }
    }
    // Hour cells carry no text, only the tick, and only in the decoration role.
    if (role == Qt::DecorationRole && m_schedule.Cell(index.row() + 1, index.column() - 1))
        return m_tick;
    return {};
}

QVariant TAutoSaveTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // value() gives an empty text for a section outside the day list instead of failing as at()
    // would.
    if (orientation == Qt::Vertical)
        return TAutoSaveSchedule::DayNames().value(section);
    // Horizontal section 0 is the corner label. Section s names hour s - 1, so section 1 gives
    // HourName(0).
    return section == kDayColumn ? QStringLiteral("Nap \\ Óra") : TAutoSaveSchedule::HourName(section - 1);
}

Qt::ItemFlags TAutoSaveTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The day column is a label: it never becomes the current cell, so the keyboard
    // moves over the hour cells only. Its text keeps its colour (ForegroundRole).
    return index.column() == kDayColumn ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TAutoSaveCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationAlignment = Qt::AlignCenter;
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

void TAutoSaveCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base draws first, so the focus frame lies on top of the tick and background.
    QStyledItemDelegate::paint(painter, option, index);
    if (!(option.state & QStyle::State_HasFocus))
        return;
    painter->save();
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // A pen of width 2 inset by 1 pixel keeps the whole frame inside the cell's rectangle.
    painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}
