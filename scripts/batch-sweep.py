#!/usr/bin/env python3
"""Every batch PDF operation over every corpus file, as the program runs it, judged as a user
would judge the result.

Each run is `batch_sweep OP OUTDIR INPUT [PASSWORD [EXTRA]]` (tests/app/batch_sweep.cpp: the
program's batch run over a headless host) under a time limit. For each run the table gives the
log's verdict, the exit, the time and the judgement of the output:

  ok            the run said so and the output holds up
  refused       the run reported an error (the log's red line is kept)
  FALSE-OK      the run reported success but the output is missing, empty, does not open, has
                the wrong pages, lost the input's encryption, passwords or permissions, or
                lost the input's text
  CRASH / HANG  the process died of a signal or a sanitizer report, or ran past the limit
  WRONG         the output opens but looks wrong beside the peer (text or pictures)

Usage:
  scripts/batch-sweep.py [--build build/rel] [--ops rotate,encrypt] [--files REGEX]
                         [--jobs 4] [--timeout 120] [--out /tmp/vellumo-sweep]
The table goes to OUT/sweep.tsv, a summary to standard output. Needs qpdf, pdfinfo, pdftotext,
pdftoppm, openssl and ImageMagick.
"""
import argparse
import collections
import concurrent.futures as cf
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "qpdf")

OPS = ["images", "text", "imgx", "split", "merge", "rotate", "crop", "extract", "remove",
       "wmtext", "wmimage", "encrypt", "decrypt", "protect", "metadata", "sign"]
# Also: "word" (PDF to Word) over the corpus with --ops word, and "topdf" (Word, RTF, TXT and
# HTML to PDF) over documents with --documents.
# Operations whose output must keep an encrypted input's protection.
KEEPS_PROTECTION = {"split", "rotate", "crop", "extract", "remove", "wmtext", "wmimage",
                    "metadata", "sign"}
# The documents --documents converts: Word (with templates and macro files), RTF, TXT, HTML.
DOCUMENT_EXTS = (".doc", ".dot", ".docx", ".dotx", ".docm", ".rtf", ".txt", ".html", ".htm")
# Operations whose output must keep the input's text (crop cuts the page: left out).
KEEPS_TEXT = {"rotate", "metadata", "sign", "decrypt", "encrypt", "wmtext", "wmimage"}


def run(cmd, timeout=60, **kw):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return None


def words(text):
    return re.findall(r"\w+", text.lower())


def kept_ratio(src, dst):
    """The share of the words of src found in dst (as a multiset)."""
    a, b = collections.Counter(src), collections.Counter(dst)
    total = sum(a.values())
    if total == 0:
        return 1.0
    return sum(min(n, b[w]) for w, n in a.items()) / total


def pdf_pages(path, password=None):
    cmd = ["qpdf", "--show-npages"]
    if password:
        cmd.append("--password=" + password)
    r = run(cmd + [path])
    if r is not None and r.returncode in (0, 3):
        try:
            return int(r.stdout.split()[0])
        except (ValueError, IndexError):
            pass
    cmd = ["pdfinfo"]
    if password:
        cmd += ["-upw", password]
    r = run(cmd + [path])
    if r is not None and r.returncode == 0:
        m = re.search(rb"^Pages:\s+(\d+)", r.stdout, re.M)
        if m:
            return int(m.group(1))
    return None


def pdf_text(path, password=None):
    cmd = ["pdftotext", "-q", "-enc", "UTF-8"]
    if password:
        cmd += ["-upw", password]
    r = run(cmd + [path, "-"])
    if r is None or r.returncode != 0:
        return None
    return r.stdout.decode("utf-8", "replace")


def encryption(path, password=None):
    """(encrypted, R, P, which password was supplied) as qpdf shows them; None if unreadable."""
    cmd = ["qpdf", "--show-encryption"]
    if password is not None:
        cmd.append("--password=" + password)
    r = run(cmd + [path])
    if r is None:
        return None
    out = r.stdout.decode("latin-1")
    if "File is not encrypted" in out:
        return (False, None, None, None)
    if r.returncode not in (0, 3) and "R = " not in out:
        return None
    R = re.search(r"^R = (\d+)", out, re.M)
    P = re.search(r"^P = (-?\d+)", out, re.M)
    sup = "owner" if "owner password" in out else ("user" if "user password" in out else None)
    return (True, R and R.group(1), P and P.group(1), sup)


