// The profiles of the document and mail outputs, and their settings views as real widgets.

#include "AppleScriptOutputsTestSupport.h"

#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/AppleScript/QRXSlideOptionViewController.h>
#include <QRXSharingPlugins/Email/EmailProfile.h>
#include <QRXSharingPlugins/Email/EmailViewController.h>
#include <QRXSharingPlugins/Keynote/KeynoteProfile.h>
#include <QRXSharingPlugins/MSPowerPoint/MSPowerPointProfile.h>

#include <tests/support/QRXTestPrinters.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// Asks the output manager for the settings controller of an output and hands it over as the
// concrete type T. The caller owns the result, and gets null with a recorded failure if the type
// is another one, so callers assert before use.
template <class T>
std::unique_ptr<T> controllerFor(const char *output)
{
    // Goes away when the function returns, while the controller lives on; the tests therefore also
    // need controllers that work without their manager.
    const QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller = manager.profileViewControllerFor(outputIdentifier(output), nullptr);
    auto *typed = dynamic_cast<T *>(controller.get());
    EXPECT_NE(typed, nullptr) << output;
    // Ownership is given up only after the cast has succeeded. On a mismatch the first pointer
    // keeps the controller and destroys it, so nothing leaks and nothing is deleted twice.
    if (typed)
        controller.release();
    return std::unique_ptr<T>(typed);
}

TEST(DocumentProfiles, DictionariesRoundTrip)
{
    // An empty dictionary gives the defaults: option 0, or no embedding. A stored 1.0 comes back
    // as the integer 1, and a key the output does not know, as in the Word row, is dropped.
    const struct
    {
        const char *output;
        QVariantMap stored;
        QVariantMap serialized;
    } cases[] = {
        {"MSPowerPoint", {}, {{QStringLiteral("slideOption"), qint64(0)}}},
        {"MSPowerPoint", {{QStringLiteral("slideOption"), qint64(1)}}, {{QStringLiteral("slideOption"), qint64(1)}}},
        {"iWorkKeynote", {{QStringLiteral("slideOption"), 1.0}}, {{QStringLiteral("slideOption"), qint64(1)}}},
        {"iWorkKeynote", {}, {{QStringLiteral("slideOption"), qint64(0)}}},
        {"Email", {}, {{QStringLiteral("embedCapture"), false}}},
        {"Email", {{QStringLiteral("embedCapture"), true}}, {{QStringLiteral("embedCapture"), true}}},
        {"MSWord", {{QStringLiteral("ignored"), 1}}, {}},
        {"MSExcel", {}, {}},
        {"iWorkPages", {}, {}},
        {"iWorkNumbers", {}, {}},
    };
    for (const auto &c : cases) {
        // The number of stored entries tells apart rows that name the same output.
        SCOPED_TRACE(testing::Message() << c.output << " " << c.stored.size());
        const QRXProfilePtr profile = profileFor(outputIdentifier(c.output), c.stored);
        ASSERT_NE(profile, nullptr);
        EXPECT_TRUE(profile->isValid());
        EXPECT_EQ(profile->serializeToDictionary(), c.serialized);
        profile->setGuid(QStringLiteral("G"));
        EXPECT_EQ(profile->guid(), QLatin1String("G"));
        EXPECT_EQ(profile->serializeToDictionary(), c.serialized) << "the guid is kept beside the dictionary";
        EXPECT_EQ(profileFor(outputIdentifier(c.output))->serializeToDictionary(),
                  profileFor(outputIdentifier(c.output), QVariantMap())->serializeToDictionary())
            << "the default profile is the empty dictionary's";
    }

    // A copy takes over the settings but starts without a guid, so it cannot be mistaken for the
    // profile it came from.
    EmailProfile email;
    email.setGuid(QStringLiteral("G"));
    email.setEmbedCapture(true);
    const auto copy = email.copy();
    EXPECT_TRUE(copy->embedCapture());
    EXPECT_TRUE(copy->guid().isEmpty());
}

class SlideOptionViewTest : public testing::TestWithParam<const char *>
{
};

