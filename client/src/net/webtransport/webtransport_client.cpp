// The WebTransport client session: QUIC (ngtcp2) with TLS (GnuTLS), HTTP/3's control and QPACK streams, the
// extended CONNECT that opens the session, the session's datagrams and its one bidirectional stream.
//
// What the zone sends is hostile: every frame on the control and request streams is capped
// (http3::MAX_FRAME_PAYLOAD), the file stream's bytes wait in the transport's queue only within the stream's
// flow-control window (room is granted as the connection takes them), datagrams longer than a zone packet are
// dropped, and the zone may open only a few streams of its own, whose bytes are read and discarded.
#include "webtransport/webtransport_client.h"

#include "base/thread.h"
#include "net/udp_socket.h"
#include "net/webtransport.h"
#include "webtransport/http3_frames.h"
#include "webtransport/webtransport_http3.h"
#include "webtransport/webtransport_log_targets.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <optional>

namespace quellix::net {

namespace {

// The file stream's receive window: the most the zone can have sent that the connection has not yet taken.
constexpr uint64_t FILE_STREAM_WINDOW = 1024 * 1024;
// Every other stream's window, and the connection's (the file stream's and the rest together).
constexpr uint64_t OTHER_STREAM_WINDOW = 64 * 1024;
// 2 MiB: one full file stream window plus as much again shared by every other stream.
constexpr uint64_t CONNECTION_WINDOW = 2 * FILE_STREAM_WINDOW;
// The control stream and the two QPACK streams, with room for a few more the zone may open and we ignore.
constexpr uint64_t ZONE_UNI_STREAMS = 8;
// The zone's streams held at once: what it may have open and the request's, twice over. Ended and closed streams
// leave the table, so only a zone that breaks the connection's limits reaches it.
constexpr std::size_t MAX_ZONE_STREAMS = 2 * (ZONE_UNI_STREAMS + 1);
// The largest datagram frame taken: a zone packet with its prefix, with room to spare.
constexpr uint64_t MAX_DATAGRAM_FRAME = 1200;
// Datagrams waiting for the thread to send them; when more come, the oldest is dropped (newer news matters more).
constexpr std::size_t MAX_DATAGRAMS_WAITING = 256;
// Sent to the zone as max_idle_timeout. When it runs out, the timer reports NGTCP2_ERR_IDLE_CLOSE,
// which handle_library_error turns into ConnectionLost.
constexpr std::chrono::seconds IDLE_TIMEOUT { 60 };
// Given to ngtcp2's settings. Running out is reported as NGTCP2_ERR_HANDSHAKE_TIMEOUT and becomes
// HandshakeFailed.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT { 10 };
// Packets read or written in one round before the other direction gets its turn.
constexpr int PACKETS_PER_ROUND = 256;
// Large enough for the largest UDP payload, so no received datagram is cut short.
constexpr std::size_t RECEIVE_BUFFER_BYTES = 65536;
// The application close code sent when end_session records an error; a clean end sends H3_NO_ERROR
// instead.
constexpr uint64_t H3_GENERAL_PROTOCOL_ERROR = 0x101;
// TLS 1.3 only, without the middlebox compatibility mode, with the ciphers QUIC defines.
constexpr char const* TLS_PRIORITY = "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
                                     "+CHACHA20-POLY1305:%DISABLE_TLS13_COMPAT_MODE";

// Every timestamp handed to ngtcp2 comes from this monotonic clock, including settings.initial_ts,
// so expiries compare correctly with later calls.
ngtcp2_tstamp now_ns()
{
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Fills connection ids, stateless reset tokens and ngtcp2's random requests from GnuTLS's
// generator.
void random_bytes(uint8_t* destination, std::size_t length)
{
    if (gnutls_rnd(GNUTLS_RND_RANDOM, destination, length) != 0)
        std::fill_n(destination, length, uint8_t { 0 });
}

bool is_ip_literal(std::string_view host)
{
    // Any colon means IPv6, and only digits and dots means IPv4. set_up sends no TLS server name
    // for such a host but still checks the certificate against it. An empty host also matches, but
    // parse_webtransport_url refuses empty hosts.
    return host.find(':') != std::string_view::npos
        || std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Stream data written to QUIC stays here until the zone acknowledges it: the library resends from it.
class SendStream {
public:
    // An id of -1 marks a stream not yet opened. send_stream and write_packets skip such streams.
    explicit SendStream(int64_t id = -1)
        : m_id(id)
    {
    }
    int64_t id() const { return m_id; }
    void append(std::vector<uint8_t> bytes)
    {
        // Empty appends are ignored, so no stored chunk is ever empty. `m_end` is the stream
        // offset just past all appended bytes.
        if (bytes.empty())
            return;
        m_end += bytes.size();
        m_chunks.push_back(std::move(bytes));
    }
    bool has_unwritten() const { return m_written < m_end; }
    // The unwritten bytes, at most `capacity` vectors of them.
    std::size_t unwritten(ngtcp2_vec* vectors, std::size_t capacity) const
    {
        std::size_t count = 0;
        uint64_t offset = m_base;
        // The walk starts at `m_base`, the offset of the first kept chunk. Fully written chunks
        // are skipped, and a partly written one starts after its written part. Example: chunks of
        // 10 and 5 bytes from base 0 with 12 written skip the first chunk entirely and give the
        // last 3 bytes of the second.
        for (auto const& chunk : m_chunks) {
            uint64_t const chunk_end = offset + chunk.size();
            if (chunk_end > m_written && count < capacity) {
                std::size_t const skip = static_cast<std::size_t>(std::max(m_written, offset) - offset);
                // ngtcp2_vec holds a non-const pointer, which is why the const is cast away here.
                vectors[count].base = const_cast<uint8_t*>(chunk.data() + skip);
                vectors[count].len = chunk.size() - skip;
                ++count;
            }
            offset = chunk_end;
        }
        return count;
    }
    // Only the write offset moves; the bytes stay in `m_chunks` until acknowledged.
    void wrote(uint64_t count) { m_written += count; }
    void acknowledged(uint64_t through)
    {
        // Only whole chunks ending at or before `through` are dropped, so a partly acknowledged
        // chunk stays. Example: chunks of 10 and 5 from base 0 with an acknowledgement through 12
        // drop the first chunk, move the base to 10 and keep the second.
        while (!m_chunks.empty() && m_base + m_chunks.front().size() <= through) {
            m_base += m_chunks.front().size();
            m_chunks.pop_front();
        }
    }
    // Set when ngtcp2 refuses the stream's data. write_packets clears it at the start of each
    // call, so the stream is tried again every round.
    bool blocked { false };

private:
    int64_t m_id;
    std::deque<std::vector<uint8_t>> m_chunks;
    uint64_t m_base { 0 };
    uint64_t m_written { 0 };
    uint64_t m_end { 0 };
};

// How the session ended, for the transport's stream.
struct SessionEnd {
    // None: a clean end.
    std::optional<WebTransportErrc> error;
};

// Created and set up on the caller's thread. start() then runs round() on its own thread until the
// session ends, and then finish(). The connection's thread uses it only through send_datagram,
// once establish_session has put it in the shared session slot.
class QuicWebTransportClient final : public WebTransportPlatform, public WebTransportSession {
public:
    QuicWebTransportClient(WebTransportUrl url, UdpSocket socket, base::Clock const& clock,
        std::shared_ptr<SocketWaker> waker, std::shared_ptr<std::atomic<uint64_t>> stream_taken)
        : m_url(std::move(url))
        , m_socket(std::move(socket))
        , m_clock(clock)
        , m_waker(std::move(waker))
        , m_stream_taken(std::move(stream_taken))
        , m_receive_buffer(RECEIVE_BUFFER_BYTES)
    {
    }

    ~QuicWebTransportClient() override
    {
        // Stopping comes first: the flag plus a wake end the socket wait, and the join lets
        // finish() run before anything is freed. The QUIC connection is deleted before the TLS
        // session it holds as its native handle.
        m_stop.store(true, std::memory_order_release);
        m_waker->wake();
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection != nullptr)
            ngtcp2_conn_del(m_connection);
        if (m_tls != nullptr)
            gnutls_deinit(m_tls);
        if (m_credentials != nullptr)
            gnutls_certificate_free_credentials(m_credentials);
    }

    QuicWebTransportClient(QuicWebTransportClient const&) = delete;
    QuicWebTransportClient& operator=(QuicWebTransportClient const&) = delete;

    Result<void, std::string> set_up(std::string const& trusted_pem);
    Result<void, std::error_code> start(std::shared_ptr<WebTransportShared> shared);

    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        // The limit is 0 until open_http3 stores the zone's, so before that every non-empty
        // datagram is DatagramTooLarge.
        if (datagram.size() > m_max_datagram_payload.load(std::memory_order_acquire))
            return Unexpected(make_error_code(WebTransportErrc::DatagramTooLarge));
        {
            std::lock_guard lock(m_datagram_mutex);
            if (m_datagrams_closed)
                return Unexpected(make_error_code(WebTransportErrc::SessionClosed));
            // A full queue loses its oldest datagram. The 257th datagram pushed before the thread
            // takes any evicts the first.
            if (m_datagrams_out.size() >= MAX_DATAGRAMS_WAITING)
                m_datagrams_out.pop_front();
            m_datagrams_out.emplace_back(datagram.begin(), datagram.end());
        }
        // The wake happens after the lock is released. It ends the session thread's wait so that
        // write_packets sends the datagram this round.
        m_waker->wake();
        return {};
    }

private:
    // ngtcp2's callbacks.
    static ngtcp2_conn* connection_of(ngtcp2_crypto_conn_ref* reference)
    {
        // GnuTLS's session pointer is `m_connection_reference` (set in set_up), which is how
        // ngtcp2's crypto helpers find this connection.
        return static_cast<QuicWebTransportClient*>(reference->user_data)->m_connection;
    }
    static void on_rand(uint8_t* destination, std::size_t length, ngtcp2_rand_ctx const*)
    {
        random_bytes(destination, length);
    }
    static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* id, uint8_t* token, std::size_t length, void*)
    {
        // The new id gets `length` random bytes, and its stateless reset token is random as well.
        random_bytes(id->data, length);
        id->datalen = length;
        random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        return 0;
    }
    static int on_handshake_completed(ngtcp2_conn*, void* self)
    {
        // Only a flag here; after_read opens HTTP/3 later in the same round, outside ngtcp2's
        // callback.
        static_cast<QuicWebTransportClient*>(self)->m_handshake_completed = true;
        return 0;
    }
    static int on_stream_data(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t, uint8_t const* data,
        std::size_t length, void* self, void*)
    {
        return static_cast<QuicWebTransportClient*>(self)->stream_data(
            stream_id, std::span(data, length), (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
    }
    static int on_acked(ngtcp2_conn*, int64_t stream_id, uint64_t offset, uint64_t length, void* self, void*)
    {
        // `offset + length` is the end of the acknowledged range. Acknowledgements for streams
        // this client does not send on are ignored.
        if (auto* stream = static_cast<QuicWebTransportClient*>(self)->send_stream(stream_id))
            stream->acknowledged(offset + length);
        return 0;
    }
    static int on_stream_reset(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t, void* self, void*)
    {
        static_cast<QuicWebTransportClient*>(self)->stream_reset(stream_id);
        return 0;
    }
    static int on_stream_close(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t, void* self, void*)
    {
        static_cast<QuicWebTransportClient*>(self)->stream_closed(stream_id, flags);
        return 0;
    }
    static int on_datagram(ngtcp2_conn*, uint32_t, uint8_t const* data, std::size_t length, void* self)
    {
        static_cast<QuicWebTransportClient*>(self)->datagram(std::span(data, length));
        return 0;
    }

    SendStream* send_stream(int64_t id)
    {
        // The `id >= 0` test keeps an unopened stream, whose id is -1, from matching a lookup of
        // -1.
        for (auto* stream : { &m_control, &m_qpack_encoder, &m_qpack_decoder, &m_request, &m_file_stream }) {
            if (stream->id() == id && id >= 0)
                return stream;
        }
        return nullptr;
    }

    void run();
    bool round();
    void grant_stream_room();
    void take_frames();
    bool read_packets();
    bool write_packets();
    bool send_packet(std::span<uint8_t const> packet);
    void after_read();
    void open_http3();
    void request_session();
    void establish_session();
    int stream_data(int64_t stream_id, std::span<uint8_t const> data, bool fin);
    void stream_reset(int64_t stream_id);
    void stream_closed(int64_t stream_id, uint32_t flags);
    void datagram(std::span<uint8_t const> datagram);
    void consumed(int64_t stream_id, std::size_t count);

    // The session ends: with an error, or cleanly; `detail` says why in the log.
    void end_session(std::optional<WebTransportErrc> error, std::string const& detail);
    void fail(WebTransportErrc error, std::string const& detail) { end_session(error, detail); }
    void end_cleanly(std::string const& detail) { end_session(std::nullopt, detail); }
    void handle_library_error(int code, std::string_view where);
    void hand_over_file_bytes();
    void finish();

    WebTransportUrl m_url;
    UdpSocket m_socket;
    base::Clock const& m_clock;
    std::shared_ptr<SocketWaker> m_waker;
    // The running total of file stream bytes the connection has taken, added to by the shared
    // stream queue's callback. grant_stream_room compares it with `m_stream_granted`.
    std::shared_ptr<std::atomic<uint64_t>> m_stream_taken;
    std::shared_ptr<WebTransportShared> m_shared;
    base::Thread m_thread;
    std::atomic<bool> m_stop { false };

    // Datagrams from the connection's thread.
    std::mutex m_datagram_mutex;
    std::deque<std::vector<uint8_t>> m_datagrams_out;
    bool m_datagrams_closed { false };
    // Written on the session thread by open_http3 and read on the connection's thread by
    // send_datagram, hence atomic.
    std::atomic<std::size_t> m_max_datagram_payload { 0 };

    // The rest belongs to the session thread (set up before it starts).
    SocketAddress m_local_address;
    SocketAddress m_peer_address;
    gnutls_certificate_credentials_t m_credentials { nullptr };
    gnutls_session_t m_tls { nullptr };
    // Pairs connection_of with this object, so the TLS layer can reach `m_connection`.
    ngtcp2_crypto_conn_ref m_connection_reference { connection_of, this };
    ngtcp2_conn* m_connection { nullptr };
    std::vector<uint8_t> m_receive_buffer;
    // Sized in set_up to the path's largest payload, and at least 1500 bytes.
    std::vector<uint8_t> m_send_buffer;

    bool m_handshake_completed { false };
    bool m_http3_open { false };
    bool m_session_requested { false };
    bool m_session_established { false };
    // Set only once, by end_session. Every step of round() stops as soon as it is set.
    std::optional<SessionEnd> m_end;
    // How much of `m_stream_taken` has already been granted back to the zone as window.
    uint64_t m_stream_granted { 0 };
    // Owned by the session thread. write_packets moves datagrams in from `m_datagrams_out` under
    // the lock and sends from here without it.
    std::deque<std::vector<uint8_t>> m_datagrams_unsent;
    // File stream bytes read in this round, handed to the connection together.
    std::vector<uint8_t> m_file_bytes;
    bool m_file_stream_ended { false };
    // How the connection is closed when the thread ends: none when it is already closed (by the zone, or idle).
    std::optional<ngtcp2_connection_close_error> m_close;

    SendStream m_control;
    SendStream m_qpack_encoder;
    SendStream m_qpack_decoder;
    SendStream m_request;
    SendStream m_file_stream;
    // The zone's HTTP/3 streams, its answer, the session's capsules and QPACK.
    std::unique_ptr<WebTransportHttp3> m_http3;
};

Result<void, std::string> QuicWebTransportClient::set_up(std::string const& trusted_pem)
{
    // The connected socket's two addresses become ngtcp2's path, for both creating the connection
    // and reading packets.
    auto local = m_socket.local_address();
    auto peer = m_socket.peer_address();
    if (!local || !peer)
        return Unexpected((local ? peer.error() : local.error()).message());
    m_local_address = *local;
    m_peer_address = *peer;

    // TLS: the zone's certificate is verified against the trusted certificates and the URL's host.
    if (gnutls_certificate_allocate_credentials(&m_credentials) != 0)
        return Unexpected(std::string("no TLS credentials"));
    // An empty PEM means the system's certificate authorities are used. Otherwise only the given
    // certificates are loaded.
    if (trusted_pem.empty()) {
        if (gnutls_certificate_set_x509_system_trust(m_credentials) <= 0)
            return Unexpected(std::string("no trusted certificate authorities on this system"));
    } else {
        gnutls_datum_t const pem { reinterpret_cast<unsigned char*>(const_cast<char*>(trusted_pem.data())),
            static_cast<unsigned int>(trusted_pem.size()) };
        if (gnutls_certificate_set_x509_trust_mem(m_credentials, &pem, GNUTLS_X509_FMT_PEM) <= 0)
            return Unexpected(std::string("no certificate in the trusted certificates given"));
    }
    // QUIC carries no TLS EndOfEarlyData message, hence the flag.
    if (gnutls_init(&m_tls, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA) != 0)
        return Unexpected(std::string("no TLS session"));
    if (ngtcp2_crypto_gnutls_configure_client_session(m_tls) != 0
        || gnutls_priority_set_direct(m_tls, TLS_PRIORITY, nullptr) != 0
        || gnutls_credentials_set(m_tls, GNUTLS_CRD_CERTIFICATE, m_credentials) != 0)
        return Unexpected(std::string("the TLS session could not be configured"));
    gnutls_session_set_ptr(m_tls, &m_connection_reference);
    // "h3" is the only protocol offered, and it is mandatory; open_http3 checks it was selected.
    gnutls_datum_t const alpn { reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2 };
    if (gnutls_alpn_set_protocols(m_tls, &alpn, 1, GNUTLS_ALPN_MANDATORY) != 0)
        return Unexpected(std::string("the TLS session could not be configured"));
    if (!is_ip_literal(m_url.host)
        && gnutls_server_name_set(m_tls, GNUTLS_NAME_DNS, m_url.host.data(), m_url.host.size()) != 0)
        return Unexpected(std::string("the TLS session could not be configured"));
    // The certificate is checked against the URL's host, IP literals included.
    gnutls_session_set_verify_cert(m_tls, m_url.host.c_str(), 0);

    // QUIC.
    ngtcp2_callbacks callbacks {};
    // The handshake, packet protection, key update and retry callbacks are ngtcp2's own GnuTLS
    // helpers. The ones set after them route events to this object.
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = on_rand;
    callbacks.get_new_connection_id = on_new_connection_id;
    callbacks.handshake_completed = on_handshake_completed;
    callbacks.recv_stream_data = on_stream_data;
    callbacks.acked_stream_data_offset = on_acked;
    callbacks.stream_reset = on_stream_reset;
    callbacks.stream_close = on_stream_close;
    callbacks.recv_datagram = on_datagram;

    // The first destination id and our source id are random, with lengths of 18 and 16 bytes.
    ngtcp2_cid destination {};
    ngtcp2_cid source {};
    destination.datalen = 18;
    random_bytes(destination.data, destination.datalen);
    source.datalen = 16;
    random_bytes(source.data, source.datalen);

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now_ns();
    settings.handshake_timeout
        = static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(HANDSHAKE_TIMEOUT).count());
    // The windows never grow past what is set here, so the unread bytes stay bounded.
    settings.max_stream_window = FILE_STREAM_WINDOW;
    settings.max_window = CONNECTION_WINDOW;

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // The request stream and the file stream are both opened by us, so both get the file stream's
    // window. The window for streams the zone opens is small.
    params.initial_max_stream_data_bidi_local = FILE_STREAM_WINDOW;
    params.initial_max_stream_data_bidi_remote = OTHER_STREAM_WINDOW;
    params.initial_max_stream_data_uni = OTHER_STREAM_WINDOW;
    params.initial_max_data = CONNECTION_WINDOW;
    // The zone may open no bidirectional stream, and at most ZONE_UNI_STREAMS unidirectional ones.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = ZONE_UNI_STREAMS;
    params.max_idle_timeout
        = static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(IDLE_TIMEOUT).count());
    // Bounds the datagram frames the zone may send us.
    params.max_datagram_frame_size = MAX_DATAGRAM_FRAME;

