#!/usr/bin/env python3
"""Prints each figure of bench/run-all as a ratio to its baseline of the same run, with its goal.

Usage: ratios.py RESULTS_DIR   (the JSON that bench/run-all left there)
"""
import json
import pathlib
import sys

UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

# (file, figure, baseline, goal: the ratio figure/baseline at most, or None)
GOOGLE_RATIOS = [
    ("frame_bench", "DemonstrationValues/BuildPositionFrame", "DemonstrationValues/naive", 1 / 3),
    ("frame_bench", "DemonstrationValues/BuildPositionFrame", "DemonstrationValues/fast", 1.5),
    ("frame_bench", "RandomPositions/BuildPositionFrame", "RandomPositions/naive", 1 / 3),
    ("frame_bench", "RandomPositions/BuildPositionFrame", "RandomPositions/fast", 1.5),
    ("window_search_bench", "FindWindowA_20/real_time", "PipelinedTitles_OpenConnection/real_time", None),
    ("window_search_bench", "FindWindowA_20/real_time", "PipelinedTitles_NewConnection/real_time", None),
    ("window_search_bench", "XdotoolSearch/real_time", "FindWindowA_20/real_time", None),
] + [("velmo_draw_bench", f"Warm/zoomed_in:{zoomed}/records:{records}/real_time",
       f"Cold/zoomed_in:{zoomed}/records:{records}/real_time", None)
      for records in (0, 1) for zoomed in (0, 1)]

# (file, figure, goal: its median at most, in ms): a warm repaint within one display frame, a
# cold one of the whole world under the records of 100,000 targets within 100 ms.
GOOGLE_LIMITS_MS = [
    ("velmo_draw_bench", f"Warm/zoomed_in:{zoomed}/records:{records}/real_time", 16)
    for records in (0, 1) for zoomed in (0, 1)
] + [("velmo_draw_bench", "Cold/zoomed_in:0/records:1/real_time", 100)]


def medians(path):
    """Median wall-clock time in ns of each benchmark of a Google Benchmark JSON file."""
    figures = {}
    for run in json.loads(path.read_text())["benchmarks"]:
        if run.get("aggregate_name") == "median":
            figures[run["run_name"]] = run["real_time"] * UNIT_NS[run["time_unit"]]
    return figures


def duration(ns):
    return f"{ns:8.1f} ns" if ns < 1e4 else f"{ns / 1e3:8.1f} us"


def goal_text(ratio, goal):
    if goal is None:
        return ""
    return f"   goal <= {goal:.2f}: {'met' if ratio <= goal else 'MISSED'}"


def tools_ratios(tools):
    """tools_bench's figures against their baselines: rates at least, times at most the goal."""
    rates = [("flood", "ddectl_per_s", "dde_bench_per_s",
              "ddectl execute - / dde_bench's flood client"),
             ("feed", "velmo_feed_per_s", "ddectl_per_s",
              "velmo-feed --csv / ddectl execute - into Velmo")]
    for group, figure, baseline, what in rates:
        ratio = tools[group][figure] / tools[group][baseline]
        print(f"{what}  =  {ratio:6.3f}   goal >= 0.95: {'met' if ratio >= 0.95 else 'MISSED'}")
    one = tools["one_execute"]
    ratio = one["ddectl_ms_median"] / one["busctl_ms_median"]
    print(f"whole ddectl execute / whole busctl call  =  {ratio:6.3f}"
          f"   goal <= 0.75: {'met' if ratio <= 0.75 else 'MISSED'}")
    monitor = tools["monitor"]
    kept = monitor["printed"] == monitor["sent"]
    print(f"ddectl monitor printed {monitor['printed']} of {monitor['sent']} executes"
          f"   goal all: {'met' if kept else 'MISSED'}")


def main():
    results = pathlib.Path(sys.argv[1])
    loaded = {}
    for file, figure, baseline, goal in GOOGLE_RATIOS:
        path = results / f"{file}.json"
        if not path.exists():
            continue
        figures = loaded.setdefault(file, medians(path))
        if figure not in figures or baseline not in figures:
            print(f"{file}: {figure} or {baseline} is missing")
            continue
        ratio = figures[figure] / figures[baseline]
        print(f"{figure} {duration(figures[figure])} / {baseline} {duration(figures[baseline])}"
              f"  =  {ratio:6.3f}{goal_text(ratio, goal)}")

    for file, figure, limit in GOOGLE_LIMITS_MS:
        path = results / f"{file}.json"
        if path.exists() and figure in loaded.setdefault(file, medians(path)):
            ms = loaded[file][figure] / 1e6
            verdict = 'met' if ms <= limit else 'MISSED'
            print(f"{figure} {ms:8.3f} ms   goal <= {limit} ms: {verdict}")

    # Of frames, and of the target records of 100,000 moving targets.
    for suffix, what in (("", "frames"), ("_records", "records")):
        intake = results / f"velmo_intake_bench{suffix}.json"
        if intake.exists():
            run = json.loads(intake.read_text())
            ratio = run["velmo_per_second"] / run["server_per_second"]
            whole = run["sent"] == run["acknowledged"] == run["logged"]
            per_frame = run["repaints"] / run["display_frames"]
            print(f"Velmo intake of {what} / dde_bench_server  =  {ratio:6.3f}   goal >= 0.90: "
                  f"{'met' if ratio >= 0.9 else 'MISSED'}")
            print(f"Velmo intake of {what}: {run['sent']} sent, {run['acknowledged']} "
                  f"acknowledged, {run['logged']} logged: {'nothing lost' if whole else 'LOST'}")
            print(f"Velmo map repaints per display frame  =  {per_frame:6.3f}   goal <= 1: "
                  f"{'met' if per_frame <= 1 else 'MISSED'}")

        memory = results / f"velmo_memory_bench{suffix}.json"
        if memory.exists():
            run = json.loads(memory.read_text())
            ratio = run["rss_later_mib"] / run["rss_past_mib"]
            peak = run["peak_rss_mib"]
            print(f"Velmo under {what}: peak RSS {peak:.1f} MiB   goal <= 500: "
                  f"{'met' if peak <= 500 else 'MISSED'}; RSS two turnovers later / "
                  f"past the bounds  =  {ratio:6.3f}{goal_text(ratio, 1.05)}")

    startup = results / "startup_bench.json"
    if startup.exists():
        programs = json.loads(startup.read_text())["programs"]
        baseline = programs[-1]
        for program in programs[:-1]:
            for key, what in (("startup_ms_median", "start-up"), ("peak_rss_mib_median", "peak RSS")):
                ratio = program[key] / baseline[key]
                print(f"{program['name']} {what} / {baseline['name']} {what}  =  {ratio:6.3f}"
                      f"{goal_text(ratio, 1.1)}")

    tools = results / "tools_bench.json"
    if tools.exists():
        tools_ratios(json.loads(tools.read_text()))

    c_client = results / "c_client_bench.json"
    if c_client.exists():
        run = json.loads(c_client.read_text())
        for key, unit, what in (("ms", "ms", "exec to its execute answered"),
                                ("rss_mib", "MiB", "peak RSS")):
            ours, baseline = run[f"dde_{key}_median"], run[f"sd_bus_{key}_median"]
            ratio = ours / baseline
            print(f"minimal C client {what} {ours:.2f} {unit} / plain sd-bus C program "
                  f"{baseline:.2f} {unit}  =  {ratio:6.3f}{goal_text(ratio, 1.3)}")


if __name__ == "__main__":
    main()
