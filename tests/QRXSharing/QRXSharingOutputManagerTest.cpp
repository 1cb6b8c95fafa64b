/*
 * Checks the output manager in two ways. The built-in outputs are compared with a table written
 * out here, covering their order, every lookup by identifier, and identifiers that must find
 * nothing. Then a manager is given fake plug-ins whose handler and controller classes are chosen
 * to be right, absent or of the wrong kind, which shows how it picks a constructor and rejects an
 * object that is not what was asked for.
 */
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>

#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>

#include <QWidget>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXTestProfile;

namespace {

// What is expected of one built-in output. The class name and the identifier are stored separately
// because one cannot be derived from the other: several identifiers end in something other than
// the class name without its suffix.
struct DocumentedOutput
{
    const char *pluginClass;
    const char *identifier;
    bool hasSettingsView;
    bool allowsMultipleInstances;
};

// The registration order, which is the order of allOutputIdentifiers.
const DocumentedOutput kDocumentedOutputs[] = {
    {"BoxPlugin", "com.velmarine.shareplugin.Box", true, true},
    {"MotiviewPlugin", "com.velmarine.shareplugin.Motiview", false, false},
    {"DropboxPlugin", "com.velmarine.shareplugin.Dropbox", true, true},
    {"EmailPlugin", "com.velmarine.shareplugin.Email", true, true},
    {"FileSystemPlugin", "com.velmarine.shareplugin.FileSystem", true, true},
    {"FTPPlugin", "com.velmarine.shareplugin.FTP", true, true},
    {"GoogleDrivePlugin", "com.velmarine.shareplugin.GoogleDrive", true, true},
    {"KeynotePlugin", "com.velmarine.shareplugin.iWorkKeynote", true, true},
    {"LessoraPlugin", "com.velmarine.shareplugin.Lessora", true, true},
    {"MSExcelPlugin", "com.velmarine.shareplugin.MSExcel", false, false},
    {"MSPowerPointPlugin", "com.velmarine.shareplugin.MSPowerPoint", true, true},
    {"MSWordPlugin", "com.velmarine.shareplugin.MSWord", false, false},
    {"NumbersPlugin", "com.velmarine.shareplugin.iWorkNumbers", false, false},
    {"ProgramPlugin", "com.velmarine.shareplugin.Program", true, true},
    {"PagesPlugin", "com.velmarine.shareplugin.iWorkPages", false, false},
    {"PanoptoPlugin", "com.velmarine.shareplugin.PanoptoPlugin", true, true},
    {"ClipharborPlugin", "com.velmarine.shareplugin.Clipharbor", true, true},
    {"SlackPlugin", "com.velmarine.shareplugin.Slack", true, true},
    {"YouTubePlugin", "com.velmarine.shareplugin.YouTube", true, true},
};

// Returns a pointer into the static table, so it stays valid and the caller owns nothing; null
// means the manager reported an identifier the table does not list.
const DocumentedOutput *documented(const QString &identifier)
{
    for (const DocumentedOutput &output : kDocumentedOutputs) {
        if (identifier == QLatin1String(output.identifier))
            return &output;
    }
    return nullptr;
}

TEST(OutputManager, RegisteredOutputsKeepTheDocumentedOrder)
{
    const QRXSharingOutputManager manager;
    QStringList documentedIdentifiers;
    for (const DocumentedOutput &output : kDocumentedOutputs)
        documentedIdentifiers << QLatin1String(output.identifier);
    // Exactly the nineteen, each once, in this order: a dropped or moved output fails here.
    ASSERT_EQ(documentedIdentifiers.size(), 19);
    // List equality covers number, order and spelling at once; the checks after it pin single
    // positions, so that a matching change to both the table and the registration is still
    // noticed.
    EXPECT_EQ(manager.allOutputIdentifiers(), documentedIdentifiers);
    EXPECT_EQ(documentedIdentifiers.first(), QLatin1String("com.velmarine.shareplugin.Box"));
    EXPECT_EQ(documentedIdentifiers.last(), QLatin1String("com.velmarine.shareplugin.YouTube"));
    // These two sit at positions 13 and 14. If both were missing, the sides would be 0 and -1, so
    // the check still fails.
    EXPECT_EQ(documentedIdentifiers.indexOf(QLatin1String("com.velmarine.shareplugin.Program")) + 1,
              documentedIdentifiers.indexOf(QLatin1String("com.velmarine.shareplugin.iWorkPages")));
}

TEST(OutputManager, EveryRegisteredOutputAnswersItsLookups)
{
    const QRXSharingOutputManager manager;
    for (const QString &identifier : manager.allOutputIdentifiers()) {
        SCOPED_TRACE(identifier.toStdString());
        const DocumentedOutput *expected = documented(identifier);
        // Fatal, because the entry is dereferenced below.
        ASSERT_NE(expected, nullptr);
        const QRXPluginPtr plugin = manager.outputFor(identifier);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->qrxClass().name(), QLatin1String(expected->pluginClass));
        EXPECT_EQ(plugin->allowsMultipleInstances(), expected->allowsMultipleInstances);
        // The manager's answers are compared with the plug-in's own, so the lookups must pass the
        // values on unchanged.
        EXPECT_EQ(manager.outputNameFor(identifier), plugin->pluginName());
        EXPECT_FALSE(plugin->pluginName().isEmpty());
        EXPECT_EQ(manager.humanReadableDescriptionFor(identifier), plugin->humanReadableDescription());
        EXPECT_EQ(manager.setOfSupportedUTITypesFor(identifier), plugin->setOfSupportedUTITypes());
        // Checked before the icon is dereferenced, since the lookup gives an optional.
        ASSERT_TRUE(manager.iconFor(identifier).has_value());
        EXPECT_FALSE(manager.iconFor(identifier)->isNull());
        // Compared by address: the manager has to hand out the plug-in's own class object, not an
        // equal one.
        EXPECT_EQ(manager.profileClassFor(identifier), &plugin->profileClass());
        // Outputs without a settings view must give null here, and the others a controller, even
        // with no authentication delegate.
        EXPECT_EQ(manager.profileViewControllerFor(identifier, nullptr) != nullptr, expected->hasSettingsView);
        // Both handlers are kept alive while they are compared; if the first were released, the
        // second could be given the same address. Each request must make a new handler.
        const QRXShareHandlerPtr first = manager.shareHandlerFor(identifier);
        const QRXShareHandlerPtr second = manager.shareHandlerFor(identifier);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second);
    }
}

