#!/usr/bin/env bash
# A typist who keys amounts from paper without looking at the screen: the
# real program under Xvfb, X key events 8 ms apart. A refusal rings and says
# why in the notice line; no box takes the keys that follow it.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
program=$1
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$program" "$work"
db="$work/MyPelmDb.db"
numlock_key_on

# The amounts, the keys that type them and the rows they must give, made by
# one small program: 60 amounts in fast mode (digits are hundredths), the
# operator switched with Space now and then, and two refusals in the run: a
# lone keypad minus committed, then at once the next amount (after the
# second one, Space first, which switches the operator).
python3 - "$work" <<'PY'
import random, sys
from decimal import Decimal
work = sys.argv[1]
rnd = random.Random(28)
keys, rows, total, op = [], [], Decimal(0), '+'
def grouped(d):
    sign = '-' if d < 0 else ''
    whole, _, frac = f"{abs(d):f}".partition('.')
    g = f"{int(whole):,}"
    return sign + g + ('.' + frac if frac else '')
def result(d):
    t = f"{d:f}"
    if '.' in t:
        t = t.rstrip('0').rstrip('.')
    return grouped(Decimal(t))
# a refusal, then at once the next amount: keypad minus and Enter, then 1636 Enter
keys += ['KP_Subtract', 'KP_Enter'] + ['KP_' + c for c in '1636'] + ['KP_Enter']
total += Decimal('16.36'); rows.append(f"+|16.36|{result(total)}")
# second sequence: the same refusal, then Space (switch to -) and 1234 Enter
keys += ['KP_Subtract', 'KP_Enter', 'space'] + ['KP_' + c for c in '1234'] + ['KP_Enter']
op = '-'
total -= Decimal('12.34'); rows.append(f"-|12.34|{result(total)}")
for i in range(60):
    if i in (20, 41):
        keys += ['KP_Subtract', 'KP_Enter']
        if i == 41:
            keys.append('space'); op = '+' if op == '-' else '-'
    elif i % 7 == 3:
        keys.append('space'); op = '+' if op == '-' else '-'
    digits = str(rnd.randint(1, 9999999))
    keys += ['KP_' + c for c in digits] + ['KP_Enter']
    value = Decimal(int(digits)) / 100
    total = total + value if op == '+' else total - value
    rows.append(f"{op}|{grouped(value.quantize(Decimal('0.01')))}|{result(total)}")
open(f"{work}/keys", "w").write(' '.join(keys))
open(f"{work}/rows", "w").write('\n'.join(rows) + '\n')
PY

program_start "$app" Return "$work/stderr.log"
# shellcheck disable=SC2046
xdotool key --delay 8 $(cat "$work/keys")
want=$(wc -l <"$work/rows")
count() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null || echo 0; }
until_ok eval '[ "$(count)" -ge "$want" ]' || true
sleep 0.3
check "rows on the tape (every valid amount)" "$want" "$(count)"
check "the rows: operator, amount, result" "$(cat "$work/rows")" \
  "$(sqlite3 "$db" "SELECT oP||'|'||mdata||'|'||re FROM MyData ORDER BY ID;")"
program_stop
echo "blind typist session passed"
