// The test zone's QUIC server and its HTTP/3 and WebTransport side.
#include "support/test_zone/webtransport_zone.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quellix::test {

namespace {

// HTTP/3 and WebTransport numbers, as the zone knows them.
enum : uint64_t {
    // Numbers for frame types and stream types as they appear on the wire; the zone only acts on
    // the ones named here.
    H3_DATA = 0x00,
    H3_HEADERS = 0x01,
    H3_SETTINGS = 0x04,
    // Stream-type codes are the first varint on a peer's unidirectional stream; stream_data strips
    // that varint before parsing the rest.
    UNI_CONTROL = 0x00,
    UNI_QPACK_ENCODER = 0x02,
    UNI_QPACK_DECODER = 0x03,
    // A bidirectional stream starting with WT_BIDI_SIGNAL is followed by a varint session id,
    // which stream_data compares with session_id.
    WT_BIDI_SIGNAL = 0x41,
    NO_ERROR_CODE = 0x100,
};

// A zone frame is a 4-byte little-endian payload length, then one control byte, then the payload;
// for example 03 00 00 00 01 announces a 3-byte payload with control 1.
constexpr std::size_t ZONE_FRAME_HEADER = 5;
// A file request payload starts with a 16-byte name, a 4-byte little-endian checksum and a 2-byte
// little-endian index (16 + 4 + 2 = 22); any bytes after that are the request body.
constexpr std::size_t ZONE_REQUEST_FIXED = 22;
// 4 MiB flow-control window per stream; the connection-wide window is four of these.
constexpr uint64_t WINDOW = 4 * 1024 * 1024;

// Monotonic nanoseconds, the unit every ngtcp2 timestamp here is given in, for reads, writes and
// expiry checks.
uint64_t clock_ns()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Random bytes for connection ids, stateless reset tokens and ngtcp2's rand callback; the GnuTLS
// result code is not looked at.
void fill_random(uint8_t* out, std::size_t count) { (void)gnutls_rnd(GNUTLS_RND_NONCE, out, count); }

// The zone's variable-length integers: the length code goes in the top two bits of the first byte.
void put_varint(std::vector<uint8_t>& out, uint64_t value)
{
    // Picks the smallest of 1, 2, 4 or 8 bytes; for example 300 is above 63 but not above 16383,
    // so it takes 2 bytes with code 1 and is written as 0x41 0x2C.
    int bytes = value <= 63 ? 1 : value <= 16383 ? 2 : value <= 1073741823 ? 4 : 8;
    uint8_t const code = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
    // Bytes go out most significant first, so the length code lands in the first byte written.
    for (int i = bytes - 1; i >= 0; --i) {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        // Only the first byte written gets the code, placed over its top two bits.
        if (i == bytes - 1)
            byte = static_cast<uint8_t>((byte & 0x3F) | (code << 6));
        out.push_back(byte);
    }
}

// Reads one varint at position and advances position only on success; false means the buffer ends
// before the number does, so callers leave the bytes buffered and wait for more.
bool take_varint(std::vector<uint8_t> const& in, std::size_t& position, uint64_t& value)
{
    if (position >= in.size())
        return false;
    // The top two bits, 0 to 3, select 1, 2, 4 or 8 bytes; a first byte of 0x41 means 2 bytes.
    std::size_t const bytes = std::size_t { 1 } << (in[position] >> 6);
    if (in.size() - position < bytes)
        return false;
    // The low six bits of the first byte start the value and each later byte shifts it left by 8:
    // 0x41 0x2C gives 1 * 256 + 44 = 300.
    value = in[position] & 0x3Fu;
    for (std::size_t i = 1; i < bytes; ++i)
        value = value * 256 + in[position + i];
    position += bytes;
    return true;
}

// Little-endian 32-bit read; callers check that four bytes exist from at before calling.
uint32_t u32_at(std::vector<uint8_t> const& in, std::size_t at)
{
    return in[at] | (uint32_t { in[at + 1] } << 8) | (uint32_t { in[at + 2] } << 16) | (uint32_t { in[at + 3] } << 24);
}

}

