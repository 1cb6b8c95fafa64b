/*
 * Archives object trees with QRXKeyedArchiver and reads them back with QRXKeyedUnarchiver.
 * ArchivedNode serves as the sample class: it writes its members under string keys and restores
 * them in its decoding constructor. Each test that decodes registers the class first and passes a
 * list of the class names it permits. Besides the round trip, the tests cover a class that is not
 * on that list and nesting that goes too deep.
 */
#include <QRXSharing/Platform/QRXClassRegistry.h>
#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <QTimeZone>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// A codable object that holds other values and objects, as the share history does.
class ArchivedNode : public QRXCoding
{
    QRX_OBJECT(ArchivedNode)

public:
    ArchivedNode() = default;
    // Keys and value types here must match those in encodeWithCoder, or a member would not come
    // back.
    explicit ArchivedNode(const QRXKeyedUnarchiver &coder)
        : name(coder.decodeString(QStringLiteral("name")))
        , children(coder.decodeArray(QStringLiteral("children")))
        , attributes(coder.decodeDictionary(QStringLiteral("attributes")))
        , count(coder.decodeInt64(QStringLiteral("count")))
    {
    }
    void encodeWithCoder(QRXKeyedArchiver &coder) const override
    {
        coder.encodeObject(name, QStringLiteral("name"));
        coder.encodeObject(children, QStringLiteral("children"));
        coder.encodeObject(attributes, QStringLiteral("attributes"));
        coder.encodeInt64(count, QStringLiteral("count"));
    }

    QString name;
    QVariantList children;
    QVariantMap attributes;
    qint64 count = 0;
};
QRX_DEFINE_CLASS(ArchivedNode)

TEST(KeyedArchiver, NestedObjectsUrlsAndContainersRoundTrip)
{
    // Each test registers the class itself, so it also works when run alone or in another order.
    QRXClassRegistry::shared().registerClass(ArchivedNode::staticClass());
    auto leaf = std::make_shared<ArchivedNode>();
    leaf->name = QStringLiteral("leaf");
    // A negative count shows that the sign survives.
    leaf->count = -7;
    ArchivedNode root;
    root.name = QStringLiteral("root");
    // The list mixes an object with a plain URL, whose space must survive as well.
    root.children = {QVariant::fromValue(QRXObjectPtr(leaf)), QUrl(QStringLiteral("https://example.com/a b"))};
    // A dictionary that itself uses the tag key must survive as data, not be read as an object.
    root.attributes = {{QStringLiteral("$class"), QStringLiteral("NSURL")},
                       {QStringLiteral("when"), QDateTime(QDate(1990, 1, 2), QTime(3, 4, 5), QTimeZone::utc())}};

    const auto data = QRXKeyedArchiver::archivedData(root);
    ASSERT_TRUE(data.ok());
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<ArchivedNode>(data.value(), {QStringLiteral("ArchivedNode")});
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().localizedFailureReason());
    const ArchivedNode &back = *decoded.value();
    EXPECT_EQ(back.name, QLatin1String("root"));
    EXPECT_EQ(back.attributes, root.attributes);
    ASSERT_EQ(back.children.size(), 2);
    // The child comes back as a pointer to the base type, so the cast also proves that its real
    // class was restored.
    const auto child = std::dynamic_pointer_cast<ArchivedNode>(back.children.at(0).value<QRXObjectPtr>());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->name, QLatin1String("leaf"));
    EXPECT_EQ(child->count, -7);
    EXPECT_EQ(back.children.at(1).toUrl(), QUrl(QStringLiteral("https://example.com/a b")));
}

TEST(KeyedArchiver, ANestedClassNotAllowedFailsTheWholeDecode)
{
    QRXClassRegistry::shared().registerClass(ArchivedNode::staticClass());
    auto leaf = std::make_shared<ArchivedNode>();
    ArchivedNode root;
    root.children = {QVariant::fromValue(QRXObjectPtr(leaf))};
    const QByteArray data = QRXKeyedArchiver::archivedData(root).value();
    // An empty list permits no class. A single entry is enough for the second call, since root and
    // leaf are both ArchivedNode.
    EXPECT_FALSE(QRXKeyedUnarchiver::unarchivedValue(data, {}).ok());
    EXPECT_TRUE(QRXKeyedUnarchiver::unarchivedValue(data, {QStringLiteral("ArchivedNode")}).ok());
}

TEST(KeyedArchiver, DeeplyNestedObjectsAreRefused)
{
    QRXClassRegistry::shared().registerClass(ArchivedNode::staticClass());
    auto node = std::make_shared<ArchivedNode>();
    // Each round wraps the previous node in a new parent, so node ends as the outermost of 201
    // nested objects.
    for (int i = 0; i < 200; ++i) {
        auto parent = std::make_shared<ArchivedNode>();
        parent->children = {QVariant::fromValue(QRXObjectPtr(node))};
        node = parent;
    }
    // The refusal already comes while archiving, as an error result, so no data is produced.
    EXPECT_FALSE(QRXKeyedArchiver::archivedData(*node).ok());
}

} // namespace