// Identifiers match whole and by case. The list tries wrong case, a missing ending, the bare
// prefix, an empty string and the last part alone. Lookups of objects answer null, while those of
// plain values answer an empty optional.
TEST(OutputManager, UnknownOrMisspelledIdentifiersFindNothing)
{
    const QRXSharingOutputManager manager;
    for (const char *identifier : {"com.velmarine.shareplugin.ftp", "com.velmarine.shareplugin.Panopto",
                                   "com.velmarine.shareplugin.filesystem", "com.velmarine.shareplugin.", "", "FTP"}) {
        const QString id = QString::fromLatin1(identifier);
        SCOPED_TRACE(identifier);
        EXPECT_EQ(manager.outputFor(id), nullptr);
        EXPECT_FALSE(manager.outputNameFor(id));
        EXPECT_FALSE(manager.iconFor(id));
        EXPECT_EQ(manager.profileClassFor(id), nullptr);
        EXPECT_EQ(manager.profileViewControllerFor(id, nullptr), nullptr);
        EXPECT_FALSE(manager.setOfSupportedUTITypesFor(id));
        EXPECT_FALSE(manager.humanReadableDescriptionFor(id));
        EXPECT_EQ(manager.shareHandlerFor(id), nullptr);
    }
}

// ---- the helper and the conformance check, with outputs of the tests' own ---------------------