// Holds one QUIC connection from a single client along with its HTTP/3 and WebTransport state. The
// carrier's public methods queue data with write or datagrams_out and then call flush, while
// receive and serve_for run serve, which reads packets, fires timers and flushes in a loop.
// Incoming streams are classified in stream_data and parsed into arrivals.
struct WebTransportZoneCarrier::Server {
    // Bytes written on a stream, kept whole until the session ends: the library resends from them.
    struct Outgoing {
        int64_t id { -1 };
        // Pairs of a chunk owned by kept and how many of its bytes ngtcp2 has already taken; the
        // front pair is the next to send.
        std::deque<std::pair<std::vector<uint8_t> const*, std::size_t>> unwritten;
        // fin means the stream should be finished; fin_written records that a packet carrying FIN
        // was produced, so flush stops picking the stream.
        bool fin { false };
        bool fin_written { false };
    };
    // Role of a peer-opened stream, decided in stream_data from its leading varint or varints; it
    // stays Unknown until those bytes are complete.
    enum class Kind {
        Unknown,
        Control,
        Encoder,
        Decoder,
        Request,
        Session,
        Other,
    };
    struct Incoming {
        Kind kind { Kind::Unknown };
        // Bytes received but not yet parsed; complete frames are erased from the front, and
        // partial ones stay until more data arrives.
        std::vector<uint8_t> bytes;
        bool settings_seen { false };
    };

    WebTransportZoneOptions options;
    // Non-blocking UDP socket bound to loopback; it serves both receiving and sending.
    int socket { -1 };
    sockaddr_in local {};
    // Address of the sender of the packet that created the connection; every packet is sent there.
    sockaddr_storage client {};
    socklen_t client_length { 0 };
    gnutls_certificate_credentials_t credentials { nullptr };
    gnutls_session_t tls { nullptr };
    // Lets ngtcp2's GnuTLS glue get from the TLS session back to the connection; its user_data is
    // this Server.
    ngtcp2_crypto_conn_ref reference {};
    ngtcp2_conn* connection { nullptr };
    nghttp3_qpack_encoder* encoder { nullptr };
    nghttp3_qpack_decoder* decoder { nullptr };
    // Set by the handshake callback; flush then opens the HTTP/3 streams once, guarded by
    // opened_streams.
    bool handshake_done { false };
    bool opened_streams { false };
    // True once a CONNECT request has been accepted; datagrams are neither accepted nor sent
    // before that.
    bool session { false };
    std::optional<std::string> path_asked;
    // Stream id of the accepted CONNECT request; datagrams carry it divided by four as their
    // prefix.
    int64_t session_id { -1 };
    // Bidirectional stream the client opened with the session signal; send_stream_bytes and
    // end_stream write on it and throw while it is -1.
    int64_t session_stream { -1 };
    // Filled only when a packet read reports draining or closing, from the connection's close
    // error.
    std::optional<uint64_t> close_code;
    // Once set, packets are still pulled off the socket but dropped, and flush, timers and serve's
    // expiry wait stop touching the connection.
    bool closed { false };

    // Owns every chunk ever queued; Outgoing holds raw pointers into these vectors, so entries
    // must not be removed while any stream still refers to them.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
    std::map<int64_t, Outgoing> outgoing;
    std::map<int64_t, Incoming> incoming;
    // Payloads without the session prefix; flush adds the prefix when packing each one.
    std::deque<std::vector<uint8_t>> datagrams_out;
    // Datagrams and parsed file requests in arrival order, waiting for receive to hand them out
    // one by one.
    std::deque<ZoneCarrier::Arrival> arrivals;
    // One buffer for both received packets and packets ngtcp2 builds for sending; 65536 bytes
    // holds any UDP payload.
    std::array<uint8_t, 65536> buffer {};

    explicit Server(WebTransportZoneOptions zone_options)
        : options(std::move(zone_options))
    {
        // Non-blocking, so read_all's loop ends when no packet is waiting instead of hanging.
        socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            throw std::runtime_error("webtransport zone socket");
        // The port stays zero from value initialisation, so the kernel picks a free one;
        // getsockname reads it back for port().
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("webtransport zone bind");
        socklen_t length = sizeof local;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);

