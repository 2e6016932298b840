#!/usr/bin/python3
"""Feeds Velmo a position frame per row of a CSV file (columns lat, lon, label, category, tag)."""
import csv, functools, sys, velmo_dde

with velmo_dde.connect("Velmo", "DDEServer_VELMO") as conv, open(sys.argv[1], newline="") as rows:
    for row in csv.DictReader(rows):
        body = (f"0 {float(row['lat']):.5f} {float(row['lon']):.5f} "
                f"{row['label'].strip().replace(' ', '_')} {row['category']} {row['tag']}")
        checksum = functools.reduce(lambda sum, byte: sum ^ byte, body.encode("cp1252"))
        conv.execute(f"{body} {checksum:02X}")  # raises DdeNotProcessed for a refused row
