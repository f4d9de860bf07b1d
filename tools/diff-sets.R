# The data sets that tools/fan-diff.R and tools/family-diff.R grow on: those
# of the benchmarks whose packages are installed, and random data of
# tests/testthat/helper-fan.R's fanData() of 30 to 5,000 cases, one set per
# seed. Source bench/datasets.R, bench/paper-datasets.R and helper-fan.R
# first.
diffSets <- function(seeds) {
  sets <- c(dataSets(), tryCatch(largeDataSets(), error = function(e) list()),
            tryCatch(paperSets(), error = function(e) {
              message("bench/paper.R's data sets left out: ", conditionMessage(e))
              list()
            }))
  for (seed in seeds) {
    d <- fanData(c(30, 80, 250, 1000, 5000)[seed %% 5 + 1], 100 + seed)
    sets[[paste0("random", seed)]] <- list(data = d, response = "y", positive = TRUE)
  }
  sets
}
