#!/usr/bin/env bash
# R CMD build (the vignette included) and R CMD check --as-cran on the
# tarball; fails on any error, warning or note. The checks that need the
# internet are switched off.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript -e 'source("tools/setup.R"); ensurePackages(); ensureCheckTools()'
userlib=$(Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
export R_LIBS="$PWD/.Rlib:$userlib${R_LIBS:+:$R_LIBS}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
R CMD build --no-manual . >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
tarball=$(ls zoroze_*.tar.gz | tail -n 1)
mv "$tarball" "$work/"
export _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false
status=0
# The package is checked as built without debug information: R's default
# -g on this machine makes the shared library ten times its code, and the
# installed package over the size limit of the check.
printf 'CXXFLAGS += -g0\nCXX17FLAGS += -g0\n' >"$work/Makevars"
(cd "$work" && R_MAKEVARS_USER="$work/Makevars" R CMD check --as-cran --no-manual "$tarball") | tee "$work/check.log" || status=$?
if [ "$status" -ne 0 ] || grep -Eq "^Status: .*(ERROR|WARNING|NOTE)" "$work/check.log"; then
  echo "R CMD check found problems"
  for f in "$work"/zoroze.Rcheck/00install.out "$work"/zoroze.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$f" ] && tail -n 40 "$f"
  done
  exit 1
fi
echo "R CMD check: clean"
