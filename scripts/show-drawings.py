#!/usr/bin/env python3
"""Shows kelread's JSON lines as a short table a person can read at a glance.

  show-drawings.py FILE.jsonl                 one block per drawing
  show-drawings.py --titles-only FILE.jsonl   one line per drawing
  show-drawings.py --compare A.jsonl B.jsonl  which drawings two runs read alike
"""
import json
import ntpath
import posixpath
import sys

TEXTS = ["Title", "Subject", "Author", "Comments", "Keywords", "LastSavedBy", "RevisionNumber",
         "HyperlinkBase"]


def load(path):
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def name_of(drawing):
    path = drawing["path"]
    return (ntpath if "\\" in path else posixpath).basename(path)


def short(text, width=60):
    text = text.replace("\r", "").replace("\n", " / ")
    return text if len(text) <= width else text[: width - 1] + "…"


def date(value):
    return "none" if value is None else value.replace("T", " ")


def show(drawings):
    for drawing in drawings:
        print(f"  {name_of(drawing)}")
        if "error" in drawing:
            print(f"    {'error':15} {drawing['error']}")
            continue
        for key in TEXTS:
            if drawing[key] is not None:
                print(f"    {key:15} {short(drawing[key])!r}")
        custom = [f"{i}={short(v, 20)!r}" for i, v in enumerate(drawing["Custom"]) if v is not None]
        if custom:
            print(f"    {'Custom':15} {', '.join(custom)}")
        minutes = drawing["EditingTimeMinutes"]
        print(f"    {'EditingTime':15} {minutes:g} min")
        print(f"    {'Created':15} {date(drawing['Created'])}")
        print(f"    {'LastUpdated':15} {date(drawing['LastUpdated'])}")
        preview = drawing["Preview"]
        if preview is None:
            print(f"    {'Preview':15} none")
        else:
            size = f"{preview['width']} x {preview['height']}, {preview['bitCount']} bits"
            print(f"    {'Preview':15} {size} ({preview['size']} bytes)")


def titles(drawings):
    for drawing in drawings:
        title = drawing.get("Title")
        print(f"  {name_of(drawing):24} {'(no title)' if title is None else repr(short(title))}")


def differences(a, b):
    keys = [k for k in a if k != "path"]
    return [k for k in keys if a[k] != b.get(k)]


def compare(first, second):
    same = 0
    for a, b in zip(first, second):
        keys = differences(a, b)
        if keys:
            print(f"  {name_of(a)}: differs in {', '.join(keys)}")
        else:
            same += 1
    print(f"  {len(first)} drawings read; native and Windows builds agree on {same} of them")
    if same < len(first):
        print("  (characters that code page 1252 lacks: Windows maps them to look-alikes, the"
              " native layer to '?')")


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    if len(argv) == 2 and not argv[1].startswith("-"):
        show(load(argv[1]))
    elif len(argv) == 3 and argv[1] == "--titles-only":
        titles(load(argv[2]))
    elif len(argv) == 4 and argv[1] == "--compare":
        compare(load(argv[2]), load(argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
