#include "app/message_list.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/list_item_text.h"
#include "store/app_store.h"
#include "tests/store/temp_dir.h"
#include "tests/support/counting_allocator.h"

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Acts on the first visible top-level window that matches, from inside
// whichever event loop runs then (the text dialog's own, a message box's).
class WindowDriver {
  public:
    WindowDriver(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act) {
        QObject::connect(&timer, &QTimer::timeout, [this, matches, act] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || !matches(window)) continue;
                timer.stop();
                acted = true;
                act(window);
                return;
            }
        });
        timer.start(1);
    }
    bool acted = false;

  private:
    QTimer timer;
};

bool isTextDialog(QWidget* window) {
    return window->windowTitle() == QStringLiteral("状态描述");
}

bool isQuestion(QWidget* window) {
    return qobject_cast<QMessageBox*>(window) != nullptr;
}

enum class DialogAnswer { Ok, CloseBox };

// Types text into the text dialog (after noting what it showed) and
// answers it.
std::unique_ptr<WindowDriver> answerTextDialog(const QString& text, DialogAnswer answer,
                                               QString* shown = nullptr) {
    return std::make_unique<WindowDriver>(isTextDialog, [=](QWidget* dialog) {
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        if (shown) *shown = edit->toPlainText();
        edit->setPlainText(text);
        if (answer == DialogAnswer::Ok) {
            dialog->findChild<QPushButton*>()->click();
        } else {
            dialog->close();
        }
    });
}

std::unique_ptr<WindowDriver> answerQuestion(QMessageBox::StandardButton answer,
                                             QString* question = nullptr, QString* title = nullptr,
                                             QStringList* buttons = nullptr) {
    return std::make_unique<WindowDriver>(isQuestion, [=](QWidget* window) {
        auto* box = static_cast<QMessageBox*>(window);
        if (question) *question = box->text();
        if (title) *title = box->windowTitle();
        if (buttons) {
            *buttons = {box->button(QMessageBox::Yes)->text(),
                        box->button(QMessageBox::No)->text()};
        }
        box->button(answer)->click();
    });
}

class MessageListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CountingAllocator::reset();
        ASSERT_EQ(
            AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release), 0);
        baseline = CountingAllocator::live;
        list = std::make_unique<MessageList>(&context);
    }
    void TearDown() override {
        list.reset();
        EXPECT_EQ(CountingAllocator::live, baseline) << "every item text is released";
        closeAppDatabase(&context);
        AppContext::close(&context);
    }
    bool messagesChanged() const { return AppContext::testFlags(&context, MessagesChanged); }
    void select(int row) {
        list->clearSelection();
        list->topLevelItem(row)->setSelected(true);
    }

    AppContext context;
    int64_t baseline = 0;
    std::unique_ptr<MessageList> list;
};

const std::u16string kLong = std::u16string(150, u'x') + u"\u5C3E";

TEST_F(MessageListTest, ListLooksAsDescribed) {
    EXPECT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("文本"));
    EXPECT_EQ(list->columnWidth(0), 190);
    EXPECT_EQ(list->iconSize(), QSize(24, 24));
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(list->appendMessageItem(u"a"), 0);
    const QIcon image = list->topLevelItem(0)->icon(0);
    ASSERT_FALSE(image.isNull()) << "the item image is compiled in";
    const QImage pixels = image.pixmap(24, 24).toImage();
    EXPECT_EQ(pixels.size(), QSize(24, 24));
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0) << "the image has a transparent corner";
}

TEST_F(MessageListTest, ItemsShowTheDisplayTextAndKeepTheFullText) {
    list->loadTexts({u"short", kLong, u"third"});
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(1)->text(0), qs(messageDisplayText(kLong)));
    EXPECT_EQ(list->topLevelItem(1)->text(0).size(), 127);
    EXPECT_EQ(list->texts(), (StringList{u"short", kLong, u"third"}));
    EXPECT_EQ(CountingAllocator::live, baseline + 3);

    EXPECT_EQ(list->selectedFullText(), u"") << "nothing selected";
    select(1);
    EXPECT_EQ(list->selectedFullText(), kLong) << "the away text is the full text";
    list->topLevelItem(2)->setSelected(true);
    EXPECT_EQ(list->selectedFullText(), kLong) << "the first selected in list order";
    EXPECT_FALSE(messagesChanged()) << "loading is no change";
}

