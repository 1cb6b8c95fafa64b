#include <QRXSharing/HTTP/HTTPReachability.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

class FixedSource : public HTTPReachability::Source
{
public:
    explicit FixedSource(HTTPReachability::NetworkState state) : m_state(state) {}
    HTTPReachability::NetworkState networkState() override
    {
        ++asked;
        return m_state;
    }
    int asked = 0;

private:
    HTTPReachability::NetworkState m_state;
};

class ReachabilityTest : public ::testing::Test
{
protected:
    void TearDown() override { HTTPReachability::setSource(nullptr); }
};

// Online and unknown (the transfer finds out) are reachable; disconnected, local-only and
// site-only networks are not; an empty host never is.
TEST_F(ReachabilityTest, StatesOfTheNetwork)
{
    using State = HTTPReachability::NetworkState;
    struct Case
    {
        const char *name;
        State state;
        bool reachable;
    };
    const std::vector<Case> cases{{"online", State::online, true},
                                  {"unknown", State::unknown, true},
                                  {"disconnected", State::disconnected, false},
                                  {"localOnly", State::local, false},
                                  {"siteOnly", State::site, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<FixedSource>(c.state);
        HTTPReachability::setSource(source);
        EXPECT_EQ(HTTPReachability::isReachable(QStringLiteral("api.service.example")), c.reachable);
        EXPECT_EQ(HTTPReachability::isReachable(QStringLiteral("127.0.0.1")), c.reachable);
        EXPECT_FALSE(HTTPReachability::isReachable(QString()));
        EXPECT_GE(source->asked, 1) << "the state comes from the source";
    }
}

// The system's source answers on this machine too (a state, unknown without a backend), and the
// test agrees with what it says.
TEST_F(ReachabilityTest, SystemSourceAnswers)
{
    const HTTPReachability::NetworkState state = HTTPReachability::systemSource()->networkState();
    EXPECT_EQ(HTTPReachability::isReachable(QStringLiteral("api.service.example")), HTTPReachability::isReachable(state));
}

} // namespace
