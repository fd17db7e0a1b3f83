#!/usr/bin/env python3
"""Byte-damaged PDFs through tarnwick-print builds, side by side: how many print, how many fail, and how many
of those reported printed hold a blank page (nothing drawn where the original has ink).

    bench/damaged_documents.py [--count N] [--seed S] PROGRAM...

Each damaged document is a copy of one of the sources (the corpus and the fixtures' small PDFs) with one byte
past the header set to another value. Every program prints the same set to the PDF destination; the pages
of its files are drawn small with mutool and looked at for ink.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "pdf")


def sources(fixtures, scratch):
    """The small PDFs of the corpus and the fixtures whose every page carries ink."""
    found = []
    for folder in (CORPUS, fixtures):
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.endswith(".pdf") and os.path.getsize(path) < 200_000 and blank_pages(path, scratch) == 0:
                    found.append(path)
    return found


def damage(sources_, count, seed, folder):
    chance = random.Random(seed)
    made = []
    usable = [s for s in sources_ if os.path.getsize(s) >= 64]
    for i in range(count):
        source = usable[i % len(usable)]
        data = bytearray(open(source, "rb").read())
        at = chance.randrange(16, len(data))
        data[at] = (data[at] + chance.randrange(1, 256)) % 256
        path = os.path.join(folder, "d%03d.pdf" % i)
        open(path, "wb").write(data)
        made.append(path)
    return made


def blank_pages(pdf, scratch):
    """Pages of pdf that carry no ink, drawn at 12 dpi as grey."""
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    subprocess.run(["mutool", "draw", "-q", "-r", "12", "-c", "gray", "-o", os.path.join(scratch, "p%d.pgm"), pdf],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    blank = 0
    for name in os.listdir(scratch):
        raw = open(os.path.join(scratch, name), "rb").read()
        # P5 header: magic, width height, maxval, then the pixels.
        parts = raw.split(b"\n", 3)
        pixels = parts[3] if len(parts) == 4 else b""
        if not pixels or min(pixels) > 230:
            blank += 1
    return blank


def run(program, documents, scratch):
    output = tempfile.mkdtemp(dir=scratch)
    environment = dict(os.environ, TARNWICK_PDF_OUTPUT=output, CUPS_SERVER="/nonexistent/tarnwick-none.sock")
    done = subprocess.run([program, "-P", "打印到PDF文件", "--json", "--page-timeout", "10"] + documents,
                          env=environment, capture_output=True, timeout=3600)
    printed = failed = printed_blank = 0
    reasons = {}
    pages = tempfile.mkdtemp(dir=scratch)
    for line in done.stdout.decode().splitlines():
        report = json.loads(line)
        if report["outcome"] == "printed":
            printed += 1
            name = os.path.basename(report["path"])
            if blank_pages(os.path.join(output, name), pages) > 0:
                printed_blank += 1
        else:
            failed += 1
            kind = report["reason_kind"]
            reasons[kind] = reasons.get(kind, 0) + 1
    return printed, printed_blank, failed, reasons


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=156)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--fixtures", default=os.path.join(HERE, "..", "build", "fixtures"))
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        pages = tempfile.mkdtemp(dir=scratch)
        documents = damage(sources(args.fixtures, pages), args.count, args.seed, scratch)
        print("%d damaged documents (seed %d)" % (len(documents), args.seed))
        for program in args.programs:
            printed, blank, failed, reasons = run(program, documents, scratch)
            print("%s: printed %d (with a blank page %d), failed %d %s" % (program, printed, blank, failed,
                                                                            json.dumps(reasons, sort_keys=True)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
