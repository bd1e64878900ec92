// The WebTransport transport's queues, its datagram send, its file requests and its one read.
#include "net/webtransport.h"

#include <string>
#include <utility>

namespace quellix::net {

namespace {

// Gives WebTransportErrc values their text. Only NotConnected maps to a generic condition,
// std::errc::not_connected, so a code compared with that errc matches only for NotConnected; every
// other code compares equal only to itself within this category.
class WebTransportCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "webtransport"; }

    std::string message(int code) const override
    {
        switch (static_cast<WebTransportErrc>(code)) {
        case WebTransportErrc::NotConnected:
            return "WebTransport is not connected";
        case WebTransportErrc::SessionClosed:
            return "the WebTransport session is closed";
        case WebTransportErrc::DatagramTooLarge:
            return "the datagram is larger than the WebTransport session accepts";
        case WebTransportErrc::StreamReset:
            return "the zone cut off the WebTransport stream";
        case WebTransportErrc::ConnectionLost:
            return "the WebTransport connection to the zone was lost";
        case WebTransportErrc::HandshakeFailed:
            return "the secure handshake with the zone failed";
        case WebTransportErrc::SessionRefused:
            return "the zone refused the WebTransport session";
        case WebTransportErrc::ProtocolViolation:
            return "the zone broke the WebTransport protocol";
        }
        // An integer that is not one of the enum's values falls out of the switch and gets this
        // text.
        return "unknown WebTransport error";
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        if (static_cast<WebTransportErrc>(code) == WebTransportErrc::NotConnected)
            return std::errc::not_connected;
        return { code, *this };
    }
};

}

std::error_category const& webtransport_category()
{
    // A function-local static is built once, on first use, even when threads race. Codes are told
    // apart by their category object, so every WebTransport code must name this one instance.
    static WebTransportCategory const category;
    return category;
}

std::error_code make_error_code(WebTransportErrc code) { return { static_cast<int>(code), webtransport_category() }; }

// --- Outgoing frames ---

bool OutgoingFrameQueue::push(std::vector<uint8_t> frame)
{
    {
        // A closed queue refuses the frame and returns false. The wake callback runs after the
        // lock is released, so a callback that calls take_all on the same thread does not block on
        // this mutex.
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_frames.push_back(std::move(frame));
    }
    if (m_wake)
        m_wake();
    return true;
}

std::vector<std::vector<uint8_t>> OutgoingFrameQueue::take_all()
{
    std::lock_guard lock(m_mutex);
    // Moves out every queued frame in push order and leaves the queue empty. Frames pushed after
    // the lock is released wait for the next call.
    std::vector<std::vector<uint8_t>> frames(
        std::make_move_iterator(m_frames.begin()), std::make_move_iterator(m_frames.end()));
    m_frames.clear();
    return frames;
}

void OutgoingFrameQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Frames not yet taken are discarded, and later pushes are refused.
    m_frames.clear();
}

bool OutgoingFrameQueue::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// --- The stream's bytes ---

void StreamReceiveQueue::push_bytes(std::vector<uint8_t> bytes)
{
    // Empty chunks are dropped, so a Bytes item from take never has zero bytes.
    if (bytes.empty())
        return;
    std::lock_guard lock(m_mutex);
    // Once the stream has ended, by an error or a close, further bytes are neither kept nor
    // counted.
    if (m_ended)
        return;
    // Holds the sum of the queued chunk sizes; take subtracts each chunk it hands out. Pushes of
    // 100 and 40 bytes give 140, and taking the first leaves 40.
    m_queued_bytes += bytes.size();
    m_chunks.push_back(std::move(bytes));
}

void StreamReceiveQueue::push_error(std::error_code error)
{
    std::lock_guard lock(m_mutex);
    // Only the first error is kept; a later one finds m_ended already set.
    if (m_ended)
        return;
    m_error = error;
    m_ended = true;
}

void StreamReceiveQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_ended = true;
}

StreamReceiveQueue::Item StreamReceiveQueue::take()
{
    Item item;
    {
        std::lock_guard lock(m_mutex);
        // Queued chunks come first, then a pending error, then Closed or Empty. Bytes that arrived
        // before an error are therefore all read before it.
        if (!m_chunks.empty()) {
            item.kind = Item::Kind::Bytes;
            item.bytes = std::move(m_chunks.front());
            m_chunks.pop_front();
            m_queued_bytes -= item.bytes.size();
        } else if (m_error) {
            // The error is delivered once; the stream then reads as closed.
            item.kind = Item::Kind::Error;
            item.error = *m_error;
            m_error.reset();
            return item;
        } else {
            // Closed after close() or once the error has been taken; Empty while the stream is
            // still open.
            item.kind = m_ended ? Item::Kind::Closed : Item::Kind::Empty;
            return item;
        }
    }
    // Runs outside the lock, with the taken chunk's size, and only for Bytes items; the other
    // kinds return above.
    if (m_on_taken)
        m_on_taken(item.bytes.size());
    return item;
}

std::size_t StreamReceiveQueue::queued_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_queued_bytes;
}

// --- Datagrams ---

