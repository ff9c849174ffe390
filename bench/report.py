#!/usr/bin/env python3
"""Turns the benchmark's raw lines into its table, with the ratios and orvel's targets."""
import argparse
import collections

WORKLOADS = {
    "default": ("600 x 200 into 665 x 354, screen 1280 x 1024", 2.5, 0.6),
    "large": ("1280 x 720 into 1280 x 720, screen 2560 x 1600", 1.5, 0.35),
}
LABELS = {
    "floor": "memory floor",
    "xzoom": "xzoom",
    "ffplay": "ffmpeg x11grab + ffplay",
    "orvel": "orvel",
    "before": "orvel, the build before",
    "wine": "Orvel.exe (Wine)",
}
STILL_TARGET = 0.1  # x xzoom's total on the still screen
PARTIAL_TARGET = 0.3  # x xzoom's total on the partial screen, at the default workload
PARTIAL_MOONSHOT = 0.15  # the same, the figure beyond the target
SCREENS = ("still", "busy", "partial")


def fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:] if "=" in part) if line.startswith("proc") \
        else dict(part.split("=", 1) for part in line.split() if "=" in part)


def parse(path):
    runs, procs = {}, collections.defaultdict(list)
    with open(path) as raw:
        for line in raw:
            line = line.strip()
            if not line:
                continue
            f = fields(line)
            key = (f["program"], f["workload"], f.get("screen", "still"))
            if line.startswith("proc"):
                procs[key].append(f)
            else:
                runs[key] = f
    return runs, procs


def rss_text(run, procs):
    mib = lambda kib: float(kib) / 1024
    if int(run["procs"]) <= 1:
        return f"{mib(run['hwm_max_kib']):.1f}"
    text = f"{mib(run['hwm_sum_kib']):.1f} (sum of {run['procs']})"
    exe = [p for p in procs if p["name"].lower() == "orvel.exe"]
    if exe:
        text += f"; Orvel.exe {mib(exe[0]['hwm_kib']):.1f}"
    return text