TEST_P(SlideOptionViewTest, ButtonsFollowAndSetTheSlideOption)
{
    auto controller = controllerFor<QRXSlideOptionViewController>(GetParam());
    ASSERT_TRUE(controller);
    ASSERT_NE(controller->prefsView(), nullptr);
    QAbstractButton *current = controller->currentSlideRadioButton();
    QAbstractButton *add = controller->addSlideRadioButton();
    ASSERT_TRUE(current && add);
    // The tag of a button is the slideOption value it stands for.
    EXPECT_EQ(current->property("tag").toInt(), 0);
    EXPECT_EQ(add->property("tag").toInt(), 1);
    controller->prefsView()->show();

    // Option 5 belongs to no button and must leave both off. In an exclusive group Qt does not let
    // the checked button simply be switched off, so this row guards the handling of that. The last
    // row returns to 0 to show that a button can be chosen again afterwards.
    const struct
    {
        int option;
        bool currentOn;
        bool addOn;
    } cases[] = {{0, true, false}, {1, false, true}, {5, false, false}, {0, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        const QRXProfilePtr profile =
            profileFor(outputIdentifier(GetParam()), QVariantMap{{QStringLiteral("slideOption"), c.option}});
        controller->setProfile(profile);
        // The controller holds the very profile it was given and not a copy, which is why clicks
        // can be read back from it.
        EXPECT_EQ(controller->profile(), profile);
        EXPECT_EQ(current->isChecked(), c.currentOn);
        EXPECT_EQ(add->isChecked(), c.addOn);
    }

    // The last row left option 0, so this click is a real change. It has to write the new option
    // to the profile and switch off the other button.
    add->click();
    EXPECT_EQ(controller->slideOptionProfile()->slideOption(), 1);
    EXPECT_FALSE(current->isChecked());
    current->click();
    EXPECT_EQ(controller->slideOptionProfile()->slideOption(), 0);
    EXPECT_FALSE(add->isChecked());
}

INSTANTIATE_TEST_SUITE_P(AppleScriptOutputs, SlideOptionViewTest, testing::Values("MSPowerPoint", "iWorkKeynote"));

TEST(EmailSettingsView, CheckBoxShowsAndSetsEmbedding)
{
    auto controller = controllerFor<EmailViewController>("Email");
    ASSERT_TRUE(controller);
    // Looked up by object name, so renaming the widget in the view breaks this test.
    auto *checkBox = controller->prefsView()->findChild<QCheckBox *>(QStringLiteral("embedCaptureCheckBox"));
    ASSERT_NE(checkBox, nullptr);
    controller->prefsView()->show();

    auto profile = std::make_shared<EmailProfile>();
    profile->setEmbedCapture(true);
    controller->setProfile(profile);
    EXPECT_TRUE(checkBox->isChecked());
    EXPECT_TRUE(controller->embedCapture());

    // The box starts out checked, so a click clears it, and the change must reach the profile that
    // the test still holds.
    checkBox->click();
    EXPECT_FALSE(profile->embedCapture());
    EXPECT_FALSE(controller->embedCapture());

    // No mail profile: a new one, attaching.
    controller->setProfile(nullptr);
    const auto replaced = std::dynamic_pointer_cast<EmailProfile>(controller->profile());
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, profile);
    EXPECT_FALSE(replaced->embedCapture());
    EXPECT_FALSE(checkBox->isChecked());
}

// The view goes with the controller, unless the host's window took it down first.
TEST(EmailSettingsView, ViewLivesNoLongerThanItsController)
{
    auto controller = controllerFor<EmailViewController>("Email");
    ASSERT_TRUE(controller);
    // A QPointer turns null when its widget is destroyed, so it can be checked after the
    // controller is gone without touching freed memory.
    QPointer<QWidget> view = controller->prefsView();
    controller.reset();
    EXPECT_TRUE(view.isNull());

    auto slides = controllerFor<QRXSlideOptionViewController>("MSPowerPoint");
    ASSERT_TRUE(slides);
    // Deleting a QWidget deletes its children, so the view dies before its controller here. The
    // controller must notice this and return null instead of a dangling pointer.
    auto *host = new QWidget;
    slides->prefsView()->setParent(host);
    delete host;
    EXPECT_EQ(slides->prefsView(), nullptr);
    slides.reset();   // no double delete
}

} // namespace
