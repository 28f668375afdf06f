#!/usr/bin/env bash
# Printing 100 pages to a CUPS printer: our printer component (each page rendered at the
# printer's resolution, 300 dpi, and streamed as a picture) beside `lp` of the same file
# (CUPS renders it with its own filters). A private scheduler is started for the run with
# one printer described by the cups-pdf driver, whose output goes to /dev/null; each side
# is timed from submission until its job is completed.
#
#   bench/print_bench.sh            (builds build/bench's print_driver unless BENCH_NO_BUILD=1)
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" print_driver
T=$(mktemp -d /tmp/vellumo_print_bench.XXXXXX)
chmod 755 "$T"
mkdir -p "$T"/{spool,cache,state,log}
chmod 755 "$T"/*
cat >"$T/cupsd.conf" <<CONF
Listen $T/cups.sock
LogLevel warn
DefaultAuthType None
MaxJobs 0
<Location />
Order allow,deny
Allow all
</Location>
<Location /admin>
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order deny,allow
</Limit>
</Policy>
CONF
cat >"$T/cups-files.conf" <<CONF
ServerRoot $T
RequestRoot $T/spool
CacheDir $T/cache
StateDir $T/state
TempDir $T/spool
ErrorLog $T/log/error_log
AccessLog $T/log/access_log
PageLog $T/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
FileDevice Yes
CONF
/usr/sbin/cupsd -f -c "$T/cupsd.conf" -s "$T/cups-files.conf" >/dev/null 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -S "$T/cups.sock" ] && break; sleep 0.05; done
export CUPS_SERVER=$T/cups.sock
lpadmin -p VellumoPDF -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
# 100 text pages: the corpus's 11-page file, ten times, cut to 100.
qpdf --empty --pages $(for _ in $(seq 10); do echo "$CORPUS/11-pages.pdf"; done) -- "$T/in.pdf"
qpdf --empty --pages "$T/in.pdf" 1-100 -- "$T/100.pdf"
wait_done() { while [ -n "$(lpstat -o VellumoPDF 2>/dev/null)" ]; do sleep 0.1; done; }
# Seconds until the job is handed over, and until the scheduler has printed it.
run() {
  local s m e
  s=$(date +%s.%N)
  "$@" >/dev/null
  m=$(date +%s.%N)
  wait_done
  e=$(date +%s.%N)
  echo "$(echo "$m - $s" | bc) $(echo "$e - $s" | bc)"
}
read -r ours_sent ours <<<"$(run "$BUILD/bench/print_driver" VellumoPDF "$T/100.pdf" 300)"
read -r peer_sent peer <<<"$(run lp -d VellumoPDF "$T/100.pdf")"
printf 'print 100 pages, handed over   ours %.2f s   lp %.2f s\n' "$ours_sent" "$peer_sent"
printf 'print 100 pages, printed       ours %.2f s   lp %.2f s   ours/lp %.2f\n' "$ours" "$peer" \
  "$(echo "$ours / $peer" | bc -l)"
