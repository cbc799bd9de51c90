// The list of canned status messages beside the preview: one column "文本",
// a 24 x 24 image per item, full-row selection that stays visible when the
// focus leaves, and its own menu to add, modify and delete a message.
//
// Each item owns a zero-terminated copy of its full text, allocated through
// the context's allocator and released when the item goes (the list's
// destruction included); the item's own text is the shortened display text.
// Drawing, modify, saving and the away message read the full text; only the
// delete question quotes the display text.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <string>
#include <string_view>

#include "store/record_store.h"

struct AppContext;
class QMenu;

class MessageList : public QTreeWidget {
    Q_OBJECT

  public:
    // The context must outlive the list: the items release through it.
    explicit MessageList(AppContext* context, QWidget* parent = nullptr);

    // Appends every text in order (the stored rows at start-up).
    void loadTexts(const StringList& texts);
    // The full texts in list order, as they are saved.
    StringList texts() const;
    // The full text of the first selected item in list order; empty when
    // nothing is selected.
    std::u16string selectedFullText() const;

    // Returns the new item's index, or -1 when the text copy cannot be
    // allocated (nothing is then added).
    int appendMessageItem(std::u16string_view fullText);
    // Gives the item a new full text; an unchanged text, a missing item or a
    // failed allocation leave it as it was. Returns index in every case.
    int updateMessageItem(std::u16string_view newText, int index);

    QMenu* listMenu() const { return menu; }

  public slots:
    // The three commands of the list's menu; each that completes sets
    // MessagesChanged on the context.
    void addMessage();
    void modifyMessage();
    void deleteMessage();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QTreeWidgetItem* firstSelectedItem() const;

    AppContext* context;
    QMenu* menu;
    QIcon itemImage;
};