def opens(path, password=None):
    cmd = ["qpdf", "--check"]
    if password:
        cmd.append("--password=" + password)
    r = run(cmd + [path], timeout=120)
    if r is None:
        return False, "qpdf --check timed out"
    if r.returncode in (0, 3):
        return True, ""
    err = (r.stderr or r.stdout).decode("latin-1").strip().splitlines()
    return False, "qpdf --check: " + (err[0] if err else "code %d" % r.returncode)


class Facts:
    """What the peers make of one input file."""

    def __init__(self, name, manifest, path=None):
        self.name = name
        self.path = path or os.path.join(CORPUS, name)
        row = manifest.get(name, {})
        if path and not name.lower().endswith(".pdf"):
            # A document to convert to PDF: nothing to learn of it beforehand.
            self.check, self.R, self.user, self.owner = "-", "-", "-", "-"
            self.encrypted, self.password, self.pages, self.words, self.enc = (
                False, None, None, None, None)
            return
        self.check = row.get("qpdf_check", "?")
        self.R = row.get("encryption_R", "-")
        self.user = row.get("user_password", "-")
        self.owner = row.get("owner_password", "-")
        self.encrypted = self.R not in ("-", "")
        # The password typed at the prompt: the user password (an empty one never prompts).
        self.password = self.user if self.encrypted and self.user not in ("-", "") else None
        self.pages = pdf_pages(self.path, self.password)
        if self.pages == 0:
            # The peers find no page where a repair may find one: no count to hold to.
            self.pages = None
        t = pdf_text(self.path, self.password)
        self.words = words(t) if t is not None else None
        self.enc = encryption(self.path, self.password) if self.encrypted else None


def judge_pdf(f, out, expect_pages, op, notes, password=None, want_encrypted=None):
    """Problems with one PDF the run wrote."""
    probs = []
    if not os.path.isfile(out) or os.path.getsize(out) == 0:
        return ["missing or empty " + os.path.basename(out)]
    pw = password
    n = pdf_pages(out, pw)
    ok, why = opens(out, pw)
    if n is None:
        probs.append(os.path.basename(out) + " does not open: " + why)
        return probs
    if not ok and (f.check == "ok" or "error decoding stream data" not in why):
        # A damaged input's damage (a stream that does not decode) may pass into the
        # output as it is; an intact input must give an intact output.
        probs.append(os.path.basename(out) + " is damaged: " + why)
    if expect_pages is not None and n != expect_pages:
        probs.append("%s has %s pages, expected %d" % (os.path.basename(out), n, expect_pages))
    if want_encrypted is not None:
        e = encryption(out, pw)
        if e is None:
            probs.append("encryption of %s unreadable" % os.path.basename(out))
        elif e[0] != want_encrypted:
            probs.append("%s is %s" % (os.path.basename(out),
                                       "encrypted" if e[0] else "NOT encrypted (protection lost)"))
        elif want_encrypted and f.enc and f.enc[0] and op in KEEPS_PROTECTION:
            if f.enc[2] is not None and e[2] != f.enc[2]:
                probs.append("permissions P=%s, input P=%s" % (e[2], f.enc[2]))
            if f.user not in ("-", ""):
                e0 = encryption(out, "")
                if e0 is not None and e0[3] is not None:
                    probs.append("opens without the user password")
            if f.owner not in ("-", "") and f.owner != f.user:
                eo = encryption(out, f.owner)
                if eo is None or eo[3] != "owner":
                    probs.append("owner password not kept")
    if op in KEEPS_TEXT and f.words is not None and len(f.words) >= 20:
        t = pdf_text(out, pw)
        r = kept_ratio(f.words, words(t or ""))
        if r < 0.9:
            probs.append("text kept %.0f%%" % (100 * r))
    return probs


def image_diff(ours, peer, tmp):
    """RMSE (0..1) of our picture against the peer's, ours scaled to its size."""
    r = run(["identify", "-format", "%w %h", peer])
    if r is None or r.returncode != 0:
        return None
    w, h = r.stdout.decode().split()
    scaled = os.path.join(tmp, "scaled.png")
    if run(["convert", ours, "-resize", "%sx%s!" % (w, h), scaled]) is None:
        return None
    r = run(["compare", "-metric", "RMSE", scaled, peer, "null:"])
    if r is None:
        return None
    m = re.search(rb"\(([\d.e-]+)\)", r.stderr)
    return float(m.group(1)) if m else None


