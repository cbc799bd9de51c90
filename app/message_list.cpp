/*
 * Implements the message list as a one-column tree widget whose items each own a zero-terminated
 * UTF-16 copy of their message. The copy comes from the context's allocator and goes back through
 * it when the item is destroyed. The model's own text is the output of messageDisplayText, but the
 * delegate reads the full text through a private role, flattens it to one line and elides it at
 * the cell edge. The add, modify and delete commands run a modal dialog, then check that the list
 * still exists and find their row again before changing anything.
 */
#include "app/message_list.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cassert>
#include <cstring>

#include "app/app_context.h"
#include "app/list_item_text.h"
#include "app/text_dialog.h"

namespace {

// The item type lets asMessageItem assert that a top-level item is a MessageItem before the
// unchecked static cast.
constexpr int kMessageItemType = QTreeWidgetItem::UserType + 1;
// Only MessageItem::data answers this role; the delegate draws from it rather than from the
// display text.
constexpr int kFullTextRole = Qt::UserRole + 1;
constexpr int kColumnWidth = 190;
constexpr int kImageSize = 24;
constexpr int kImageIndent = 2;  // the image's distance from the cell's left edge

const QColor kFocusedSelection(185, 213, 241);
const QColor kFocusFrame(51, 153, 255);
const QColor kUnfocusedSelection(240, 240, 240);
const QColor kBackground(255, 255, 255);
const QColor kTextColour(0, 0, 128);

// A zero-terminated copy from the context's allocator, or null.
char16_t* copyText(AppContext* context, std::u16string_view text) {
    // Computed in 64 bits so the size cannot wrap; three units need (3 + 1) * 2 = 8 bytes, and
    // anything above UINT32_MAX bytes yields null because allocate takes a 32-bit size.
    const uint64_t bytes = (uint64_t{text.size()} + 1) * sizeof(char16_t);
    if (bytes > UINT32_MAX) return nullptr;
    auto* copy =
        static_cast<char16_t*>(context->allocate(context, 0, static_cast<uint32_t>(bytes)));
    if (!copy) return nullptr;
    // A string_view carries no terminator, so the zero is written after the copied units.
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// An item that owns the full text of its message.
class MessageItem : public QTreeWidgetItem {
  public:
    MessageItem(AppContext* context, char16_t* fullText, size_t length)
        : QTreeWidgetItem(kMessageItemType), context(context), text(fullText), length(length) {
        assert(text);
    }
    // Releases with the same context and tag 0 that copyText allocated with, so a removed or
    // destroyed item frees its copy.
    ~MessageItem() override { context->release(context, 0, text); }

    std::u16string_view fullText() const { return {text, length}; }

    // Takes over newText and releases the old copy; the cell is redrawn
    // even when the display text is the same (long texts sharing a start).
    void replaceFullText(char16_t* newText, size_t newLength) {
        assert(newText);
        // The old copy is released before the pointer moves, so the item never holds more than one
        // allocation.
        context->release(context, 0, text);
        text = newText;
        length = newLength;
        emitDataChanged();
    }

    QVariant data(int column, int role) const override {
        if (role == kFullTextRole) {
            // Built on each call from the owned buffer; length, not the zero, bounds it.
            return QString::fromUtf16(text, static_cast<qsizetype>(length));
        }
        return QTreeWidgetItem::data(column, role);
    }

  private:
    AppContext* context;
    char16_t* text;
    size_t length;
};

MessageItem* asMessageItem(QTreeWidgetItem* item) {
    // A null item passes, so an out-of-range topLevelItem comes back as a null MessageItem.
    assert(!item || item->type() == kMessageItemType);
    return static_cast<MessageItem*>(item);
}

// Drawn on one line: a line break shows as a space.
QString singleLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Paints each cell itself: a flat background that tells a selection seen
// with and without the keyboard focus apart, the item image, and the full
// text in navy, cut with an ellipsis only where the cell ends.
class MessageItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const bool listFocused = view && view->hasFocus();
        painter->save();
        // A focused selection is light blue; an unfocused one is grey, so the selection stays
        // visible after the focus leaves.
        if (selected && listFocused) {
            painter->fillRect(cell, kFocusedSelection);
            if (view->currentIndex().row() == index.row()) {
                painter->setPen(kFocusFrame);
                painter->setBrush(Qt::NoBrush);
                // The frame spans the whole row, not just this cell; shrinking by one pixel keeps
                // a one-pixel pen's right and bottom lines inside it.
                painter->drawRect(rowRect(view, index).adjusted(0, 0, -1, -1));
            }
        } else {
            painter->fillRect(cell, selected ? kUnfocusedSelection : kBackground);
        }

        QRect textRect = cell.adjusted(2, 2, -2, -2);
        if (index.column() == 0) {
            const QRect imageRect(cell.left() + kImageIndent, cell.top() + 1, kImageSize,
                                  kImageSize);
            const QIcon image = index.data(Qt::DecorationRole).value<QIcon>();
            if (!image.isNull()) image.paint(painter, imageRect);
            // For a cell whose left edge is 0, the image covers x 2 to 25, so the text starts at
            // 26, then 30, then 32 after the shift.
            textRect = QRect(QPoint(imageRect.right() + 1, cell.top()), cell.bottomRight());
            textRect.setLeft(textRect.left() + 4);
            if (textRect.left() < textRect.right()) textRect.translate(2, 0);
        }

        // Line breaks are flattened before eliding so the width measured is the width of the line
        // actually drawn.
        const QString text = singleLine(index.data(kFullTextRole).toString());
        painter->setPen(kTextColour);
        painter->setFont(option.font);
        const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // At least 26 pixels so the 24-pixel image at its one-pixel offset fits; a 16-pixel font
        // gives max(26, 20) = 26.
        return {base.width(), std::max(kImageSize + 2, option.fontMetrics.height() + 4)};
    }

