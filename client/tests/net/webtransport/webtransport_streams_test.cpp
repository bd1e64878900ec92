// The table of the streams a zone has open on a WebTransport session's connection: types read in pieces, closed
// streams forgotten whatever they were, a second stream of a one-only kind refused, and the table's bound.
#include "webtransport/webtransport_streams.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t REQUEST = 0;
constexpr std::size_t MAX_STREAMS = 9;

/// The id of the zone's n-th unidirectional stream.
int64_t zone_uni(int64_t n) { return 4 * n + 3; }

class ZoneStreamTable : public testing::Test {
protected:
    ZoneStreamTable() { streams.add_request(REQUEST); }

    /// Feeds `data` to the stream as the session does: taken on, then read for its type while it has none.
    Result<Bytes, std::string> feed(int64_t id, Bytes const& data)
    {
        auto stream = streams.stream(id);
        if (!stream)
            return Unexpected(stream.error());
        return streams.read_type(**stream, data);
    }

    ZoneStreamKind kind(int64_t id)
    {
        auto const* stream = streams.find(id);
        return stream == nullptr ? ZoneStreamKind::Ignored : stream->kind;
    }

    ZoneStreams streams { MAX_STREAMS };
};

TEST_F(ZoneStreamTable, TypesAreReadInPiecesAndWhatFollowsIsHandedOn)
{
    // The control stream's type, then the first bytes of its frames in the same read.
    EXPECT_EQ(feed(zone_uni(0), { 0x00, 0x04, 0x00 }).value(), (Bytes { 0x04, 0x00 }));
    EXPECT_EQ(kind(zone_uni(0)), ZoneStreamKind::Control);
    // A two-byte type (0x41, a stream kind the session does not use) split over two reads.
    EXPECT_EQ(feed(zone_uni(1), { 0x40 }).value(), Bytes {});
    EXPECT_EQ(kind(zone_uni(1)), ZoneStreamKind::Untyped);
    EXPECT_EQ(feed(zone_uni(1), { 0x41, 0x07 }).value(), (Bytes { 0x07 }));
    EXPECT_EQ(kind(zone_uni(1)), ZoneStreamKind::Ignored);
    EXPECT_EQ(feed(zone_uni(2), { 0x02 }).value(), Bytes {});
    EXPECT_EQ(kind(zone_uni(2)), ZoneStreamKind::QpackEncoder);
    EXPECT_EQ(feed(zone_uni(3), { 0x03, 0x80 }).value(), (Bytes { 0x80 }));
    EXPECT_EQ(kind(zone_uni(3)), ZoneStreamKind::QpackDecoder);
    // A bidirectional stream of the zone carries nothing for the session.
    EXPECT_EQ(feed(1, { 0x00 }).value(), (Bytes { 0x00 }));
    EXPECT_EQ(kind(1), ZoneStreamKind::Ignored);
    EXPECT_EQ(kind(REQUEST), ZoneStreamKind::Request);
}

TEST_F(ZoneStreamTable, ClosedStreamsAreForgottenWhateverTheyWere)
{
    // A zone that opens streams and closes them before their type, or right after it, again and again.
    for (int64_t n = 0; n < 1000; ++n) {
        SCOPED_TRACE(n);
        Bytes const data = n % 3 == 0 ? Bytes {} : n % 3 == 1 ? Bytes { 0x40 } : Bytes { 0x21 };
        ASSERT_TRUE(feed(zone_uni(n), data).has_value());
        streams.closed(zone_uni(n));
        ASSERT_EQ(streams.size(), 1u);
    }
    // The one-only kinds go too once closed.
    ASSERT_TRUE(feed(zone_uni(1000), { 0x02 }).has_value());
    streams.closed(zone_uni(1000));
    EXPECT_EQ(streams.size(), 1u);
    EXPECT_NE(streams.find(REQUEST), nullptr);
}

TEST_F(ZoneStreamTable, ASecondStreamOfAOneOnlyKindIsRefusedEvenAfterTheFirstClosed)
{
    struct Case {
        uint8_t type;
        char const* error;
    };
    Case const cases[] = {
        { 0x00, "the zone opened a second control stream" },
        { 0x02, "the zone opened a second QPACK encoder stream" },
        { 0x03, "the zone opened a second QPACK decoder stream" },
    };
    int64_t n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(feed(zone_uni(n++), { c.type }).has_value());
        auto const second = feed(zone_uni(n), { c.type });
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), c.error);
        streams.closed(zone_uni(n++));
        streams.closed(zone_uni(n - 2));
        auto const after_close = feed(zone_uni(n), { c.type });
        ASSERT_FALSE(after_close.has_value());
        EXPECT_EQ(after_close.error(), c.error);
        streams.closed(zone_uni(n++));
    }
    // Streams of other kinds may come as often as the zone likes.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(feed(zone_uni(n++), { 0x21 }).has_value());
}

TEST_F(ZoneStreamTable, TheTableHoldsNoMoreThanItsBound)
{
    for (int64_t n = 0; n + 1 < static_cast<int64_t>(MAX_STREAMS); ++n)
        ASSERT_TRUE(feed(zone_uni(n), {}).has_value());
    EXPECT_EQ(streams.size(), MAX_STREAMS);
    auto const beyond = feed(zone_uni(100), { 0x21 });
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error(), "the zone keeps more than 9 streams open");
    EXPECT_EQ(streams.size(), MAX_STREAMS);
    // A stream already held is still read, and once one closes another may open.
    EXPECT_TRUE(feed(zone_uni(0), { 0x21 }).has_value());
    streams.closed(zone_uni(0));
    EXPECT_TRUE(feed(zone_uni(100), { 0x21 }).has_value());
}

}
}
