#pragma once

namespace qrx {

// Told by a Slack profile when its conversation list has been loaded or re-sorted.
class ChannelLoadDelegate
{
public:
    virtual ~ChannelLoadDelegate() = default;
    virtual void channelsListDidUpdate() = 0;
};

} // namespace qrx