  private:
    // The whole item: every column of the row.
    static QRect rowRect(const QAbstractItemView* view, const QModelIndex& index) {
        QRect row;
        // With the single column set here, the union is just this cell's rectangle.
        const int columns = index.model()->columnCount(index.parent());
        for (int column = 0; column < columns; ++column) {
            row |= view->visualRect(index.siblingAtColumn(column));
        }
        return row;
    }
};

}  // namespace

MessageList::MessageList(AppContext* context, QWidget* parent)
    : QTreeWidget(parent), context(context) {
    assert(context);
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("文本")});
    // The column keeps its fixed 190-pixel width instead of stretching with the widget.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnWidth(0, kColumnWidth);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setIconSize(QSize(kImageSize, kImageSize));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Texts change only through the menu commands, never by editing in place.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new MessageItemDelegate(this));
    itemImage = QIcon(QStringLiteral(":/sorrel/list_item.png"));

    // The menu is a child of the list, so Qt deletes it with the list.
    menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("添加(&A)")), &QAction::triggered, this,
            &MessageList::addMessage);
    connect(menu->addAction(QStringLiteral("修改(&M)")), &QAction::triggered, this,
            &MessageList::modifyMessage);
    connect(menu->addAction(QStringLiteral("删除(&D)")), &QAction::triggered, this,
            &MessageList::deleteMessage);
}

void MessageList::loadTexts(const StringList& texts) {
    // A text whose copy cannot be allocated is skipped, because appendMessageItem then adds
    // nothing.
    for (const std::u16string& text : texts) appendMessageItem(text);
}

StringList MessageList::texts() const {
    StringList all;
    all.reserve(static_cast<size_t>(topLevelItemCount()));
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // Reads each item's owned copy, so saving keeps the full text rather than the display
        // text.
        all.emplace_back(asMessageItem(topLevelItem(i))->fullText());
    }
    return all;
}

std::u16string MessageList::selectedFullText() const {
    const QTreeWidgetItem* item = firstSelectedItem();
    if (!item) return {};
    return std::u16string(static_cast<const MessageItem*>(item)->fullText());
}

int MessageList::appendMessageItem(std::u16string_view fullText) {
    char16_t* copy = copyText(context, fullText);
    // Returning before construction keeps the invariant the item's constructor asserts: a non-null
    // text.
    if (!copy) return -1;
    auto* item = new MessageItem(context, copy, fullText.size());
    const std::u16string display = messageDisplayText(fullText);
    item->setText(0, QString::fromUtf16(display.data(), static_cast<qsizetype>(display.size())));
    item->setIcon(0, itemImage);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    addTopLevelItem(item);
    // Items are always appended, so the new one is the last row.
    return topLevelItemCount() - 1;
}