class FakeShareHandler : public QRXSharingShareHandlerProtocol
{
    QRX_OBJECT(FakeShareHandler)

public:
    // Does nothing, as these tests only ask whether a handler can be made.
    void shareCapture(const QRXCaptureInfoPtr &, const QRXProgressDelegatePtr &, const QRXProfilePtr &) override {}
};
QRX_DEFINE_CLASS(FakeShareHandler)

// Not a share handler at all.
class NotAHandler : public QRXObject
{
    // Used where a handler or a view controller is expected: it is a valid object of the framework
    // but neither of those, so the manager's check of the kind has to turn it away.
    QRX_OBJECT(NotAHandler)
};
QRX_DEFINE_CLASS(NotAHandler)

class FakeViewController : public QRXSharingProfileViewControllerProtocol
{
public:
    // Holds a widget as a member, so a QApplication must exist before a controller is made.
    explicit FakeViewController(const QRXProfilePtr &profile) : m_profile(profile) {}
    // The widget belongs to the controller and goes with it; callers must not delete it.
    QWidget *prefsView() override { return &m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override { m_profile = profile; }

    // Records which constructor ran. It stays false unless the one that takes a delegate sets it.
    bool madeWithAuthDelegate = false;

private:
    QRXProfilePtr m_profile;
    QWidget m_view;
};

// Inherits only the constructor that takes a profile, so it stands for controllers that know
// nothing of authentication.
class PlainViewController : public FakeViewController
{
    QRX_OBJECT(PlainViewController)

public:
    using FakeViewController::FakeViewController;
};
QRX_DEFINE_CLASS(PlainViewController)

class AuthViewController : public FakeViewController
{
    QRX_OBJECT(AuthViewController)

public:
    using FakeViewController::FakeViewController;
    // The inherited constructor that takes only a profile is available too, so a set flag proves
    // that this one was chosen.
    AuthViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &delegate)
        : FakeViewController(profile)
        , m_delegate(delegate)
    {
        madeWithAuthDelegate = true;
    }
    // Gives null when no delegate was passed or when it has since gone.
    QRXAuthDelegatePtr authDelegate() const override { return m_delegate.lock(); }

private:
    // Weak, so a controller does not keep its delegate alive, and the two cannot hold each other
    // in a cycle.
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_delegate;
};
QRX_DEFINE_CLASS(AuthViewController)

// A controller class that hands out something that is not a settings view controller.
class BrokenViewControllerClass : public QRXProfileViewControllerClass
{
public:
    BrokenViewControllerClass() : QRXProfileViewControllerClass(QStringLiteral("Broken")) {}
    QRXObjectPtr newInstance() const override { return nullptr; }
    // Answering no steers the manager to initWithProfile, which hands back an object of the wrong
    // kind.
    bool instancesRespondToInitWithProfileAuthDelegate() const override { return false; }
    std::unique_ptr<QRXObject> initWithProfile(const QRXProfilePtr &) const override
    {
        return std::make_unique<NotAHandler>();
    }
    std::unique_ptr<QRXObject> initWithProfileAuthDelegate(const QRXProfilePtr &, const QRXAuthDelegatePtr &) const override
    {
        return nullptr;
    }
};

// A plug-in whose identifier, handler class and controller class the test chooses. The class
// pointers are not owned and must outlive it; the tests pass static objects. A null controller
// class means the output has no settings view.
class FakePlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(FakePlugin)

public:
    FakePlugin() = default;
    FakePlugin(QString identifier, const QRXClass *handlerClass, const QRXProfileViewControllerClass *controllerClass)
        : m_identifier(std::move(identifier))
        , m_handlerClass(handlerClass)
        , m_controllerClass(controllerClass)
    {
    }
    QString humanReadableDescription() const override { return QStringLiteral("A test output."); }
    // The part after the last dot, so "t.Plain" is named "Plain".
    QString pluginName() const override { return m_identifier.section(QLatin1Char('.'), -1); }
    QString bundleIdentifier() const override { return m_identifier; }
    QImage pluginIcon() const override { return {}; }
    // Dereferences the pointer, so it may be called only on a plug-in that was given a handler
    // class.
    const QRXClass &shareHandlerClass() const override { return *m_handlerClass; }
    const QRXProfileViewControllerClass *profileViewControllerClass() const override { return m_controllerClass; }
    const QRXProfileClass &profileClass() const override { return QRXTestProfile::staticClass(); }
    bool allowsMultipleInstances() const override { return true; }
    QSet<QString> setOfSupportedUTITypes() const override { return {QStringLiteral("public.item")}; }

