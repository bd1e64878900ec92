#!/usr/bin/env python3
"""Summarises one latency-probe run: the probe CSV, the control trace and the frame trace.

Prints the dispatch latencies by stage, the synthetic keys' latency to the simulation, to the tick that applied
them and to the first presented frame that shows that tick (split at the moment that frame sampled the World), the
one-tick forecast's error, the frame interval, and whether the key-to-present median meets its target (at most one
frame plus 2 ms above the frame interval).

With local input prediction on (QUELLIX_LOCAL_INPUT_PREDICTION=1) a key shows before its tick: the first frame
that sampled the World after the simulation took the key draws the own ship at a preview pose forecast with it.
Turning keys (the preview forecasts the turn; its motion is the current velocity's) are also measured to that
frame ("key -> present (local preview)"), and the verdict is taken on that path, the one a player sees; without
prediction it is taken on the tick's path.

    tools/probe_summary/probe_summary.py --probe probe.csv --control control.jsonl --frames frames.csv
"""
import argparse
import csv
import json
import math
import sys


def percentile(values, p):
    """The element at min(n - 1, floor(p * n)) of the sorted values, as the frame statistics take it."""
    if not values:
        return math.nan
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.floor(p * len(ordered))))]


def line(name, values, unit="ms"):
    if not values:
        return f"{name:<30} (none)"
    return (f"{name:<30} n={len(values):<5} p50={percentile(values, 0.5):8.3f} p90={percentile(values, 0.9):8.3f} "
            f"p99={percentile(values, 0.99):8.3f} max={max(values):8.3f} {unit}")


def read_probe(path):
    stages = {}
    counters = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            kind = row["kind"]
            if kind.endswith("_updates"):
                counters[kind] = int(row["id"])
            else:
                stages.setdefault(kind, []).append(float(row["elapsed_ms"]))
    return stages, counters


def read_control(path):
    records = []
    with open(path) as f:
        for text in f:
            text = text.strip()
            if text:
                try:
                    records.append(json.loads(text))
                except json.JSONDecodeError:
                    pass  # a line cut short at exit
    return records


def key_latencies(records):
    """Key to simulation (the input record), to the applying tick (input_tick) and to the first presented frame
    whose tick is at or after that tick and which was sampled after it."""
    inputs = {}
    for r in records:
        if r.get("kind") == "input" and r.get("source_id") is not None and r.get("posted_ms") is not None:
            inputs[r["id"]] = r
    ticks = {r["id"]: r for r in records if r.get("kind") == "input_tick" and r["id"] in inputs}
    frames = sorted((r for r in records if r.get("kind") == "submitted_frame"), key=lambda r: r["t_ms"])
    to_sim, to_tick, to_present = [], [], []
    # The path after the tick: until the frame that shows it samples the World, then until that frame is presented.
    tick_to_sample, sample_to_present = [], []
    frame_index = 0
    for input_id in sorted(ticks, key=lambda i: ticks[i]["t_ms"]):
        key = inputs[input_id]
        applied = ticks[input_id]
        to_sim.append(key["t_ms"] - key["posted_ms"])
        to_tick.append(applied["t_ms"] - key["posted_ms"])
        while frame_index < len(frames) and (frames[frame_index]["sample_ms"] < applied["t_ms"]
                                             or frames[frame_index]["tick"] < applied["tick"]):
            frame_index += 1
        if frame_index < len(frames):
            frame = frames[frame_index]
            to_present.append(frame["t_ms"] - key["posted_ms"])
            tick_to_sample.append(frame["sample_ms"] - applied["t_ms"])
            sample_to_present.append(frame["t_ms"] - frame["sample_ms"])
    return to_sim, to_tick, to_present, tick_to_sample, sample_to_present


def key_preview_latencies(records):
    """Key to the first presented frame drawn with a local preview pose that sampled the World after the simulation
    took the key (the World's latest input id at or past the key's). Only turning keys count (a change of control
    bits 0 or 1): the preview forecasts the turn with the new keys, but its motion is the current velocity's."""
    keys = [r for r in records if r.get("kind") == "input" and r.get("source_id") is not None
            and r.get("posted_ms") is not None and ((r.get("before") or 0) ^ (r.get("after") or 0)) & 0b11]
    frames = sorted((r for r in records if r.get("kind") == "submitted_frame" and r.get("preview")
                     and r.get("input") is not None), key=lambda r: r["t_ms"])
    latencies = []
    frame_index = 0
    for key in sorted(keys, key=lambda r: r["t_ms"]):
        while frame_index < len(frames) and (frames[frame_index]["sample_ms"] < key["t_ms"]
                                             or frames[frame_index]["input"] < key["id"]):
            frame_index += 1
        if frame_index < len(frames):
            latencies.append(frames[frame_index]["t_ms"] - key["posted_ms"])
    return latencies


def forecast_errors(records):
    results = [r for r in records if r.get("kind") == "forecast_result"]
    matched = [r for r in results if r.get("matched_tick_and_player")]
    steady = [r for r in matched if r.get("unchanged_controls")]
    return (len(results), [r["position_error_px"] for r in matched], [r["position_error_px"] for r in steady],
            [r["direction_error_steps"] for r in matched])


def frame_intervals(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return [float(r["dt_ms"]) for r in rows[1:]], len(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--frames", required=True)
    args = parser.parse_args()

    stages, counters = read_probe(args.probe)
    records = read_control(args.control)
    intervals, frame_rows = frame_intervals(args.frames)

    print("dispatch latency by stage (probe CSV, elapsed since posting)")
    for kind in ("dispatch", "sim", "tick", "sample", "snapshot"):
        print("  " + line(kind, stages.get(kind, [])))
    if counters:
        print("  counters: " + ", ".join(f"{k}={v}" for k, v in counters.items()))

    to_sim, to_tick, to_present, tick_to_sample, sample_to_present = key_latencies(records)
    print("synthetic keys (control trace)")
    print("  " + line("key -> simulation", to_sim))
    print("  " + line("key -> applying tick", to_tick))
    print("  " + line("key -> present", to_present))
    print("  " + line("  tick -> frame sampling it", tick_to_sample))
    print("  " + line("  frame sample -> present", sample_to_present))
    to_preview = key_preview_latencies(records)
    if to_preview:
        print("  " + line("key -> present (local preview)", to_preview))

    count, errors, steady, directions = forecast_errors(records)
    print(f"forecasts checked: {count}, matched the next tick: {len(errors)}")
    print("  " + line("position error", errors, "px"))
    print("  " + line("  with unchanged controls", steady, "px"))
    print("  " + line("direction error", directions, "steps"))

    interval = percentile(intervals, 0.5)
    print(f"frames traced: {frame_rows}")
    print("  " + line("frame interval", intervals))
    shown = to_preview or to_present
    if shown and intervals:
        median = percentile(shown, 0.5)
        target = interval + interval + 2.0
        verdict = "met" if median <= target else "NOT met"
        path = "local preview" if to_preview else "applying tick"
        print(f"key -> present median ({path}) {median:.3f} ms; target (frame interval + one frame + 2 ms) "
              f"{target:.3f} ms: {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