struct AddCase {
    const char* name;
    QString typed;
    DialogAnswer answer;
    bool added;
};

TEST_F(MessageListTest, AddThroughTheTextDialog) {
    const AddCase cases[] = {
        {"closed without OK", QStringLiteral("not taken"), DialogAnswer::CloseBox, false},
        {"OK on an empty box", QString(), DialogAnswer::Ok, false},
        {"OK", QStringLiteral("\u6211\u5728\u5FD9\n\u7A0D\u540E"), DialogAnswer::Ok, true},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown = QStringLiteral("unset");
        const auto driver = answerTextDialog(c.typed, c.answer, &shown);
        list->addMessage();
        EXPECT_TRUE(driver->acted);
        EXPECT_EQ(shown, QString()) << "the add dialog starts empty";
        EXPECT_EQ(list->topLevelItemCount(), c.added ? 1 : 0);
        EXPECT_EQ(messagesChanged(), c.added);
    }
    EXPECT_EQ(list->texts(), (StringList{u"\u6211\u5728\u5FD9\n\u7A0D\u540E"}));
    EXPECT_EQ(CountingAllocator::live, baseline + 1);
}

struct ModifyCase {
    const char* name;
    std::u16string original;
    QString typed;
    DialogAnswer answer;
    std::u16string result;
    bool changedFlag;
};

TEST_F(MessageListTest, ModifyShowsTheFullTextAndReplacesIt) {
    const ModifyCase cases[] = {
        {"closed without OK", kLong, QStringLiteral("other"), DialogAnswer::CloseBox, kLong, false},
        {"OK on an empty box", kLong, QString(), DialogAnswer::Ok, kLong, false},
        {"same text", kLong, qs(kLong), DialogAnswer::Ok, kLong, true},
        {"one more character", kLong, qs(kLong + u"!"), DialogAnswer::Ok, kLong + u"!", true},
        {"letter case only", u"abc", QStringLiteral("ABC"), DialogAnswer::Ok, u"ABC", true},
    };
    for (const ModifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        context.flags.store(0);
        list->loadTexts({u"first", c.original});
        select(1);
        QString shown;
        const auto driver = answerTextDialog(c.typed, c.answer, &shown);
        list->modifyMessage();
        ASSERT_TRUE(driver->acted);
        EXPECT_EQ(shown, qs(c.original)) << "the dialog edits the full text";
        EXPECT_EQ(list->texts(), (StringList{u"first", c.result}));
        EXPECT_EQ(list->topLevelItem(1)->text(0), qs(messageDisplayText(c.result)));
        EXPECT_EQ(messagesChanged(), c.changedFlag);
        EXPECT_EQ(CountingAllocator::live, baseline + 2) << "the old copy is released";
    }
}

TEST_F(MessageListTest, ModifyAndDeleteWithNothingSelectedDoNothing) {
    list->loadTexts({u"one", u"two"});
    const WindowDriver anyDialog([](QWidget* w) { return isTextDialog(w) || isQuestion(w); },
                                 [](QWidget* w) { w->close(); });
    list->modifyMessage();
    list->deleteMessage();
    QApplication::processEvents();
    EXPECT_FALSE(anyDialog.acted) << "no dialog opens";
    EXPECT_EQ(list->texts(), (StringList{u"one", u"two"}));
    EXPECT_FALSE(messagesChanged());
}

