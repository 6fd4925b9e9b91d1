#!/usr/bin/env python3
"""Prints the ratio table of a benchmark run: row, project, reference, ratio.

Reads the JSON files Google Benchmark wrote (one per program) and the row list
bench/ratios.txt; benchmarks reporting a "ratio" counter add rows of their own.
"""
import json
import sys
from pathlib import Path

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(results):
    runs = {}
    for f in sorted(Path(results).glob("*.json")):
        try:
            data = json.loads(f.read_text())
        except (OSError, ValueError) as e:
            print(f"bench_table: {f.name}: {e}", file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            runs[name] = b
    return runs


def value(runs, wanted):
    name, _, counter = wanted.partition(":")
    # A name may itself hold ':' (min_time:2.000): try the whole text first.
    if wanted in runs:
        name, counter = wanted, ""
    b = runs.get(name)
    if b is None:
        return None
    if counter:
        v = b.get(counter)
        return float(v) if v is not None else None
    return float(b["real_time"]) * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)


def fmt(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    results, rows_file = sys.argv[1], sys.argv[2]
    runs = load(results)
    rows = []
    for line in Path(rows_file).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        if len(parts) != 3:
            print(f"bench_table: bad row: {line}", file=sys.stderr)
            continue
        row, project, reference = parts
        p, r = value(runs, project), value(runs, reference)
        if p is None or r is None or r == 0:
            rows.append((row, "-" if p is None else fmt(p), "-" if r is None else fmt(r), "not run"))
        else:
            rows.append((row, fmt(p), fmt(r), f"{p / r:.2f}x"))
    for name, b in sorted(runs.items()):
        if "ratio" not in b:
            continue
        p = b.get("project_ns", b.get("step_ns"))
        r = b.get("reference_ns", b.get("plain_ns"))
        rows.append((name, fmt(p) if p else "-", fmt(r) if r else "-", f"{float(b['ratio']):.2f}x"))
    if not rows:
        print("bench_table: no results", file=sys.stderr)
        return 1
    widths = [max(len(r[i]) for r in rows + [("row", "project", "reference", "ratio")]) for i in range(4)]
    head = ("row", "project", "reference", "ratio")
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