private:
    QString m_identifier;
    const QRXClass *m_handlerClass = nullptr;
    const QRXProfileViewControllerClass *m_controllerClass = nullptr;
};
QRX_DEFINE_CLASS(FakePlugin)

TEST(OutputManager, ControllersAreMadeWithTheAuthDelegateWhenTheClassTakesItAndCheckedForKind)
{
    // Static, because the plug-in below keeps only a pointer to it.
    static const BrokenViewControllerClass broken;
    // The last entry repeats the first one's identifier but has an unusable handler class, so a
    // lookup that reached it would give null instead of a handler.
    const QRXSharingOutputManager manager(std::vector<QRXPluginPtr>{
        std::make_shared<FakePlugin>(QStringLiteral("t.Plain"), &FakeShareHandler::staticClass(),
                                     &PlainViewController::staticClass()),
        std::make_shared<FakePlugin>(QStringLiteral("t.Auth"), &FakeShareHandler::staticClass(),
                                     &AuthViewController::staticClass()),
        std::make_shared<FakePlugin>(QStringLiteral("t.None"), &FakeShareHandler::staticClass(), nullptr),
        std::make_shared<FakePlugin>(QStringLiteral("t.Broken"), &NotAHandler::staticClass(), &broken),
        std::make_shared<FakePlugin>(QStringLiteral("t.Plain"), &NotAHandler::staticClass(), nullptr),
    });

    // The repeated identifier is still listed; only lookups stop at the first match.
    EXPECT_EQ(manager.allOutputIdentifiers().size(), 5);
    auto plain = manager.profileViewControllerFor(QStringLiteral("t.Plain"), nullptr);
    ASSERT_NE(plain, nullptr);
    // The static cast holds because both controller classes used here derive from
    // FakeViewController, and null was ruled out just before.
    EXPECT_FALSE(static_cast<FakeViewController *>(plain.get())->madeWithAuthDelegate);
    // The controller is built on a new, empty profile (not the default one).
    const auto emptyProfile = std::dynamic_pointer_cast<QRXTestProfile>(plain->profile());
    // A profile of any other class, or none, makes the cast give null, so this also shows that the
    // profile came from the plug-in's own profile class.
    ASSERT_TRUE(emptyProfile);
    EXPECT_TRUE(emptyProfile->name.isEmpty());

    auto auth = manager.profileViewControllerFor(QStringLiteral("t.Auth"), nullptr);
    ASSERT_NE(auth, nullptr);
    // The delegate passed was null, yet the longer constructor ran: the choice depends on what the
    // class supports, not on whether there is a delegate.
    EXPECT_TRUE(static_cast<FakeViewController *>(auth.get())->madeWithAuthDelegate);

    EXPECT_EQ(manager.profileViewControllerFor(QStringLiteral("t.None"), nullptr), nullptr);
    EXPECT_NE(manager.shareHandlerFor(QStringLiteral("t.None")), nullptr);   // still usable for sharing
    // An object was made but is no view controller, so the manager answers null instead of passing
    // it on.
    EXPECT_EQ(manager.profileViewControllerFor(QStringLiteral("t.Broken"), nullptr), nullptr);
    // The same check applies to handlers: the object made from the class is not a share handler.
    EXPECT_EQ(manager.shareHandlerFor(QStringLiteral("t.Broken")), nullptr);
    // The first match wins: the second "t.Plain" is never reached.
    EXPECT_NE(manager.shareHandlerFor(QStringLiteral("t.Plain")), nullptr);
}

} // namespace
