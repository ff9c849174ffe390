#!/usr/bin/env python3
"""Turns the benchmark's raw lines into its table, with the ratios and orvel's targets."""
import argparse
import collections

WORKLOADS = {
    "default": ("600 x 200 into 665 x 354, screen 1280 x 1024", 2.5),
    "large": ("1280 x 720 into 1280 x 720, screen 2560 x 1600", 1.5),
}
LABELS = {
    "floor": "memory floor",
    "xzoom": "xzoom",
    "ffplay": "ffmpeg x11grab + ffplay",
    "orvel": "orvel",
    "wine": "Orvel.exe (Wine)",
}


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
            key = (f["program"], f["workload"])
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("raw")
    ap.add_argument("--seconds", default="?")
    ap.add_argument("--machine", default="")
    args = ap.parse_args()
    runs, procs = parse(args.raw)

    print(f"Machine: {args.machine}. Each program alone on a fresh Xvfb with openbox, "
          f"{args.seconds} s after a 1 s warm-up, 40 ms period.")
    for workload, (title, floor_target) in WORKLOADS.items():
        rows = [(name, runs.get((name, workload))) for name in LABELS]
        rows = [(n, r) for n, r in rows if r is not None]
        if not rows:
            continue
        total = lambda r: float(r["prog_cpu_ms_s"]) + float(r["x_cpu_ms_s"])
        base = {n: total(r) for n, r in rows if "failed" not in r}
        print(f"\n### {title}\n")
        print("| program | CPU ms/s: program | X server | total | x floor | x xzoom | WM ms/s "
              "| frames/s | gaps ms min-max | late | peak RSS MiB | first frame ms |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|")
        for name, r in rows:
            if "failed" in r:
                print(f"| {LABELS[name]} | failed |" + " |" * 11)
                continue
            t = total(r)
            ratio = lambda ref: f"{t / base[ref]:.2f}" if base.get(ref) else "-"
            note = "" if r["client"] == r["expect"] else f" (window {r['client']})"
            print(f"| {LABELS[name]}{note} | {float(r['prog_cpu_ms_s']):.1f} | "
                  f"{float(r['x_cpu_ms_s']):.1f} | {t:.1f} | {ratio('floor')} | {ratio('xzoom')} | "
                  f"{float(r['wm_cpu_ms_s']):.1f} | {float(r['fps']):.2f} | "
                  f"{float(r['gap_min_ms']):.0f}-{float(r['gap_max_ms']):.0f} | {r['late']} | "
                  f"{rss_text(r, procs[(name, workload)])} | {float(r['first_frame_ms']):.0f} |")
        o = runs.get(("orvel", workload))
        if o and "failed" not in o:
            checks = []
            if "xzoom" in base:
                checks.append((f"total <= 0.5 x xzoom's", total(o) <= 0.5 * base["xzoom"]))
            if "floor" in base:
                checks.append((f"total <= {floor_target} x the floor's",
                               total(o) <= floor_target * base["floor"]))
            checks += [("25 +- 0.5 frames/s", abs(float(o["fps"]) - 25) <= 0.5),
                       ("peak RSS < 10 MiB", float(o["hwm_max_kib"]) < 10 * 1024),
                       ("first frame <= 100 ms", float(o["first_frame_ms"]) <= 100)]
            print("\norvel's targets: " + "; ".join(
                f"{what}: {'met' if ok else 'NOT met'}" for what, ok in checks))
    print("\nCPU is utime+stime of the program's process tree and of the X server, per second. "
          "Frames are counted from outside through DAMAGE on the program's window; 'late' counts "
          "gaps over 60 ms. Peak RSS is VmHWM; for several processes, their sum. "
          "Orvel.exe's figures are Wine's (the whole Wine process tree), not Windows'. "
          "xzoom at -mag 1 draws a window of the capture's size.")


if __name__ == "__main__":
    main()
