/*
 * Checks how a program profile makes, saves, loads and announces the icon of its application.
 * Icons pass through thumbnailImage, are stored as TIFF data next to the application's path, and
 * are posted through the notification center together with the profile's guid. The tests draw a
 * known pattern, send it along that path and compare sizes and pixels at the end. A fake workspace
 * supplies the application icons, so no installed program is needed.
 */
#include "ProgramTestEnvironment.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharingPlugins/Program/ProgramImageAdditions.h>
#include <QRXSharingPlugins/Program/ProgramProfile.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXTestPrinters.h>

#include <QPainter>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXFakeWorkspace;

namespace {

const QString kNotification = QStringLiteral("outputProfileIconChangedNotification");

// Records the icon notifications while it lives.
class IconNotifications
{
public:
    // The observer captures this, so the destructor has to remove it; a later post would otherwise
    // write to a dead object. The received list is declared before the token and therefore exists
    // before the observer is registered.
    IconNotifications()
        : m_token(QRXNotificationCenter::defaultCenter().addObserver(
              kNotification, [this](const QRXNotification &notification) { received << notification; }))
    {
    }
    ~IconNotifications() { QRXNotificationCenter::defaultCenter().removeObserver(m_token); }
    QList<QRXNotification> received;

private:
    QRXNotificationCenter::Token m_token;
};

// The left half is opaque red, the top right a translucent blue and the bottom right stays
// transparent. The asymmetry makes a cropped, mirrored or upside-down result visible.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(0, 128, 255, 200));
    return image;
}

TEST(ProgramThumbnail, TheLongerSideBecomesFortyFourPoints)
{
    // The shorter side follows the same factor and is rounded: 30 by 10 gives 10 * 44 / 30 =
    // 14.67, hence 15. Small images are enlarged too, as 16 by 16 shows.
    const struct
    {
        QSize source;
        QSize expected;
    } cases[] = {
        {{512, 256}, {44, 22}}, {{16, 16}, {44, 44}}, {{256, 512}, {22, 44}},
        {{1024, 1024}, {44, 44}}, {{30, 10}, {44, 15}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << 'x' << c.source.height());
        const QImage thumbnail = ProgramImageAdditions::thumbnailImage(pattern(c.source.width(), c.source.height()));
        EXPECT_EQ(thumbnail.size(), c.expected);
        // The whole image is drawn: left half red, top right blue.
        EXPECT_EQ(thumbnail.pixelColor(1, thumbnail.height() - 2).red(), 255);
        // A lower bound instead of an exact value, since the blue part is translucent and scaling
        // may shift it slightly.
        EXPECT_GT(thumbnail.pixelColor(thumbnail.width() - 2, 1).blue(), 200);
    }
    EXPECT_TRUE(ProgramImageAdditions::thumbnailImage(QImage()).isNull());
}

