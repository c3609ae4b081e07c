"""Reads an exported comma-separated file the way a spreadsheet user's script
would: Python's csv module over the GBK text. Prints the rows as JSON (UTF-8)
on one line, or fails when the file starts with a byte-order mark."""
import csv
import json
import sys

with open(sys.argv[1], "rb") as f:
    head = f.read(3)
if head.startswith(b"\xef\xbb\xbf") or head.startswith(b"\xff\xfe") or head.startswith(b"\xfe\xff"):
    sys.exit("byte-order mark at the start of the file")

with open(sys.argv[1], encoding="gbk", newline="") as f:
    rows = list(csv.reader(f))
sys.stdout.buffer.write(json.dumps(rows, ensure_ascii=False).encode("utf-8"))
