#include "ui/PathLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

bool IsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// Where the path of the text begins: the first word that holds a separator; -1 without.
qsizetype PathStart(const QString& text)
{
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace())
            wordStart = i + 1;
        else if (IsSeparator(text.at(i)))
            return wordStart;
    }
    return -1;
}

// The start of the path's last name: the separator before the file's name, or before the
// last folder's name when the path ends in a separator; -1 without one.
qsizetype LastNameStart(const QString& path)
{
    qsizetype end = path.size() - 1;
    while (end > 0 && IsSeparator(path.at(end)))
        --end;
    for (qsizetype i = end; i >= 0; --i)
        if (IsSeparator(path.at(i)))
            return i;
    return -1;
}

// The folders before the last name, each with the separator before it ("/tmp", "/a").
QStringList FolderPieces(const QString& folders)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= folders.size(); ++i) {
        if (i == folders.size() || IsSeparator(folders.at(i))) {
            pieces << folders.mid(start, i - start);
            start = i;
        }
    }
    return pieces;
}

// Whole folders give way in the middle of the path: the first one and as many of the
// last ones and of the first ones as fit, in turn, the last ones first; "…" stands for
// the rest. Empty when not even the folder before the last name fits.
QString ElidedByFolders(const QString& caption, const QString& folders, const QString& name, const QFontMetrics& metrics, int width)
{
    const QStringList pieces = FolderPieces(folders);
    const auto shown = [&](qsizetype first, qsizetype last) {
        QString text = caption + pieces.mid(0, first).join(QString());
        if (first > 0)
            text += pieces.at(first).at(0);  // the separator after the first folders
        return text + kEllipsis + pieces.mid(pieces.size() - last).join(QString()) + name;
    };
    const auto fits = [&](qsizetype first, qsizetype last) {
        return first + last < pieces.size() && metrics.horizontalAdvance(shown(first, last)) <= width;
    };
    // The root (a server, a drive, the top folder) stays when it fits beside the folder
    // before the name.
    qsizetype first = fits(1, 1) ? 1 : 0;
    qsizetype last = first;
    for (bool grown = true; grown;) {
        grown = false;
        if (fits(first, last + 1)) {
            ++last;
            grown = true;
        }
        if (fits(first + 1, last)) {
            ++first;
            grown = true;
        }
    }
    return last > 0 ? shown(first, last) : QString();
}

} // namespace

QString ElidedPathText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype pathStart = PathStart(text);
    if (pathStart < 0)
        return metrics.elidedText(text, Qt::ElideMiddle, width);

    const QString caption = text.left(pathStart);
    const QString path = text.mid(pathStart);
    const qsizetype nameStart = LastNameStart(path);
    const int captionWidth = metrics.horizontalAdvance(caption);
    if (nameStart > 0) {
        const QString name = path.mid(nameStart);
        const QString byFolders = ElidedByFolders(caption, path.left(nameStart), name, metrics, width);
        if (!byFolders.isEmpty())
            return byFolders;
        // The folders give way from their middle, character by character. Widths of
        // pieces do not always add up to the width of the whole (kerning), hence the check.
        for (int room = width - captionWidth - metrics.horizontalAdvance(name); room >= metrics.horizontalAdvance(kEllipsis); --room) {
            const QString head = metrics.elidedText(path.left(nameStart), Qt::ElideMiddle, room);
            if (head.isEmpty())
                break;
            const QString shown = caption + head + name;
            if (metrics.horizontalAdvance(shown) <= width)
                return shown;
        }
    }
    // Not even the last name fits beside the caption: the end of the path shows, and
    // the caption when there is room for it.
    if (width - captionWidth > metrics.horizontalAdvance(kEllipsis) * 4) {
        const QString end = metrics.elidedText(path, Qt::ElideLeft, width - captionWidth);
        if (!end.isEmpty() && metrics.horizontalAdvance(caption + end) <= width)
            return caption + end;
    }
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

bool TPathLabel::drawsItself() const
{
    // Rich text, wrapped text and pictures are QLabel's own business.
    return !wordWrap() && textFormat() == Qt::PlainText && pixmap().isNull();
}

int TPathLabel::textWidth() const
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return area.width() - std::max(indent(), 0);
}

QString TPathLabel::shownText() const
{
    if (!drawsItself())
        return text();
    ensurePolished();
    return ElidedPathText(text(), fontMetrics(), textWidth());
}

QSize TPathLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    if (drawsItself())
        size.setWidth(fontMetrics().horizontalAdvance(kEllipsis) + 2 * margin());
    return size;
}

void TPathLabel::syncToolTip()
{
    if (toolTip() != text())
        setToolTip(text());
}

void TPathLabel::paintEvent(QPaintEvent* event)
{
    // QLabel has no notice of a new text; the tooltip follows it when it is painted.
    syncToolTip();
    if (!drawsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (indent() > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent());
        else if (align & Qt::AlignRight)
            area.setRight(area.right() - indent());
    }
    style()->drawItemText(&painter, area, int(align), palette(), isEnabled(), ElidedPathText(text(), fontMetrics(), area.width()),
                          foregroundRole());
}

bool TPathLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        syncToolTip();
    return QLabel::event(event);
}
