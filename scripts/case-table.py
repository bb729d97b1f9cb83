#!/usr/bin/env python3
# Prints the runs of the case table in ScreenSaverPlugin/Screensaver2/
# OutputHoldName.cpp from this Python's Unicode data: every code point that
# the simple lower case of its simple upper case maps to another one, as runs
# {first, last, stride, delta}. Going through the upper case folds together
# what a volume that compares names by their upper case (FAT, exFAT, NTFS)
# takes for one name, such as "ı" and "i", besides the simple case folding.
import unicodedata


def simple(mapped, code):
    return ord(mapped) if len(mapped) == 1 else code


folded = {}
for code in range(0x110000):
    if 0xD800 <= code <= 0xDFFF:
        continue
    upper = simple(chr(code).upper(), code)
    lower = simple(chr(upper).lower(), upper)
    if lower != code:
        folded[code] = lower

left = set(folded)
runs = []
for code in sorted(folded):
    if code not in left:
        continue
    delta = folded[code] - code
    best = (code, code, 1)
    for stride in (1, 2):
        last = code
        while last + stride in left and folded[last + stride] - (last + stride) == delta:
            last += stride
        if last > best[1]:
            best = (code, last, stride)
    first, last, stride = best
    left -= set(range(first, last + 1, stride))
    runs.append((first, last, stride, delta))

print("// Unicode %s: %d code points in %d runs." % (unicodedata.unidata_version, len(folded), len(runs)))
for first, last, stride, delta in runs:
    print("    {0x%05X, 0x%05X, %d, %d}," % (first, last, stride, delta))
