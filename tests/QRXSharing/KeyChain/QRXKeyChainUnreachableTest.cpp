// The keychain when no Secret Service can be reached: every operation answers at once or within
// its time bound, and never hangs. Each case points the process's session bus elsewhere before
// anything connects, so it runs in a process of its own (as CTest runs every case).

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainInternal.h>
#include <QRXSharing/KeyChain/QRXSecretServiceKeyChainBackend.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QElapsedTimer>
#include <QLocalServer>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

struct Unreachable
{
    const char *name;
    bool listening;   // a socket that accepts connections and never says a word
};

void PrintTo(const Unreachable &u, std::ostream *os)
{
    *os << u.name;
}

class KeyChainUnreachableTest : public testing::TestWithParam<Unreachable>
{
};

TEST_P(KeyChainUnreachableTest, AnswersNotAvailableInTime)
{
    const QString path = qrx::test::QRXTestEnvironment::temporaryRoot() + QStringLiteral("/bus");
    QLocalServer silent;
    if (GetParam().listening) {
        ASSERT_TRUE(silent.listen(path));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + path.toUtf8());

    constexpr int TimeoutMs = 400;
    QRXKeyChainInternal::setBackend(std::make_shared<QRXSecretServiceKeyChainBackend>(TimeoutMs));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(QRXKeyChain::save(QStringLiteral("S"), QStringLiteral("a"), QByteArray("secret")),
              QRXKeyChain::StatusNotAvailable);
    EXPECT_EQ(QRXKeyChain::load(QStringLiteral("S"), QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(QRXKeyChainInternal::loadStringFromAnyService(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(QRXKeyChain::remove(QStringLiteral("S"), QStringLiteral("a")), QRXKeyChain::StatusNotAvailable);
    // Four operations, each bounded by the timeout and a short grace period for the cancellation.
    EXPECT_LT(elapsed.elapsed(), 4 * (TimeoutMs + 600));
    QRXKeyChainInternal::setBackend(nullptr);
}

INSTANTIATE_TEST_SUITE_P(KeyChain, KeyChainUnreachableTest,
                         testing::Values(Unreachable{"NoBus", false}, Unreachable{"BusThatNeverAnswers", true}),
                         [](const testing::TestParamInfo<Unreachable> &param) { return std::string(param.param.name); });

} // namespace