def judge(f, op, outdir, tmp):
    """(judgement, detail) for a run that reported success."""
    files = sorted(os.listdir(outdir))
    if not files and op != "imgx":
        return "FALSE-OK", "no output"
    pw = f.password
    probs = []
    N = f.pages
    want = True if f.encrypted and op in KEEPS_PROTECTION else None
    if f.encrypted is False and op in KEEPS_PROTECTION:
        want = False
    if op == "images":
        jpgs = [x for x in files if x.lower().endswith((".jpeg", ".jpg"))]
        if N is not None and len(jpgs) != N:
            probs.append("%d pictures for %d pages" % (len(jpgs), N))
        for x in jpgs:
            if os.path.getsize(os.path.join(outdir, x)) == 0:
                probs.append("empty picture " + x)
        if not probs and jpgs:
            first = [x for x in jpgs if x.endswith("_Page_1.jpeg") or x.endswith("_Page_1.jpg")]
            cmd = ["pdftoppm", "-cropbox", "-r", "50", "-f", "1", "-l", "1", "-png"]
            if pw:
                cmd += ["-upw", pw]
            peer = os.path.join(tmp, "peer")
            r = run(cmd + [f.path, peer])
            pngs = [p for p in os.listdir(tmp) if p.startswith("peer") and p.endswith(".png")]
            if first and r is not None and r.returncode == 0 and pngs:
                d = image_diff(os.path.join(outdir, first[0]), os.path.join(tmp, pngs[0]), tmp)
                if d is not None and d > 0.2:
                    return "WRONG", "page 1 differs from pdftoppm's: RMSE %.2f" % d
    elif op == "text":
        txts = [x for x in files if x.endswith(".txt")]
        if len(txts) != 1:
            return "FALSE-OK", "no text file"
        with open(os.path.join(outdir, txts[0]), "rb") as h:
            # The program writes UTF-16 little-endian without a byte-order mark.
            ours = words(h.read().decode("utf-16-le", "replace"))
        if f.words is not None and len(f.words) >= 20:
            r = kept_ratio(f.words, ours)
            if r < 0.8:
                return "WRONG", "text beside pdftotext's: %.0f%% of its words" % (100 * r)
    elif op == "imgx":
        cmd = ["pdfimages", "-list"]
        if pw:
            cmd += ["-upw", pw]
        r = run(cmd + [f.path])
        peer = None
        if r is not None and r.returncode == 0:
            peer = max(0, len(r.stdout.splitlines()) - 2)
        if not files:
            if peer:
                return "WRONG", "no picture written, pdfimages lists %d" % peer
            return "ok", "no pictures"
        for x in files:
            if os.path.getsize(os.path.join(outdir, x)) == 0:
                probs.append("empty picture " + x)
            else:
                r = run(["identify", os.path.join(outdir, x)])
                if r is None or r.returncode != 0:
                    probs.append("picture does not open: " + x)
    elif op == "split":
        parts = [x for x in files if x.endswith(".pdf")]
        total = 0
        for p in parts:
            probs += judge_pdf(f, os.path.join(outdir, p), None, op, probs, pw, want)
            total += pdf_pages(os.path.join(outdir, p), pw) or 0
        if N is not None and total != N:
            probs.append("parts hold %d pages of %d" % (total, N))
    elif op == "merge":
        out = os.path.join(outdir, "new_merged.pdf")
        probs += judge_pdf(f, out, None if N is None else N + 11, op, probs, None, False)
    elif op == "extract":
        probs += judge_pdf(f, os.path.join(outdir, "new_" + f.name),
                           None if N is None else min(2, N), op, probs, pw, want)
    elif op == "remove":
        if N == 1:
            probs.append("a one-page file lost its only page and was reported done")
        else:
            probs += judge_pdf(f, os.path.join(outdir, "new_" + f.name),
                               None if N is None else N - 1, op, probs, pw, want)
    elif op == "encrypt":
        out = os.path.join(outdir, "new_" + f.name)
        probs += judge_pdf(f, out, N, op, probs, "sweepuser", True)
        e = encryption(out, "")
        if e is not None and e[3] is not None:
            probs.append("opens without the new user password")
        eo = encryption(out, "sweepowner")
        if eo is None or eo[3] != "owner":
            probs.append("new owner password does not open it")
    elif op == "decrypt":
        probs += judge_pdf(f, os.path.join(outdir, "new_" + f.name), N, op, probs, None, False)
    elif op == "protect":
        out = os.path.join(outdir, "new_" + f.name)
        probs += judge_pdf(f, out, N, op, probs, pw, True)
        e = encryption(out, pw)
        # A reader lifts the restrictions of a file whose owner password is the one typed to
        # open it: fine only when the input itself was made so.
        if e and e[0] and e[3] == "owner" and not (f.enc and f.enc[3] == "owner"):
            probs.append("the copy's restrictions are lifted by the password a user types")
    elif op == "word":
        rtfs = [x for x in files if x.endswith(".rtf")]
        if len(rtfs) != 1:
            return "FALSE-OK", "no RTF file"
        path = os.path.join(outdir, rtfs[0])
        with open(path, "rb") as h:
            head = h.read(5)
        if head != b"{\\rtf":
            return "FALSE-OK", "%s is no RTF file" % rtfs[0]
        r = run(["unrtf", "--text", path])
        if r is None or r.returncode != 0:
            return "FALSE-OK", "unrtf cannot read " + rtfs[0]
        if f.words is not None and len(f.words) >= 20:
            k = kept_ratio(f.words, words(r.stdout.decode("utf-8", "replace")))
            if k < 0.5:
                return "WRONG", "text beside pdftotext's: %.0f%% of its words" % (100 * k)
    elif op == "topdf":
        pdfs = [x for x in files if x.endswith(".pdf")]
        if len(pdfs) != 1:
            return "FALSE-OK", "no PDF file"
        probs += judge_pdf(f, os.path.join(outdir, pdfs[0]), None, op, probs)
        n = pdf_pages(os.path.join(outdir, pdfs[0]))
        if not probs and not n:
            probs.append("a PDF without pages")
    else:  # rotate, crop, wmtext, wmimage, metadata, sign
        probs += judge_pdf(f, os.path.join(outdir, "new_" + f.name), N, op, probs, pw, want)
        if op == "sign" and not probs:
            cmd = ["pdfsig"]
            if pw:
                cmd += ["-upw", pw]
            r = run(cmd + [os.path.join(outdir, "new_" + f.name)])
            if r is None or b"Signature #1" not in r.stdout:
                probs.append("pdfsig finds no signature")
    if probs:
        return "FALSE-OK", "; ".join(probs)
    return "ok", ""


