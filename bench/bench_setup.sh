# Sourced by the bench scripts (ROOT set): a work folder removed on exit, an APPDATA in it with
# no login and no disposal (the benchmarks time the containers alone), the password, an age key,
# and `measure`, `median` and `seconds` over the runs' times.

WORK=$(mktemp -d -p "${BENCH_TMP:-$ROOT}" .bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export APPDATA=$WORK/appdata
mkdir -p "$APPDATA/Kessvane"
sqlite3 "$APPDATA/Kessvane/settings.db" \
  "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
   INSERT INTO settings VALUES ('require_master_password', '0');"
printf '[general]\r\ndelete_mode = none\r\n' >"$APPDATA/Kessvane/config.ini"
PASS="bench password"
age-keygen -o "$WORK/age.key" 2>/dev/null
RECIPIENT=$(age-keygen -y "$WORK/age.key")

# measure NAME COMMAND...: appends "seconds peak_kib" of one run to NAME's list.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$WORK/t" "$@" >/dev/null 2>&1
  cat "$WORK/t" >>"$WORK/$name.times"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
seconds() { cut -d' ' -f1 "$WORK/$1.times" | median; }