        // Certificate and key come from the PEM text in options; a bad pair makes construction
        // throw.
        gnutls_certificate_allocate_credentials(&credentials);
        gnutls_datum_t const certificate { reinterpret_cast<unsigned char*>(
                                               options.certificates.zone_certificate_pem.data()),
            static_cast<unsigned>(options.certificates.zone_certificate_pem.size()) };
        gnutls_datum_t const key { reinterpret_cast<unsigned char*>(options.certificates.zone_key_pem.data()),
            static_cast<unsigned>(options.certificates.zone_key_pem.size()) };
        if (gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM) != 0)
            throw std::runtime_error("webtransport zone certificate");
        // Both QPACK sides are created with a dynamic table capacity of zero.
        nghttp3_qpack_encoder_new(&encoder, 0, nghttp3_mem_default());
        nghttp3_qpack_decoder_new(&decoder, 0, 0, nghttp3_mem_default());
    }

    // The connection is deleted before the GnuTLS session it holds as its native handle.
    ~Server()
    {
        if (connection != nullptr)
            ngtcp2_conn_del(connection);
        if (tls != nullptr)
            gnutls_deinit(tls);
        gnutls_certificate_free_credentials(credentials);
        nghttp3_qpack_encoder_del(encoder);
        nghttp3_qpack_decoder_del(decoder);
        ::close(socket);
    }

    // The returned path points into this object's local and client fields, so it stays valid only
    // while those fields do.
    ngtcp2_path path()
    {
        return { { reinterpret_cast<ngtcp2_sockaddr*>(&local), sizeof local },
            { reinterpret_cast<ngtcp2_sockaddr*>(&client), client_length }, nullptr };
    }

    // --- Accepting the client's connection ---

    bool accept(uint8_t const* packet, std::size_t packet_length)
    {
        // ngtcp2_accept rejects packets that cannot start a connection; false makes read_all skip
        // the packet and treat the next one as a candidate first packet.
        ngtcp2_pkt_hd header {};
        if (ngtcp2_accept(&header, packet, packet_length) != 0)
            return false;
        // Server-side GnuTLS session set up for QUIC by ngtcp2's helper, limited to TLS 1.3, with
        // ALPN h3 required.
        gnutls_init(&tls, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA);
        ngtcp2_crypto_gnutls_configure_server_session(tls);
        gnutls_priority_set_direct(tls, "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE", nullptr);
        gnutls_credentials_set(tls, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_datum_t const h3 { reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2 };
        gnutls_alpn_set_protocols(tls, &h3, 1, GNUTLS_ALPN_MANDATORY);
        // Must be set before the handshake, since the crypto callbacks look up the connection
        // through the session pointer set just below.
        reference
            = { [](ngtcp2_crypto_conn_ref* self) { return static_cast<Server*>(self->user_data)->connection; }, this };
        gnutls_session_set_ptr(tls, &reference);

        // Crypto callbacks come from ngtcp2's GnuTLS library; the lambdas reach this Server
        // through the user_data pointer passed to ngtcp2_conn_server_new.
        ngtcp2_callbacks callbacks {};
        callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
        callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
        callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
        callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
        callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
        callbacks.update_key = ngtcp2_crypto_update_key_cb;
        callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
        callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
        callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
        callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
        callbacks.rand = [](uint8_t* out, std::size_t count, ngtcp2_rand_ctx const*) { fill_random(out, count); };
        // Each new connection id and its stateless reset token are filled with random bytes of the
        // length ngtcp2 asks for.
        callbacks.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* id, uint8_t* token, std::size_t length, void*) {
            fill_random(id->data, length);
            id->datalen = length;
            fill_random(token, NGTCP2_STATELESS_RESET_TOKENLEN);
            return 0;
        };
        callbacks.handshake_completed = [](ngtcp2_conn*, void* self) {
            static_cast<Server*>(self)->handshake_done = true;
            return 0;
        };
        // Always returns 0, so no stream data ever fails the connection; stream_data returns
        // flow-control credit itself.
        callbacks.recv_stream_data = [](ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, uint8_t const* data,
                                         std::size_t length, void* self, void*) {
            static_cast<Server*>(self)->stream_data(id, data, length, (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
            return 0;
        };
        callbacks.recv_datagram = [](ngtcp2_conn*, uint32_t, uint8_t const* data, std::size_t length, void* self) {
            static_cast<Server*>(self)->datagram(data, length);
            return 0;
        };

        ngtcp2_settings settings;
        ngtcp2_settings_default(&settings);
        settings.initial_ts = clock_ns();
        ngtcp2_transport_params params;
        ngtcp2_transport_params_default(&params);
        // The client may open up to four streams of each direction at first.
        params.initial_max_streams_bidi = 4;
        params.initial_max_streams_uni = 4;
        params.initial_max_stream_data_bidi_local = WINDOW;
        params.initial_max_stream_data_bidi_remote = WINDOW;
        params.initial_max_stream_data_uni = WINDOW;
        params.initial_max_data = 4 * WINDOW;
        // 60 seconds, expressed in nanoseconds as ngtcp2 expects.
        params.max_idle_timeout = 60ull * 1000 * 1000 * 1000;
        params.max_datagram_frame_size = 1200;
        // A server must echo the client's original destination connection id in its transport
        // parameters, so it is taken from the accepted header.
        params.original_dcid = header.dcid;
        // The server's own 16-byte random connection id.
        ngtcp2_cid own {};
        own.datalen = 16;
        fill_random(own.data, own.datalen);
        ngtcp2_path const here = path();
        if (ngtcp2_conn_server_new(
                &connection, &header.scid, &own, &here, header.version, &callbacks, &settings, &params, nullptr, this)
            != 0)
            throw std::runtime_error("webtransport zone connection");
        ngtcp2_conn_set_tls_native_handle(connection, tls);
        return true;
    }

    // --- Reading ---

    void read_all()
    {
        // Drains every waiting packet; on the non-blocking socket recvfrom returns -1 once none
        // remain, which ends the loop.
        for (;;) {
            sockaddr_storage from {};
            socklen_t from_length = sizeof from;
            ssize_t const got
                = ::recvfrom(socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (got <= 0)
                return;
            if (closed)
                continue;
            // The first packet, from whoever sends it, fixes the client address and creates the
            // connection; later packets are read with that stored path whatever their sender.
            if (connection == nullptr) {
                client = from;
                client_length = from_length;
                if (!accept(buffer.data(), static_cast<std::size_t>(got)))
                    continue;
            }
            ngtcp2_path const here = path();
            ngtcp2_pkt_info const info {};
            int const read = ngtcp2_conn_read_pkt(
                connection, &here, &info, buffer.data(), static_cast<std::size_t>(got), clock_ns());
            // Draining or closing means a close frame was sent or received; its error code is kept
            // for client_close_code. Any other read error marks the connection closed without a
            // code.
            if (read == NGTCP2_ERR_DRAINING || read == NGTCP2_ERR_CLOSING) {
                ngtcp2_connection_close_error error;
                ngtcp2_conn_get_connection_close_error(connection, &error);
                close_code = error.error_code;
                closed = true;
            } else if (read != 0) {
                closed = true;
            }
        }
    }

    // Returns flow-control credit for bytes as soon as they arrive, on the stream and on the
    // connection, because they are buffered in incoming rather than held by the library.
    void consumed(int64_t id, std::size_t length)
    {
        ngtcp2_conn_extend_max_stream_offset(connection, id, length);
        ngtcp2_conn_extend_max_offset(connection, length);
    }

    void stream_data(int64_t id, uint8_t const* data, std::size_t length, bool fin)
    {
        consumed(id, length);
        // operator[] creates the entry on a stream's first data.
        Incoming& stream = incoming[id];
        stream.bytes.insert(stream.bytes.end(), data, data + length);
        // Classification waits until the leading varint is complete; until then the bytes stay
        // buffered.
        if (stream.kind == Kind::Unknown) {
            std::size_t position = 0;
            uint64_t first = 0;
            if (!take_varint(stream.bytes, position, first))
                return;
            // Bit 0x2 of a QUIC stream id marks a unidirectional stream.
            bool const unidirectional = (id & 0x2) != 0;
            if (unidirectional) {
                stream.kind = first == UNI_CONTROL ? Kind::Control
                    : first == UNI_QPACK_ENCODER   ? Kind::Encoder
                    : first == UNI_QPACK_DECODER   ? Kind::Decoder
                                                   : Kind::Other;
                // The stream-type varint is removed, so only frame or instruction bytes remain.
                stream.bytes.erase(stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(position));
            } else if (first == WT_BIDI_SIGNAL) {
                uint64_t owner = 0;
                if (!take_varint(stream.bytes, position, owner))
                    return;
                stream.kind = static_cast<int64_t>(owner) == session_id ? Kind::Session : Kind::Other;
                if (stream.kind == Kind::Session)
                    session_stream = id;
                stream.bytes.erase(stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(position));
            } else {
                // Any other bidirectional stream is treated as a request stream carrying HTTP/3
                // frames.
                stream.kind = Kind::Request;
            }
        }
        switch (stream.kind) {
        case Kind::Control:
        case Kind::Request:
            read_h3_frames(id, stream);
            break;
        case Kind::Encoder:
            // The client's encoder stream feeds this side's decoder, and its decoder stream feeds
            // this side's encoder; the buffer is cleared after each hand-off.
            nghttp3_qpack_decoder_read_encoder(decoder, stream.bytes.data(), stream.bytes.size());
            stream.bytes.clear();
            break;
        case Kind::Decoder:
            nghttp3_qpack_encoder_read_decoder(encoder, stream.bytes.data(), stream.bytes.size());
            stream.bytes.clear();
            break;
        case Kind::Session:
            read_zone_frames(stream);
            break;
        case Kind::Other:
        case Kind::Unknown:
            // Bytes on streams of no interest are discarded as they come.
            stream.bytes.clear();
            break;
        }
        (void)fin;
    }

    void read_h3_frames(int64_t id, Incoming& stream)
    {
        // Pulls each complete type, length and payload frame from the front and returns at the
        // first incomplete one; for example bytes 01 02 AA BB give a HEADERS frame with payload AA
        // BB.
        for (;;) {
            std::size_t position = 0;
            uint64_t type = 0;
            uint64_t length = 0;
            if (!take_varint(stream.bytes, position, type) || !take_varint(stream.bytes, position, length)
                || stream.bytes.size() - position < length)
                return;
            std::vector<uint8_t> const payload(stream.bytes.begin() + static_cast<std::ptrdiff_t>(position),
                stream.bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
            stream.bytes.erase(
                stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
            if (stream.kind == Kind::Control && type == H3_SETTINGS)
                stream.settings_seen = true;
            // Each HEADERS frame on a request stream gets a reply; DATA and other frame types are
            // dropped.
            if (stream.kind == Kind::Request && type == H3_HEADERS)
                answer_request(id, payload);
        }
    }

    // Decodes the header block and answers 200 for a WebTransport CONNECT over https to
    // options.path, or 404 otherwise, then marks the session on acceptance.
    void answer_request(int64_t id, std::vector<uint8_t> const& block)
    {
        nghttp3_qpack_stream_context* context = nullptr;
        nghttp3_qpack_stream_context_new(&context, id, nghttp3_mem_default());
        std::map<std::string, std::string> fields;
        std::size_t position = 0;
        for (;;) {
            nghttp3_qpack_nv field {};
            uint8_t flags = 0;
            // The final argument 1 tells the decoder the block is complete; each call consumes
            // read bytes and emits at most one field.
            auto const read = nghttp3_qpack_decoder_read_request(
                decoder, context, &field, &flags, block.data() + position, block.size() - position, 1);
            if (read < 0)
                break;
            position += static_cast<std::size_t>(read);
            if ((flags & NGHTTP3_QPACK_DECODE_FLAG_EMIT) != 0) {
                auto const name = nghttp3_rcbuf_get_buf(field.name);
                auto const value = nghttp3_rcbuf_get_buf(field.value);
                fields[std::string(reinterpret_cast<char const*>(name.base), name.len)]
                    = std::string(reinterpret_cast<char const*>(value.base), value.len);
                nghttp3_rcbuf_decref(field.name);
                nghttp3_rcbuf_decref(field.value);
            }
            // Stops on the final field or when a call consumes nothing, so the loop cannot spin.
            if ((flags & NGHTTP3_QPACK_DECODE_FLAG_FINAL) != 0 || read == 0)
                break;
        }
        nghttp3_qpack_stream_context_del(context);
        // operator[] inserts an empty value for a missing field, so a request without :path
        // records an empty string.
        path_asked = fields[":path"];
        bool const accepted = fields[":method"] == "CONNECT" && fields[":protocol"] == "webtransport"
            && fields[":scheme"] == "https" && fields[":path"] == options.path;
        char const* status = accepted ? "200" : "404";
        // The name and value lengths, 7 and 3, match ":status" and the three-digit status.
        nghttp3_nv response[] { { reinterpret_cast<uint8_t*>(const_cast<char*>(":status")),
            reinterpret_cast<uint8_t*>(const_cast<char*>(status)), 7, 3, NGHTTP3_NV_FLAG_NONE } };
        nghttp3_buf prefix;
        nghttp3_buf body;
        nghttp3_buf instructions;
        nghttp3_buf_init(&prefix);
        nghttp3_buf_init(&body);
        nghttp3_buf_init(&instructions);
        // The header block is the prefix plus the body; the instruction buffer is freed without
        // being written.
        nghttp3_qpack_encoder_encode(encoder, &prefix, &body, &instructions, id, response, 1);
        std::vector<uint8_t> block_out(prefix.pos, prefix.last);
        block_out.insert(block_out.end(), body.pos, body.last);
        nghttp3_buf_free(&prefix, nghttp3_mem_default());
        nghttp3_buf_free(&body, nghttp3_mem_default());
        nghttp3_buf_free(&instructions, nghttp3_mem_default());
        std::vector<uint8_t> frame;
        put_varint(frame, H3_HEADERS);
        put_varint(frame, block_out.size());
        frame.insert(frame.end(), block_out.begin(), block_out.end());
        // A rejected request has its stream finished along with the 404, while an accepted one
        // stays open as the session.
        write(id, std::move(frame), !accepted);
        if (accepted) {
            session = true;
            session_id = id;
        }
    }

    void read_zone_frames(Incoming& stream)
    {
        // Each pass needs the full 5-byte header and then the whole payload; a partial frame stays
        // buffered. Only control byte 1 with at least 22 payload bytes becomes a file request, and
        // other complete frames are dropped.
        while (stream.bytes.size() >= ZONE_FRAME_HEADER) {
            uint32_t const length = u32_at(stream.bytes, 0);
            if (stream.bytes.size() < ZONE_FRAME_HEADER + length)
                return;
            std::vector<uint8_t> const payload(stream.bytes.begin() + ZONE_FRAME_HEADER,
                stream.bytes.begin() + static_cast<std::ptrdiff_t>(ZONE_FRAME_HEADER + length));
            uint8_t const control = stream.bytes[4];
            stream.bytes.erase(
                stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(ZONE_FRAME_HEADER + length));
            if (control != 1 || payload.size() < ZONE_REQUEST_FIXED)
                continue;
            CarriedFileRequest request;
            // The name field is 16 bytes, cut at the first NUL through strlen; with no NUL all 16
            // bytes are kept.
            request.name.assign(payload.begin(), payload.begin() + 16);
            request.name.resize(std::strlen(request.name.c_str()));
            request.checksum = u32_at(payload, 16);
            request.index = static_cast<uint16_t>(payload[20] | (payload[21] << 8));
            request.request.assign(payload.begin() + ZONE_REQUEST_FIXED, payload.end());
            // A file request arrival carries an empty datagram.
            arrivals.push_back({ {}, std::move(request) });
        }
    }

    void datagram(uint8_t const* data, std::size_t length)
    {
        std::vector<uint8_t> const bytes(data, data + length);
        std::size_t position = 0;
        uint64_t quarter = 0;
        // Datagrams start with the session stream id divided by four, as a varint; a session on
        // stream 4 gives prefix 01. Datagrams arriving before the session, or with another prefix,
        // are dropped.
        if (!session || !take_varint(bytes, position, quarter) || quarter * 4 != static_cast<uint64_t>(session_id))
            return;
        arrivals.push_back(
            { std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(position), bytes.end()), std::nullopt });
    }

    // --- Writing ---

    void write(int64_t id, std::vector<uint8_t> bytes, bool fin = false)
    {
        // Queues bytes for flush without sending anything; an empty vector with fin only marks the
        // stream to be finished, and fin stays set once given.
        Outgoing& stream = outgoing[id];
        stream.id = id;
        if (!bytes.empty()) {
            kept.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
            stream.unwritten.emplace_back(kept.back().get(), 0);
        }
        stream.fin = stream.fin || fin;
    }

    void open_http3()
    {
        // Opens the server's control, QPACK encoder and QPACK decoder streams; the control stream
        // gets its type and a SETTINGS frame, the other two only their type.
        opened_streams = true;
        int64_t control = -1;
        int64_t encoder_stream = -1;
        int64_t decoder_stream = -1;
        ngtcp2_conn_open_uni_stream(connection, &control, nullptr);
        ngtcp2_conn_open_uni_stream(connection, &encoder_stream, nullptr);
        ngtcp2_conn_open_uni_stream(connection, &decoder_stream, nullptr);
        std::vector<uint8_t> settings;
        // Identifier and value pairs, each written as a varint in the order listed.
        for (uint64_t const value : { uint64_t { 0x01 }, uint64_t { 0 }, uint64_t { 0x07 }, uint64_t { 0 },
                 uint64_t { 0x08 }, uint64_t { 1 }, uint64_t { 0x33 }, uint64_t { 1 }, uint64_t { 0x2b603742 },
                 uint64_t { 1 }, uint64_t { 0xc671706a }, uint64_t { 1 } })
            put_varint(settings, value);
        std::vector<uint8_t> control_bytes;
        put_varint(control_bytes, UNI_CONTROL);
        put_varint(control_bytes, H3_SETTINGS);
        // The SETTINGS frame length counts the encoded pairs only.
        put_varint(control_bytes, settings.size());
        control_bytes.insert(control_bytes.end(), settings.begin(), settings.end());
        write(control, std::move(control_bytes));
        write(encoder_stream, { UNI_QPACK_ENCODER });
        write(decoder_stream, { UNI_QPACK_DECODER });
    }

    // Sends the packet ngtcp2 just built in buffer to the stored client address; the sendto result
    // is discarded.
    void send_out(std::size_t length)
    {
        (void)::sendto(socket, buffer.data(), length, 0, reinterpret_cast<sockaddr const*>(&client), client_length);
    }

    void flush()
    {
        // Writes at most 4096 packets per call: queued datagrams first, then stream data from the
        // lowest-numbered stream that still has bytes or a pending FIN, then, with no stream,
        // whatever control frames ngtcp2 has pending.
        if (connection == nullptr || closed)
            return;
        if (handshake_done && !opened_streams)
            open_http3();
        ngtcp2_path_storage storage;
        ngtcp2_path_storage_zero(&storage);
        ngtcp2_pkt_info info {};
        uint64_t const now = clock_ns();
        for (int packets = 0; packets < 4096; ++packets) {
            if (session && !datagrams_out.empty()) {
                std::vector<uint8_t> framed;
                put_varint(framed, static_cast<uint64_t>(session_id) / 4);
                framed.insert(framed.end(), datagrams_out.front().begin(), datagrams_out.front().end());
                ngtcp2_vec const part { framed.data(), framed.size() };
                int accepted = 0;
                auto const written = ngtcp2_conn_writev_datagram(connection, &storage.path, &info, buffer.data(),
                    ngtcp2_conn_get_path_max_tx_udp_payload_size(connection), &accepted,
                    NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &part, 1, now);
                // A datagram ngtcp2 refuses is dropped and the next one is tried.
                if (written < 0) {
                    datagrams_out.pop_front();
                    continue;
                }
                // A packet may be written without the datagram in it; the datagram then stays
                // queued for the next pass.
                if (accepted != 0)
                    datagrams_out.pop_front();
                if (written == 0)
                    return;
                send_out(static_cast<std::size_t>(written));
                continue;
            }
            Outgoing* stream = nullptr;
            // The map is ordered by stream id, so earlier streams are drained before later ones.
            for (auto& [id, candidate] : outgoing) {
                if (!candidate.unwritten.empty() || (candidate.fin && !candidate.fin_written)) {
                    stream = &candidate;
                    break;
                }
            }
            // At most eight chunks are offered per packet; the rest wait for later passes.
            ngtcp2_vec parts[8] {};
            std::size_t count = 0;
            if (stream != nullptr) {
                for (auto const& [chunk, offset] : stream->unwritten) {
                    if (count == 8)
                        break;
                    parts[count++] = { const_cast<uint8_t*>(chunk->data() + offset), chunk->size() - offset };
                }
            }
            // FIN goes only when every unsent chunk is offered: with ten chunks queued, eight go
            // without FIN. With nothing left to send, count 0 equals the empty queue, so FIN goes
            // alone.
            uint32_t const flags = stream != nullptr && stream->fin && count == stream->unwritten.size()
                ? NGTCP2_WRITE_STREAM_FLAG_FIN
                : NGTCP2_WRITE_STREAM_FLAG_NONE;
            // ngtcp2 reports the stream bytes it put in the packet here, or -1 when it took none.
            ngtcp2_ssize taken = -1;
            auto const written = ngtcp2_conn_writev_stream(connection, &storage.path, &info, buffer.data(),
                ngtcp2_conn_get_path_max_tx_udp_payload_size(connection), &taken, flags,
                stream != nullptr ? stream->id : -1, parts, count, now);
            if (written < 0) {
                // A stream blocked by the client's flow control ends this flush until credit
                // arrives; any other error marks the connection closed.
                if (stream != nullptr && written == NGTCP2_ERR_STREAM_DATA_BLOCKED)
                    return;
                closed = true;
                return;
            }
            // Advances offsets across chunks by the bytes taken; for example 1500 taken from
            // chunks of 1000 and 2000 pops the first chunk and leaves the second at offset 500.
            if (stream != nullptr && taken >= 0) {
                auto left = static_cast<std::size_t>(taken);
                while (left > 0 && !stream->unwritten.empty()) {
                    auto& [chunk, offset] = stream->unwritten.front();
                    std::size_t const here = std::min(left, chunk->size() - offset);
                    offset += here;
                    left -= here;
                    if (offset == chunk->size())
                        stream->unwritten.pop_front();
                }
                // fin_written is set only once all chunks are gone and the packet carried FIN.
                if (stream->unwritten.empty() && stream->fin && flags == NGTCP2_WRITE_STREAM_FLAG_FIN)
                    stream->fin_written = true;
            }
            // Zero means ngtcp2 has nothing more to send now.
            if (written == 0)
                return;
            send_out(static_cast<std::size_t>(written));
        }
    }

    void timers()
    {
        // Runs ngtcp2's loss-recovery and idle timers once their deadline has passed; a failure
        // marks the connection closed.
        if (connection != nullptr && !closed && ngtcp2_conn_get_expiry(connection) <= clock_ns()) {
            if (ngtcp2_conn_handle_expiry(connection, clock_ns()) != 0)
                closed = true;
        }
    }

    // Serves until `deadline_ns`, or until something arrives when `until_arrival`.
    void serve(uint64_t deadline_ns, bool until_arrival)
    {
        // Each pass reads, fires timers and flushes, then sleeps in poll until a packet, the
        // deadline or ngtcp2's next expiry, whichever comes first.
        for (;;) {
            read_all();
            timers();
            flush();
            if (until_arrival && !arrivals.empty())
                return;
            uint64_t const now = clock_ns();
            if (now >= deadline_ns)
                return;
            uint64_t wait = deadline_ns - now;
            if (connection != nullptr && !closed) {
                uint64_t const expiry = ngtcp2_conn_get_expiry(connection);
                if (expiry > now)
                    wait = std::min(wait, expiry - now);
                else
                    wait = 0;
            }
            // The wait is rounded up to whole milliseconds: 1,200,000 ns polls for 2 ms, and 0
            // polls without blocking.
            pollfd watched { socket, POLLIN, 0 };
            (void)::poll(&watched, 1, static_cast<int>((wait + 999'999) / 1'000'000));
        }
    }
};

WebTransportZoneCarrier::WebTransportZoneCarrier(WebTransportZoneOptions options)
    : m_server(std::make_unique<Server>(std::move(options)))
{
}

WebTransportZoneCarrier::~WebTransportZoneCarrier() = default;

// sin_port is in network byte order, so it is converted for the caller.
uint16_t WebTransportZoneCarrier::port() const { return ntohs(m_server->local.sin_port); }

std::string WebTransportZoneCarrier::url() const
{
    return "https://127.0.0.1:" + std::to_string(port()) + m_server->options.path;
}

// Queues the datagram and flushes at once; false before a session is accepted or after close, and
// true means only that it was queued.
bool WebTransportZoneCarrier::send(std::span<uint8_t const> datagram)
{
    if (!m_server->session || m_server->closed)
        return false;
    m_server->datagrams_out.emplace_back(datagram.begin(), datagram.end());
    m_server->flush();
    return true;
}

std::optional<ZoneCarrier::Arrival> WebTransportZoneCarrier::receive(int timeout_ms)
{
    // Serves only when nothing is waiting, then hands out the oldest arrival; an empty result
    // means the timeout passed with nothing new.
    if (m_server->arrivals.empty())
        m_server->serve(clock_ns() + static_cast<uint64_t>(timeout_ms) * 1'000'000, true);
    if (m_server->arrivals.empty())
        return std::nullopt;
    auto arrival = std::move(m_server->arrivals.front());
    m_server->arrivals.pop_front();
    return arrival;
}

// Frames the message with control byte 0 on the session stream; a 3-byte message gets the header
// 03 00 00 00 00. It throws through send_stream_bytes when no session stream exists.
bool WebTransportZoneCarrier::send_file(std::span<uint8_t const> message)
{
    std::vector<uint8_t> frame;
    auto const length = static_cast<uint32_t>(message.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<uint8_t>(length >> shift));
    frame.push_back(0);
    frame.insert(frame.end(), message.begin(), message.end());
    send_stream_bytes(frame);
    return true;
}

// Writes raw bytes on the session stream, so any framing is up to the caller.
void WebTransportZoneCarrier::send_stream_bytes(std::span<uint8_t const> bytes)
{
    if (m_server->session_stream < 0)
        throw std::logic_error("no session stream to write on");
    m_server->write(m_server->session_stream, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    m_server->flush();
}

// An empty write with fin finishes the session stream after all data queued before it.
void WebTransportZoneCarrier::end_stream()
{
    if (m_server->session_stream < 0)
        throw std::logic_error("no session stream to end");
    m_server->write(m_server->session_stream, {}, true);
    m_server->flush();
}

// Opens a server-initiated unidirectional stream; false when there is no connection, it is closed,
// or ngtcp2 will not open another stream.
bool WebTransportZoneCarrier::open_zone_stream(std::span<uint8_t const> bytes, bool end)
{
    int64_t id = -1;
    if (m_server->connection == nullptr || m_server->closed
        || ngtcp2_conn_open_uni_stream(m_server->connection, &id, nullptr) != 0)
        return false;
    m_server->write(id, std::vector<uint8_t>(bytes.begin(), bytes.end()), end);
    m_server->flush();
    return true;
}

// Serves for the full time, even if arrivals come in.
void WebTransportZoneCarrier::serve_for(int milliseconds)
{
    m_server->serve(clock_ns() + static_cast<uint64_t>(milliseconds) * 1'000'000, false);
}

bool WebTransportZoneCarrier::session_open() const { return m_server->session && !m_server->closed; }

// Stays true after end_stream, since only the connection closing clears it.
bool WebTransportZoneCarrier::stream_open() const { return m_server->session_stream >= 0 && !m_server->closed; }

std::optional<std::string> WebTransportZoneCarrier::requested_path() const { return m_server->path_asked; }

// Empty unless the connection ended in draining or closing.
std::optional<uint64_t> WebTransportZoneCarrier::client_close_code() const { return m_server->close_code; }

}