TEST(ProgramProfile, SavedApplicationAndIconComeBackWithoutANotification)
{
    ProgramProfile profile;
    profile.setGuid(QStringLiteral("guid-1"));
    profile.setApplicationURL(QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/My Viewer.desktop")));
    const QImage icon = ProgramImageAdditions::thumbnailImage(pattern(64, 64));
    profile.setApplicationIcon(icon);

    const QVariantMap dictionary = profile.serializeToDictionary();
    // Two entries, although three values were set: the guid is not part of the saved dictionary.
    ASSERT_EQ(dictionary.size(), 2);
    EXPECT_EQ(dictionary.value(QStringLiteral("ProgramPluginApplicationURL")),
              QVariant(QStringLiteral("/usr/share/applications/My Viewer.desktop")));
    // TIFF data starts with II or MM depending on its byte order, and either is accepted.
    const QByteArray tiff = dictionary.value(QStringLiteral("ProgramPluginApplicationIcon")).toByteArray();
    EXPECT_TRUE(tiff.startsWith("II*") || tiff.startsWith("MM\0*")) << tiff.left(4).toHex().toStdString();

    // Through a profile file's property list and back.
    const auto bytes = QRXPropertyList::serialize(dictionary, QRXPropertyList::Format::XML);
    ASSERT_TRUE(bytes);
    const auto read = QRXPropertyList::deserialize(bytes.value());
    ASSERT_TRUE(read);
    // Created just before loading, so it records what loading a profile posts and nothing earlier.
    IconNotifications notifications;
    const auto loaded = ProgramProfile::profileWithDictionary(read.value().toMap());
    EXPECT_EQ(loaded->applicationURL(), profile.applicationURL());
    // The image read from TIFF may have another pixel format, and QImage compares unequal across
    // formats, so both sides are converted first.
    EXPECT_EQ(loaded->applicationIcon().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(loaded->profileIcon().size(), QSize(44, 44));
    EXPECT_TRUE(loaded->guid().isEmpty());   // the profile manager gives it
    EXPECT_TRUE(notifications.received.isEmpty());
}

TEST(ProgramProfile, OnlyValuesOfTheRightTypeAreRead)
{
    const QImage bundled(QStringLiteral(":/QRXSharing/images/Program.tiff"));
    // If the resource were absent, a null image would be compared with a null image below and the
    // fallback check would prove nothing.
    ASSERT_FALSE(bundled.isNull());
    const struct
    {
        const char *name;
        std::optional<QVariantMap> dictionary;
    } cases[] = {
        {"none", std::nullopt},
        {"empty", QVariantMap()},
        {"other types", QVariantMap{{QStringLiteral("ProgramPluginApplicationURL"), qint64(5)},
                                    {QStringLiteral("ProgramPluginApplicationIcon"), QStringLiteral("not data")}}},
        {"data that is no image", QVariantMap{{QStringLiteral("ProgramPluginApplicationIcon"), QByteArray("garbage")}}},
    };
    // Unusable values are dropped and do not make loading fail: the profile is valid and shows the
    // bundled icon.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = ProgramProfile::profileWithDictionary(c.dictionary);
        EXPECT_TRUE(profile->applicationURL().isEmpty());
        EXPECT_TRUE(profile->applicationIcon().isNull());
        EXPECT_TRUE(profile->isValid());
        EXPECT_EQ(profile->profileIcon(), bundled);
        // The bundled icon is a fallback for display and is not saved as if it belonged to the
        // application.
        EXPECT_TRUE(profile->serializeToDictionary().isEmpty());
    }
}

TEST(ProgramProfile, ANewIconIsAnnouncedOnlyForAProfileWithAGuid)
{
    QRXFakeWorkspace::Scope scope;
    const QUrl application = QUrl::fromLocalFile(QStringLiteral("/apps/viewer.desktop"));
    // This is the one address with an icon. /apps/plain has none, which gives the last case below.
    scope.workspace().setIcon(application, pattern(512, 256));

    const struct
    {
        const char *name;
        QString guid;
        QUrl application;
        QSize icon;   // empty: none
        bool posted;
    } cases[] = {
        {"with a guid", QStringLiteral("A1B2"), application, {44, 22}, true},
        {"without a guid", QString(), application, {44, 22}, false},
        {"without an application", QStringLiteral("A1B2"), QUrl(), {}, false},
        {"without an icon", QStringLiteral("A1B2"), QUrl::fromLocalFile(QStringLiteral("/apps/plain")), {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramProfile profile;
        profile.setGuid(c.guid);
        profile.setApplicationURL(c.application);
        // Set up after the guid and application are in place, so the count covers
        // getApplicationIcon alone.
        IconNotifications notifications;
        profile.getApplicationIcon();
        // An empty expectation is a default QSize of -1 by -1, while a null image reports 0 by 0,
        // hence the translation. Without a guid the icon is still stored in the profile; just the
        // notification is left out.
        EXPECT_EQ(profile.applicationIcon().size(), c.icon.isEmpty() ? QSize(0, 0) : c.icon);
        // Fatal on a mismatch, because first() below must not be called on an empty list.
        ASSERT_EQ(notifications.received.size(), c.posted ? 1 : 0);
        if (!c.posted)
            continue;
        const QRXNotification &posted = notifications.received.first();
        EXPECT_EQ(posted.object, nullptr);
        EXPECT_EQ(posted.userInfo.keys(), (QStringList{QStringLiteral("profileGuid"), QStringLiteral("profileImage")}));
        EXPECT_EQ(posted.userInfo.value(QStringLiteral("profileGuid")), QVariant(c.guid));
        const QByteArray tiff = posted.userInfo.value(QStringLiteral("profileImage")).toByteArray();
        // The notification carries encoded TIFF data, not a QImage, and holds the thumbnail: the
        // 512 by 256 source arrives as 44 by 22.
        EXPECT_EQ(QImage::fromData(tiff, "TIFF").size(), c.icon);
    }
}

} // namespace
