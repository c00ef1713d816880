#pragma once
// The schedule table behind the grid on the automatic backup settings page: seven rows
// "Hétfő" .. "Vasárnap" (row = weekday - 1) and the columns "Nap \ Óra", "00" .. "23".
// An hour cell shows the "done" tick when a backup is due then and nothing otherwise;
// the day column has the button-face background. Cells change only through Toggle (the
// grid's click and key handling), never through the view's editors.

#include "wizard/core/AutoSaveSchedule.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>

class TAutoSaveTable : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kDayColumn = 0;  // the day names; hour h is column h + 1

    TAutoSaveTable(QIcon tick, QObject* parent);

    const TAutoSaveSchedule& Schedule() const { return m_schedule; }

    // Replaces the whole table from the file; see TAutoSaveSchedule::LoadFromFile.
    bool LoadFromFile(const QString& path);
    void SaveToFile(const QString& path) const { m_schedule.SaveToFile(path); }
    void Clear();

    // Inverts an hour cell; false (and nothing changes) for the day column or an index
    // outside the table.
    bool Toggle(const QModelIndex& index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TAutoSaveSchedule m_schedule;
    QIcon m_tick;
};

// Draws the tick in the middle of its cell, and a frame around the current cell while
// the grid has the focus (some styles draw no focus frame in item views), so that the
// keyboard's position is always visible.
class TAutoSaveCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
