#pragma once
// A report-style list: a flat QTreeWidget whose column widths and column alignments
// are part of the form. Widths are given as text ("320,150") so the form can carry
// them; a cell without its own alignment is drawn with its column header's alignment.
// Columns cannot be dragged to another place. A disabled list still shows its rows in
// their colours: it is disabled only so that it cannot be operated.

#include <QList>
#include <QString>
#include <QTreeWidget>

class TListView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(QString columnWidths READ columnWidths WRITE setColumnWidths)

public:
    explicit TListView(QWidget* parent = nullptr);

    QString columnWidths() const;
    // Comma-separated pixel widths, first column first; also applied to columns that
    // are added later.
    void setColumnWidths(const QString& widths);

private:
    void applyColumnWidths();

    QList<int> m_widths;
};