    ngtcp2_path const path {
        { reinterpret_cast<ngtcp2_sockaddr*>(m_local_address.storage.data()), m_local_address.length },
        { reinterpret_cast<ngtcp2_sockaddr*>(m_peer_address.storage.data()), m_peer_address.length },
        nullptr,
    };
    // `this` is the user data that the static callbacks cast back.
    int const created = ngtcp2_conn_client_new(&m_connection, &destination, &source, &path, NGTCP2_PROTO_VER_V1,
        &callbacks, &settings, &params, nullptr, this);
    if (created != 0)
        return Unexpected(fmt::format("the QUIC connection could not be created: {}", ngtcp2_strerror(created)));
    ngtcp2_conn_set_tls_native_handle(m_connection, m_tls);
    m_send_buffer.resize(std::max<std::size_t>(ngtcp2_conn_get_path_max_tx_udp_payload_size(m_connection), 1500));

    // A failure here ends set_up, and the session thread is never started.
    auto http3 = WebTransportHttp3::create(MAX_ZONE_STREAMS);
    if (!http3)
        return Unexpected(std::move(http3).error());
    m_http3 = std::move(*http3);
    return {};
}

Result<void, std::error_code> QuicWebTransportClient::start(std::shared_ptr<WebTransportShared> shared)
{
    // `m_shared` is set before the thread is spawned, because run() uses it from the start.
    m_shared = std::move(shared);
    auto thread = base::Thread::spawn(std::string(WEBTRANSPORT_THREAD_NAME), [this] { run(); });
    if (!thread)
        return Unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    m_thread = std::move(*thread);
    return {};
}

void QuicWebTransportClient::run()
{
    // finish() always runs once the loop ends, whatever ended it.
    while (round()) { }
    finish();
}

// One turn of the session thread: the connection's requests, the packets to send, a wait, what arrived, the
// timers. False once the session is over.
bool QuicWebTransportClient::round()
{
    if (m_stop.load(std::memory_order_acquire)) {
        // The client ends the session: a clean close, which the zone hears at once.
        if (!m_end)
            end_cleanly("the client closed the session");
        return false;
    }
    // Room is granted and frames are queued before writing, so window updates and new requests go
    // out in this round's packets.
    grant_stream_room();
    take_frames();
    if (!write_packets() || m_end)
        return false;

    // UINT64_MAX means no timer is pending. The wait is capped at one second, and nanoseconds are
    // rounded up to whole milliseconds so it does not end just before the expiry. Example: 1.5 ms
    // left waits 2 ms, and an expiry already passed waits 0.
    ngtcp2_tstamp const expiry = ngtcp2_conn_get_expiry(m_connection);
    ngtcp2_tstamp const now = now_ns();
    auto wait = std::chrono::milliseconds(1000);
    if (expiry != UINT64_MAX) {
        uint64_t const until = expiry > now ? expiry - now : 0;
        wait = std::min(wait, std::chrono::milliseconds((until + 999'999) / 1'000'000));
    }
    // The waker cuts the wait short when the connection sends a datagram, pushes a frame, takes
    // stream bytes or stops the client.
    auto const waited = m_socket.wait_readable(wait, *m_waker);
    if (!waited) {
        fail(WebTransportErrc::ConnectionLost, waited.error().message());
        return false;
    }
    if (waited->readable) {
        // The bytes are handed over even when reading failed, so whatever arrived before the
        // failure still reaches the connection ahead of the stream's end.
        bool const read = read_packets();
        hand_over_file_bytes();
        if (!read)
            return false;
    }
    if (m_end)
        return false;
    after_read();
    if (m_end)
        return false;

    // This runs ngtcp2's timers: retransmission, the idle timeout and the handshake timeout.
    int const expired = ngtcp2_conn_handle_expiry(m_connection, now_ns());
    if (expired != 0) {
        handle_library_error(expired, "timer");
        return false;
    }
    return !m_end;
}

void QuicWebTransportClient::grant_stream_room()
{
    // The total only grows, and the difference since the last grant widens the file stream's limit
    // and the connection's together. Example: taken 3000 after 1000 were granted extends both by
    // 2000 and records 3000. Nothing is granted before the file stream is opened.
    uint64_t const taken = m_stream_taken->load(std::memory_order_acquire);
    if (taken == m_stream_granted || m_file_stream.id() < 0)
        return;
    uint64_t const more = taken - m_stream_granted;
    m_stream_granted = taken;
    ngtcp2_conn_extend_max_stream_offset(m_connection, m_file_stream.id(), more);
    ngtcp2_conn_extend_max_offset(m_connection, more);
}

void QuicWebTransportClient::take_frames()
{
    // Frames wait in the outgoing queue until the session is established. After that they follow
    // the stream header that establish_session appended.
    if (!m_session_established)
        return;
    for (auto& frame : m_shared->outgoing.take_all())
        m_file_stream.append(std::move(frame));
}

bool QuicWebTransportClient::read_packets()
{
    ngtcp2_path const path {
        { reinterpret_cast<ngtcp2_sockaddr*>(m_local_address.storage.data()), m_local_address.length },
        { reinterpret_cast<ngtcp2_sockaddr*>(m_peer_address.storage.data()), m_peer_address.length },
        nullptr,
    };
    for (int packets = 0; packets < PACKETS_PER_ROUND; ++packets) {
        auto const received = m_socket.try_receive(m_receive_buffer);
        if (!received) {
            fail(WebTransportErrc::ConnectionLost, received.error().message());
            return false;
        }
        // No datagram is waiting: the round goes on to its other steps.
        if (!*received)
            return true;
        ngtcp2_pkt_info const info {};
        int const read
            = ngtcp2_conn_read_pkt(m_connection, &path, &info, m_receive_buffer.data(), **received, now_ns());
        // A callback may already have ended the session (the read then failed with a callback
        // error); returning here keeps the reason that callback gave.
        if (m_end)
            return false;
        if (read != 0) {
            handle_library_error(read, "read");
            return false;
        }
    }
    return true;
}

void QuicWebTransportClient::after_read()
{
    // The steps happen in order, each at most once because its flag is set first: the handshake
    // completes, our HTTP/3 streams open, the zone's settings arrive, and the CONNECT request goes
    // out.
    if (m_handshake_completed && !m_http3_open)
        open_http3();
    if (m_http3_open && m_http3->settings_seen() && !m_session_requested)
        request_session();
}

void QuicWebTransportClient::open_http3()
{
    m_http3_open = true;
    // The zone must speak HTTP/3 and take datagrams large enough for a zone packet.
    gnutls_datum_t protocol {};
    if (gnutls_alpn_get_selected_protocol(m_tls, &protocol) != 0 || protocol.size != 2
        || std::memcmp(protocol.data, "h3", 2) != 0) {
        fail(WebTransportErrc::SessionRefused, "the zone does not speak HTTP/3");
        return;
    }
    ngtcp2_transport_params const* remote = ngtcp2_conn_get_remote_transport_params(m_connection);
    uint64_t const frame_limit = remote != nullptr ? remote->max_datagram_frame_size : 0;
    // A DATAGRAM frame: its type, its length, the quarter stream id (one byte for session 0), the payload.
    std::size_t const overhead = 1 + 2 + 1;
    // The zone's frame limit has to cover the 4 bytes of overhead plus a whole zone packet. The
    // payload limit is the frame limit minus 4, capped at MAX_DATAGRAM_FRAME; for example, a zone
    // limit of 65535 gives min(65531, 1200) = 1200. A zone that set no limit has 0 and is refused.
    if (frame_limit <= overhead + packet::MAX_PACKET_BYTES) {
        fail(WebTransportErrc::SessionRefused, fmt::format("the zone takes datagrams of {} bytes only", frame_limit));
        return;
    }
    m_max_datagram_payload.store(
        std::min<std::size_t>(static_cast<std::size_t>(frame_limit - overhead), MAX_DATAGRAM_FRAME),
        std::memory_order_release);

    // The three unidirectional streams are opened in order as control, QPACK encoder and QPACK
    // decoder. The zone's initial stream limit decides whether all three fit.
    int64_t ids[3] {};
    for (auto& id : ids) {
        if (ngtcp2_conn_open_uni_stream(m_connection, &id, nullptr) != 0) {
            fail(WebTransportErrc::SessionRefused, "the zone allows too few streams for HTTP/3");
            return;
        }
    }
    m_control = SendStream(ids[0]);
    m_qpack_encoder = SendStream(ids[1]);
    m_qpack_decoder = SendStream(ids[2]);
    std::vector<uint8_t> control;
    // The control stream begins with its type and then our SETTINGS frame. The QPACK stream types
    // are below 64, so as single bytes they are already their one-byte varint form.
    http3::append_varint(control, http3::STREAM_CONTROL);
    auto const settings = http3::build_settings_frame(http3::client_settings());
    control.insert(control.end(), settings.begin(), settings.end());
    m_control.append(std::move(control));
    m_qpack_encoder.append({ static_cast<uint8_t>(http3::STREAM_QPACK_ENCODER) });
    m_qpack_decoder.append({ static_cast<uint8_t>(http3::STREAM_QPACK_DECODER) });
}

void QuicWebTransportClient::request_session()
{
    m_session_requested = true;
    auto const& support = m_http3->support();
    if (!support.complete()) {
        fail(WebTransportErrc::SessionRefused,
            fmt::format("the zone's settings do not offer WebTransport (extended CONNECT {}, datagrams {}, "
                        "WebTransport {})",
                support.extended_connect, support.datagrams, support.webtransport));
        return;
    }
    // The request stream's id becomes the session id, used for the datagram prefix and the file
    // stream's header.
    int64_t id = -1;
    if (ngtcp2_conn_open_bidi_stream(m_connection, &id, nullptr) != 0) {
        fail(WebTransportErrc::SessionRefused, "the zone allows no request stream");
        return;
    }
    m_request = SendStream(id);
    auto request = m_http3->request_session(id, m_url.authority, m_url.path);
    if (!request) {
        fail(WebTransportErrc::ProtocolViolation, request.error());
        return;
    }
    // In write_packets' fixed order the encoder stream comes before the request stream, so its
    // instructions are offered first.
    m_qpack_encoder.append(std::move(request->encoder_instructions));
    m_request.append(std::move(request->headers_frame));
}

void QuicWebTransportClient::establish_session()
{
    int64_t id = -1;
    // This is reached from stream_data once the zone has accepted the request. The file stream is
    // our second bidirectional stream, opened on that request.
    if (ngtcp2_conn_open_bidi_stream(m_connection, &id, nullptr) != 0) {
        fail(WebTransportErrc::SessionRefused, "the zone allows no stream for the session");
        return;
    }
    m_file_stream = SendStream(id);
    m_file_stream.append(http3::webtransport_stream_header(static_cast<uint64_t>(m_request.id())));
    // The flag is set before the shared slot, because datagrams and outgoing frames are taken only
    // once it is set. The slot also makes the transport ready for the handshake.
    m_session_established = true;
    WEBTRANSPORT_CLIENT_LOG.info("WebTransport session to {} established", m_url.authority);
    m_shared->establish(this);
}

std::string tls_failure_text(gnutls_session_t tls, ngtcp2_conn* connection)
{
    // A certificate verification failure is described first, using GnuTLS's own text, which is
    // freed after copying. Otherwise the TLS alert is named, or given by its number if GnuTLS has
    // no name for it.
    unsigned int const status = gnutls_session_get_verify_cert_status(tls);
    if (status != 0) {
        gnutls_datum_t text {};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
            std::string const result(reinterpret_cast<char const*>(text.data), text.size);
            gnutls_free(text.data);
            return result;
        }
        return "the zone's certificate is not trusted";
    }
    uint8_t const alert = ngtcp2_conn_get_tls_alert(connection);
    char const* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
    return fmt::format("TLS alert {}", name != nullptr ? name : std::to_string(alert));
}

int QuicWebTransportClient::stream_data(int64_t stream_id, std::span<uint8_t const> data, bool fin)
{
    // File stream bytes are not marked consumed here. Their window grows only as the connection
    // takes them, through grant_stream_room, so what waits stays within FILE_STREAM_WINDOW.
    if (stream_id == m_file_stream.id() && m_session_established) {
        // The file stream's bytes wait for the connection; their room is granted when it takes them.
        m_file_bytes.insert(m_file_bytes.end(), data.begin(), data.end());
        m_file_stream_ended = m_file_stream_ended || fin;
        return 0;
    }
    // Every other stream's bytes are consumed at once, because they are read through HTTP/3
    // immediately and nothing of them is kept.
    consumed(stream_id, data.size());

    auto read = m_http3->read(stream_id, data, fin);
    // QPACK decoder instructions are queued even when the read failed.
    m_qpack_decoder.append(m_http3->take_decoder_instructions());
    if (!read) {
        fail(read.error().error, read.error().detail);
        // A callback failure makes ngtcp2_conn_read_pkt fail; read_packets then sees `m_end` and
        // keeps this reason.
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    if (read->accepted) {
        establish_session();
        if (m_end)
            return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    if (read->ended)
        end_cleanly(*read->ended);
    return 0;
}

void QuicWebTransportClient::stream_reset(int64_t stream_id)
{
    // A reset of the file stream is always a failure. For other streams, the HTTP/3 layer decides
    // whether the reset matters.
    if (stream_id == m_file_stream.id())
        fail(WebTransportErrc::StreamReset, "the zone reset the session's stream");
    else if (auto failure = m_http3->reset(stream_id))
        fail(failure->error, failure->detail);
}

void QuicWebTransportClient::stream_closed(int64_t stream_id, uint32_t)
{
    // The file stream's end arrives as FIN in stream_data, so its close is not passed to the
    // HTTP/3 layer.
    if (stream_id != m_file_stream.id())
        m_http3->closed(stream_id);
}

void QuicWebTransportClient::datagram(std::span<uint8_t const> datagram)
{
    // Datagrams before the session is established are dropped. Afterwards each one is stamped with
    // the clock at arrival, and a full queue drops and counts it.
    if (!m_session_established)
        return;
    // The zone's datagram: only one of this session, no longer than a zone packet, is handed over.
    auto const payload = m_http3->session_datagram(datagram);
    if (!payload)
        return;
    m_shared->datagrams.push(ReceivedPacket::data(m_clock.now_ms(), packet::PacketBuffer::copy_of(*payload)));
}

void QuicWebTransportClient::consumed(int64_t stream_id, std::size_t count)
{
    // Both limits slide forward by the bytes just read, so the zone's room on that stream and on
    // the connection stays constant.
    ngtcp2_conn_extend_max_stream_offset(m_connection, stream_id, count);
    ngtcp2_conn_extend_max_offset(m_connection, count);
}

void QuicWebTransportClient::hand_over_file_bytes()
{
    // One push per round carries every file byte read in it. The stream's end is recorded only
    // after those bytes, so the connection reads them before the close.
    if (!m_file_bytes.empty())
        m_shared->stream.push_bytes(std::exchange(m_file_bytes, {}));
    if (m_file_stream_ended && !m_end)
        end_cleanly("the zone ended the session's stream");
}

bool QuicWebTransportClient::write_packets()
{
    {
        // Datagrams move to the thread's own deque under the lock. The deque stays bounded by
        // dropping its oldest entry.
        std::lock_guard lock(m_datagram_mutex);
        while (!m_datagrams_out.empty()) {
            if (m_datagrams_unsent.size() >= MAX_DATAGRAMS_WAITING)
                m_datagrams_unsent.pop_front();
            m_datagrams_unsent.push_back(std::move(m_datagrams_out.front()));
            m_datagrams_out.pop_front();
        }
    }
    for (auto* stream : { &m_control, &m_qpack_encoder, &m_qpack_decoder, &m_request, &m_file_stream })
        stream->blocked = false;

    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info {};
    ngtcp2_tstamp const now = now_ns();
    // Before the request stream exists its id is -1, which is clamped to 0. Datagrams are sent
    // only after establish_session anyway.
    auto const prefix = http3::datagram_prefix(static_cast<uint64_t>(std::max<int64_t>(m_request.id(), 0)));
    for (int packets = 0; packets < PACKETS_PER_ROUND; ++packets) {
        // Waiting datagrams take the packets before stream data does, one datagram per packet.
        if (m_session_established && !m_datagrams_unsent.empty()) {
            auto const& datagram = m_datagrams_unsent.front();
            std::array<ngtcp2_vec, 2> const parts { { { const_cast<uint8_t*>(prefix.data()), prefix.size() },
                { const_cast<uint8_t*>(datagram.data()), datagram.size() } } };
            int accepted = 0;
            ngtcp2_ssize const written = ngtcp2_conn_writev_datagram(m_connection, &storage.path, &info,
                m_send_buffer.data(), m_send_buffer.size(), &accepted, NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, parts.data(),
                parts.size(), now);
            if (written == NGTCP2_ERR_INVALID_ARGUMENT) {
                // Larger than the zone takes: it could never go.
                m_datagrams_unsent.pop_front();
                continue;
            }
            if (written < 0) {
                handle_library_error(static_cast<int>(written), "datagram write");
                return false;
            }
            // A packet may be written without carrying the datagram (accepted is 0). The datagram
            // then stays at the front for the next packet.
            if (accepted != 0)
                m_datagrams_unsent.pop_front();
            if (written == 0)
                return true; // the congestion window is full: the rest waits for acknowledgements
            if (!send_packet(std::span(m_send_buffer).first(static_cast<std::size_t>(written))))
                return false;
            continue;
        }

        // The first stream in fixed order with unwritten bytes and no block is chosen. With none,
        // stream -1 still lets ngtcp2 write acknowledgements and its own control frames.
        SendStream* stream = nullptr;
        for (auto* candidate : { &m_control, &m_qpack_encoder, &m_qpack_decoder, &m_request, &m_file_stream }) {
            if (candidate->id() >= 0 && candidate->has_unwritten() && !candidate->blocked) {
                stream = candidate;
                break;
            }
        }
        std::array<ngtcp2_vec, 16> vectors {};
        // At most 16 chunks are offered per packet; the rest go in later packets.
        std::size_t const count = stream != nullptr ? stream->unwritten(vectors.data(), vectors.size()) : 0;
        ngtcp2_ssize stream_written = -1;
        ngtcp2_ssize const written = ngtcp2_conn_writev_stream(m_connection, &storage.path, &info, m_send_buffer.data(),
            m_send_buffer.size(), &stream_written, NGTCP2_WRITE_STREAM_FLAG_NONE, stream != nullptr ? stream->id() : -1,
            vectors.data(), count, now);
        if (written < 0) {
            // A stream blocked by flow control or shut for writing is marked, and the same packet
            // slot goes to the next stream.
            if (stream != nullptr
                && (written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR)) {
                stream->blocked = true;
                continue;
            }
            handle_library_error(static_cast<int>(written), "write");
            return false;
        }
        // `stream_written` stays -1 when the packet carried none of the stream's bytes.
        if (stream != nullptr && stream_written > 0)
            stream->wrote(static_cast<uint64_t>(stream_written));
        // Zero means ngtcp2 has nothing more to send now.
        if (written == 0)
            return true;
        if (!send_packet(std::span(m_send_buffer).first(static_cast<std::size_t>(written))))
            return false;
    }
    // More may be waiting: take another round at once rather than at the next timer.
    m_waker->wake();
    return true;
}

bool QuicWebTransportClient::send_packet(std::span<uint8_t const> packet)
{
    auto const sent = m_socket.send(packet);
    if (sent)
        return true;
    // A full send buffer loses the packet as the network would; QUIC sends it again.
    if (sent.error() == std::errc::resource_unavailable_try_again || sent.error() == std::errc::no_buffer_space)
        return true;
    fail(WebTransportErrc::ConnectionLost, sent.error().message());
    return false;
}

void QuicWebTransportClient::end_session(std::optional<WebTransportErrc> error, std::string const& detail)
{
    // The first reason wins, and later ends are ignored.
    if (m_end)
        return;
    if (error)
        WEBTRANSPORT_CLIENT_LOG.error("WebTransport session to {} failed: {}", m_url.authority, detail);
    else
        WEBTRANSPORT_CLIENT_LOG.info("WebTransport session to {} ended: {}", m_url.authority, detail);
    m_end = SessionEnd { error };
    // Unless a closer reason was set, the connection is closed as an HTTP/3 application closes it.
    if (!m_close) {
        ngtcp2_connection_close_error close;
        ngtcp2_connection_close_error_default(&close);
        ngtcp2_connection_close_error_set_application_error(
            &close, error ? H3_GENERAL_PROTOCOL_ERROR : http3::H3_NO_ERROR, nullptr, 0);
        m_close = close;
    }
}

void QuicWebTransportClient::handle_library_error(int code, std::string_view where)
{
    ngtcp2_connection_close_error close;
    ngtcp2_connection_close_error_default(&close);
    switch (code) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING: {
        // The zone closed the connection; nothing more is sent.
        ngtcp2_connection_close_error received;
        ngtcp2_conn_get_connection_close_error(m_connection, &received);
        // A clean close is H3_NO_ERROR at the application level or transport error code 0.
        // Anything else is ConnectionLost with the zone's code.
        bool const clean = (received.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION
                               && received.error_code == http3::H3_NO_ERROR)
            || (received.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT && received.error_code == 0);
        if (clean)
            end_cleanly("the zone closed the connection");
        else
            fail(WebTransportErrc::ConnectionLost,
                fmt::format("the zone closed the connection with error {:#x}", received.error_code));
        // After fail, the application close that end_session set is dropped: the connection is
        // already closing, so finish() sends nothing.
        m_close.reset();
        return;
    }
    case NGTCP2_ERR_IDLE_CLOSE:
        fail(WebTransportErrc::ConnectionLost, "the zone stopped answering");
        m_close.reset();
        return;
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
        fail(WebTransportErrc::HandshakeFailed, "the zone did not complete the handshake in time");
        m_close.reset();
        return;
    case NGTCP2_ERR_DROP_CONN:
        fail(WebTransportErrc::ConnectionLost, "the connection was dropped");
        m_close.reset();
        return;
    case NGTCP2_ERR_CRYPTO:
        // The TLS failure's transport close is set before fail, so end_session keeps it instead of
        // an HTTP/3 one.
        ngtcp2_connection_close_error_set_transport_error_liberr(&close, code, nullptr, 0);
        m_close = close;
        fail(WebTransportErrc::HandshakeFailed, tls_failure_text(m_tls, m_connection));
        return;
    case NGTCP2_ERR_CALLBACK_FAILURE:
        // One of ours already said why.
        if (!m_end)
            fail(WebTransportErrc::ProtocolViolation, fmt::format("{}: the session could not go on", where));
        return;
    default:
        ngtcp2_connection_close_error_set_transport_error_liberr(&close, code, nullptr, 0);
        m_close = close;
        fail(WebTransportErrc::ProtocolViolation, fmt::format("{}: {}", where, ngtcp2_strerror(code)));
        return;
    }
}

void QuicWebTransportClient::finish()
{
    // Bytes read in the last round are handed over before the stream's end is pushed below.
    hand_over_file_bytes();
    // One close packet is sent, unless the connection is already closing or draining. Its send
    // result is ignored because nothing follows it.
    if (m_close && !ngtcp2_conn_is_in_closing_period(m_connection)
        && !ngtcp2_conn_is_in_draining_period(m_connection)) {
        ngtcp2_path_storage storage;
        ngtcp2_path_storage_zero(&storage);
        ngtcp2_pkt_info info {};
        ngtcp2_ssize const written = ngtcp2_conn_write_connection_close(
            m_connection, &storage.path, &info, m_send_buffer.data(), m_send_buffer.size(), &*m_close, now_ns());
        if (written > 0)
            (void)m_socket.send(std::span(m_send_buffer).first(static_cast<std::size_t>(written)));
    }
    {
        // Once closed, send_datagram answers SessionClosed, and datagrams still waiting are
        // dropped.
        std::lock_guard lock(m_datagram_mutex);
        m_datagrams_closed = true;
        m_datagrams_out.clear();
    }
    m_shared->clear_session();
    // An error is delivered after the bytes already queued, and a clean end closes the stream
    // queue. The outgoing queue is closed last, so later file requests are dropped.
    if (m_end && m_end->error)
        m_shared->stream.push_error(make_error_code(*m_end->error));
    else
        m_shared->stream.close();
    m_shared->outgoing.close();
}

}

Result<WebTransportUrl, std::string> parse_webtransport_url(std::string_view url)
{
    constexpr std::string_view SCHEME = "https://";
    if (!url.starts_with(SCHEME))
        return Unexpected(std::string("it does not begin with https://"));
    // The URL comes from the one who starts the session, not the zone; still, nothing in it may break the
    // request's header fields.
    for (char const c : url) {
        // Space, every control byte and DEL are refused; bytes from 0x80 up pass.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return Unexpected(std::string("it holds a blank or a control character"));
    }
    std::string_view rest = url.substr(SCHEME.size());
    std::size_t const path_start = rest.find_first_of("/?#");
    std::string_view const host_port = rest.substr(0, path_start);
    std::string_view path = path_start == std::string_view::npos ? std::string_view("/") : rest.substr(path_start);
    if (path.find('#') != std::string_view::npos)
        return Unexpected(std::string("it has a fragment"));
    if (host_port.find('@') != std::string_view::npos)
        return Unexpected(std::string("it names a user"));

    WebTransportUrl parsed;
    std::string_view port_text;
    bool has_port = false;
    bool const ipv6 = host_port.starts_with('[');
    // A bracketed host is stored without its brackets, and the authority puts them back. Anything
    // after ']' other than a ':' port is refused.
    if (ipv6) {
        std::size_t const close = host_port.find(']');
        if (close == std::string_view::npos)
            return Unexpected(std::string("its IPv6 address has no closing bracket"));
        parsed.host = std::string(host_port.substr(1, close - 1));
        std::string_view const after = host_port.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return Unexpected(std::string("something follows its IPv6 address"));
        has_port = !after.empty();
        port_text = has_port ? after.substr(1) : std::string_view {};
    } else {
        std::size_t const colon = host_port.find(':');
        parsed.host = std::string(host_port.substr(0, colon));
        has_port = colon != std::string_view::npos;
        port_text = has_port ? host_port.substr(colon + 1) : std::string_view {};
        // A second colon without brackets, as in a bare IPv6 address, is refused.
        if (port_text.find(':') != std::string_view::npos)
            return Unexpected(std::string("an IPv6 address must be in brackets"));
    }
    if (parsed.host.empty())
        return Unexpected(std::string("it names no host"));
    if (has_port && port_text.empty())
        return Unexpected(std::string("its port is empty"));
    if (!port_text.empty()) {
        unsigned int port = 0;
        // The whole text must be digits forming 1 to 65535, so "0", "65536", "+1" and "1x" are
        // refused. Without a port, the port field keeps its default.
        auto const [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (error != std::errc {} || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
            return Unexpected(fmt::format("its port {} is not a number from 1 to 65535", port_text));
        parsed.port = static_cast<uint16_t>(port);
    }
    // The authority always carries the port, whether or not the URL gave one.
    parsed.authority = fmt::format("{}{}{}:{}", ipv6 ? "[" : "", parsed.host, ipv6 ? "]" : "", parsed.port);
    parsed.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return parsed;
}

Result<Transport, packet::ConnectError> open_webtransport(WebTransportOptions options)
{
    auto const message
        = [](std::string text) { return packet::ConnectError { packet::ConnectError::Message { std::move(text) } }; };
    auto url = parse_webtransport_url(options.url);
    if (!url)
        return Unexpected(
            message(fmt::format("the WebTransport URL {:?} is not usable: {}", options.url, url.error())));
    // The UDP socket is opened to the URL's host and port before anything else is built.
    auto socket = TRY(UdpSocket::open(url->host, url->port));
    auto waker = SocketWaker::create();
    if (!waker)
        return Unexpected(packet::ConnectError { packet::ConnectError::Io { waker.error() } });
    auto shared_waker = std::make_shared<SocketWaker>(std::move(*waker));
    auto taken = std::make_shared<std::atomic<uint64_t>>(0);
    // The first callback wakes the session thread for new outgoing work. The second adds the bytes
    // taken to the shared total before waking, so grant_stream_room sees the new total.
    auto shared = std::make_shared<WebTransportShared>([shared_waker] { shared_waker->wake(); },
        [shared_waker, taken](std::size_t count) {
            taken->fetch_add(count, std::memory_order_acq_rel);
            shared_waker->wake();
        });

    WEBTRANSPORT_CLIENT_LOG.info("Opening a WebTransport session to {}", url->authority);
    auto client
        = std::make_unique<QuicWebTransportClient>(*url, std::move(socket), *options.clock, shared_waker, taken);
    if (auto set_up = client->set_up(options.trusted_certificates_pem); !set_up)
        return Unexpected(message(fmt::format("WebTransport to {}: {}", url->authority, set_up.error())));
    if (auto started = client->start(shared); !started)
        return Unexpected(packet::ConnectError { packet::ConnectError::Io { started.error() } });
    // The transport owns both the shared part and the client. Dropping it destroys the client,
    // which stops and joins the session thread.
    return Transport::webtransport(WebTransport(std::move(shared), std::move(client)));
}

}
