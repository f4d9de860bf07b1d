#!/usr/bin/env bash
# Builds zoroze with ThreadSanitizer and runs the threaded tests under it.
# R itself is not built with TSan, so libtsan is preloaded into the R binary
# (not into the shell scripts around it, which crash under it) and races that
# TSan sees inside R's own code (libR.so) are suppressed; any report that
# involves zoroze fails the run. libgomp is not instrumented either: the
# kernel declares the fork and join of its parallel loops to TSan itself.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript -e 'source("tools/setup.R"); ensurePackages(c("Rcpp", "testthat"))'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
san="-fsanitize=thread -fno-omit-frame-pointer"
cat >"$work/Makevars" <<MK
CXXFLAGS = -g -O1 $san
CXX17FLAGS = -g -O1 $san
LDFLAGS = $san
MK
mkdir "$work/lib" "$work/pkg"
# built from a copy, so that other builds in this checkout cannot mix objects in
tar --exclude=./.Rlib --exclude=./.git --exclude='./src/*.o' --exclude='./src/*.so' -cf - . |
  tar -xf - -C "$work/pkg"
# the dependencies installed by setup.R live in the user library
userlib=$(Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
R_LIBS="$PWD/.Rlib:$userlib${R_LIBS:+:$R_LIBS}" R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-multiarch --no-test-load \
  --library="$work/lib" "$work/pkg" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
grep -q -- "-fsanitize=thread" "$work/install.log" || { echo "sanitizer flags not used"; exit 1; }

# The last entry: GCC hands a parallel region its variables in a block that
# the calling thread fills inside GOMP_parallel, after the fork is declared,
# so the region's own reads of that block (and only accesses whose innermost
# frame is the region body itself) are not checked. The work of the region
# runs in functions of their own, and their accesses are.
cat >"$work/suppressions" <<'SUP'
called_from_lib:libR.so
race:libR.so
race_top:_omp_fn
SUP
# libgomp's own barriers are not instrumented, so TSan cannot see the order
# they impose; its threads are told to sleep at once rather than spin.
export OMP_WAIT_POLICY=passive
export TSAN_OPTIONS="suppressions=$work/suppressions:halt_on_error=0:report_signal_unsafe=0:history_size=4"
# The tests that start child R processes are skipped (NOT_CRAN unset): a
# child would load the TSan build without the TSan runtime.
export R_LIBS="$work/lib:$PWD/.Rlib:$userlib${R_LIBS:+:$R_LIBS}"
unset NOT_CRAN
# What the R front-end script would set up for the binary.
eval "$(Rscript -e 'for (v in c("R_HOME", "R_SHARE_DIR", "R_INCLUDE_DIR", "R_DOC_DIR",
                                "LD_LIBRARY_PATH", "R_ARCH"))
                      cat(sprintf("export %s=%s\n", v, shQuote(Sys.getenv(v))))')"
# The TSan runtime needs its fixed address layout: no address randomisation.
status=0
setarch "$(uname -m)" -R env LD_PRELOAD="$(gcc -print-file-name=libtsan.so)" \
  "$R_HOME/bin/exec/R" --vanilla --slave -e '
  Sys.unsetenv("LD_PRELOAD")
  Sys.setenv(R_LIBS = "'"$PWD/.Rlib"'")  # the plain build for child processes
  zoroze::setThreads(8)
  files <- file.path("tests/testthat", c("test-threads.R", "test-evaluate.R"))
  res <- do.call(rbind, lapply(files, function(f) as.data.frame(testthat::test_file(
    f, package = "zoroze", load_package = "installed", stop_on_failure = FALSE))))
  failed <- sum(res$failed) + sum(res$error)
  cat(sprintf("tsan tests: %d passed, %d failed\n", sum(res$passed), failed))
  quit(status = if (failed > 0) 1L else 0L)
' >"$work/tests.log" 2>&1 || status=$?
tail -n 5 "$work/tests.log"
if grep -q "WARNING: ThreadSanitizer" "$work/tests.log"; then
  grep -A 30 "WARNING: ThreadSanitizer" "$work/tests.log" | head -n 80
  echo "ThreadSanitizer reported a problem"
  exit 1
fi
if grep -q "FATAL: ThreadSanitizer" "$work/tests.log"; then
  grep "FATAL: ThreadSanitizer" "$work/tests.log"
  exit 1
fi
[ "$status" -eq 0 ] || { tail -n 60 "$work/tests.log"; exit "$status"; }
echo "ThreadSanitizer: no report"