def one(args, f, op, extras):
    outdir = os.path.join(args.out, "runs", op, f.name)
    tmp = outdir + ".tmp"
    for d in (outdir, tmp):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    cmd = [args.driver, op, outdir, f.path]
    extra = extras.get(op)
    if f.password is not None or extra:
        cmd.append(f.password or "")
    if extra:
        cmd.append(extra)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0")
    t0 = time.time()
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=args.timeout, env=env)
        code, out, err = r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode(
            "utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        code, out, err = None, (e.stdout or b"").decode("utf-8", "replace"), ""
    secs = time.time() - t0
    verdict = "ok" if "VERDICT: ok" in out else ("errors" if "VERDICT: errors" in out else "-")
    reds = [l[5:].strip() for l in out.splitlines() if l.startswith("RED: ")]
    red = " | ".join(reds)[:200]
    if code is None:
        j, d = "HANG", "over %ds" % args.timeout
    elif code < 0 or "ERROR: AddressSanitizer" in err or "runtime error:" in err or \
            code not in (0, 1):
        lines = [l for l in err.splitlines() if "ERROR" in l or "runtime error" in l]
        j, d = "CRASH", "exit %s %s" % (code, (lines[0] if lines else err[-200:]).strip())
    elif verdict == "errors":
        j, d = "refused", red
    else:
        j, d = judge(f, op, outdir, tmp)
    shutil.rmtree(tmp, ignore_errors=True)
    if (j == "ok" or j == "refused") and not args.keep:
        shutil.rmtree(outdir, ignore_errors=True)
    else:
        with open(outdir + ".log", "w") as h:
            h.write(out + "\n--- stderr\n" + err)
    return (f.name, op, verdict, "-" if code is None else str(code), "%.1f" % secs, j,
            d.replace("\t", " ").replace("\n", " "), f.check, f.R)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "rel"))
    ap.add_argument("--ops", default=",".join(OPS))
    ap.add_argument("--files", default=".")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--out", default="/tmp/vellumo-sweep")
    ap.add_argument("--keep", action="store_true",
                    help="keep the output of every run, not only of the failed ones (to set the "
                         "converted documents beside another program's)")
    ap.add_argument("--documents", nargs="*", default=None,
                    help="folders of Word, RTF, TXT and HTML documents: convert them to PDF "
                         "(op topdf) instead of sweeping the corpus")
    args = ap.parse_args()
    args.driver = os.path.join(args.build, "batch_sweep")
    if not os.access(args.driver, os.X_OK):
        sys.exit("build the driver first: cmake --build %s --target batch_sweep" % args.build)
    os.makedirs(args.out, exist_ok=True)

    # The PFX of the Sign runs and the picture of the image watermark.
    pfx = os.path.join(args.out, "sweep.pfx")
    if not os.path.exists(pfx):
        key, crt = os.path.join(args.out, "key.pem"), os.path.join(args.out, "crt.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", crt, "-days", "30", "-subj", "/CN=Sweep"], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", crt, "-out", pfx,
                        "-passout", "pass:sweep"], check=True, capture_output=True)
    jpg = os.path.join(args.out, "mark.jpg")
    if not os.path.exists(jpg):
        subprocess.run(["convert", "-size", "120x60", "gradient:red-blue", jpg], check=True)
    extras = {"merge": os.path.join(CORPUS, "11-pages.pdf"), "wmimage": jpg, "sign": pfx}

    manifest = {}
    # Converting documents needs no knowledge of the PDF corpus (which a worktree outside the
    # main checkout's folder does not have beside it).
    if args.documents is None:
        with open(os.path.join(CORPUS, "MANIFEST.tsv")) as h:
            head = h.readline().rstrip("\n").split("\t")
            for line in h:
                row = dict(zip(head, line.rstrip("\n").split("\t")))
                manifest[row["file"]] = row
    names = sorted(n for n in manifest if re.search(args.files, n))
    ops = [o for o in args.ops.split(",") if o]
    paths = {}
    if args.documents is not None:
        ops = ["topdf"]
        for d in args.documents or [os.path.join(ROOT, "tests", "fixtures")]:
            for base, _, fs in os.walk(d):
                for x in fs:
                    if x.lower().endswith(DOCUMENT_EXTS) \
                            and re.search(args.files, x):
                        paths[x if x not in paths else base.replace("/", "_") + "_" + x] = \
                            os.path.join(base, x)
        names = sorted(paths)
    # Every row is kept as it comes in OUT/rows.tsv; a sweep started again over the same OUT
    # takes up where the last one stopped.
    rows_file = os.path.join(args.out, "rows.tsv")
    rows, done = [], set()
    if os.path.exists(rows_file):
        with open(rows_file) as h:
            for line in h:
                r = tuple(line.rstrip("\n").split("\t"))
                if len(r) == 9 and r[1] in ops and r[0] in names:
                    rows.append(r)
                    done.add((r[0], r[1]))
    todo = [n for n in names if any((n, op) not in done for op in ops)]
    with cf.ThreadPoolExecutor(args.jobs) as ex, open(rows_file, "a") as keep:
        facts = list(ex.map(lambda n: Facts(n, manifest, paths.get(n)), todo))
        futures = [ex.submit(one, args, f, op, extras) for f in facts for op in ops
                   if (f.name, op) not in done]
        for fu in cf.as_completed(futures):
            rows.append(fu.result())
            keep.write("\t".join(rows[-1]) + "\n")
            keep.flush()
            if rows[-1][5] not in ("ok", "refused"):
                print("\t".join(rows[-1]), flush=True)
    rows.sort()
    with open(os.path.join(args.out, "sweep.tsv"), "w") as h:
        h.write("file\top\tverdict\texit\tsecs\tjudgement\tdetail\tqpdf_check\tR\n")
        for r in rows:
            h.write("\t".join(r) + "\n")
    count = collections.Counter((r[1], r[5]) for r in rows)
    kinds = ["ok", "refused", "FALSE-OK", "CRASH", "HANG", "WRONG"]
    print("\nop\t" + "\t".join(kinds) + "\tslowest")
    for op in ops:
        slow = max((float(r[4]), r[0]) for r in rows if r[1] == op)
        print(op + "\t" + "\t".join(str(count[(op, k)]) for k in kinds) +
              "\t%.1fs %s" % slow)


if __name__ == "__main__":
    main()
