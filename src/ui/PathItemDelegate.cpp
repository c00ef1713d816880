/*
 * Shortens each list line with ElidedPathText to the room the style leaves for item text. Caps an
 * item's preferred width at the view's visible width.
 */
#include "ui/PathItemDelegate.h"

#include "ui/PathLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

void TPathItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The style keeps a margin on either side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // The margin is taken off both sides. For example, a 300-pixel text area with a focus margin
    // of 2 (so margin 3) leaves 294 pixels.
    item.text = ElidedPathText(item.text, item.fontMetrics, textArea.width() - 2 * margin);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

QSize TPathItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Capped only when the delegate's parent is an item view. Otherwise the base class's width
    // stands.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(parent()))
        size.setWidth(std::min(size.width(), view->viewport()->width()));
    return size;
}
