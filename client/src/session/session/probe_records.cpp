// The probe record's form on the event loop.
#include "session/probe_records.h"

#include <cstring>

namespace quellix::session {

ProbeRecordBytes encode_probe_record(ProbeRecord const& record)
{
    ProbeRecordBytes bytes {};
    // The id fills bytes 0 to 7 and the double fills bytes 8 to 15, in the host's representation,
    // and the rest stays zero; decode reads the same offsets, so decoding an encoded record gives
    // it back.
    std::memcpy(bytes.data(), &record.id, sizeof record.id);
    std::memcpy(bytes.data() + 8, &record.posted_ms, sizeof record.posted_ms);
    return bytes;
}

ProbeRecord decode_probe_record(ProbeRecordBytes const& bytes)
{
    ProbeRecord record;
    std::memcpy(&record.id, bytes.data(), sizeof record.id);
    std::memcpy(&record.posted_ms, bytes.data() + 8, sizeof record.posted_ms);
    return record;
}

}