TEST_F(MessageListTest, ModifyOfAnItemDeletedMeanwhileChangesNothing) {
    list->loadTexts({u"one", u"two"});
    select(0);
    // The list stays live while the dialog is open: the item goes first.
    const WindowDriver driver(isTextDialog, [this](QWidget* dialog) {
        delete list->takeTopLevelItem(0);
        dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("edited"));
        dialog->findChild<QPushButton*>()->click();
    });
    list->modifyMessage();
    ASSERT_TRUE(driver.acted);
    EXPECT_EQ(list->texts(), (StringList{u"two"})) << "the other item keeps its text";
}

TEST_F(MessageListTest, DeleteAsksWithTheDisplayTextAndRemovesOnYes) {
    list->loadTexts({u"abc", kLong, u"last"});
    select(0);
    QString question, title;
    QStringList buttons;
    {
        const auto driver = answerQuestion(QMessageBox::No, &question, &title, &buttons);
        list->deleteMessage();
        ASSERT_TRUE(driver->acted);
    }
    EXPECT_EQ(question, QStringLiteral("确定要移除 \"abc\" 吗？"));
    EXPECT_EQ(title, QStringLiteral("确认"));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));
    EXPECT_EQ(list->topLevelItemCount(), 3) << "no keeps the item";
    EXPECT_FALSE(messagesChanged());

    select(1);
    {
        const auto driver = answerQuestion(QMessageBox::Yes, &question);
        list->deleteMessage();
        ASSERT_TRUE(driver->acted);
    }
    EXPECT_EQ(question, QStringLiteral("确定要移除 \"") + qs(messageDisplayText(kLong)) +
                            QStringLiteral("\" 吗？"));
    EXPECT_EQ(list->texts(), (StringList{u"abc", u"last"}));
    EXPECT_TRUE(messagesChanged());
    EXPECT_EQ(CountingAllocator::live, baseline + 2) << "the deleted item's text is released";
}

TEST_F(MessageListTest, FailedAllocationsAddNothingAndKeepTheOldText) {
    list->loadTexts({u"kept"});
    CountingAllocator::failAt = CountingAllocator::calls.load();
    EXPECT_EQ(list->appendMessageItem(u"refused"), -1);
    CountingAllocator::failAt = CountingAllocator::calls.load();
    EXPECT_EQ(list->updateMessageItem(u"refused", 0), 0);
    CountingAllocator::failAt = -1;
    EXPECT_EQ(list->texts(), (StringList{u"kept"}));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("kept"));
    EXPECT_EQ(list->updateMessageItem(u"other", 5), 5) << "a missing item changes nothing";
}

TEST_F(MessageListTest, RightClickAnywhereOpensTheMenuWhoseAddWorks) {
    list->resize(220, 300);
    list->show();
    list->loadTexts({u"one"});
    const QPoint onItem = list->visualItemRect(list->topLevelItem(0)).center();
    const QPoint belowItems(20, 250);
    for (const QPoint& point : {onItem, belowItems}) {
        const QPoint global = list->viewport()->mapToGlobal(point);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, global);
        QApplication::sendEvent(list->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu, list->listMenu());
        EXPECT_EQ(menu->pos(), global) << "the menu opens at the pointer";
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("添加(&A)"), QStringLiteral("修改(&M)"),
                                      QStringLiteral("删除(&D)")}));
        menu->close();
    }
    const auto driver = answerTextDialog(QStringLiteral("from the menu"), DialogAnswer::Ok);
    list->listMenu()->actions().at(0)->trigger();
    EXPECT_EQ(list->texts(), (StringList{u"one", u"from the menu"}));
    EXPECT_TRUE(messagesChanged());
}