def total(r):
    return float(r["prog_cpu_ms_s"]) + float(r["x_cpu_ms_s"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("raw")
    ap.add_argument("--seconds", default="?")
    ap.add_argument("--machine", default="")
    args = ap.parse_args()
    runs, procs = parse(args.raw)

    print(f"Machine: {args.machine}. Each program alone on a fresh Xvfb with openbox, "
          f"{args.seconds} s after a 1 s warm-up, 40 ms period.")
    for workload, (title, floor_target, busy_target) in WORKLOADS.items():
        drawing = {st: runs.get(("busy", workload, st)) for st in SCREENS[1:]}
        drawing_x = {st: float(r["x_cpu_ms_s"]) for st, r in drawing.items() if r}
        rows = [(n, st, runs.get((n, workload, st))) for st in SCREENS for n in LABELS]
        rows = [(n, st, r) for n, st, r in rows if r is not None]
        if not rows:
            continue
        # On the busy and partial screens the X server's time for the drawing itself, measured
        # alone, is not the mirror's: it is taken off.
        x_ms = lambda st, r: float(r["x_cpu_ms_s"]) - drawing_x.get(st, 0.0)
        tot = lambda st, r: float(r["prog_cpu_ms_s"]) + x_ms(st, r)
        base = {(n, st): tot(st, r) for n, st, r in rows if "failed" not in r}
        print(f"\n### {title}\n")
        print("| program | screen | CPU ms/s: program | X server | total | x floor | x xzoom | WM ms/s "
              "| frames/s | gaps ms min-max | late | peak RSS MiB | first frame ms |")
        print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|")
        for name, st, r in rows:
            if "failed" in r:
                print(f"| {LABELS[name]} | {st} | failed |" + " |" * 10)
                continue
            t = tot(st, r)
            ratio = lambda ref: f"{t / base[(ref, st)]:.2f}" if base.get((ref, st)) else "-"
            note = "" if r["client"] == r["expect"] else f" (window {r['client']})"
            gaps = (f"{float(r['gap_min_ms']):.0f}-{float(r['gap_max_ms']):.0f}"
                    if int(r["frames"]) > 1 else "-")
            print(f"| {LABELS[name]}{note} | {st} | {float(r['prog_cpu_ms_s']):.1f} | "
                  f"{x_ms(st, r):.1f} | {t:.1f} | {ratio('floor')} | {ratio('xzoom')} | "
                  f"{float(r['wm_cpu_ms_s']):.1f} | {float(r['fps']):.2f} | {gaps} | {r['late']} | "
                  f"{rss_text(r, procs[(name, workload, st)])} | {float(r['first_frame_ms']):.0f} |")
        for st, alone in drawing.items():
            if alone:
                print(f"| {st} screen alone (taken off the {st} rows' X server) | {st} | "
                      f"{float(alone['prog_cpu_ms_s']):.1f} | {drawing_x[st]:.1f} | - | - | - | - | 25.00 "
                      f"| - | - | - | - |")
        checks = []
        still = runs.get(("orvel", workload, "still"))
        if still and "failed" not in still and ("xzoom", "still") in base:
            checks.append((f"still: total <= {STILL_TARGET} x xzoom's",
                           tot("still", still) / base[("xzoom", "still")], STILL_TARGET))
        moving = runs.get(("orvel", workload, "busy"))
        if moving and "failed" not in moving:
            t = tot("busy", moving)
            if ("xzoom", "busy") in base:
                checks.append((f"busy: total <= {busy_target} x xzoom's", t / base[("xzoom", "busy")],
                               busy_target))
            if ("floor", "busy") in base:
                checks.append((f"busy: total <= {floor_target} x the floor's", t / base[("floor", "busy")],
                               floor_target))
        spot = runs.get(("orvel", workload, "partial"))
        if workload == "default" and spot and "failed" not in spot and ("xzoom", "partial") in base:
            ratio = tot("partial", spot) / base[("xzoom", "partial")]
            checks.append((f"partial: total <= {PARTIAL_TARGET} x xzoom's", ratio, PARTIAL_TARGET))
            checks.append((f"partial, the moonshot: total <= {PARTIAL_MOONSHOT} x xzoom's", ratio,
                           PARTIAL_MOONSHOT))
        text = [f"{what}: {'met' if value <= limit else 'NOT met'} ({value:.2f})"
                for what, value, limit in checks]
        for st, r in (("busy", moving), ("still", still)):
            if r and "failed" not in r:
                if st == "busy":
                    text.append(f"busy: 25 +- 0.5 frames/s: "
                                f"{'met' if abs(float(r['fps']) - 25) <= 0.5 else 'NOT met'}")
                text.append(f"{st}: peak RSS < 10 MiB: "
                            f"{'met' if float(r['hwm_max_kib']) < 10 * 1024 else 'NOT met'}")
                text.append(f"{st}: first frame <= 100 ms: "
                            f"{'met' if float(r['first_frame_ms']) <= 100 else 'NOT met'}")
        if text:
            print("\norvel's targets: " + "; ".join(text))
    print("\nCPU is utime+stime of the program's process tree and of the X server, per second. "
          "On the busy screen bench/busy_screen draws over the whole capture rectangle every 40 ms, "
          "on the partial one over a 60 x 20 spot in its middle; the X server's time for that, "
          "measured with it alone, is taken off each row of that screen. "
          "Frames are counted from outside through DAMAGE on the program's window (a mirror that "
          "skips unchanged frames draws none on the still screen; on the partial screen any drawing "
          "counts, elsewhere a frame covers half the window); 'late' counts gaps over 60 ms. "
          "Peak RSS is VmHWM; for several processes, their sum. "
          "Orvel.exe's figures are Wine's (the whole Wine process tree), not Windows', on the "
          "still screen only. xzoom at -mag 1 draws a window of the capture's size.")


if __name__ == "__main__":
    main()