int MessageList::updateMessageItem(std::u16string_view newText, int index) {
    MessageItem* item = asMessageItem(topLevelItem(index));
    // An equal text skips both the allocation and the redraw.
    if (!item || item->fullText() == newText) return index;
    char16_t* copy = copyText(context, newText);
    if (!copy) return index;
    const std::u16string display = messageDisplayText(newText);
    // The display text is set first; the full-text swap then emits the change that repaints the
    // cell.
    item->setText(0, QString::fromUtf16(display.data(), static_cast<qsizetype>(display.size())));
    item->replaceFullText(copy, newText.size());
    return index;
}

void MessageList::addMessage() {
    char16_t buffer[kTextDialogCapacity];
    buffer[0] = 0;
    TextDialogRequest request{nullptr, nullptr, buffer, kTextDialogCapacity, 0};
    // The dialog runs its own event loop, during which the list may be destroyed; the QPointer is
    // null afterwards if so.
    const QPointer<MessageList> alive(this);
    runTextDialog(window(), &request);
    // A result length of zero means cancelled or empty, and nothing is added.
    if (!alive || request.resultLength == 0) return;
    appendMessageItem({buffer, request.resultLength});
    AppContext::setFlags(context, MessagesChanged);
}

void MessageList::modifyMessage() {
    const MessageItem* item = asMessageItem(firstSelectedItem());
    if (!item) return;
    char16_t buffer[kTextDialogCapacity];
    const std::u16string_view current = item->fullText();
    // A text longer than the dialog buffer is cut to capacity minus one units, leaving room for
    // the zero.
    const size_t length = std::min<size_t>(current.size(), kTextDialogCapacity - 1);
    std::copy_n(current.begin(), length, buffer);
    buffer[length] = 0;
    TextDialogRequest request{nullptr, nullptr, buffer, kTextDialogCapacity, 0};

    // The list stays usable while the dialog is open: the item may be
    // deleted or moved meanwhile, so it is found again afterwards.
    const QPersistentModelIndex where(indexFromItem(item));
    const QPointer<MessageList> alive(this);
    runTextDialog(window(), &request);
    if (!alive || request.resultLength == 0 || !where.isValid()) return;
    // The row is read after the dialog, so an item that moved meanwhile is updated where it now
    // is.
    updateMessageItem({buffer, request.resultLength}, where.row());
    AppContext::setFlags(context, MessagesChanged);
}

void MessageList::deleteMessage() {
    const QTreeWidgetItem* item = firstSelectedItem();
    if (!item) return;
    const QString question =
        QStringLiteral("确定要移除 \"") + item->text(0) + QStringLiteral("\" 吗\uFF1F");
    const QPersistentModelIndex where(indexFromItem(item));
    const QPointer<MessageList> alive(this);
    // On the heap: the box dies with its owner if the window goes first.
    const QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("确认"), question,
                        QMessageBox::Yes | QMessageBox::No, window());
    // The buttons speak the language of the rest of the window, whatever
    // translations are installed.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box->button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    const bool confirmed = box->exec() == QMessageBox::Yes;
    // If the window died during exec, the box died with it and the QPointer is null, so this
    // delete does nothing.
    delete box.data();
    if (!alive || !confirmed || !where.isValid()) return;
    // Deleting the taken item runs the MessageItem destructor, which releases its copy.
    delete takeTopLevelItem(where.row());
    AppContext::setFlags(context, MessagesChanged);
}

void MessageList::contextMenuEvent(QContextMenuEvent* event) {
    // popup does not block; the chosen action acts later on whatever is selected then.
    menu->popup(event->globalPos());
    event->accept();
}

QTreeWidgetItem* MessageList::firstSelectedItem() const {
    // Scans rows in order so that "first" means the topmost selected row, not the order of
    // selection.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->isSelected()) return item;
    }
    return nullptr;
}