TEST_F(MessageListTest, MessagesSurviveARestart) {
    TempDir directory;
    openAppDatabaseFile(&context, directory.file("database/sorrel.db"));
    ASSERT_NE(context.database, nullptr);
    const std::u16string longest(2047, u'\u6587');
    list->loadTexts({u"old"});
    select(0);
    {
        const auto driver = answerTextDialog(qs(longest), DialogAnswer::Ok);
        list->addMessage();
    }
    {
        const auto driver = answerTextDialog(QStringLiteral("new"), DialogAnswer::Ok);
        list->modifyMessage();
    }
    ASSERT_TRUE(messagesChanged());
    saveAppLists(&context, {}, list->texts());
    closeAppDatabase(&context);
    list.reset();

    // The next run: a fresh list fed from the stored rows.
    context.flags.store(0);
    openAppDatabaseFile(&context, directory.file("database/sorrel.db"));
    StringList urls, messages;
    loadAppLists(&context, &urls, &messages);
    list = std::make_unique<MessageList>(&context);
    list->loadTexts(messages);
    EXPECT_EQ(list->texts(), (StringList{u"new", longest})) << "full texts are stored";
    EXPECT_EQ(list->topLevelItem(1)->text(0), qs(messageDisplayText(longest)));
}

// Pixels of the viewport where the list draws its cells.
class MessageListDrawing : public MessageListTest {
  protected:
    void SetUp() override {
        MessageListTest::SetUp();
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        list->setParent(&window);
        layout->addWidget(list.get());
        window.resize(260, 320);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override {
        list->setParent(nullptr);
        MessageListTest::TearDown();
    }
    QImage pixels() const { return list->viewport()->grab().toImage(); }
    QRect cell(int row) const { return list->visualItemRect(list->topLevelItem(row)); }

    QWidget window;
    QLineEdit* other = nullptr;
};

// The darkest pixel of area: the core of any text drawn there.
QColor darkest(const QImage& image, const QRect& area) {
    QColor found(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.lightness() < found.lightness()) found = colour;
        }
    }
    return found;
}

// Navy blended over white by the anti-aliasing: red equals green, blue
// well above both.
bool isNavyText(QColor colour) {
    return colour.red() == colour.green() && colour.red() < 100 &&
           colour.blue() > colour.red() + 60;
}

TEST_F(MessageListDrawing, CellsAreDrawnWithTheFixedColoursImageAndText) {
    list->loadTexts({u"first", kLong, u"third"});
    list->setCurrentItem(list->topLevelItem(1));
    select(1);
    list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());

    QImage image = pixels();
    const QRect plain = cell(0), chosen = cell(1);
    EXPECT_EQ(image.pixelColor(plain.right() - 2, plain.top()), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(chosen.right() - 2, chosen.top() + 1), QColor(185, 213, 241));
    EXPECT_EQ(image.pixelColor(chosen.center().x(), chosen.top()), QColor(51, 153, 255))
        << "the focused item is framed";
    EXPECT_EQ(image.pixelColor(chosen.left(), chosen.center().y()), QColor(51, 153, 255));

    // The image one pixel down from the cell's top, 2 in from its left.
    const QImage itemImage = QImage(QStringLiteral(":/sorrel/list_item.png"));
    ASSERT_EQ(itemImage.pixelColor(12, 8).alpha(), 255);
    EXPECT_EQ(image.pixelColor(plain.left() + 2 + 12, plain.top() + 1 + 8),
              itemImage.pixelColor(12, 8));
    // Navy text right of the image and its 4 + 2 pixel gap.
    const QRect label(plain.left() + 32, plain.top(), plain.width() - 32, plain.height());
    EXPECT_TRUE(isNavyText(darkest(image, label))) << darkest(image, label).name().toStdString();
    EXPECT_EQ(darkest(image, QRect(plain.left() + 26, plain.top(), 6, plain.height())),
              QColor(255, 255, 255))
        << "nothing between the image and the text";

    other->setFocus();
    QApplication::processEvents();
    image = pixels();
    EXPECT_EQ(image.pixelColor(chosen.right() - 2, chosen.top() + 1), QColor(240, 240, 240))
        << "a selection without the focus is grey";
    EXPECT_EQ(image.pixelColor(chosen.center().x(), chosen.top()), QColor(240, 240, 240));
    EXPECT_EQ(list->selectedFullText(), kLong) << "the selection stays when the focus leaves";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
