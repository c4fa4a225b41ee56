"""Prints each Google benchmark of the scanner and formatter against its C library
yardstick from the same run. Reads the JSON that rectangle_benchmarks writes."""

import json
import sys

YARDSTICKS = {
    "BM_ReadShortNumber": "BM_Yardstick_Strtof",
    "BM_SkipWhiteSpace": "BM_Yardstick_CopyOnly",
    "BM_ReadLongNumber": "BM_Yardstick_CopyOnly",
    "BM_ReadLongNumberOfMixedDigits": "BM_Yardstick_CopyOnly",
    "BM_FormatFloat": "BM_Yardstick_SnprintfG",
}

times = {b["name"]: b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
         for b in json.load(sys.stdin)["benchmarks"]}
for name, yardstick in YARDSTICKS.items():
    ours, theirs = times[name], times[yardstick]
    print(f"{name:<32} {ours * 1e9:12.0f} ns against {yardstick:<24} {theirs * 1e9:12.0f} ns"
          f"   {ours / theirs:5.2f}x")
