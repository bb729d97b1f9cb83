#!/bin/sh
# Draws the "ChooseIntel" picture: a program's row in the Creative Cloud app
# with its "more actions" menu open and "Open (Intel)" highlighted.
# Usage: ChooseIntel.sh <output.png>
set -eu
out=$1
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 516x328 xc:'#1e1e1e' \
  -fill '#2c2c2c' -draw 'rectangle 16,24 500,96' \
  -fill '#00005b' -draw 'rectangle 32,36 80,84' \
  -fill '#9999ff' -font "$bold" -pointsize 24 -annotate +38+70 'Ae' \
  -fill '#ffffff' -font "$font" -pointsize 17 -annotate +96+58 'After Effects' \
  -fill '#b0b0b0' -pointsize 13 -annotate +96+80 'Up to date' \
  -fill '#1473e6' -draw 'roundrectangle 360,44 428,76 14,14' \
  -fill '#ffffff' -pointsize 14 -annotate +375+66 'Open' \
  -fill '#3a3a3a' -draw 'roundrectangle 440,44 484,76 14,14' \
  -fill '#ffffff' -pointsize 18 -annotate +451+64 '...' \
  -fill '#323232' -stroke '#4a4a4a' -draw 'rectangle 300,100 500,296' -stroke none \
  -fill '#e0e0e0' -pointsize 15 -annotate +316+128 'Open' \
  -fill '#1473e6' -draw 'rectangle 301,142 499,174' \
  -fill '#ffffff' -font "$bold" -pointsize 15 -annotate +316+164 'Open (Intel)' \
  -fill '#e0e0e0' -font "$font" -pointsize 15 -annotate +316+200 'Check for updates' \
  -annotate +316+236 'Other versions' \
  -annotate +316+272 'Uninstall' \
  "$out"
