# Sourced by the HTML benchmarks. html_folders BUILD WORK: WORK/data, a copy of the built data
# folder, and WORK/raw, one whose formatter only writes its (empty) report: the HTML writer timed
# alone, and its markup for timing Tidy by itself.
# The contents are copied, so that a data folder reached through a link is never changed itself.
html_folders() {
  mkdir -p "$2/data" "$2/raw"
  cp -r "$1/bin/data/." "$2/data/"
  cp -r "$1/bin/data/." "$2/raw/"
  rm -f "$2/raw/tidy"
  printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = -f ] && : > "$2"; shift; done\nexit 0\n' > "$2/raw/tidy"
  chmod +x "$2/raw/tidy"
}
