#include <QRXSharing/Platform/QRXOwnedWidget.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace qrx;

namespace {

// How often the widget is taken down, counted from now on.
std::shared_ptr<int> countDeletions(QObject *widget)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(widget, &QObject::destroyed, [count] { ++*count; });
    return count;
}

TEST(QRXOwnedWidget, AnUnparentedWidgetGoesWithItsOwner)
{
    QPointer<QWidget> widget = new QWidget;
    const auto deletions = countDeletions(widget);
    {
        QRXOwnedWidget<QWidget> owner(widget);
        EXPECT_EQ(owner.get(), widget);
        EXPECT_EQ(static_cast<QWidget *>(owner), widget);
        EXPECT_EQ(*deletions, 0);
    }
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(*deletions, 1);
}

// The host's preferences window shows a settings view in its layout and drops the view's controller
// when it shows another profile: the controller takes the view along, the window stays.
TEST(QRXOwnedWidget, AWidgetPutIntoAWindowStillGoesWithItsOwner)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QPointer<QWidget> view = new QWidget;
    const auto deletions = countDeletions(view);
    {
        QRXOwnedWidget<QWidget> owner(view);
        layout->addWidget(owner);
        ASSERT_EQ(view->parentWidget(), &window);
        layout->removeWidget(owner);
        owner->hide();
    }
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(*deletions, 1);
    EXPECT_TRUE(window.findChildren<QWidget *>().isEmpty());
}

// Whatever took the widget down first (the window it was put into, or the widget itself on
// closing), the owner holds nothing and deletes nothing more.
TEST(QRXOwnedWidget, AWidgetThatWentFirstIsNotTouched)
{
    auto *window = new QWidget;
    QPointer<QWidget> view = new QWidget;
    const auto viewDeletions = countDeletions(view);
    QPointer<QDialog> dialog = new QDialog;
    const auto dialogDeletions = countDeletions(dialog);
    {
        QRXOwnedWidget<QWidget> viewOwner(view);
        QRXOwnedWidget<QDialog> dialogOwner(dialog);
        view->setParent(window);
        delete window;
        EXPECT_EQ(viewOwner.get(), nullptr);

        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialogOwner.get(), nullptr);
        EXPECT_FALSE(dialogOwner);
    }
    EXPECT_EQ(*viewDeletions, 1);
    EXPECT_EQ(*dialogDeletions, 1);
}

TEST(QRXOwnedWidget, AssigningOrResettingDeletesTheWidgetHeldBefore)
{
    QRXOwnedWidget<QWidget> owner;
    EXPECT_EQ(owner.get(), nullptr);
    QPointer<QWidget> first = new QWidget;
    owner = first;
    EXPECT_EQ(owner.get(), first);

    QPointer<QWidget> second = new QWidget;
    owner = second;
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(owner.get(), second);

    owner = second.data();   // the same widget again stays
    EXPECT_FALSE(second.isNull());

    owner.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(owner.get(), nullptr);
}

// A controller declares its owned widget last: the widget goes first, while the controller's other
// members are still there for what the widget's signals reach as it is taken down.
TEST(QRXOwnedWidget, DeclaredLastTheWidgetGoesBeforeTheOtherMembers)
{
    struct Controller
    {
        std::shared_ptr<int> state = std::make_shared<int>(7);
        QRXOwnedWidget<QWidget> view{new QWidget};
    };
    auto controller = std::make_unique<Controller>();
    const std::weak_ptr<int> state = controller->state;
    bool stateWasThere = false;
    QObject::connect(controller->view, &QObject::destroyed, [state, &stateWasThere] { stateWasThere = !state.expired(); });
    controller.reset();
    EXPECT_TRUE(stateWasThere);
    EXPECT_TRUE(state.expired());
}

} // namespace