bool DatagramReceiveQueue::push(ReceivedPacket datagram)
{
    std::lock_guard lock(m_mutex);
    // When the queue is full, the new datagram is refused and counted, and the ones already queued
    // stay.
    if (m_datagrams.size() >= WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY) {
        ++m_dropped_full;
        return false;
    }
    m_datagrams.push_back(std::move(datagram));
    return true;
}

std::optional<ReceivedPacket> DatagramReceiveQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_datagrams.empty())
        return std::nullopt;
    ReceivedPacket datagram = std::move(m_datagrams.front());
    m_datagrams.pop_front();
    return datagram;
}

uint64_t DatagramReceiveQueue::dropped_full() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped_full;
}

std::size_t DatagramReceiveQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_datagrams.size();
}

// --- The session ---

void WebTransportShared::establish(WebTransportSession* session)
{
    std::lock_guard lock(m_session_mutex);
    m_session = session;
    // Readiness follows the pointer, so establish(nullptr) also clears it. The release store pairs
    // with an acquire read of m_ready.
    m_ready.store(session != nullptr, std::memory_order_release);
}

void WebTransportShared::clear_session()
{
    std::lock_guard lock(m_session_mutex);
    m_session = nullptr;
}

WebTransport::~WebTransport()
{
    // The platform's thread goes first, so that it cannot put its session back into the slot afterwards.
    m_platform.reset();
    // Clearing the slot makes later sends fail with NotConnected. Closing the outgoing queue drops
    // the control frames still waiting and refuses new ones.
    if (m_shared) {
        m_shared->clear_session();
        m_shared->outgoing.close();
    }
}

Result<void, std::error_code> send_datagram(WebTransportShared& shared, std::span<uint8_t const> datagram)
{
    // The session is used under the same mutex that establish and clear_session take, so neither
    // can change the slot while a send is running.
    std::lock_guard lock(shared.m_session_mutex);
    if (shared.m_session == nullptr)
        return Unexpected(make_error_code(WebTransportErrc::NotConnected));
    return shared.m_session->send_datagram(datagram);
}

void send_control_frame(WebTransportShared& shared, std::string_view name, uint32_t checksum, uint16_t index,
    std::span<uint8_t const> request)
{
    (void)shared.outgoing.push(build_control_frame(name, checksum, index, request));
}

Result<std::optional<ReceivedPacket>, packet::ConnectError> receive_webtransport(
    WebTransportShared& shared, StreamFrameBuffer& frames, double now_ms)
{
    // Stream chunks are stamped with the time of this read and marked plain, so receive_datagram
    // counts them instead of decrypting them.
    auto const chunk_entry = [now_ms](packet::PacketBuffer chunk) {
        ReceivedPacket entry = ReceivedPacket::data(now_ms, chunk);
        entry.encrypted = false;
        return std::optional { entry };
    };
    // A frame of an unknown kind is dropped with nothing read: the whole frames behind it are read before more
    // bytes are taken, or a zone sending nothing else would have the buffer hold all it sent.
    auto const next_chunk = [&frames]() -> std::optional<packet::PacketBuffer> {
        do {
            if (auto chunk = read_stream_frames(frames))
                return chunk;
        } while (holds_whole_frame(frames));
        return std::nullopt;
    };

    if (auto chunk = next_chunk())
        return chunk_entry(*chunk);

    // Every read of the stream that waits is buffered until a chunk comes out, not one read per call: a frame
    // that arrives in many reads would otherwise come out one read per client tick, with the datagrams behind it
    // unread all that time. The stream's window bounds what can wait here.
    for (;;) {
        // Stream chunks take priority over datagrams, and one call returns at most one entry.
        auto item = shared.stream.take();
        switch (item.kind) {
        case StreamReceiveQueue::Item::Kind::Bytes:
            append_stream_bytes(frames, item.bytes);
            if (auto chunk = next_chunk())
                return chunk_entry(*chunk);
            continue;
        case StreamReceiveQueue::Item::Kind::Error:
            return Unexpected(packet::ConnectError { packet::ConnectError::Io { item.error } });
        case StreamReceiveQueue::Item::Kind::Closed:
            // A stream that ends without an error is reported as ProxyReceive.
            return Unexpected(packet::ConnectError { packet::ConnectError::ProxyReceive {} });
        case StreamReceiveQueue::Item::Kind::Empty:
            break;
        }
        // Reached only after Empty: the stream has nothing more for now, so the datagrams are
        // read.
        break;
    }

    // At most WEBTRANSPORT_DATAGRAMS_PER_RECEIVE datagrams are examined per call. Stale ones are
    // discarded, and any beyond the limit wait for the next call.
    for (std::size_t looked = 0; looked < WEBTRANSPORT_DATAGRAMS_PER_RECEIVE; ++looked) {
        auto datagram = shared.datagrams.take();
        if (!datagram)
            break;
        // The test is strict: a datagram whose age is exactly STALE_DATAGRAM_MS is still
        // delivered.
        if (now_ms - datagram->received_ms > STALE_DATAGRAM_MS)
            continue;
        // Datagrams keep their wire bytes, so receive_datagram decrypts them.
        datagram->encrypted = true;
        return std::optional { std::move(*datagram) };
    }
    return std::optional<ReceivedPacket> {};
}

}
