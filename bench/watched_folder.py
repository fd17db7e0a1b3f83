#!/usr/bin/env python3
"""Many one-page files dropped into a watched folder at once, against the same files printed by
tarnwick-print in one batch, on a private print server of its own.

    bench/watched_folder.py [--count N] [--program PATH]

Reports: every file printed exactly once (what the virtual printer received, and each file's journal record)
and moved to 已打印/; the time from the drop to the last file filed against the batch's run to its end, and
the service's own cost per file (their difference over N); the service's memory (its resident set plus its
render processes') sampled over the run, first quarter against last.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")


def one_page(n):
    with open(os.path.join(ROOT, "res", "sample.pdf"), "rb") as source:
        # A comment after the end makes each file's content its own.
        return source.read() + b"%%%d\n" % n


def received(folder):
    return len([name for name in os.listdir(folder) if name.endswith(".pdf")])


def resident_kib(pid):
    """The process's resident set and its children's (the render processes), in KiB."""
    total = 0
    pids = [pid]
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
            pids += [int(child) for child in children.read().split()]
    except OSError:
        pass
    for each in pids:
        try:
            with open("/proc/%d/status" % each) as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "cli", "tarnwick-print"))
    # The virtual printer takes about a job a second on a loaded machine, which hides the service's own
    # cost: by default both runs write to the PDF destination, whose jobs are done once written.
    parser.add_argument("--printer", default="打印到PDF文件")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="tarnwick-watch-bench-")
    server = os.path.join(scratch, "server")
    environment = dict(os.environ, TARNWICK_TEST_MAX_JOBS=str(4 * args.count + 100))
    # A private print server already running (its env sourced) is used as it is.
    own_server = "TARNWICK_TEST_CUPS_ROOT" not in os.environ
    if not own_server:
        server = os.environ["TARNWICK_TEST_CUPS_ROOT"]
    if own_server:
        # The server's daemons keep what they inherit open: its output goes to a file, not a pipe.
        with open(os.path.join(scratch, "server-start.log"), "w") as log:
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "print-server.sh"), "start", server],
                           env=environment, stdout=log, stderr=log, check=True)
        with open(os.path.join(server, "env")) as exports:
            for line in exports.read().splitlines():
                if line.startswith("export "):
                    key, _, value = line[len("export "):].partition("=")
                    environment[key] = value
    environment["XDG_STATE_HOME"] = os.path.join(scratch, "state")
    to_pdf = args.printer == "打印到PDF文件"
    output = os.path.join(scratch, "output") if to_pdf else os.path.join(server, "received")
    environment["TARNWICK_PDF_OUTPUT"] = output
    os.makedirs(output, exist_ok=True)
    try:
        staging = os.path.join(scratch, "staging")
        watched = os.path.join(scratch, "watched")
        batch = os.path.join(scratch, "batch")
        for folder in (staging, watched, batch):
            os.makedirs(folder)
        names = ["drop-%04d.pdf" % i for i in range(args.count)]
        for i, name in enumerate(names):
            content = one_page(i)
            for folder in (staging, batch):
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(content)

        # One batch of the same files: the command line runs until every job has ended.
        before = received(output)
        clock = time.monotonic()
        run = subprocess.run([args.program, "-P", args.printer] + [os.path.join(batch, n) for n in names],
                             env=environment, capture_output=True, text=True)
        batch_seconds = time.monotonic() - clock
        batch_received = received(output) - before
        batch_done = run.stdout.count("\t完成")

        # The same files dropped at once into the watched folder.
        service = subprocess.Popen([args.program, "--watch", watched, "-P", args.printer, "--settle", "0.2"],
                                   env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        before = received(output)
        clock = time.monotonic()
        for name in names:
            os.rename(os.path.join(staging, name), os.path.join(watched, name))
        printed_folder = os.path.join(watched, "已打印")
        samples = []
        deadline = clock + 30 + 2 * batch_seconds + args.count
        while time.monotonic() < deadline:
            samples.append(resident_kib(service.pid))
            filed = len(os.listdir(printed_folder)) if os.path.isdir(printed_folder) else 0
            if filed >= args.count:
                break
            time.sleep(0.25)
        watch_seconds = time.monotonic() - clock
        time.sleep(2)  # anything printed twice would arrive now
        watch_received = received(output) - before
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=10)
        report = json.loads(subprocess.run([args.program, "--report", "--format", "json"], env=environment,
                                           capture_output=True, text=True, check=True).stdout)
        records = {}
        for record in report:
            records.setdefault(os.path.basename(record["file"]), []).append(record["outcome"])
        once = sum(1 for name in names if records.get(name) == ["printed"])
        filed = len(os.listdir(printed_folder))
        quarter = max(1, len(samples) // 4)
        print("files: %d, to %s" % (args.count, args.printer))
        print("batch: %.1f s, %d completed, the printer received %d" % (batch_seconds, batch_done, batch_received))
        print("watched folder: %.1f s from the drop to the last filed, %d in 已打印/, %d journal records "
              "printed once, the printer received %d" % (watch_seconds, filed, once, watch_received))
        print("service's own cost per file: %.1f ms (%.1f ms a file against %.1f ms in the batch)"
              % (1000 * (watch_seconds - batch_seconds) / args.count, 1000 * watch_seconds / args.count,
                 1000 * batch_seconds / args.count))
        print("memory (service and its render processes): median %d MiB in the first quarter, %d MiB in the "
              "last, peak %d MiB" % (median(samples[:quarter]) // 1024, median(samples[-quarter:]) // 1024,
                                     max(samples) // 1024))
        ok = once == args.count and filed == args.count and watch_received == args.count
        return 0 if ok else 1
    finally:
        if own_server:
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "print-server.sh"), "stop", server],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
