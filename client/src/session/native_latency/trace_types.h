// The World's measurement records, as the probe and the control trace name them.
#pragma once

#include "session/probe_records.h"

namespace quellix::native_latency {

using session::CONTROL_TRACE_QUEUE;
using session::ControlMask;
using session::ControlTraceBlock;
using session::decode_probe_record;
using session::encode_probe_record;
using session::ForecastCheckpoint;
using session::ForecastSample;
using session::PendingForecast;
using session::ProbeRecord;
using session::ProbeRecordBytes;
using session::WORLD_PROBE_QUEUE_RECORDS;

}
