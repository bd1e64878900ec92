// The World's measurement records, as the probe and the control trace name them.
#pragma once

#include "session/probe_records.h"

namespace quellix::native_latency {

using client::CONTROL_TRACE_QUEUE;
using client::ControlMask;
using client::ControlTraceBlock;
using client::decode_probe_record;
using client::encode_probe_record;
using client::ForecastCheckpoint;
using client::ForecastSample;
using client::PendingForecast;
using client::ProbeRecord;
using client::ProbeRecordBytes;
using client::WORLD_PROBE_QUEUE_RECORDS;

}
