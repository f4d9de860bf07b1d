#!/usr/bin/env bash
# Builds zoroze with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole test suite under them. Fails on any sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript -e 'source("tools/setup.R"); ensurePackages()'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cat >"$work/Makevars" <<MK
CXXFLAGS = -g -O1 $san
CXX17FLAGS = -g -O1 $san
LDFLAGS = $san
MK
mkdir "$work/lib"
# the dependencies installed by setup.R live in the user library
userlib=$(Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
R_LIBS="$PWD/.Rlib:$userlib${R_LIBS:+:$R_LIBS}" R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-multiarch --preclean --clean --no-test-load \
  --library="$work/lib" . \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
grep -q -- "-fsanitize=address" "$work/install.log" || { echo "sanitizer flags not used"; exit 1; }

preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
export R_LIBS="$work/lib:$PWD/.Rlib:$userlib${R_LIBS:+:$R_LIBS}" NOT_CRAN=true
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:suppressions=$PWD/tools/asan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
LD_PRELOAD="$preload" Rscript -e '
  res <- as.data.frame(testthat::test_dir("tests/testthat", package = "zoroze",
                                          load_package = "installed", stop_on_failure = FALSE))
  failed <- sum(res$failed) + sum(res$error)
  cat(sprintf("sanitized tests: %d passed, %d failed\n", sum(res$passed), failed))
  quit(status = if (failed > 0) 1L else 0L)
' >"$work/tests.log" 2>&1 || status=$?
tail -n 5 "$work/tests.log"
if grep -Eq "runtime error|ERROR: AddressSanitizer" "$work/tests.log"; then
  grep -E -A 20 "runtime error|ERROR: AddressSanitizer" "$work/tests.log" | head -n 60
  echo "sanitizer reported a problem"
  exit 1
fi
[ "$status" -eq 0 ] || { tail -n 60 "$work/tests.log"; exit "$status"; }
echo "sanitizers: no report"
