#include "ui/ListView.h"

#include <QHeaderView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Draws the rows of a list:
// - a cell without its own alignment takes its column header's alignment;
// - a disabled list is only kept out of the operator's hands while an operation runs,
//   so its rows keep their colours and state pictures.
class TListViewDelegate : public QStyledItemDelegate {
public:
    explicit TListViewDelegate(QTreeWidget* view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state |= QStyle::State_Enabled;
        if (index.data(Qt::TextAlignmentRole).isValid())
            return;
        const QVariant headerAlignment = m_view->headerItem()->data(index.column(), Qt::TextAlignmentRole);
        if (headerAlignment.isValid()) {
            const auto horizontal = Qt::Alignment::fromInt(headerAlignment.toUInt()) & Qt::AlignHorizontal_Mask;
            option->displayAlignment = horizontal | Qt::AlignVCenter;
        }
    }

private:
    QTreeWidget* m_view;
};

} // namespace

TListView::TListView(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new TListViewDelegate(this));
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionCountChanged, this, &TListView::applyColumnWidths);
}

QString TListView::columnWidths() const
{
    QStringList parts;
    for (const int width : m_widths)
        parts << QString::number(width);
    return parts.join(QLatin1Char(','));
}

void TListView::setColumnWidths(const QString& widths)
{
    m_widths.clear();
    for (const QString& part : widths.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        m_widths << (ok && width > 0 ? width : header()->defaultSectionSize());
    }
    applyColumnWidths();
}

void TListView::applyColumnWidths()
{
    const int count = std::min(static_cast<int>(m_widths.size()), header()->count());
    for (int column = 0; column < count; ++column) {
        // A narrow column such as "#" may be below the style's minimum.
        const int width = m_widths.at(column);
        if (width < header()->minimumSectionSize())
            header()->setMinimumSectionSize(width);
        header()->resizeSection(column, width);
    }
}
